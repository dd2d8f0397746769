// The application's rules that need no window: the install code and scene
// switches, the progress bar's positions over whole groups, the failure
// policy by element name, the manager tool's command line after a run, and
// the texts shown before the script exists.
#include "installer/app/main_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/app/preinstall_checks.h"

namespace {

TEST(AppParseInstallCode, TakesTheArgumentAfterTheSwitch) {
    const std::wstring longCode(300, L'7');
    struct Case {
        const char* name;
        std::vector<const wchar_t*> args;
        std::wstring expected;
    } cases[] = {
        {"absent", {L"setup.exe", L"/S"}, L"0"},
        {"given", {L"setup.exe", L"/InstallCode", L"A17"}, L"A17"},
        {"any case", {L"setup.exe", L"/S", L"/iNSTALLcODE", L"B2"}, L"B2"},
        {"last argument keeps the default", {L"setup.exe", L"/InstallCode"}, L"0"},
        {"first match counts", {L"setup.exe", L"/InstallCode", L"1", L"/InstallCode", L"2"}, L"1"},
        {"program name is not an argument", {L"/InstallCode", L"9"}, L"0"},
        {"300 units keep 259",
         {L"setup.exe", L"/InstallCode", longCode.c_str()},
         longCode.substr(0, 259)},
    };
    for (const Case& c : cases) {
        wchar_t out[kInstallCodeUnits];
        wmemset(out, L'#', kInstallCodeUnits);
        AppParseInstallCode(int(c.args.size()), c.args.data(), out);
        EXPECT_EQ(c.expected, out) << c.name;
    }
}

TEST(AppParseScene, FindsTheSwitchAnywhereWithItsExactCase) {
    struct Case {
        const wchar_t* raw;
        LaunchScene expected;
    } cases[] = {
        {L"", SCENE_NORMAL},
        {nullptr, SCENE_NORMAL},
        {L"/S /Scene AutoRun", SCENE_AUTORUN},
        {L"/Scene Repair /S", SCENE_REPAIR},
        {L"/Scene\tAutoRun", SCENE_AUTORUN},
        {L"/Scene Other", SCENE_NORMAL},
        {L"/Scene", SCENE_NORMAL},                     // no token
        {L"/scene AutoRun", SCENE_NORMAL},             // lower case is not the switch
        {L"/Scene autorun", SCENE_NORMAL},             // the word is compared exactly
        {L"/Scene AutoRunX", SCENE_NORMAL},            // a longer word is another word
        {L"x/SceneAutoRun", SCENE_AUTORUN},            // inside another argument, no space needed
        {L"\"C:\\a b\\/Scene\" Repair", SCENE_NORMAL}, // the quote is the token
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, AppParseScene(c.raw)) << (c.raw ? c.raw : L"(null)");
    }
}

// The manager tool's command line after a run, per scene and run kind.
TEST(ManagerToolAutoRun, OnlyASilentRunOfTheNormalSceneAddsTheSwitch) {
    struct Case {
        const wchar_t* arguments;
        int32_t silent;
        const wchar_t* command;
    } cases[] = {
        {L"/S", 1, L"\"C:\\KT\\Tool.exe\" /RunMode AutoRun"},
        {L"", 0, L"\"C:\\KT\\Tool.exe\""},
        {L"/S /Scene AutoRun", 1, L"\"C:\\KT\\Tool.exe\""},
        {L"/Scene AutoRun", 0, L"\"C:\\KT\\Tool.exe\""},
        {L"/S /Scene Repair", 1, L"\"C:\\KT\\Tool.exe\""},
        {L"/S /Scene Other", 1, L"\"C:\\KT\\Tool.exe\" /RunMode AutoRun"},
    };
    for (const Case& c : cases) {
        wchar_t command[520] = {};
        ASSERT_TRUE(BuildManagerToolCommand(
            L"C:\\KT\\Tool.exe", ManagerToolAutoRun(c.silent, AppParseScene(c.arguments)),
            command, 520));
        EXPECT_STREQ(c.command, command) << c.arguments;
    }
}

// The reports a group of total actions makes (before and after each), with
// the position each one leaves on the bar.
std::vector<int> PositionsOfGroup(int32_t total) {
    std::vector<int> positions;
    int bar = -1;
    for (int32_t action = 0; action < total; ++action) {
        for (int32_t executed = 0; executed < 2; ++executed) {
            const ProgressUpdate u = ComputeProgressUpdate(action + executed, total, executed);
            if (u.setPosition) bar = u.position;
            positions.push_back(bar);
        }
    }
    return positions;
}

