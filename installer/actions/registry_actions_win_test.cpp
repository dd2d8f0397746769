// The AddRegister, RunRegFile and DelRegister actions over small scripts:
// each value type in each view (read back in an explicit view), the `os`
// rule in both prefix kinds, the value texts, descriptions, the .reg import
// and the deletions.
#include "installer/actions/registry_actions.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/base/files.h"
#include "installer/actions/registry_test_support.h"

namespace {

using kt_test::ActionScript;
using kt_test::IsWow64;
using kt_test::Narrow;

const char kTemplates[] = "<AddRegister><en_us>Write $[path]</en_us></AddRegister>"
                          "<RunRegFile><en_us>Import $[src] ($[Src])</en_us></RunRegFile>"
                          "<DelRegister><en_us>Delete $[path]</en_us></DelRegister>";

using kt_test::Bytes;
using kt_test::kView32;
using kt_test::kView64;
using ActionKey = kt_test::TestKey;

bool ReadValue(const std::wstring& path, const wchar_t* name, REGSAM view, DWORD* type,
               std::vector<uint8_t>* bytes) {
    return kt_test::ReadValue(HKEY_LOCAL_MACHINE, path, name, view, type, bytes);
}

bool KeyExists(const std::wstring& path, REGSAM view) {
    return kt_test::KeyExists(HKEY_LOCAL_MACHINE, path, view);
}

std::vector<uint8_t> Dword(uint32_t value) { return Bytes(&value, 4); }

// An AddRegister element under the test key.
std::string AddElement(const ActionKey& key, const std::string& name, const std::string& type,
                       const std::string& data, const std::string& more = "") {
    return "<AddRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + key.Narrow() + "\" ValueName=\"" +
           name + "\" ValueType=\"" + type + "\" ValueData=\"" + data + "\" " + more + "/>";
}

ResultCode RunStep(const ActionScript& script, int step) {
    std::unique_ptr<SetupAction> action;
    ConfigNode* node = script.Step(step);
    const char* element = node ? node->GetName() : "";
    if (std::string(element) == "AddRegister") action.reset(new AddRegisterAction(node));
    if (std::string(element) == "RunRegFile") action.reset(new RunRegFileAction(node));
    if (std::string(element) == "DelRegister") action.reset(new DelRegisterAction(node));
    if (!action) {
        ADD_FAILURE() << "no registry action at step " << step;
        return RESULT_FAILED;
    }
    return action->Execute(nullptr);
}

// ---------------------------------------------------------------------------
// AddRegister

TEST(AddRegisterAction, EachTypeInEachView) {
    ActionKey key(L"action_types");
    struct Case {
        const char* name;
        const char* type;
        const char* data;
        DWORD storedType;
        std::vector<uint8_t> stored;
    } cases[] = {
        {"Sz", "REG_SZ", "abc", REG_SZ, Bytes(L"abc", 8)},
        {"Dword", "REG_DWORD", "305419896", REG_DWORD, Dword(0x12345678)},
        {"Bin", "REG_BINARY", "0aFF", REG_BINARY, {0x0A, 0xFF}},
        {"EmptyBin", "REG_BINARY", "", REG_BINARY, {}},
        {"", "REG_SZ", "default value", REG_SZ, Bytes(L"default value", 28)},
    };
    for (int key64 : {0, 1}) {
        std::string steps;
        for (const Case& c : cases)
            steps += AddElement(key, c.name, c.type, c.data, key64 ? "Key64=\"true\"" : "");
        ActionScript script(kTemplates, steps);
        for (size_t i = 0; i < std::size(cases); ++i)
            ASSERT_EQ(RunStep(script, static_cast<int>(i)), RESULT_OK) << cases[i].name;
        const REGSAM view = key64 ? kView64 : kView32;
        for (const Case& c : cases) {
            const std::wstring name(c.name, c.name + strlen(c.name));
            DWORD type = 0;
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(
                ReadValue(key.Path(), name.empty() ? nullptr : name.c_str(), view, &type, &bytes))
                << c.name << " key64 " << key64;
            EXPECT_EQ(type, c.storedType) << c.name;
            EXPECT_EQ(bytes, c.stored) << c.name;
        }
        if (IsWow64()) {
            // Nothing reached the other view.
            EXPECT_EQ(KeyExists(key.Path(), key64 ? kView32 : kView64), key64 == 1) << key64;
        }
    }
    if (IsWow64()) {
        const std::wstring hklm = L"HKLM\\" + key.Path();
        EXPECT_NE(kt_test::RegQuery(hklm, L"Sz", 32).find("abc"), std::string::npos);
        EXPECT_NE(kt_test::RegQuery(hklm, L"Sz", 64).find("abc"), std::string::npos);
    }
}

TEST(AddRegisterAction, DwordTexts) {
    ActionKey key(L"action_dword");
    struct Case {
        const char* fault;
        const char* data;
        ResultCode rc;
        uint32_t stored;
    } cases[] = {
        {"digits after the number not ignored", "12abc", RESULT_OK, 12},
        {"text without digits not stored as 0", "abc", RESULT_OK, 0},
        {"leading blanks and a sign not skipped", "  +7", RESULT_OK, 7},
        {"a macro's number not read", "1", RESULT_OK, 1},
        {"the upper half of the range refused", "2147483648", RESULT_OK, 0x80000000u},
        {"the largest DWORD refused", "4294967295", RESULT_OK, 0xFFFFFFFFu},
        {"a negative number not wrapped as atoi does", "-1", RESULT_OK, 0xFFFFFFFFu},
        {"a number no DWORD holds stored cut", "4294967296", RESULT_INVALID_ARGUMENT, 0},
        {"a huge number stored cut", "99999999999999999999", RESULT_INVALID_ARGUMENT, 0},
    };
    std::string steps;
    for (size_t i = 0; i < std::size(cases); ++i)
        steps += AddElement(key, "v" + std::to_string(i), "REG_DWORD", cases[i].data);
    ActionScript script(kTemplates, steps);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), c.rc);
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        const std::wstring name = L"v" + std::to_wstring(i);
        const bool found = ReadValue(key.Path(), name.c_str(), kView32, &type, &bytes);
        EXPECT_EQ(found, c.rc == RESULT_OK);
        if (found) {
            EXPECT_EQ(bytes, Dword(c.stored));
        }
    }
}

