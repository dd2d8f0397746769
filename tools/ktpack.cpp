// ktpack: the packaging tool's entry point. See pack_tool.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack_tool.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "installer/engine/package.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // The arguments as UTF-16, passed on as UTF-8.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fprintf(stderr, "ktpack: cannot read the command line\n");
        return 1;
    }
    for (int i = 1; i < count; ++i) {
        const std::wstring arg(wide[i]);
        args.push_back(PackageTextToUtf8(PackageText(arg.begin(), arg.end())));
    }
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
#endif
    return PackToolMain(args, stdout, stderr);
}
