// The script actions over the registry functions: AddRegister writes one
// value, RunRegFile imports a .reg file, DelRegister deletes a value or a
// whole key tree.
//
// Root names one of "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
// "HKEY_LOCAL_MACHINE", "HKEY_USERS" and "HKEY_CURRENT_CONFIG" (exact); Key64
// chooses the 64-bit view (default: the 32-bit view); `os` ("os64" or "os32")
// limits the action to 64-bit or 32-bit Windows and otherwise makes it do
// nothing, successfully. Each action switches the file-system redirection of
// the 32-bit process off for its lifetime (on 64-bit Windows).
#pragma once

#include <cstdint>

#include <windows.h>

#include "common/base/sysinfo.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// The predefined key of a Root name (exact, case-sensitive), or null.
HKEY RegistryRootByName(const wchar_t* name);

// ValueData of a REG_DWORD read as the run-time library's atoi reads a number
// (leading blanks, an optional sign, the digits up to the first other
// character, 0 when there are none), over the whole 32-bit range: 0 to
// 4294967295, a negative number wrapping to its 32-bit two's complement.
// 1 with *value set; 0 (value untouched) when the number's size is above
// 4294967295, which no REG_DWORD can hold, or for a null text or value.
int ParseDwordText(const wchar_t* text, uint32_t* value);

class AddRegisterAction : public SetupAction {
public:
    explicit AddRegisterAction(ConfigNode* node);
    ~AddRegisterAction() override;

    // Root and SubKey required; ValueName and ValueType empty when absent;
    // ValueData must be present and may be empty only when ValueType is
    // exactly "REG_BINARY" (RESULT_INVALID_ARGUMENT); Key64 and os are read
    // even when ValueData failed.
    ResultCode Parse(int32_t force) override;
    // The AddRegister template with "$[path]" := Root\SubKey\ValueName.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // The os rule; then Root, the type ("REG_SZ", "REG_DWORD" as
    // ParseDwordText reads it, "REG_BINARY" as two hex digits per byte, exact)
    // and the write's result. RESULT_INVALID_ARGUMENT for an unknown root or
    // type (an empty one included), bad hexadecimal data or a number too large.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText root_;
    DualText subKey_;
    DualText valueName_;
    DualText valueType_;
    DualText valueData_;
    int32_t key64_;
    DualText os_;
    FsRedirectionGuard redirection_;
};

class RunRegFileAction : public SetupAction {
public:
    explicit RunRegFileAction(ConfigNode* node);
    ~RunRegFileAction() override;

    // Src required; Key64 and os read only once Src was read.
    ResultCode Parse(int32_t force) override;
    // The RunRegFile template with "$[src]" := Src.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // The os rule; then ImportRegFile (Src, Key64) and its result.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText src_;
    int32_t key64_;
    DualText os_;
    FsRedirectionGuard redirection_;
};

class DelRegisterAction : public SetupAction {
public:
    explicit DelRegisterAction(ConfigNode* node);
    ~DelRegisterAction() override;

    // Root and SubKey required; ValueName empty when absent; Key64; os.
    ResultCode Parse(int32_t force) override;
    // The DelRegister template with "$[path]" := Root\SubKey\ValueName, then
    // " m_b64Key=true" or " m_b64Key=false".
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // The os rule; Root (else RESULT_INVALID_ARGUMENT); a ValueName deletes
    // that value, an empty one the whole key tree. 2 for a missing key or
    // value.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText root_;
    DualText subKey_;
    DualText valueName_;
    int32_t key64_;
    DualText os_;
    FsRedirectionGuard redirection_;
};

SetupAction* MakeAddRegisterAction(ConfigNode* node);
SetupAction* MakeRunRegFileAction(ConfigNode* node);
SetupAction* MakeDelRegisterAction(ConfigNode* node);
