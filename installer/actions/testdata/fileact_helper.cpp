// A helper program of the file-function tests.
//   fileact_helper hold PATH EVENT   opens PATH without sharing, sets the named
//                                    event and waits until it is ended
//   fileact_helper load PATH EVENT   loads the library PATH, sets the event, waits
//   fileact_helper wait EVENT        sets the event and waits
//   fileact_helper /regserver        writes a mark as the test library does
//   fileact_helper /unregserver      removes it
// The mark is a value named after the program's file name under
// HKEY_CURRENT_USER\Software\KtFileActTest. KT_FILEACT_SERVER=fail makes the
// two switches end with exit code 3.
#include <windows.h>

namespace {

const wchar_t kMarkKey[] = L"Software\\KtFileActTest";

const wchar_t* OwnName(wchar_t* buffer) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    const wchar_t* name = buffer;
    for (const wchar_t* p = buffer; *p; ++p) {
        if (*p == L'\\') name = p + 1;
    }
    return name;
}

int Mark(bool set) {
    wchar_t mode[16] = {};
    GetEnvironmentVariableW(L"KT_FILEACT_SERVER", mode, 16);
    if (lstrcmpW(mode, L"fail") == 0) return 3;
    wchar_t buffer[MAX_PATH];
    const wchar_t* name = OwnName(buffer);
    if (!name) return 4;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 5;
    }
    const DWORD one = 1;
    LSTATUS status = ERROR_SUCCESS;
    if (set) {
        status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                sizeof(one));
    } else {
        RegDeleteValueW(key, name);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 6;
}

int Ready(const wchar_t* eventName) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
    if (!event) return 7;
    SetEvent(event);
    CloseHandle(event);
    Sleep(INFINITE);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && lstrcmpiW(argv[1], L"/regserver") == 0) return Mark(true);
    if (argc == 2 && lstrcmpiW(argv[1], L"/unregserver") == 0) return Mark(false);
    if (argc == 3 && lstrcmpW(argv[1], L"wait") == 0) return Ready(argv[2]);
    if (argc == 4 && lstrcmpW(argv[1], L"hold") == 0) {
        HANDLE file = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 8;
        return Ready(argv[3]);
    }
    if (argc == 4 && lstrcmpW(argv[1], L"load") == 0) {
        if (!LoadLibraryW(argv[2])) return 9;
        return Ready(argv[3]);
    }
    return 2;
}
