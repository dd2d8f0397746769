// Named mutexes and events across two processes: the test program and its
// peer (kobj_test_peer.exe, built beside it), kept in step by events.
#include "common/os/kobj.h"
#include "common/os/sync.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const DWORD kPeerTimeoutMs = 60000;

std::string UniqueName(const char* what) {
    return std::string("KobjPeerTest_") + what + "_" + std::to_string(GetCurrentProcessId());
}

std::wstring PeerPath() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"kobj_test_peer.exe";
}

// A running peer; its exit code is read once it has ended.
class Peer {
public:
    explicit Peer(const std::string& arguments) {
        std::wstring command =
            L"\"" + PeerPath() + L"\" " + std::wstring(arguments.begin(), arguments.end());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &si, &pi)) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
        }
    }
    ~Peer() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    bool started() const { return process_ != nullptr; }
    HANDLE process() const { return process_; }
    DWORD ExitCode() {
        if (!process_ || WaitForSingleObject(process_, kPeerTimeoutMs) != WAIT_OBJECT_0) {
            return 0xFFFFFFFF;
        }
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

// Waits for the event or the peer's end, whichever comes first: 0 when the
// event was set.
ResultCode WaitForPeerEvent(HANDLE event, const Peer& peer) {
    HANDLE both[2] = {event, peer.process()};
    uint32_t index = 9;
    ResultCode rc = EventWaitMultiple(both, 2, 0, kPeerTimeoutMs, &index);
    if (rc != RESULT_OK) return rc;
    return index == 0 ? RESULT_OK : RESULT_FAILED;
}

TEST(PeerProcess, SecondInstanceIsSeen) {
    // The single-instance check: open, or else create without owning.
    const std::string name = UniqueName("instance");
    HANDLE mutex = nullptr;
    ASSERT_EQ(MutexOpen(name.c_str(), &mutex), RESULT_OPEN_FAILED) << "no instance yet";
    ASSERT_EQ(MutexCreate(name.c_str(), &mutex), RESULT_OK);

    Peer second("instance " + name);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.ExitCode(), 1u) << "the other process sees this instance";

    MutexClose(mutex);
    Peer alone("instance " + name);
    ASSERT_TRUE(alone.started());
    EXPECT_EQ(alone.ExitCode(), 0u) << "once this instance is gone, it runs alone";
}

TEST(PeerProcess, MutexHeldByThePeer) {
    for (int global : {0, 1}) {
        const std::string base = UniqueName(global ? "held_global" : "held");
        const std::string mutexName = base + "_mutex";
        HANDLE ready = nullptr, release = nullptr;
        ASSERT_EQ(EventCreate((base + "_ready").c_str(), &ready), RESULT_OK);
        ASSERT_EQ(EventCreate((base + "_release").c_str(), &release), RESULT_OK);

        Peer peer("hold-mutex " + std::to_string(global) + " " + mutexName + " " + base +
                  "_ready " + base + "_release");
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(WaitForPeerEvent(ready, peer), RESULT_OK) << "peer ended: " << peer.ExitCode();

        int createdNew = -1;
        HANDLE mutex = nullptr, opened = nullptr;
        ASSERT_EQ(MutexCreateEx(global, mutexName.c_str(), &createdNew, &mutex), RESULT_OK);
        EXPECT_EQ(createdNew, 0) << "made by the peer";
        ASSERT_EQ(MutexOpenEx(global, mutexName.c_str(), &opened), RESULT_OK);
        EXPECT_EQ(MutexWait(mutex, 0), RESULT_TIMEOUT) << "owned by the peer";

        ASSERT_EQ(EventSet(release), RESULT_OK);
        EXPECT_EQ(peer.ExitCode(), 1u) << "the peer created it and released it";
        EXPECT_EQ(MutexWait(opened, 0), RESULT_OK) << "free once released";
        MutexRelease(opened);
        for (HANDLE h : {mutex, opened, ready, release})
            HandleClose(h);
    }
}

TEST(PeerProcess, MutexAbandonedByThePeer) {
    const std::string base = UniqueName("abandoned");
    HANDLE mutex = nullptr, ready = nullptr;
    ASSERT_EQ(MutexCreate((base + "_mutex").c_str(), &mutex), RESULT_OK);
    ASSERT_EQ(EventCreate((base + "_ready").c_str(), &ready), RESULT_OK);

    Peer peer("abandon-mutex " + base + "_mutex " + base + "_ready");
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(WaitForPeerEvent(ready, peer), RESULT_OK);
    EXPECT_EQ(peer.ExitCode(), 0u);
    // The peer ended owning it: the wait succeeds and this process owns it.
    EXPECT_EQ(MutexWait(mutex, kPeerTimeoutMs), RESULT_OK);
    EXPECT_EQ(MutexRelease(mutex), RESULT_OK);
    MutexClose(mutex);
    HandleClose(ready);
}

TEST(PeerProcess, EventSetByThePeer) {
    for (int global : {0, 1}) {
        const std::string name = UniqueName(global ? "event_global" : "event");
        int createdNew = -1;
        HANDLE event = nullptr;
        ASSERT_EQ(EventCreateEx(global, name.c_str(), &createdNew, &event), RESULT_OK);
        EXPECT_EQ(createdNew, 1);

        Peer peer("set-event " + std::to_string(global) + " " + name);
        ASSERT_TRUE(peer.started());
        EXPECT_EQ(WaitForPeerEvent(event, peer), RESULT_OK);
        EXPECT_EQ(peer.ExitCode(), 0u) << "the peer found the existing event";
        HandleClose(event);
    }
}

TEST(PeerProcess, CloseNamespaceWithoutABlock) {
    // A process that never made its block has no block mutex to open.
    Peer peer("close-namespace");
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.ExitCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
