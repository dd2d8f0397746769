// Helpers shared by the test programs, portable part. The Windows part is
// tests/support/test_support_win.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A file of the source tree, as a path the test program can open: the source
// folder's path, behind drive Z: under Wine.
std::string KtSourcePath(const std::string& relative);

// A byte that tests prime outputs with, to see what a function left alone.
constexpr uint8_t kSentinel = 0xCD;

namespace kt_test {

// A new empty folder below the temporary folder, named prefix and a random
// number (no dot), removed with everything in it when the holder ends. Root()
// is empty when no folder could be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace kt_test
