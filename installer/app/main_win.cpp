// The setup program's entry point.
#include <cstdio>

#include "common/base/core.h"

int main() {
    ResultCode rc = LibInitialize();
    if (rc != RESULT_OK) {
        std::printf("library start failed: 0x%08X\n", static_cast<unsigned>(rc));
        return 1;
    }
    std::printf("KtCommon library %s (0x%08X)\n", LibGetVersionString(),
                static_cast<unsigned>(LibGetVersionNumber()));
    LibUninitialize();
    return 0;
}
