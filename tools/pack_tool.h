// The packaging tool (ktpack): packs a vendor's folder into a package
// container, lists a container and extracts one, with the setup program's own
// reader. Its commands are functions here so that tests can run them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/base/result.h"

// Packs the contents of folder as the root folder PackageFiles into the
// container file output (replaced when it exists), in the packaged layout:
// names sorted ignoring the case of ASCII letters, no time stamps, so the same folder always gives
// the same bytes. Refused, with every reason in *problems (one line each, in
// path order): names that the reader refuses, names outside ASCII (the reader
// decodes them in the ANSI code page of the machine that runs the setup
// program), names that clash ignoring case with a sibling, paths
// ("PackageFiles\...") longer than 173 characters (the setup program's
// package folder, allowed 64 characters for the temporary folder and 22 for
// its own name, plus such a path would pass 260 characters on a system
// without long paths), links and special files, an output inside folder, and
// a container of 4 GiB or more. Returns 0;
// RESULT_INVALID_ARGUMENT (nothing written) when a problem was found;
// RESULT_OPEN_FAILED, RESULT_SHORT_WRITE or RESULT_BAD_DATA (a file changed
// while it was packed) with the output removed.
ResultCode PackFolder(const std::filesystem::path& folder, const std::filesystem::path& output,
                      std::vector<std::string>* problems);

// Runs one command line of the tool (args without the program name, UTF-8).
// Listings go to out, messages to err. Returns the exit code: 0 success,
// 1 failure, 2 wrong usage.
int PackToolMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
