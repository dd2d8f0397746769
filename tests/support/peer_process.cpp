#include "tests/support/peer_process.h"

namespace {

std::wstring BesideThisProgram(const std::wstring& file) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self(path, n);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + file;
}

} // namespace

PeerProcess::PeerProcess(const std::wstring& program, const std::string& arguments) {
    std::wstring command = L"\"" + BesideThisProgram(program) + L"\" " +
                           std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        process_ = pi.hProcess;
        CloseHandle(pi.hThread);
    }
}

PeerProcess::~PeerProcess() {
    if (!process_) return;
    Kill();
    CloseHandle(process_);
}

DWORD PeerProcess::ExitCode(DWORD timeoutMs) {
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process_, &code);
    return code;
}

void PeerProcess::Kill() {
    if (!process_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
}

bool WaitForPeerEvent(HANDLE event, const PeerProcess& peer, DWORD timeoutMs) {
    HANDLE both[2] = {event, peer.Handle()};
    return WaitForMultipleObjects(2, both, FALSE, timeoutMs) == WAIT_OBJECT_0;
}
