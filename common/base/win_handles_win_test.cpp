// The Windows handle holders and the run-time look-up.
#include "common/base/win_handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Whether h is an open handle of this process.
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandleTest, ClosesOnceAndOnlyWhatItOwns) {
    HANDLE raw = NewEvent();
    ASSERT_NE(raw, nullptr);
    {
        UniqueHandle h(raw);
        EXPECT_TRUE(h.IsValid());
        EXPECT_EQ(h.Get(), raw);
    }
    EXPECT_FALSE(IsOpen(raw)); // closed at scope end

    // Release hands the handle over without closing it.
    raw = NewEvent();
    {
        UniqueHandle h(raw);
        EXPECT_EQ(h.Release(), raw);
        EXPECT_FALSE(h.IsValid());
    }
    EXPECT_TRUE(IsOpen(raw));

    // Reset closes the old handle and holds the new one; a move leaves the
    // source empty, so the handle is closed once.
    HANDLE second = NewEvent();
    {
        UniqueHandle h(raw);
        h.Reset(second);
        EXPECT_FALSE(IsOpen(raw));
        UniqueHandle moved(std::move(h));
        EXPECT_FALSE(h.IsValid());
        EXPECT_EQ(moved.Get(), second);
        UniqueHandle assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Get(), second);
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));

    // Receive closes what was held before handing out the slot.
    HANDLE third = NewEvent();
    UniqueHandle h(third);
    HANDLE* slot = h.Receive();
    EXPECT_FALSE(IsOpen(third));
    EXPECT_EQ(*slot, nullptr);
}

TEST(UniqueHandleTest, SentinelsOfEachKind) {
    // INVALID_HANDLE_VALUE is also the current process's pseudo handle: no
    // holder may pass it to CloseHandle as if it owned something.
    UniqueHandle kernel(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(kernel.IsValid());
    UniqueFileHandle file;
    EXPECT_FALSE(file);
    EXPECT_EQ(file.Get(), INVALID_HANDLE_VALUE);
    UniqueFindHandle find;
    EXPECT_EQ(find.Get(), INVALID_HANDLE_VALUE);
    UniqueMapView view;
    EXPECT_EQ(view.Get(), nullptr);

    // A failed CreateFile gives INVALID_HANDLE_VALUE: held as none.
    UniqueFileHandle missing(CreateFileW(L"Z:\\kt_no_such_folder\\no_such_file", GENERIC_READ, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing.IsValid());
}

TEST(UniqueRegKeyTest, NeverClosesAPredefinedRoot) {
    {
        UniqueRegKey root(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(root.IsValid());
    }
    // The root still works after its holder ended.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    UniqueRegKey opened(key);
    EXPECT_TRUE(opened.IsValid());
}

TEST(WinLookupTest, FindsSystemFunctionsAndNothingElse) {
    typedef DWORD(WINAPI * GetTickCountProc)();
    const auto tick = WinLookup<GetTickCountProc>(L"kernel32.dll", "GetTickCount");
    ASSERT_NE(tick, nullptr);
    EXPECT_GT(tick(), 0u);
    EXPECT_EQ(WinLookup<GetTickCountProc>(L"kernel32.dll", "KtNoSuchFunction"), nullptr);
    EXPECT_EQ(WinLookup<GetTickCountProc>(L"kt_no_such_library.dll", "GetTickCount"), nullptr);
    EXPECT_EQ(WinLookupProcAddress(nullptr, "GetTickCount"), nullptr);
    EXPECT_EQ(WinLookupProcAddress(L"kernel32.dll", nullptr), nullptr);
}

TEST(HeapPtrTest, ReleaseAndReset) {
    HeapPtr<void> block;
    ASSERT_EQ(MemAlloc(block.Receive(), nullptr, 16), RESULT_OK);
    ASSERT_TRUE(block);
    void* raw = block.Release();
    EXPECT_FALSE(block);
    block.Reset(raw); // owned again, freed with MemFree at the end
    EXPECT_EQ(block.Get(), raw);
}

} // namespace
