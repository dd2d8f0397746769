// What only the setup engine and its tests use.
#pragma once

#include <cstdint>

#include "installer/engine/install_context.h"

// The command line's meaning before any hand-over.
struct SetupArguments {
    SetupMode mode = SETUP_MODE_UNSET;
    int32_t silent = 0;
    int32_t uninstallCopy = 0;
};

// Classifies the arguments after the program name (see
// SetupEngine::ParseArguments): never SETUP_MODE_UNSET.
SetupArguments SetupParseArguments(int count, const wchar_t* const* args,
                                   const wchar_t* programFile);

// 32 bits from the system's random source, for temporary names.
uint32_t SetupRandomNumber();
