// SetupEngine's group runner: the mode's action group with its progress
// reports, the finish group, the administrator test and the shell icon
// refresh.
#include <windows.h>

#include <memory>

#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "installer/actions/config_node.h"
#include "installer/actions/process.h"
#include "installer/engine/setup_engine.h"

namespace {

constexpr uint32_t kPathUnits = 260;

const char* GroupName(SetupMode mode) {
    if (mode == SETUP_MODE_INSTALL) return "Insall"; // the scripts' spelling
    if (mode == SETUP_MODE_UNINSTALL) return "Uninstall";
    return nullptr;
}

const char* FinishGroupName(SetupMode mode) {
    if (mode == SETUP_MODE_INSTALL) return "Install Finish";
    if (mode == SETUP_MODE_UNINSTALL) return "Uninstall Finish";
    return nullptr;
}

int32_t Ask(ActionCallback callback, ActionProgress* record, void* user) {
    return callback ? callback(record, user) : CALLBACK_CONTINUE;
}

} // namespace

// One child's cycle: Describe, report, Execute, report, again while the
// callback asks for a repeat. Its code; *stop when the group is to end.
ResultCode SetupEngine::RunOneAction(SetupAction* action, ConfigNode* descriptions,
                                     ActionCallback callback, void* user, ActionProgress* record,
                                     bool* stop) {
    *stop = true;
    for (;;) {
        record->executed = 0;
        record->result = RESULT_OK;
        ResultCode code = action->Describe(descriptions, &context_, &record->description);
        if (code != RESULT_OK) return code;
        if (Ask(callback, record, user) == CALLBACK_STOP) return RESULT_STOPPED;
        code = action->Execute(&context_);
        ++record->index;
        record->result = code;
        record->executed = 1;
        if (!callback) {
            // Nothing stops the group then: each action's code replaces the
            // previous one.
            *stop = false;
            return code;
        }
        const int32_t answer = callback(record, user);
        if (answer == CALLBACK_STOP) return RESULT_STOPPED;
        if (answer != CALLBACK_REPEAT) {
            // The callback decides whether a failure stops the group.
            *stop = false;
            return RESULT_OK;
        }
        --record->index;
    }
}

int SetupEngine::RunActionGroup(ActionCallback callback, void* user) {
    ActionProgress record;
    // Keeps the stack record alive whatever a callback does with the count.
    record.AddRef();
    ResultCode code = RESULT_OK;
    std::unique_ptr<ConfigNode> descriptions;
    std::unique_ptr<ConfigNode> group;
    std::unique_ptr<SetupAction> action;
    bool ranToEnd = false;

    if (!IsAdmin()) {
        DualText text(L"The program need administrator privileges for running!");
        DualText caption(L"Tips");
        script_.GetValue("IDS_NEED_ADMIN", &text);
        script_.GetValue("ProductName", &caption);
        ShowAdminMessage(text.GetWide(), caption.GetWide());
        code = RESULT_FAILED;
    } else {
        descriptions.reset(script_.FindConfigNode("ActionDescString", nullptr));
        const char* name = GroupName(mode_);
        if (descriptions && name) group.reset(script_.FindConfigNode("Action", name));
        if (!descriptions || !group) code = RESULT_NOT_FOUND;
    }

    if (group) {
        record.total = int32_t(group->GetChildCount());
        ranToEnd = true;
        for (ConfigNode* child = group->FirstChild(); child; child = group->NextChild()) {
            if (cancel_.load()) {
                code = RESULT_OK;
                ranToEnd = false;
                break;
            }
            record.elementName.AssignNarrow(child->GetName());
            action.reset(factory_ ? factory_->Create(child) : nullptr);
            if (!action) {
                // The report carries the previous action's numbers; its
                // answer cannot change the outcome.
                record.result = ACTION_RESULT_NO_ACTION;
                Ask(callback, &record, user);
                code = RESULT_NOT_FOUND;
                ranToEnd = false;
                break;
            }
            bool stop = false;
            code = RunOneAction(action.get(), descriptions.get(), callback, user, &record, &stop);
            action.reset();
            if (stop) {
                ranToEnd = false;
                break;
            }
        }
    }

    // Only now, with no action alive, may the redirection be switched.
    RefreshShellIcons();
    action.reset();
    descriptions.reset();
    group.reset();
    record.Reset();
    if (mode_ == SETUP_MODE_UNINSTALL && ranToEnd && code == RESULT_OK) uninstallSucceeded_ = 1;
    return code == RESULT_OK ? 1 : 0;
}

int SetupEngine::RunFinishGroup() {
    const char* name = FinishGroupName(mode_);
    std::unique_ptr<ConfigNode> group(name ? script_.FindConfigNode("Action", name) : nullptr);
    if (!group) return 0;
    ResultCode code = RESULT_OK;
    for (ConfigNode* child = group->FirstChild(); child; child = group->NextChild()) {
        if (cancel_.load()) {
            code = RESULT_OK;
            break;
        }
        std::unique_ptr<SetupAction> action(factory_ ? factory_->Create(child) : nullptr);
        if (!action) continue;
        code = action->Execute(&context_);
        if (code != RESULT_OK) break;
    }
    return code == RESULT_OK ? 1 : 0;
}

int SetupEngine::IsAdmin() { return IsUserAdmin(); }

void SetupEngine::ShowAdminMessage(const wchar_t* text, const wchar_t* caption) {
    MessageBoxW(nullptr, text, caption, MB_ICONERROR);
}

void SetupEngine::RefreshShellIcons() {
    FsRedirectionGuard redirectionOff;
    wchar_t path[kPathUnits] = {};
    const UINT units = GetSystemDirectoryW(path, kPathUnits);
    if (!units || units >= kPathUnits || !StrAppendW(path, kPathUnits, L"\\ie4uinit.exe")) return;
    RunProgram(path, L"-show", 1, RUN_WAIT_FOREVER);
}
