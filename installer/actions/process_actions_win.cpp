// The KillProcess and StartProcess actions.
#include "installer/actions/process_actions.h"

#include <new>
#include <utility>

#include "installer/actions/process.h"

// ---------------------------------------------------------------------------
// KillProcess

KillProcessAction::KillProcessAction(ConfigNode* node) : SetupAction(node), pid_(0) {}

KillProcessAction::~KillProcessAction() {
    name_.Free();
    pid_ = 0;
}

ResultCode KillProcessAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        DualText name;
        if (node_->GetAttribute("Name", &name) == RESULT_OK) {
            if (name.IsEmpty()) return RESULT_INVALID_ARGUMENT;
            name_ = std::move(name);
            return RESULT_OK;
        }
        // Without a Name, the process id is what identifies the target.
        pid_ = ReadInt("Pid", 0);
        return pid_ != 0 ? RESULT_OK : RESULT_DESCRIPTION_NOT_FOUND;
    });
}

ResultCode KillProcessAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    const DualText pid(pid_);
    const ActionPlaceholder placeholders[] = {{"$[pname]", name_.IsEmpty() ? &pid : &name_}};
    return DescribeWith(descriptions, out, placeholders, 1);
}

ResultCode KillProcessAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(nullptr, &run);
    if (rc != RESULT_OK || !run) return rc;
    if (!name_.IsEmpty()) return EndProcessesByName(name_.GetWide());
    return EndProcess(static_cast<uint32_t>(pid_)) ? RESULT_OK : RESULT_FAILED;
}

SetupAction* MakeKillProcessAction(ConfigNode* node) {
    return new (std::nothrow) KillProcessAction(node);
}

// ---------------------------------------------------------------------------
// StartProcess

StartProcessAction::StartProcessAction(ConfigNode* node)
    : SetupAction(node), silent_(1), wait_(0) {}

StartProcessAction::~StartProcessAction() {
    src_.Free();
    cmdLine_.Free();
}

ResultCode StartProcessAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        src_.Free();
        cmdLine_.Free();
        const ResultCode rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        cmdLine_ = DualText(ReadRaw("CmdLine", ""), CODE_PAGE_UTF8, CODE_PAGE_UTF8);
        silent_ = ReadFlag("Silent", 1);
        wait_ = ReadFlag("Wait", 1);
        return RESULT_OK;
    });
}

ResultCode StartProcessAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}};
    const ResultCode rc = DescribeWith(descriptions, out, placeholders, 1);
    if (rc != RESULT_OK) return rc;
    if (!cmdLine_.IsEmpty()) {
        out->AppendWide(L" CmdLine=\"");
        out->AppendWide(cmdLine_.GetWide());
        out->AppendWide(L"\"");
    }
    out->AppendWide(silent_ ? L" Silent=\"true\"" : L" Silent=\"false\"");
    out->AppendWide(wait_ ? L" Wait=\"true\"" : L" Wait=\"false\"");
    return RESULT_OK;
}

ResultCode StartProcessAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(nullptr, &run);
    if (rc != RESULT_OK || !run) return rc;
    return RunProgram(src_.GetWide(), cmdLine_.GetWide(), silent_, wait_ ? RUN_WAIT_FOREVER : 0);
}

SetupAction* MakeStartProcessAction(ConfigNode* node) {
    return new (std::nothrow) StartProcessAction(node);
}
