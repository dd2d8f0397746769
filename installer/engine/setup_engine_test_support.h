// Helpers of the setup engine's tests: an engine whose administrator test,
// message and shell refresh are recorded instead of done, and test scripts.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "installer/actions/file_ops_test_support.h"
#include "installer/engine/setup_engine.h"

namespace engine_test {

using fileact_test::Exists;
using fileact_test::IsFolder;
using fileact_test::ReadText;
using fileact_test::RemoveTree;
using fileact_test::WriteText;

// Sets an environment variable of this process for the scope (children
// inherit it), restoring the old value at the end.
using ScopedEnv = kt_test::ScopedVariable;

class TestEngine : public SetupEngine {
public:
    TestEngine() = default;
    ~TestEngine() override {
        // The test program's own file is never the one to delete.
        allowSelfDelete_ = 0;
        uninstallCopy_ = 0;
    }
    using SetupEngine::LoadScript;

    int IsAdmin() override { return admin; }
    void RefreshShellIcons() override { ++refreshes; }
    void ShowAdminMessage(const wchar_t* text, const wchar_t* caption) override {
        messageText = text ? text : L"<null>";
        messageCaption = caption ? caption : L"<null>";
        ++messages;
    }

    // Parses args as the command line of C:\kt\setup.exe.
    void SetArgs(std::vector<std::wstring> args) {
        std::vector<const wchar_t*> raw;
        for (const std::wstring& a : args)
            raw.push_back(a.c_str());
        ASSERT_EQ(ParseArguments(int(raw.size()), raw.data(), L"C:\\kt\\setup.exe", nullptr), 1);
    }
    // Writes xml into the temporary folder and loads it as the package's
    // script (srcroot C:\pkg\).
    int LoadText(const std::string& xml) {
        const std::wstring file = kt_test::TempPath() + L"kt_engine_test_script.xml";
        WriteText(file, xml);
        const int loaded = LoadScript(file.c_str(), L"C:\\pkg\\");
        DeleteFileW(file.c_str());
        return loaded;
    }

    int admin = 1;
    int refreshes = 0;
    int messages = 0;
    std::wstring messageText;
    std::wstring messageCaption;
};

// Paths in the temporary folder with the names a time-seeded scheme
// (srand(time), one rand) would pick from two seconds ago to ten seconds
// ahead, format taking that number ("KtKeyPackage_%08X\\").
inline std::vector<std::wstring> OldSchemeNames(const wchar_t* format) {
    DualText temp;
    std::vector<std::wstring> names;
    if (!SetupEngine::GetTempFolder(&temp)) return names;
    const time_t now = time(nullptr);
    for (time_t t = now - 2; t <= now + 10; ++t) {
        srand(unsigned(t));
        wchar_t name[64];
        swprintf(name, 64, format, unsigned(rand()));
        names.push_back(std::wstring(temp.GetWide()) + name);
    }
    return names;
}

constexpr char kTestProductCode[] = "{0E9D1F44-5C1A-4A55-9C7E-2B8D3F6A7E10}";

// A script with the given groups (the XML of Action elements), description
// templates for the element "Step" and optional extra CustomString entries.
inline std::string MakeScript(const std::string& groups, const std::string& strings = "",
                              const std::string& productCode = kTestProductCode,
                              bool descriptions = true) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config name=\"T\">\n"
                      "<SetupInfo><ProductCode>" +
                      productCode +
                      "</ProductCode><ProductName>Engine Test</ProductName>"
                      "<Publisher>KT Tests</Publisher><Version>2.3.2.9</Version>"
                      "<InstallDir>C:\\kt\\dir</InstallDir></SetupInfo>\n"
                      "<CustomInfo><Flag>true</Flag><Upper>True</Upper><Number>12ab</Number>"
                      "<Word>x12</Word></CustomInfo>\n"
                      "<CustomString>" +
                      strings + "</CustomString>\n";
    if (descriptions) {
        xml += "<ActionDescString><Step><zh_cn>S $[id]</zh_cn><en_us>Step $[id]</en_us>"
               "<zh_tw>S $[id]</zh_tw></Step></ActionDescString>\n";
    }
    return xml + groups + "\n</Config>\n";
}

} // namespace engine_test
