// The control program of the DLL planting test: it imports version.dll the
// ordinary way, so a version.dll beside it is loaded when the system's search
// order allows it.
#include <windows.h>

int wmain() {
    DWORD handle = 0;
    return int(GetFileVersionInfoSizeW(L"kernel32.dll", &handle) ? 0 : 1);
}