TEST(AddRegisterAction, RefusedElements) {
    ActionKey key(L"action_refused");
    const std::string sub = key.Narrow();
    ActionScript script(
        kTemplates,
        AddElement(key, "a", "REG_BINARY", "0G") + AddElement(key, "b", "REG_BINARY", "ABC") +
            AddElement(key, "c", "reg_sz", "x") +
            "<AddRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + sub +
            "\" ValueName=\"d\" ValueData=\"x\"/>" + "<AddRegister Root=\"HKLM\" SubKey=\"" + sub +
            "\" ValueName=\"e\" ValueType=\"REG_SZ\" ValueData=\"x\"/>" +
            AddElement(key, "f", "REG_SZ", "") +
            "<AddRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + sub +
            "\" ValueName=\"g\" ValueType=\"REG_SZ\"/>" + "<AddRegister SubKey=\"" + sub +
            "\" ValueType=\"REG_SZ\" ValueData=\"x\"/>" +
            "<AddRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"\" ValueType=\"REG_SZ\" "
            "ValueData=\"x\"/>");
    struct Case {
        const char* fault;
        ResultCode rc;
    } cases[] = {
        {"a character that is no hex digit accepted", RESULT_INVALID_ARGUMENT},
        {"an odd number of hex digits accepted", RESULT_INVALID_ARGUMENT},
        {"the type compared without case", RESULT_INVALID_ARGUMENT},
        {"a missing type given a default", RESULT_INVALID_ARGUMENT},
        {"a root that is not one of the five names accepted", RESULT_INVALID_ARGUMENT},
        {"empty data accepted for a string", RESULT_INVALID_ARGUMENT},
        {"missing data not reported by the reader's code", RESULT_ATTRIBUTE_NOT_FOUND},
        {"a missing root not reported by the reader's code", RESULT_ATTRIBUTE_NOT_FOUND},
        {"an empty subkey accepted", RESULT_INVALID_ARGUMENT},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), cases[i].rc);
    }
    // Nothing was written by any of them.
    EXPECT_FALSE(KeyExists(key.Path(), kView32));
    EXPECT_FALSE(KeyExists(key.Path(), kView64));
}

