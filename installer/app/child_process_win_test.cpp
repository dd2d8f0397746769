// Hidden children with and without captured output, the time limit, and the
// space-condensing chunk appender.
#include "installer/app/child_process.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/app/app_test_support.h"

using namespace app_test;

namespace {

std::string Child() { return "\"" + Narrow(ProgramFolder() + L"\\kt_child.exe") + "\""; }

TEST(AppendChunkTest, CondensesSpacesWithinAChunkAndStopsAtANul) {
    struct Case {
        const char* chunk;
        uint32_t length;
        const char* before;
        const char* after;
    } cases[] = {
        {"a  b   c", 8, "", "a b c"},
        {"  lead", 6, "", " lead"},
        // Runs shrink only within one chunk: a chunk's first space is kept.
        {" next", 5, "end ", "end  next"},
        {"ab\0cd", 5, "", "ab"},
        {"xyz", 0, "q", "q"},
    };
    for (const Case& c : cases) {
        std::string out = c.before;
        AppendChunk(&out, c.chunk, c.length);
        EXPECT_EQ(out, c.after) << c.chunk;
    }
    AppendChunk(nullptr, "a", 1); // no crash
}

TEST(RunCaptureOutputTest, ReadsOutputLargerThanThePipeBuffer) {
    std::string out;
    const std::string line = Child() + " print 200000";
    ASSERT_EQ(RunCaptureOutput(line.c_str(), &out), 1);
    ASSERT_EQ(out.size(), 200000u);
    EXPECT_EQ(out.substr(0, 3), "abc");
    EXPECT_EQ(out[199999], static_cast<char>('a' + 199999 % 26));
}

TEST(RunCaptureOutputTest, FailuresAndTheTimeLimit) {
    std::string out;
    EXPECT_EQ(RunCaptureOutput("kt_no_such_program_here.exe", &out), 2);
    EXPECT_EQ(RunCaptureOutput(nullptr, &out), 2);
    EXPECT_EQ(RunHiddenWait("kt_no_such_program_here.exe"), 2);
    // A child that outlives its limit is ended and counts as failed.
    const std::string sleeper = Child() + " sleep 30000";
    const DWORD start = GetTickCount();
    EXPECT_EQ(RunCaptureOutput(sleeper.c_str(), &out, nullptr, 500), 2);
    EXPECT_EQ(RunHiddenWait(sleeper.c_str(), nullptr, 500), 2);
    EXPECT_LT(GetTickCount() - start, 20000u);
    // One that keeps writing is ended at the limit too.
    const std::string flood = Child() + " flood x";
    const DWORD floodStart = GetTickCount();
    out.clear();
    EXPECT_EQ(RunCaptureOutput(flood.c_str(), &out, nullptr, 500), 2);
    EXPECT_LT(GetTickCount() - floodStart, 10000u);
    EXPECT_FALSE(out.empty());
    const std::string quick = Child() + " sleep 10";
    EXPECT_EQ(RunHiddenWait(quick.c_str()), 1);
}

class RunHiddenWaitTest : public TempFolderTest {};

TEST_F(RunHiddenWaitTest, TheApplicationPathNamesTheProgramWhateverTheFirstWord) {
    // The log lies in the prefix's own temporary folder: the program folder
    // is shared by the runs in both prefix kinds.
    const std::wstring folder = ProgramFolder();
    const std::wstring log = Path(L"kt_child_app.log");
    ScopedEnv env(L"KT_CHILD_LOG", log);
    const std::wstring child = folder + L"\\kt_child.exe";
    EXPECT_EQ(RunHiddenWait("certutil.exe sleep 1", child.c_str()), 1);
    std::string out;
    EXPECT_EQ(RunCaptureOutput("certutil.exe print 5", &out, child.c_str()), 1);
    EXPECT_EQ(out, "abcde");
    EXPECT_EQ(ReadFileText(log), "certutil.exe sleep 1\ncertutil.exe print 5\n");
}

} // namespace