TEST(ComputeProgressUpdate, PositionsOverGroupsOfOneTwoAndThree) {
    // One action: nothing before it, 100 after.
    EXPECT_EQ((std::vector<int>{-1, 100}), PositionsOfGroup(1));
    // Two: 0 before the first, 100 after it (the Firefox point), kept before
    // the second, 100 after it.
    EXPECT_EQ((std::vector<int>{0, 100, 100, 100}), PositionsOfGroup(2));
    // Three: 0, 33, 33, 100 (after the second-to-last), kept, 100.
    EXPECT_EQ((std::vector<int>{0, 33, 33, 100, 100, 100}), PositionsOfGroup(3));
    EXPECT_FALSE(ComputeProgressUpdate(0, 0, 1).setPosition);
}

TEST(ActionProgressClaimFirefoxStep, RunsOnceAfterTheSecondToLastAction) {
    for (int32_t total = 1; total <= 3; ++total) {
        std::atomic<int32_t> fired{0};
        int firedAfter = -1, count = 0;
        for (int32_t action = 0; action < total; ++action) {
            for (int32_t executed = 0; executed < 2; ++executed) {
                ActionProgress record;
                record.total = total;
                record.index = action + executed;
                record.executed = executed;
                if (ActionProgressClaimFirefoxStep(record, &fired)) {
                    firedAfter = action;
                    ++count;
                }
                // A second identical report never runs it again.
                if (ActionProgressClaimFirefoxStep(record, &fired)) ++count;
            }
        }
        EXPECT_EQ(total == 1 ? 0 : 1, count) << total;
        if (total > 1) {
            EXPECT_EQ(total - 2, firedAfter) << total;
        }
    }
}

TEST(ActionFailurePolicy, DecidesByElementName) {
    struct Case {
        const char* element;
        ResultCode result;
        int32_t expected;
    } cases[] = {
        {"CopyFile", RESULT_OK, CALLBACK_CONTINUE},
        {"CopyFile", RESULT_FAILED, CALLBACK_STOP},
        {"DelRegister", ERROR_FILE_NOT_FOUND, CALLBACK_CONTINUE},
        {"DelRegister", ERROR_ACCESS_DENIED, CALLBACK_STOP},
        {"AddTrustedSite", RESULT_FAILED, CALLBACK_CONTINUE},
        {"DelTrustedSite", ResultCode(E_NOTIMPL), CALLBACK_CONTINUE},
        {"KillProcess", RESULT_NOT_FOUND, CALLBACK_CONTINUE},
        {"SetAppTaskScheduler", RESULT_FAILED, CALLBACK_CONTINUE},
        {"killprocess", RESULT_FAILED, CALLBACK_STOP}, // names compare exactly
        {"RegCertFile", ERROR_FILE_NOT_FOUND, CALLBACK_STOP},
        {"", RESULT_FAILED, CALLBACK_STOP},
        {nullptr, RESULT_FAILED, CALLBACK_STOP},
        {"Unknown", ACTION_RESULT_NO_ACTION, CALLBACK_STOP},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ActionFailurePolicy(c.element, c.result))
            << (c.element ? c.element : "(null)") << " " << std::hex << c.result;
    }
}

TEST(AppTexts, FollowTheLanguageIndex) {
    EXPECT_STREQ(L"权限不足！", AppNotAdminText(LanguageIndex(0)));
    EXPECT_STREQ(L"許可權不足！", AppNotAdminText(LanguageIndex(2)));
    EXPECT_STREQ(L"Insufficient previlege!", AppNotAdminText(LanguageIndex(1)));
    EXPECT_STREQ(L"Insufficient previlege!", AppNotAdminText(LanguageIndex(5)));

    EXPECT_EQ(0, wcsncmp(AppFatalErrorText(LanguageIndex(0)), L"安装程序遇到错误！", 9));
    EXPECT_EQ(0, wcsncmp(AppFatalErrorText(LanguageIndex(2)), L"安裝程序遇到錯誤！", 9));
    EXPECT_STREQ(L"Installer encountered a fatal error!\nYou may need to shut down antivirus "
                 L"software temporary and run the installer again.",
                 AppFatalErrorText(LanguageIndex(7)));

    for (int32_t language = 0; language <= 10; ++language) {
        const wchar_t* text = nullptr;
        const wchar_t* caption = nullptr;
        EXPECT_EQ(language <= 2, AppBrowserRunningText(LanguageIndex(language), &text, &caption))
            << language;
        if (language == 1) {
            EXPECT_STREQ(L"ERROR", caption);
        }
    }
}

} // namespace