// The `os` rule: "os64" runs only on 64-bit Windows, "os32" only on 32-bit
// Windows, any other text (capitals included) never, no attribute always.
TEST(AddRegisterAction, OsRule) {
    ActionKey key(L"action_os");
    const bool is64 = IsWow64();
    struct Case {
        const char* os;
        bool writes;
    } cases[] = {
        {"os64", is64}, {"os32", !is64}, {"OS64", false}, {"OS32", false}, {"", true},
    };
    std::string steps;
    for (size_t i = 0; i < std::size(cases); ++i)
        steps += AddElement(key, "v" + std::to_string(i), "REG_SZ", "x",
                            std::string("os=\"") + cases[i].os + "\"");
    ActionScript script(kTemplates, steps);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].os);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), RESULT_OK);
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        const std::wstring name = L"v" + std::to_wstring(i);
        EXPECT_EQ(ReadValue(key.Path(), name.c_str(), kView32, &type, &bytes), cases[i].writes);
    }
}

TEST(RegistryActions, Descriptions) {
    ActionScript script(kTemplates,
                        "<AddRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"Software\\A\" "
                        "ValueName=\"V\" ValueType=\"REG_SZ\" ValueData=\"x\"/>"
                        "<DelRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"Software\\A\" "
                        "Key64=\"TRUE\"/>"
                        "<DelRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"Software\\A\" "
                        "ValueName=\"V\"/>"
                        "<RunRegFile Src=\"C:\\x.reg\"/>");
    AddRegisterAction add(script.Step(0));
    DelRegisterAction del64(script.Step(1));
    DelRegisterAction del32(script.Step(2));
    RunRegFileAction run(script.Step(3));
    struct Case {
        SetupAction* action;
        const wchar_t* expected;
    } cases[] = {
        {&add, L"Write HKEY_CURRENT_USER\\Software\\A\\V"},
        {&del64, L"Delete HKEY_CURRENT_USER\\Software\\A\\ m_b64Key=true"},
        {&del32, L"Delete HKEY_CURRENT_USER\\Software\\A\\V m_b64Key=false"},
        // the placeholder is exact: $[Src] stays as it is
        {&run, L"Import C:\\x.reg ($[Src])"},
    };
    for (const Case& c : cases) {
        DualText out;
        ASSERT_EQ(c.action->Describe(script.Descriptions(), nullptr, &out), RESULT_OK);
        EXPECT_EQ(std::wstring(out.GetWide()), c.expected);
    }
}

// While a registry action lives, the system folder is the 64-bit one.
TEST(RegistryActions, RedirectionOffWhileAlive) {
    if (!IsWow64()) GTEST_SKIP() << "needs 64-bit Windows (a win64 prefix)";
    kt_test::RedirectionProbe probe;
    ActionScript script(kTemplates, "<AddRegister/><RunRegFile/><DelRegister/>");
    for (int step = 0; step < 3; ++step) {
        ASSERT_FALSE(probe.IsOff());
        std::unique_ptr<SetupAction> action;
        if (step == 0) action.reset(new AddRegisterAction(script.Step(step)));
        if (step == 1) action.reset(new RunRegFileAction(script.Step(step)));
        if (step == 2) action.reset(new DelRegisterAction(script.Step(step)));
        EXPECT_TRUE(probe.IsOff()) << step;
    }
    EXPECT_FALSE(probe.IsOff());
}

// ---------------------------------------------------------------------------
// RunRegFile

