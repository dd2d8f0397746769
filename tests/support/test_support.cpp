#include "tests/support/test_support.h"

std::string KtSourcePath(const std::string& relative) {
#ifdef _WIN32
    std::string path = std::string("Z:") + KT_SOURCE_DIR + "/" + relative;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
#else
    return std::string(KT_SOURCE_DIR) + "/" + relative;
#endif
}
