// Shell links (.lnk files) and the CreateShortcut script action.
//
// CreateLink makes the link's folder chain, fills a shell link object and
// saves it. Paths are limited to MAX_PATH units; a path that would not fit
// fails with ERROR_FILENAME_EXCED_RANGE (206) rather than being cut, so a link
// never lands where a cut path would point.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// Saves <root>\<subDir>\<name>[.lnk] pointing at target. Every folder of
// <root>\<subDir> is created when missing. ".lnk" is appended unless the name
// already ends in it (any case). The working folder is target up to its last
// backslash (all of target without one); the icon is icon (target when icon
// is null or empty) at iconIndex; arguments are set when not empty; the link
// shows its window normally (SW_SHOW).
// subDir, icon and args may be null (empty). Returns 0; RESULT_INVALID_ARGUMENT
// for a null root, name or target; 206 when a path does not fit MAX_PATH;
// CreateFolderChain's code; the HRESULT of a failed COM start, link call or
// save (nothing is saved then).
ResultCode CreateLink(const wchar_t* root, const wchar_t* subDir, const wchar_t* name,
                      const wchar_t* target, const wchar_t* icon, int32_t iconIndex,
                      const wchar_t* args);

// CreateLink below the special folder csidl (not created when missing): its
// Windows error when the folder cannot be named.
ResultCode CreateLinkInSpecialFolder(int csidl, const wchar_t* subDir, const wchar_t* name,
                                     const wchar_t* target, const wchar_t* icon, int32_t iconIndex,
                                     const wchar_t* args);

// Checks the arguments and builds the path <special folder>\<subDir><name>
// [.lnk] without using it. RESULT_INVALID_ARGUMENT when flag is 0 or both
// subDir and name are empty; the Windows error when the folder cannot be
// named; 206 when the path does not fit; else 0.
ResultCode BuildLinkPath(int csidl, const wchar_t* subDir, const wchar_t* name, int flag);

// Does nothing: RESULT_FAILED.
ResultCode ShortcutStub(const wchar_t* first, const wchar_t* second);

// ANSI twins: texts in the system ANSI code page. A required text (root, name
// and target; both texts of the stub) that is null or fails to convert gives
// RESULT_OUT_OF_MEMORY; optional ones pass on as absent.
ResultCode CreateLinkA(const char* root, const char* subDir, const char* name, const char* target,
                       const char* icon, int32_t iconIndex, const char* args);
ResultCode CreateLinkInSpecialFolderA(int csidl, const char* subDir, const char* name,
                                      const char* target, const char* icon, int32_t iconIndex,
                                      const char* args);
ResultCode BuildLinkPathA(int csidl, const char* subDir, const char* name, int flag);
ResultCode ShortcutStubA(const char* first, const char* second);

// <CreateShortcut RootPath="..." SubDirName="..." Name="..." Src="..."
//                 Icon="..." Index="0" CmdLine="..."/>
// Switches the file-system redirection of the 32-bit process off for its
// whole life (on 64-bit Windows), as the file actions do.
class CreateShortcutAction : public SetupAction {
public:
    explicit CreateShortcutAction(ConfigNode* node);
    ~CreateShortcutAction() override;

    // RootPath, Name and Src (required, in that order); SubDirName, Icon and
    // CmdLine (optional, empty when absent); Index (default 0).
    ResultCode Parse(int32_t force) override;
    // The template of "CreateShortcut" with "$[path]" := RootPath "\"
    // SubDirName "\" Name, joined as they stand.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // CreateLink with the attributes, then the shell told of the change
    // whatever the result; CreateLink's result.
    ResultCode Execute(InstallContext* context) override;

private:
    FsRedirectionGuard redirection_;
    DualText rootPath_;
    DualText subDirName_;
    DualText name_;
    DualText src_;
    DualText icon_;
    int32_t index_ = 0;
    DualText cmdLine_;
};

SetupAction* MakeCreateShortcutAction(ConfigNode* node);
