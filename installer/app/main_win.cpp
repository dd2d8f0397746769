// The setup program's entry point. Until the setup engine and the dialog are
// built, the main job goes as far as the engine's first steps: start the
// library, extract the embedded package into a temporary package folder, load
// and expand its install script, and describe the install group's actions;
// the package folder is removed again at the end.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/actions/action.h"
#include "installer/actions/action_factory.h"
#include "installer/actions/config_node.h"
#include "installer/actions/file_ops.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/package.h"
#include "installer/engine/setup_script.h"

namespace {

const uint32_t kPackageResourceId = 170;

// Console output in UTF-8, whatever the texts' language.
void PrintLine(const wchar_t* label, const wchar_t* text) {
    DualText line;
    line.AssignWide(label);
    line.AppendWide(text ? text : L"");
    std::printf("%s\n", line.GetEncoded());
}

// Removes the package folder (never following links, refusing roots).
void RemoveTree(const std::wstring& folder) {
    int32_t reboot = 0;
    DeleteFolderTree(folder.c_str(), &reboot);
}

int Run() {
    uint8_t* package = nullptr;
    uint32_t size = 0;
    if (!LoadPackageResource(kPackageResourceId, &package, &size)) {
        std::printf("no package resource\n");
        return 1;
    }
    std::unique_ptr<uint8_t, void (*)(uint8_t*)> packageHolder(package,
                                                               [](uint8_t* p) { MemFree(&p); });
    PackageReader reader;
    reader.Attach(package, size);
    PackageEntryList entries;
    if (!reader.ReadFileList(&entries)) {
        // Read once more for the reason, which the reader's list does not carry.
        std::vector<PackageItem> items;
        PackageFailure failure;
        PackageReadItems(package, size, PackageCodePageDecoder(CP_ACP), &items, nullptr, &failure);
        std::printf("the package is malformed: %s\n", failure.fault != PACKAGE_FAULT_NONE
                                                          ? PackageFailureText(failure).c_str()
                                                          : "out of memory");
        return 1;
    }

    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return 1;
    wchar_t folder[MAX_PATH];
    if (!StrFormatW(folder, MAX_PATH, L"%sKtKeyPackage_%08X\\", temp, GetTickCount())) return 1;
    const std::wstring packageFolder = folder;
    if (!reader.Extract(entries, nullptr, folder)) {
        std::printf("extracting the package failed\n");
        RemoveTree(packageFolder);
        return 1;
    }
    std::printf("package: %u entries, %u bytes\n", static_cast<unsigned>(entries.size()),
                static_cast<unsigned>(size));

    int rc = 1;
    {
        DualText folderText;
        folderText.AssignWide(folder);
        std::string scriptPath =
            std::string(folderText.GetAnsi()) + "PackageFiles\\SetupScript.xml";
        SetupScript script;
        ResultCode loaded = script.LoadFile(scriptPath.c_str());
        if (loaded != RESULT_OK) {
            std::printf("loading the script failed: 0x%08X\n", static_cast<unsigned>(loaded));
        } else if (!script.InitPathMacros(folderText.GetAnsi())) {
            std::printf("the path macros could not be defined\n");
        } else if ((loaded = script.ExpandMacros()) != RESULT_OK) {
            std::printf("expanding the script failed: 0x%08X\n", static_cast<unsigned>(loaded));
        } else {
            DualText value;
            if (script.GetValue("ProductName", &value) == RESULT_OK) {
                PrintLine(L"product: ", value.GetWide());
            }
            if (script.GetValue("Version", &value) == RESULT_OK) {
                PrintLine(L"version: ", value.GetWide());
            }
            std::unique_ptr<ConfigNode> group(script.FindConfigNode("Action", "Insall"));
            std::unique_ptr<ConfigNode> descriptions(
                script.FindConfigNode("ActionDescString", nullptr));
            ActionFactory factory;
            int steps = 0;
            for (ConfigNode* node = group ? group->FirstChild() : nullptr; node;
                 node = group->NextChild()) {
                ++steps;
                std::unique_ptr<SetupAction> action(factory.Create(node));
                DualText text;
                if (action && action->Describe(descriptions.get(), nullptr, &text) == RESULT_OK) {
                    PrintLine(L"  step: ", text.GetWide());
                } else {
                    DualText name;
                    name.AssignNarrow(node->GetName());
                    PrintLine(L"  step (not built yet): ", name.GetWide());
                }
            }
            std::printf("install group: %d steps\n", steps);
            rc = steps > 0 ? 0 : 1;
        }
    }
    RemoveTree(packageFolder);
    return rc;
}

} // namespace

int main() {
    ResultCode rc = LibInitialize();
    if (rc != RESULT_OK) {
        std::printf("library start failed: 0x%08X\n", static_cast<unsigned>(rc));
        return 1;
    }
    std::printf("KtCommon library %s (0x%08X)\n", LibGetVersionString(),
                static_cast<unsigned>(LibGetVersionNumber()));
    int result = Run();
    LibUninitialize();
    return result;
}
