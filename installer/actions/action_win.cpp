// The shared part of the script actions: attribute readers, descriptions and
// the `os` rule.
#include "installer/actions/action.h"

#include <utility>

#include "common/base/strings.h"
#include "common/base/sysinfo.h"

SetupAction::SetupAction(ConfigNode* node) : node_(node), parsed_(0) {}

SetupAction::~SetupAction() { node_ = nullptr; }

const char* SetupAction::GetElementName() const { return node_ ? node_->GetName() : nullptr; }

ResultCode SetupAction::ReadRequired(const char* name, DualText* out) const {
    if (!node_ || !out) return RESULT_INVALID_ARGUMENT;
    DualText value;
    const ResultCode rc = node_->GetAttribute(name, &value);
    if (rc != RESULT_OK) return rc;
    if (value.IsEmpty()) return RESULT_INVALID_ARGUMENT;
    *out = std::move(value);
    return RESULT_OK;
}

int SetupAction::ReadOptional(const char* name, DualText* out) const {
    if (!node_ || !out || !node_->GetElement()) return 0;
    return node_->GetAttribute(name, out) == RESULT_OK ? 1 : 0;
}

int32_t SetupAction::ReadFlag(const char* name, int32_t defaultValue) const {
    return node_ ? node_->GetAttributeBool(name, defaultValue) : defaultValue;
}

int32_t SetupAction::ReadInt(const char* name, int32_t defaultValue) const {
    return node_ ? node_->GetAttributeInt(name, defaultValue) : defaultValue;
}

const char* SetupAction::ReadRaw(const char* name, const char* defaultText) const {
    return node_ ? node_->GetAttributeRaw(name, defaultText) : defaultText;
}

ResultCode SetupAction::DescribeWith(ConfigNode* descriptions, DualText* out,
                                     const ActionPlaceholder* placeholders, uint32_t count) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    ConfigNode* found = descriptions ? descriptions->FindChild(GetElementName()) : nullptr;
    if (!found) return RESULT_DESCRIPTION_NOT_FOUND;
    rc = found->GetText(out);
    if (rc != RESULT_OK) return rc;
    const DualText none;
    for (uint32_t i = 0; placeholders && i < count; ++i) {
        const DualText placeholder(placeholders[i].placeholder, CODE_PAGE_UTF8, CODE_PAGE_UTF8);
        out->Replace(placeholder, placeholders[i].value ? *placeholders[i].value : none);
    }
    return RESULT_OK;
}

int SetupAction::OsRuleAllows(const wchar_t* os, int is64BitOs) {
    if (!os || !*os) return 1;
    return StrCompareW(os, is64BitOs ? L"os64" : L"os32") == 0 ? 1 : 0;
}

int SetupAction::OsAllows(const DualText& os) {
    if (os.IsEmpty()) return 1;
    return OsRuleAllows(os.GetWide(), SysIs64BitOs());
}

ResultCode SetupAction::BeginExecute(const DualText* os, int* run) {
    if (!run) return RESULT_INVALID_ARGUMENT;
    *run = 0;
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    *run = !os || OsAllows(*os) ? 1 : 0;
    return RESULT_OK;
}