TEST(RunRegFileAction, ImportsIntoTheChosenView) {
    ActionKey key(L"action_import");
    kt_test::ScratchFolder folder(L"reg action");
    const std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key.Narrow() +
                             "]\r\n\"Marker\"=\"imported\"\r\n\r\n";
    const std::wstring path = folder.Path() + L"\\package settings.reg";
    ASSERT_EQ(FileWriteAllW(path.c_str(), text.data(), static_cast<uint32_t>(text.size()), 0),
              RESULT_OK);
    const std::string src = Narrow(path);
    ActionScript script(kTemplates, "<RunRegFile Src=\"" + src + "\"/>" + "<RunRegFile Src=\"" +
                                        src + "\" Key64=\"true\"/>" + "<RunRegFile Src=\"" + src +
                                        "x\"/>" + "<RunRegFile Src=\"" + src + "x\" os=\"os16\"/>" +
                                        "<RunRegFile Key64=\"true\"/>");
    for (int key64 : {0, 1}) {
        ASSERT_EQ(RunStep(script, key64), RESULT_OK);
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadValue(key.Path(), L"Marker", key64 ? kView64 : kView32, &type, &bytes))
            << key64;
        EXPECT_EQ(bytes, Bytes(L"imported", 18));
        if (key64 == 0 && IsWow64()) {
            EXPECT_FALSE(KeyExists(key.Path(), kView64))
                << "the 32-bit editor wrote the 64-bit view";
        }
    }
    // A file that does not exist is an error, not an import.
    EXPECT_EQ(RunStep(script, 2), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    // Another system kind: nothing done.
    EXPECT_EQ(RunStep(script, 3), RESULT_OK);
    EXPECT_EQ(RunStep(script, 4), RESULT_ATTRIBUTE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// DelRegister

TEST(DelRegisterAction, ValuesAndTreesInTheirView) {
    ActionKey key(L"action_delete");
    const std::string sub = key.Narrow();
    // The same values in both views.
    std::string writes;
    for (const char* more : {"", "Key64=\"true\""}) {
        writes += AddElement(key, "keep", "REG_SZ", "k", more);
        writes += AddElement(key, "gone", "REG_SZ", "g", more);
        writes += "<AddRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + sub +
                  "\\tree\\a\\b\" ValueName=\"v\" ValueType=\"REG_DWORD\" ValueData=\"1\" " + more +
                  "/>";
    }
    ActionScript setup(kTemplates, writes);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(RunStep(setup, i), RESULT_OK);

    ActionScript script(kTemplates, "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + sub +
                                        "\" ValueName=\"gone\"/>"
                                        "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" +
                                        sub +
                                        "\\tree\" Key64=\"true\"/>"
                                        "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" +
                                        sub +
                                        "\\tree\" Key64=\"true\"/>"
                                        "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" +
                                        sub +
                                        "\" ValueName=\"gone\"/>"
                                        "<DelRegister Root=\"HKEY_CLASSES\" SubKey=\"" +
                                        sub + "\"/>" +
                                        "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + sub +
                                        "\" os=\"none\"/>");
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    // A value in the 32-bit view; the 64-bit view keeps its own.
    EXPECT_EQ(RunStep(script, 0), RESULT_OK);
    EXPECT_FALSE(ReadValue(key.Path(), L"gone", kView32, &type, &bytes));
    EXPECT_TRUE(ReadValue(key.Path(), L"keep", kView32, &type, &bytes));
    EXPECT_EQ(ReadValue(key.Path(), L"gone", kView64, &type, &bytes), IsWow64());
    // The whole tree in the 64-bit view.
    EXPECT_EQ(RunStep(script, 1), RESULT_OK);
    EXPECT_FALSE(KeyExists(key.Path() + L"\\tree", kView64));
    EXPECT_EQ(KeyExists(key.Path() + L"\\tree\\a\\b", kView32), IsWow64());
    // What is no longer there gives 2, which the engine passes over.
    EXPECT_EQ(RunStep(script, 2), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RunStep(script, 3), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RunStep(script, 4), RESULT_INVALID_ARGUMENT);
    // Another system kind: nothing done, the key stays.
    EXPECT_EQ(RunStep(script, 5), RESULT_OK);
    EXPECT_TRUE(KeyExists(key.Path(), kView32));
}

} // namespace
