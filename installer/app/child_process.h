// Child processes of the fixed steps: started hidden and waited for, with or
// without their output captured.
//
// Every child gets a time limit (kChildTimeLimitMs); one still running then
// is ended and counted as failed, so a tool that hangs can never block the
// install's worker thread for good.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kChildTimeLimitMs = 120000;

// Starts commandLine (ANSI, taken as it is: no command interpreter) hidden,
// inheriting the caller's inheritable handles, and waits for it to end.
// application, when not null, is the program's full path (the command line
// then still starts with the name the program sees as its first argument).
// 1 when the child started and ended within limitMs; 2 when it could not be
// started or had to be ended at the limit. The exit code is not read.
int RunHiddenWait(const char* commandLine, const wchar_t* application = nullptr,
                  uint32_t limitMs = kChildTimeLimitMs);

// As RunHiddenWait, with the child's standard output and standard error
// going to a pipe that is drained while it runs; what it writes is appended
// to *output through AppendChunk. 1 on success; 2 when the pipe or the child
// cannot be made, a read fails other than at the pipe's end, the wait fails,
// or the child had to be ended at the limit (what it wrote until then is
// kept in *output).
int RunCaptureOutput(const char* commandLine, std::string* output,
                     const wchar_t* application = nullptr, uint32_t limitMs = kChildTimeLimitMs);

// Appends length bytes of chunk to *output, dropping every space that
// directly follows a kept space and stopping at the first NUL byte.
void AppendChunk(std::string* output, const char* chunk, uint32_t length);
