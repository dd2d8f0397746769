// A COM server library for the file-function tests: registering writes a
// mark into HKEY_CURRENT_USER\Software\KtFileActTest (a value named after the
// library's file name), unregistering removes it. The environment variable
// KT_FILEACT_SERVER steers it: "fail" makes both calls fail, "sleep" makes
// them wait two seconds first.
#include <windows.h>

namespace {

HMODULE g_module = nullptr;

const wchar_t kMarkKey[] = L"Software\\KtFileActTest";

// The library's file name without its folder.
const wchar_t* OwnName(wchar_t* buffer) {
    const DWORD n = GetModuleFileNameW(g_module, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    const wchar_t* name = buffer;
    for (const wchar_t* p = buffer; *p; ++p) {
        if (*p == L'\\') name = p + 1;
    }
    return name;
}

HRESULT Steered() {
    wchar_t mode[16] = {};
    GetEnvironmentVariableW(L"KT_FILEACT_SERVER", mode, 16);
    if (lstrcmpW(mode, L"fail") == 0) return E_FAIL;
    if (lstrcmpW(mode, L"sleep") == 0) Sleep(2000);
    return S_OK;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
    const HRESULT steered = Steered();
    if (FAILED(steered)) return steered;
    wchar_t buffer[MAX_PATH];
    const wchar_t* name = OwnName(buffer);
    if (!name) return E_FAIL;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return E_FAIL;
    }
    const DWORD one = 1;
    const LSTATUS status =
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
    const HRESULT steered = Steered();
    if (FAILED(steered)) return steered;
    wchar_t buffer[MAX_PATH];
    const wchar_t* name = OwnName(buffer);
    if (!name) return E_FAIL;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return S_OK;
    }
    RegDeleteValueW(key, name);
    RegCloseKey(key);
    return S_OK;
}
