// A second process for the cross-process tests: a helper program built beside
// the test program, started with its arguments and ended (if still running)
// when the holder goes. Windows only.
#pragma once

#include <windows.h>

#include <string>

class PeerProcess {
public:
    // Starts program (a file name in the test program's folder) with arguments.
    PeerProcess(const std::wstring& program, const std::string& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    HANDLE Handle() const { return process_; }
    // Its exit code once it has ended within timeoutMs; 0xFFFFFFFF otherwise.
    DWORD ExitCode(DWORD timeoutMs = 60000);
    // Ends it at once (the way a crash would) and waits until it is gone.
    void Kill();

private:
    HANDLE process_ = nullptr;
};

// Waits for event or the peer's end, whichever comes first: true when the
// event was set within timeoutMs.
bool WaitForPeerEvent(HANDLE event, const PeerProcess& peer, DWORD timeoutMs = 60000);
