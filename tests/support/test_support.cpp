#include "tests/support/test_support.h"

#include <random>
#include <system_error>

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

namespace kt_test {

TempDir::TempDir(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / (prefix + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) root_ = candidate;
    }
}

TempDir::~TempDir() {
    std::error_code error;
    if (!root_.empty()) std::filesystem::remove_all(root_, error);
}

} // namespace kt_test
