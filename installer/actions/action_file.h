// The script actions over the file functions: File (copy a file or a folder
// tree, optionally keeping a newer file and registering a COM server),
// DelFile (delete a file, optionally unregistering it first) and DelDir
// (delete a folder tree, by default only an empty folder).
//
// Each action switches the file-system redirection of the 32-bit process off
// for its whole life (on 64-bit Windows), so that the paths of the script mean
// the native folders; the engine keeps one action alive at a time on one
// thread. Files in use are replaced or deleted at the next restart; the
// actions do not report that.
#pragma once

#include <cstdint>

#include "common/base/sysinfo.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// <File Src="..." Dest="..." Register="true" CmpVer="true" os="os64"/>
// Src and Dest name a file, or (ending in "*" or "\") a folder whose tree is
// copied into the Dest folder, which is created when missing.
class FileAction : public SetupAction {
public:
    explicit FileAction(ConfigNode* node);
    ~FileAction() override;

    // Dest and Src (required), Register and CmpVer (default false), os.
    ResultCode Parse(int32_t force) override;
    // The template of "File" with "$[src]" and "$[dest]", then
    // Register="True" and CmpVer="True" appended (no separator) when set.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // The `os` rule; then a folder source: "*" removed from a Src ending in it
    // (and from Dest when Dest ends in "*"), the Dest folder created when
    // missing, CopyFolderTree. A file: Dest's folder created, CopyOneFile
    // (compare with CmpVer), then RegisterComServer when Register is set.
    // RESULT_BAD_DATA for a file Dest without a folder part; the first
    // failure of the file functions.
    ResultCode Execute(InstallContext* context) override;

private:
    FsRedirectionGuard redirection_;
    DualText src_;
    DualText dest_;
    int32_t register_ = 0;
    int32_t cmpVer_ = 0;
    DualText os_;
};

// <DelFile Src="..." Unregister="true" os="os32"/>
class DelFileAction : public SetupAction {
public:
    explicit DelFileAction(ConfigNode* node);
    ~DelFileAction() override;

    // Src (required), Unregister (default false), os.
    ResultCode Parse(int32_t force) override;
    // The template of "DelFile" with "$[src]", then " UnRegister=\"True\"" when set.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // The `os` rule; UnregisterComServer when Unregister is set and the file
    // exists (a tool that cannot be started fails the action and keeps the
    // file; what the tool ends with does not count); then DeleteOneFile and
    // its result (0 for a missing file).
    ResultCode Execute(InstallContext* context) override;

private:
    FsRedirectionGuard redirection_;
    DualText src_;
    int32_t unregister_ = 0;
    DualText os_;
};

// <DelDir Src="..." CheckIsEmpty="false"/> (no `os` attribute)
class DelDirAction : public SetupAction {
public:
    explicit DelDirAction(ConfigNode* node);
    ~DelDirAction() override;

    // Src (required), CheckIsEmpty (default true).
    ResultCode Parse(int32_t force) override;
    // The template of "DelDir" with "$[src]", then " CheckIsEmpty=\"True\"" when set.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // With CheckIsEmpty, 0 at once unless Src is an empty folder; then
    // DeleteFolderTree and its result.
    ResultCode Execute(InstallContext* context) override;

private:
    FsRedirectionGuard redirection_;
    DualText src_;
    int32_t checkIsEmpty_ = 1;
};

// The factory's creators: a new action over node (null when memory runs out).
SetupAction* MakeFileAction(ConfigNode* node);
SetupAction* MakeDelFileAction(ConfigNode* node);
SetupAction* MakeDelDirAction(ConfigNode* node);
