// The AddRegister, RunRegFile and DelRegister actions.
#include "installer/actions/registry_actions.h"

#include <new>
#include <utility>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/actions/registry.h"

namespace {

struct RootName {
    const wchar_t* name;
    HKEY key;
};

const RootName kRoots[] = {
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {L"HKEY_USERS", HKEY_USERS},
    {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Root + "\" + SubKey + "\" + ValueName, the "$[path]" of the descriptions.
DualText KeyPathText(const DualText& root, const DualText& subKey, const DualText& valueName) {
    DualText path(root);
    path.AppendWide(L"\\");
    path.AppendWide(subKey.GetWide());
    path.AppendWide(L"\\");
    path.AppendWide(valueName.GetWide());
    return path;
}

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The bytes of REG_BINARY data: two hex digits per byte, high digit first.
ResultCode WriteBinaryText(const RegistryRequest& request, const DualText& data) {
    if (data.IsEmpty()) return WriteRegistryBinary(&request, nullptr, 0);
    const uint32_t length = data.GetLength();
    if (length % 2 != 0) return RESULT_INVALID_ARGUMENT;
    void* bytes = nullptr;
    if (MemAlloc(&bytes, nullptr, length / 2 + 1) != RESULT_OK) return RESULT_INVALID_ARGUMENT;
    uint32_t count = length / 2 + 1;
    ResultCode rc = HexDecodeW(data.GetWide(), -1, bytes, &count);
    if (rc == RESULT_OK) {
        rc = WriteRegistryBinary(&request, bytes, length / 2);
    } else {
        rc = RESULT_INVALID_ARGUMENT;
    }
    MemFree(&bytes);
    return rc;
}

} // namespace

HKEY RegistryRootByName(const wchar_t* name) {
    if (!name) return nullptr;
    for (const RootName& root : kRoots) {
        if (StrCompareW(name, root.name) == 0) return root.key;
    }
    return nullptr;
}

int ParseDwordText(const wchar_t* text, uint32_t* value) {
    if (!text || !value) return 0;
    const wchar_t* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    uint64_t magnitude = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        magnitude = magnitude * 10 + static_cast<uint32_t>(*p - L'0');
        if (magnitude > 0xFFFFFFFFull) return 0;
    }
    const uint32_t number = static_cast<uint32_t>(magnitude);
    *value = negative ? 0u - number : number;
    return 1;
}

// ---------------------------------------------------------------------------
// AddRegister

AddRegisterAction::AddRegisterAction(ConfigNode* node) : SetupAction(node), key64_(0) {}

AddRegisterAction::~AddRegisterAction() {
    root_.Free();
    subKey_.Free();
    valueName_.Free();
    valueType_.Free();
    valueData_.Free();
    os_.Free();
    key64_ = 0;
}

ResultCode AddRegisterAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("Root", &root_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("SubKey", &subKey_);
        if (rc != RESULT_OK) return rc;
        ReadOptional("ValueName", &valueName_);
        ReadOptional("ValueType", &valueType_);
        DualText data;
        rc = node_->GetAttribute("ValueData", &data);
        if (rc == RESULT_OK) {
            if (data.IsEmpty() && StrCompareW(valueType_.GetWide(), L"REG_BINARY") != 0) {
                rc = RESULT_INVALID_ARGUMENT;
            } else {
                valueData_ = std::move(data);
            }
        }
        key64_ = ReadFlag("Key64", 0);
        ReadOptional("os", &os_);
        return rc;
    });
}

ResultCode AddRegisterAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    const DualText path = KeyPathText(root_, subKey_, valueName_);
    const ActionPlaceholder placeholders[] = {{"$[path]", &path}};
    return DescribeWith(descriptions, out, placeholders, 1);
}

ResultCode AddRegisterAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(&os_, &run);
    if (rc != RESULT_OK || !run) return rc;
    HKEY root = RegistryRootByName(root_.GetWide());
    if (!root) return RESULT_INVALID_ARGUMENT;
    const RegistryRequest request = {root, subKey_.GetWide(), valueName_.GetWide(), key64_};
    const wchar_t* type = valueType_.GetWide();
    if (StrCompareW(type, L"REG_SZ") == 0)
        return WriteRegistryString(&request, valueData_.GetWide());
    if (StrCompareW(type, L"REG_DWORD") == 0) {
        uint32_t value = 0;
        if (!ParseDwordText(valueData_.GetWide(), &value)) return RESULT_INVALID_ARGUMENT;
        return WriteRegistryDword(&request, value);
    }
    if (StrCompareW(type, L"REG_BINARY") == 0) return WriteBinaryText(request, valueData_);
    return RESULT_INVALID_ARGUMENT;
}

SetupAction* MakeAddRegisterAction(ConfigNode* node) {
    return new (std::nothrow) AddRegisterAction(node);
}

// ---------------------------------------------------------------------------
// RunRegFile

RunRegFileAction::RunRegFileAction(ConfigNode* node) : SetupAction(node), key64_(0) {}

RunRegFileAction::~RunRegFileAction() {
    src_.Free();
    os_.Free();
    key64_ = 0;
}

ResultCode RunRegFileAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        const ResultCode rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        key64_ = ReadFlag("Key64", 0);
        ReadOptional("os", &os_);
        return RESULT_OK;
    });
}

ResultCode RunRegFileAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}};
    return DescribeWith(descriptions, out, placeholders, 1);
}

ResultCode RunRegFileAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(&os_, &run);
    if (rc != RESULT_OK || !run) return rc;
    return ImportRegFile(src_.GetWide(), key64_);
}

SetupAction* MakeRunRegFileAction(ConfigNode* node) {
    return new (std::nothrow) RunRegFileAction(node);
}

// ---------------------------------------------------------------------------
// DelRegister

DelRegisterAction::DelRegisterAction(ConfigNode* node) : SetupAction(node), key64_(0) {}

DelRegisterAction::~DelRegisterAction() {
    root_.Free();
    subKey_.Free();
    valueName_.Free();
    os_.Free();
    key64_ = 0;
}

ResultCode DelRegisterAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("Root", &root_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("SubKey", &subKey_);
        if (rc != RESULT_OK) return rc;
        ReadOptional("ValueName", &valueName_);
        key64_ = ReadFlag("Key64", 0);
        ReadOptional("os", &os_);
        return RESULT_OK;
    });
}

ResultCode DelRegisterAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    const DualText path = KeyPathText(root_, subKey_, valueName_);
    const ActionPlaceholder placeholders[] = {{"$[path]", &path}};
    rc = DescribeWith(descriptions, out, placeholders, 1);
    if (rc != RESULT_OK) return rc;
    out->AppendWide(key64_ == 1 ? L" m_b64Key=true" : L" m_b64Key=false");
    return RESULT_OK;
}

ResultCode DelRegisterAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(&os_, &run);
    if (rc != RESULT_OK || !run) return rc;
    HKEY root = RegistryRootByName(root_.GetWide());
    if (!root) return RESULT_INVALID_ARGUMENT;
    const RegistryRequest request = {root, subKey_.GetWide(), valueName_.GetWide(), key64_};
    if (!valueName_.IsEmpty()) return DeleteRegistryValue(&request);
    return DeleteRegistryKey(&request);
}

SetupAction* MakeDelRegisterAction(ConfigNode* node) {
    return new (std::nothrow) DelRegisterAction(node);
}
