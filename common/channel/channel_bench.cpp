// Round trips between two processes: echo transactions of 64 bytes and of
// 4 KiB through the call channel, and the same through a message-mode named
// pipe with TransactNamedPipe, in one run. Prints the median and the 99th
// percentile of each and the channel's ratio against the pipe.
// Run it under Wine (it starts a second copy of itself as the server):
//   KT_WINE_ROOT=build/windows/wine scripts/wine-run.sh
//   build/windows/common/channel/channel_bench.exe
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/channel/channel.h"
#include "common/channel/channel_internal.h"
#include "common/os/sync.h"

namespace {

const int kRounds = 10000;
const uint32_t kSizes[] = {64, 4096};
const uint32_t kCapacity = 4096;

ChannelParams Params(const std::string& name) {
    ChannelParams params;
    ChannelMachineWideParams(name.c_str(), kCapacity, &params);
    return params;
}

std::string PipePath(const std::string& name) { return "\\\\.\\pipe\\" + name; }

void SetReady(const char* ready) {
    HANDLE event = nullptr;
    if (EventOpenEx(1, ready, &event) == RESULT_OK) {
        EventSet(event);
        HandleClose(event);
    }
}

int ServeChannel(const std::string& name, const char* ready) {
    ChannelParams params = Params(name);
    ChannelHandle channel = 0;
    if (ChannelCreate(&params, &channel) != RESULT_OK) return 1;
    SetReady(ready);
    std::vector<uint8_t> buffer(kCapacity);
    for (;;) {
        uint32_t length = kCapacity;
        ResultCode rc = ChannelReceive(channel, buffer.data(), &length);
        if (rc == RESULT_TIMEOUT) continue;
        if (rc != RESULT_OK) return 2;
        if (length == 4 && !std::memcmp(buffer.data(), "stop", 4)) break;
        ChannelReplyInfo reply{0, buffer.data(), length};
        ChannelReply(channel, &reply);
    }
    ChannelReplyInfo reply{0, nullptr, 0};
    ChannelReply(channel, &reply);
    ChannelClose(channel);
    return 0;
}

int ServePipe(const std::string& name, const char* ready) {
    HANDLE pipe = CreateNamedPipeA(PipePath(name).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                   kCapacity, kCapacity, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    SetReady(ready);
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 2;
    std::vector<uint8_t> buffer(kCapacity);
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(pipe, buffer.data(), kCapacity, &read, nullptr)) break;
        if (read == 4 && !std::memcmp(buffer.data(), "stop", 4)) break;
        if (!WriteFile(pipe, buffer.data(), read, &written, nullptr)) break;
    }
    CloseHandle(pipe);
    return 0;
}

// Starts this program again as the server of mode and waits until it is ready.
HANDLE StartServer(const char* mode, const std::string& name) {
    const std::string readyName = name + "_ready";
    HANDLE ready = nullptr;
    int createdNew = 0;
    if (EventCreateEx(1, readyName.c_str(), &createdNew, &ready) != RESULT_OK) return nullptr;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + mode + " " + name + " " + readyName;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        HandleClose(ready);
        return nullptr;
    }
    CloseHandle(pi.hThread);
    HANDLE both[2] = {ready, pi.hProcess};
    const DWORD wait = WaitForMultipleObjects(2, both, FALSE, 60000);
    HandleClose(ready);
    if (wait != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        return nullptr;
    }
    return pi.hProcess;
}

struct Timing {
    double median = 0;
    double p99 = 0;
};

Timing Summarise(std::vector<double>& microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    Timing t;
    t.median = microseconds[microseconds.size() / 2];
    t.p99 = microseconds[microseconds.size() * 99 / 100];
    return t;
}

double Elapsed(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& freq) {
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 /
           static_cast<double>(freq.QuadPart);
}

bool MeasureChannel(const std::string& name, uint32_t size, Timing* out) {
    HANDLE server = StartServer("server-channel", name);
    if (!server) return false;
    ChannelParams params = Params(name);
    ChannelHandle channel = 0;
    bool ok = ChannelOpen(&params, 5000, &channel) == RESULT_OK;
    std::vector<uint8_t> request(size, 0x5A), response(kCapacity);
    std::vector<double> times;
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    for (int i = 0; ok && i < kRounds; ++i) {
        QueryPerformanceCounter(&a);
        ok =
            ChannelTransact(channel, request.data(), size, response.data(), kCapacity) == RESULT_OK;
        QueryPerformanceCounter(&b);
        times.push_back(Elapsed(a, b, freq));
    }
    if (channel) {
        ChannelTransact(channel, "stop", 4, nullptr, 0);
        ChannelClose(channel);
    }
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    if (!ok) return false;
    *out = Summarise(times);
    return true;
}

bool MeasurePipe(const std::string& name, uint32_t size, Timing* out) {
    HANDLE server = StartServer("server-pipe", name);
    if (!server) return false;
    HANDLE pipe = CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    bool ok =
        pipe != INVALID_HANDLE_VALUE && SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::vector<uint8_t> request(size, 0x5A), response(kCapacity);
    std::vector<double> times;
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    for (int i = 0; ok && i < kRounds; ++i) {
        DWORD read = 0;
        QueryPerformanceCounter(&a);
        ok = TransactNamedPipe(pipe, request.data(), size, response.data(), kCapacity, &read,
                               nullptr) &&
             read == size;
        QueryPerformanceCounter(&b);
        times.push_back(Elapsed(a, b, freq));
    }
    if (pipe != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(pipe, "stop", 4, &written, nullptr);
        CloseHandle(pipe);
    }
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    if (!ok) return false;
    *out = Summarise(times);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (LibInitialize() != RESULT_OK) return 1;
    if (argc == 4 && !std::strcmp(argv[1], "server-channel")) return ServeChannel(argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "server-pipe")) return ServePipe(argv[2], argv[3]);

    std::printf("%d echo round trips between two processes (microseconds)\n", kRounds);
    std::printf("%-8s %-6s %10s %10s\n", "size", "path", "median", "p99");
    int rc = 0;
    for (uint32_t size : kSizes) {
        const std::string base =
            "ChannelBench_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(size);
        Timing channel, pipe;
        if (!MeasureChannel(base + "_channel", size, &channel) ||
            !MeasurePipe(base + "_pipe", size, &pipe)) {
            std::printf("%-8u measurement failed\n", size);
            rc = 1;
            continue;
        }
        std::printf("%-8u %-6s %10.1f %10.1f\n", size, "chan", channel.median, channel.p99);
        std::printf("%-8u %-6s %10.1f %10.1f\n", size, "pipe", pipe.median, pipe.p99);
        std::printf("%-8u ratio channel/pipe: median %.2f, p99 %.2f\n", size,
                    channel.median / pipe.median, channel.p99 / pipe.p99);
    }
    LibUninitialize();
    return rc;
}

#else

#include <cstdio>

// The channel and the pipe it is measured against are Windows objects.
int main() {
    std::printf("channel_bench runs under Wine only (build it with the windows preset)\n");
    return 0;
}

#endif
