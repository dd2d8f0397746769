// The script actions over the process functions: KillProcess ends the
// processes of a program file (Name) or one process by id (Pid); StartProcess
// starts a program or document (Src) with parameters (CmdLine), hidden or not
// (Silent), waiting for it or not (Wait).
//
// Neither element has an `os` attribute. KillProcessAction switches the
// file-system redirection of the 32-bit process off for its lifetime (on
// 64-bit Windows), so that a Name in the system folder means the 64-bit one;
// StartProcessAction leaves it as it is.
#pragma once

#include <cstdint>

#include "common/base/sysinfo.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

class KillProcessAction : public SetupAction {
public:
    // Name empty, Pid 0; the redirection off.
    explicit KillProcessAction(ConfigNode* node);
    // Empties the fields; the redirection back as it was.
    ~KillProcessAction() override;

    // Name, when present, must not be empty (RESULT_INVALID_ARGUMENT). Without
    // Name, Pid (decimal, default 0) is read: 0 gives
    // RESULT_DESCRIPTION_NOT_FOUND.
    ResultCode Parse(int32_t force) override;
    // The KillProcess template with "$[pname]" := Name, or Pid in decimal.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // EndProcessesByName (Name) and its result; without Name, EndProcess (Pid):
    // 0 when it reports success, RESULT_FAILED when not.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText name_;
    int32_t pid_;
    FsRedirectionGuard redirection_;
};

class StartProcessAction : public SetupAction {
public:
    // Src and CmdLine empty, Silent 1, Wait 0 (Parse sets the attributes'
    // defaults).
    explicit StartProcessAction(ConfigNode* node);
    ~StartProcessAction() override;

    // Src and CmdLine reset; Src required; CmdLine the attribute's text as the
    // document holds it, read as UTF-8 (default empty); Silent and Wait
    // (default true).
    ResultCode Parse(int32_t force) override;
    // The StartProcess template with "$[src]" := Src, then " CmdLine=" and
    // CmdLine in double quotation marks when it is not empty, then
    // " Silent=\"true\"" or "false" and " Wait=\"true\"" or "false".
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // RunProgram (Src, CmdLine, hidden when Silent, waiting without limit when
    // Wait, else not) and its result.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText src_;
    DualText cmdLine_;
    int32_t silent_;
    int32_t wait_;
};

// The factory's creators: a new action over node, or null when memory runs
// out.
SetupAction* MakeKillProcessAction(ConfigNode* node);
SetupAction* MakeStartProcessAction(ConfigNode* node);
