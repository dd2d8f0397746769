// Stand-in for the key's module library. Registering it (regsvr32, which calls
// DllRegisterServer) records its path as the value "KtKeyCsp.dll" under
// HKEY_LOCAL_MACHINE\SOFTWARE\KT Demo Bank\KT Demo Key\Modules;
// unregistering removes that value again.
#include <windows.h>

namespace {

HMODULE g_module = nullptr;
const wchar_t kModulesKey[] = L"SOFTWARE\\KT Demo Bank\\KT Demo Key\\Modules";
const wchar_t kValueName[] = L"KtKeyCsp.dll";

HRESULT FromError(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kModulesKey, 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) return FromError(error);
    error = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           (length + 1) * sizeof(wchar_t));
    RegCloseKey(key);
    return FromError(error);
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kModulesKey, 0, KEY_SET_VALUE, &key);
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;
    if (error != ERROR_SUCCESS) return FromError(error);
    error = RegDeleteValueW(key, kValueName);
    RegCloseKey(key);
    return error == ERROR_FILE_NOT_FOUND ? S_OK : FromError(error);
}
