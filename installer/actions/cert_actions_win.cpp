// The RegCertFile and UnRegCert actions.
#include <cwchar>
#include <new>
#include <utility>

#include "installer/actions/cert_store.h"

namespace {

// Filters name their texts exactly: the script's values are upper case.
bool Names(const DualText& text, const wchar_t* word) {
    return wcsstr(text.GetWide(), word) != nullptr;
}

const wchar_t* FilterOrNone(const DualText& text) {
    return text.IsEmpty() ? nullptr : text.GetWide();
}

} // namespace

// ---------------------------------------------------------------------------
// RegCertFile

RegCertFileAction::RegCertFileAction(ConfigNode* node) : SetupAction(node) {}

RegCertFileAction::~RegCertFileAction() {
    src_.Free();
    storeName_.Free();
}

ResultCode RegCertFileAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        const ResultCode rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        DualText store;
        if (node_->GetAttribute("StoreName", &store) != RESULT_OK) {
            storeName_.AssignWide(L"MY");
            return RESULT_OK;
        }
        if (store.IsEmpty()) return RESULT_INVALID_ARGUMENT;
        storeName_ = std::move(store);
        return RESULT_OK;
    });
}

ResultCode RegCertFileAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[src]", &src_}, {"$[store]", &storeName_}};
    return DescribeWith(descriptions, out, placeholders, 2);
}

ResultCode RegCertFileAction::Execute(InstallContext*) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    return AddCertificateFile(src_.GetWide(), storeName_.GetWide());
}

SetupAction* MakeRegCertFileAction(ConfigNode* node) {
    return new (std::nothrow) RegCertFileAction(node);
}

// ---------------------------------------------------------------------------
// UnRegCert

UnRegCertAction::UnRegCertAction(ConfigNode* node) : SetupAction(node) {}

UnRegCertAction::~UnRegCertAction() {
    storeName_.Free();
    certType_.Free();
    keySpec_.Free();
    cspName_.Free();
    cntName_.Free();
}

ResultCode UnRegCertAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("StoreName", &storeName_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("CertType", &certType_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("KeySpec", &keySpec_);
        if (rc != RESULT_OK) return rc;
        ReadOptional("CspName", &cspName_);
        ReadOptional("CntName", &cntName_);
        return RESULT_OK;
    });
}

ResultCode UnRegCertAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[store]", &storeName_}, {"$[src]", &certType_}};
    return DescribeWith(descriptions, out, placeholders, 2);
}

ResultCode UnRegCertAction::Execute(InstallContext*) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    uint8_t keyTypes = 0;
    if (Names(certType_, L"RSA")) keyTypes |= CERT_MASK_RSA;
    if (Names(certType_, L"SM2")) keyTypes |= CERT_MASK_SM2;
    uint8_t keySpecs = 0;
    if (Names(keySpec_, L"KEYEXCHANGE")) keySpecs |= CERT_MASK_KEYEXCHANGE;
    if (Names(keySpec_, L"SIGNATURE")) keySpecs |= CERT_MASK_SIGNATURE;
    return RemoveCertificates(keyTypes, keySpecs, FilterOrNone(cspName_), FilterOrNone(cntName_),
                              storeName_.GetWide());
}

SetupAction* MakeUnRegCertAction(ConfigNode* node) {
    return new (std::nothrow) UnRegCertAction(node);
}
