// The File, DelFile and DelDir actions of the install script.
#include "installer/actions/action_file.h"

#include <windows.h>

#include <shlwapi.h>

#include <new>
#include <string>

#include "installer/actions/file_ops.h"

namespace {

// A flag's text appended to a description in the description's code page.
void AppendFlag(DualText* out, int32_t set, const wchar_t* text) {
    if (set) out->AppendWideCore(text, out->GetCodePage());
}

ResultCode CopyFolderForm(std::wstring source, std::wstring destination) {
    // "...\*" names the folder's contents: only a "*" is taken off (never
    // another last character, which would name a different folder).
    if (source.back() == L'*') {
        source.pop_back();
        if (!destination.empty() && destination.back() == L'*') destination.pop_back();
    }
    if (GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return CopyFolderTree(source.c_str(), destination.c_str());
    }
    std::wstring folder = destination;
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    const ResultCode rc = CreateFolderChain(folder.c_str());
    if (rc != RESULT_OK) return rc;
    return CopyFolderTree(source.c_str(), destination.c_str());
}

ResultCode CopyFileForm(const std::wstring& source, const std::wstring& destination,
                        int32_t compare, int32_t registerServer) {
    const size_t last = destination.rfind(L'\\');
    if (last == std::wstring::npos) return RESULT_BAD_DATA;
    // The folder with a trailing '\', so that a dot in its name does not make
    // it a file name.
    ResultCode rc = CreateFolderChain(destination.substr(0, last + 1).c_str());
    if (rc != RESULT_OK) return rc;
    rc = CopyOneFile(source.c_str(), destination.c_str(), compare, nullptr);
    if (rc != RESULT_OK) return rc;
    if (registerServer) return RegisterComServer(destination.c_str(), 0);
    return RESULT_OK;
}

} // namespace

// ---------------------------------------------------------------------------
// File

FileAction::FileAction(ConfigNode* node) : SetupAction(node) {}
FileAction::~FileAction() = default;

ResultCode FileAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("Dest", &dest_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        register_ = ReadFlag("Register", 0);
        cmpVer_ = ReadFlag("CmpVer", 0);
        os_.Free();
        ReadOptional("os", &os_);
        return RESULT_OK;
    });
}

ResultCode FileAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}, {"$[dest]", &dest_}};
    const ResultCode rc = DescribeWith(descriptions, out, placeholders, 2);
    if (rc != RESULT_OK) return rc;
    AppendFlag(out, register_, L"Register=\"True\"");
    AppendFlag(out, cmpVer_, L"CmpVer=\"True\"");
    return RESULT_OK;
}

ResultCode FileAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(&os_, &run);
    if (rc != RESULT_OK || !run) return rc;
    try {
        const std::wstring source = src_.GetWide();
        const std::wstring destination = dest_.GetWide();
        if (source.back() == L'*' || source.back() == L'\\') {
            return CopyFolderForm(source, destination);
        }
        return CopyFileForm(source, destination, cmpVer_, register_);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
}

SetupAction* MakeFileAction(ConfigNode* node) { return new (std::nothrow) FileAction(node); }

// ---------------------------------------------------------------------------
// DelFile

DelFileAction::DelFileAction(ConfigNode* node) : SetupAction(node) {}
DelFileAction::~DelFileAction() = default;

ResultCode DelFileAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        const ResultCode rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        unregister_ = ReadFlag("Unregister", 0);
        os_.Free();
        ReadOptional("os", &os_);
        return RESULT_OK;
    });
}

ResultCode DelFileAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}};
    const ResultCode rc = DescribeWith(descriptions, out, placeholders, 1);
    if (rc != RESULT_OK) return rc;
    AppendFlag(out, unregister_, L" UnRegister=\"True\"");
    return RESULT_OK;
}

ResultCode DelFileAction::Execute(InstallContext*) {
    int run = 0;
    ResultCode rc = BeginExecute(&os_, &run);
    if (rc != RESULT_OK || !run) return rc;
    // A file that is already gone has no registration the tool could undo
    // (it would only fail to load it), and deleting it is a success.
    if (unregister_ && GetFileAttributesW(src_.GetWide()) != INVALID_FILE_ATTRIBUTES) {
        rc = UnregisterComServer(src_.GetWide(), 0);
        if (rc != RESULT_OK) return rc;
    }
    return DeleteOneFile(src_.GetWide(), nullptr);
}

SetupAction* MakeDelFileAction(ConfigNode* node) { return new (std::nothrow) DelFileAction(node); }

// ---------------------------------------------------------------------------
// DelDir

DelDirAction::DelDirAction(ConfigNode* node) : SetupAction(node) {}
DelDirAction::~DelDirAction() = default;

ResultCode DelDirAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        const ResultCode rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        checkIsEmpty_ = ReadFlag("CheckIsEmpty", 1);
        return RESULT_OK;
    });
}

ResultCode DelDirAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}};
    const ResultCode rc = DescribeWith(descriptions, out, placeholders, 1);
    if (rc != RESULT_OK) return rc;
    AppendFlag(out, checkIsEmpty_, L" CheckIsEmpty=\"True\"");
    return RESULT_OK;
}

ResultCode DelDirAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(nullptr, &run);
    if (rc != RESULT_OK || !run) return rc;
    // Not an empty folder (it holds something, is missing or is a file):
    // nothing to do.
    if (checkIsEmpty_ && !PathIsDirectoryEmptyW(src_.GetWide())) return RESULT_OK;
    return DeleteFolderTree(src_.GetWide(), nullptr);
}

SetupAction* MakeDelDirAction(ConfigNode* node) { return new (std::nothrow) DelDirAction(node); }
