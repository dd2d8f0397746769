// Times, in one run, the engine's extraction of the package this program
// carries (LoadPackage: the resource copy, the file list, every file written
// into a new package folder, the script loaded) against copying the same tree,
// already on disk, with the system's xcopy /E /I /Q into a new folder, and
// prints both and their ratio (copy time / extraction time: 1.0 or more means
// the extraction is at least as fast).
//
//   extract_bench.exe TREE [ROUNDS]
// TREE is the on-disk folder packed as PackageFiles (its Windows path);
// ROUNDS (default 3) runs of each, the best of each counted.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/actions/file_ops.h"
#include "installer/actions/process.h"
#include "installer/engine/setup_engine.h"

namespace {

class BenchEngine : public SetupEngine {
public:
    // Nothing of this run is to be deleted but its package folder.
    ~BenchEngine() override { allowSelfDelete_ = 0; }
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: extract_bench TREE [ROUNDS]\n");
        return 2;
    }
    const std::wstring tree = argv[1];
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    DualText temp;
    if (!SetupEngine::GetTempFolder(&temp)) return 1;

    double extractBest = 1e9;
    double copyBest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER t0, t1;
        {
            BenchEngine engine;
            QueryPerformanceCounter(&t0);
            const int loaded = engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0);
            QueryPerformanceCounter(&t1);
            if (!loaded) {
                std::fprintf(stderr, "the package could not be extracted\n");
                return 1;
            }
            engine.Cleanup();
        }
        const double extract = Seconds(t0, t1);

        const std::wstring target =
            std::wstring(temp.GetWide()) + L"kt_bench_xcopy_" + std::to_wstring(round);
        int32_t reboot = 0;
        DeleteFolderTree(target.c_str(), &reboot);
        const std::wstring xcopy = std::wstring(system) + L"\\xcopy.exe";
        const std::wstring arguments = L"\"" + tree + L"\" \"" + target + L"\" /E /I /Q";
        QueryPerformanceCounter(&t0);
        const bool copied =
            RunProgram(xcopy.c_str(), arguments.c_str(), 0, RUN_WAIT_FOREVER) == RESULT_OK &&
            GetFileAttributesW((target + L"\\SetupScript.xml").c_str()) != INVALID_FILE_ATTRIBUTES;
        QueryPerformanceCounter(&t1);
        DeleteFolderTree(target.c_str(), &reboot);
        if (!copied) {
            std::fprintf(stderr, "xcopy failed\n");
            return 1;
        }
        const double copy = Seconds(t0, t1);
        std::printf("round %d: extraction %.3f s, xcopy %.3f s\n", round + 1, extract, copy);
        std::fflush(stdout);
        if (extract < extractBest) extractBest = extract;
        if (copy < copyBest) copyBest = copy;
    }
    std::printf("best: extraction %.3f s, xcopy %.3f s, ratio (xcopy / extraction) %.2f\n",
                extractBest, copyBest, copyBest / extractBest);
    return 0;
}
