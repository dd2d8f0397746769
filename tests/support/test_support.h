// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <string>

// A file of the source tree, as a path the test program can open: the source
// folder's path, behind drive Z: under Wine.
std::string KtSourcePath(const std::string& relative);

// A byte that tests prime outputs with, to see what a function left alone.
constexpr uint8_t kSentinel = 0xCD;
