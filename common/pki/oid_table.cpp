// The named-OID table: the public names of the Windows CryptoAPI OID
// constants without their common prefix, and the library's own SM rows. The
// DER form of each row is computed from its text when this file is compiled,
// so a row cannot disagree with the converter.
#include "common/pki/oid.h"
#include "common/pki/oid_internal.h"

namespace {

constexpr OidTableRow Row(const char* name, const char* text) {
    OidTableRow row{};
    for (int i = 0; name[i] && i < 31; ++i)
        row.name[i] = name[i];
    for (int i = 0; text[i] && i < 31; ++i)
        row.text[i] = text[i];
    uint8_t der[OID_DER_MAX_SIZE] = {};
    uint32_t size = 0;
    // A malformed row makes the table fail to compile (see the static_assert).
    if (!oid_internal::EncodeText(text, der, &size) || size > sizeof row.der) size = 0;
    for (uint32_t i = 0; i < size; ++i)
        row.der[i] = der[i];
    return row;
}

} // namespace

extern constexpr OidTableRow OidTable[] = {
    Row("RSA", "1.2.840.113549"),
    Row("PKCS", "1.2.840.113549.1"),
    Row("RSA_HASH", "1.2.840.113549.2"),
    Row("RSA_ENCRYPT", "1.2.840.113549.3"),
    Row("PKCS_1", "1.2.840.113549.1.1"),
    Row("PKCS_2", "1.2.840.113549.1.2"),
    Row("PKCS_3", "1.2.840.113549.1.3"),
    Row("PKCS_4", "1.2.840.113549.1.4"),
    Row("PKCS_5", "1.2.840.113549.1.5"),
    Row("PKCS_6", "1.2.840.113549.1.6"),
    Row("PKCS_7", "1.2.840.113549.1.7"),
    Row("PKCS_8", "1.2.840.113549.1.8"),
    Row("PKCS_9", "1.2.840.113549.1.9"),
    Row("PKCS_10", "1.2.840.113549.1.10"),
    Row("PKCS_12", "1.2.840.113549.1.12"),
    Row("RSA_RSA", "1.2.840.113549.1.1.1"),
    Row("RSA_MD2RSA", "1.2.840.113549.1.1.2"),
    Row("RSA_MD4RSA", "1.2.840.113549.1.1.3"),
    Row("RSA_MD5RSA", "1.2.840.113549.1.1.4"),
    Row("RSA_SHA1RSA", "1.2.840.113549.1.1.5"),
    Row("RSA_SETOAEP_RSA", "1.2.840.113549.1.1.6"),
    Row("RSAES_OAEP", "1.2.840.113549.1.1.7"),
    Row("RSA_MGF1", "1.2.840.113549.1.1.8"),
    Row("RSA_PSPECIFIED", "1.2.840.113549.1.1.9"),
    Row("RSA_SSA_PSS", "1.2.840.113549.1.1.10"),
    Row("RSA_SHA256RSA", "1.2.840.113549.1.1.11"),
    Row("RSA_SHA384RSA", "1.2.840.113549.1.1.12"),
    Row("RSA_SHA512RSA", "1.2.840.113549.1.1.13"),
    Row("RSA_DH", "1.2.840.113549.1.3.1"),
    Row("RSA_data", "1.2.840.113549.1.7.1"),
    Row("RSA_signedData", "1.2.840.113549.1.7.2"),
    Row("RSA_envelopedData", "1.2.840.113549.1.7.3"),
    Row("RSA_signEnvData", "1.2.840.113549.1.7.4"),
    Row("RSA_digestedData", "1.2.840.113549.1.7.5"),
    Row("RSA_encryptedData", "1.2.840.113549.1.7.6"),
    Row("RSA_emailAddr", "1.2.840.113549.1.9.1"),
    Row("RSA_unstructName", "1.2.840.113549.1.9.2"),
    Row("RSA_contentType", "1.2.840.113549.1.9.3"),
    Row("RSA_messageDigest", "1.2.840.113549.1.9.4"),
    Row("RSA_signingTime", "1.2.840.113549.1.9.5"),
    Row("RSA_counterSign", "1.2.840.113549.1.9.6"),
    Row("RSA_challengePwd", "1.2.840.113549.1.9.7"),
    Row("RSA_unstructAddr", "1.2.840.113549.1.9.8"),
    Row("RSA_extCertAttrs", "1.2.840.113549.1.9.9"),
    Row("RSA_certExtensions", "1.2.840.113549.1.9.14"),
    Row("RSA_SMIMECapabilities", "1.2.840.113549.1.9.15"),
    Row("RSA_preferSignedData", "1.2.840.113549.1.9.15.1"),
    Row("RSA_SMIMEalg", "1.2.840.113549.1.9.16.3"),
    Row("RSA_SMIMEalgESDH", "1.2.840.113549.1.9.16.3.5"),
    Row("RSA_SMIMEalgCMS3DESwrap", "1.2.840.113549.1.9.16.3.6"),
    Row("RSA_SMIMEalgCMSRC2wrap", "1.2.840.113549.1.9.16.3.7"),
    Row("RSA_MD2", "1.2.840.113549.2.2"),
    Row("RSA_MD4", "1.2.840.113549.2.4"),
    Row("RSA_MD5", "1.2.840.113549.2.5"),
    Row("RSA_RC2CBC", "1.2.840.113549.3.2"),
    Row("RSA_RC4", "1.2.840.113549.3.4"),
    Row("RSA_DES_EDE3_CBC", "1.2.840.113549.3.7"),
    Row("RSA_RC5_CBCPad", "1.2.840.113549.3.9"),
    Row("ANSI_X942", "1.2.840.10046"),
    Row("ANSI_X942_DH", "1.2.840.10046.2.1"),
    Row("X957", "1.2.840.10040"),
    Row("X957_DSA", "1.2.840.10040.4.1"),
    Row("X957_SHA1DSA", "1.2.840.10040.4.3"),
    Row("ECC_PUBLIC_KEY", "1.2.840.10045.2.1"),
    Row("ECC_CURVE_P256", "1.2.840.10045.3.1.7"),
    Row("ECC_CURVE_P384", "1.3.132.0.34"),
    Row("ECC_CURVE_P521", "1.3.132.0.35"),
    Row("ECDSA_SHA1", "1.2.840.10045.4.1"),
    Row("ECDSA_SPECIFIED", "1.2.840.10045.4.3"),
    Row("ECDSA_SHA256", "1.2.840.10045.4.3.2"),
    Row("ECDSA_SHA384", "1.2.840.10045.4.3.3"),
    Row("ECDSA_SHA512", "1.2.840.10045.4.3.4"),
    Row("NIST_AES128_CBC", "2.16.840.1.101.3.4.1.2"),
    Row("NIST_AES192_CBC", "2.16.840.1.101.3.4.1.22"),
    Row("NIST_AES256_CBC", "2.16.840.1.101.3.4.1.42"),
    Row("NIST_AES128_WRAP", "2.16.840.1.101.3.4.1.5"),
    Row("NIST_AES192_WRAP", "2.16.840.1.101.3.4.1.25"),
    Row("NIST_AES256_WRAP", "2.16.840.1.101.3.4.1.45"),
    Row("NIST_sha256", "2.16.840.1.101.3.4.2.1"),
    Row("NIST_sha384", "2.16.840.1.101.3.4.2.2"),
    Row("NIST_sha512", "2.16.840.1.101.3.4.2.3"),
    Row("DS", "2.5"),
    Row("DSALG", "2.5.8"),
    Row("DSALG_CRPT", "2.5.8.1"),
    Row("DSALG_HASH", "2.5.8.2"),
    Row("DSALG_SIGN", "2.5.8.3"),
    Row("DSALG_RSA", "2.5.8.1.1"),
    Row("OIWSEC", "1.3.14.3.2"),
    Row("OIWSEC_md4RSA", "1.3.14.3.2.2"),
    Row("OIWSEC_md5RSA", "1.3.14.3.2.3"),
    Row("OIWSEC_md4RSA2", "1.3.14.3.2.4"),
    Row("OIWSEC_desECB", "1.3.14.3.2.6"),
    Row("OIWSEC_desCBC", "1.3.14.3.2.7"),
    Row("OIWSEC_desOFB", "1.3.14.3.2.8"),
    Row("OIWSEC_desCFB", "1.3.14.3.2.9"),
    Row("OIWSEC_desMAC", "1.3.14.3.2.10"),
    Row("OIWSEC_rsaSign", "1.3.14.3.2.11"),
    Row("OIWSEC_dsa", "1.3.14.3.2.12"),
    Row("OIWSEC_shaDSA", "1.3.14.3.2.13"),
    Row("OIWSEC_mdc2RSA", "1.3.14.3.2.14"),
    Row("OIWSEC_shaRSA", "1.3.14.3.2.15"),
    Row("OIWSEC_dhCommMod", "1.3.14.3.2.16"),
    Row("OIWSEC_desEDE", "1.3.14.3.2.17"),
    Row("OIWSEC_sha", "1.3.14.3.2.18"),
    Row("OIWSEC_mdc2", "1.3.14.3.2.19"),
    Row("OIWSEC_dsaComm", "1.3.14.3.2.20"),
    Row("OIWSEC_dsaCommSHA", "1.3.14.3.2.21"),
    Row("OIWSEC_rsaXchg", "1.3.14.3.2.22"),
    Row("OIWSEC_keyHashSeal", "1.3.14.3.2.23"),
    Row("OIWSEC_md2RSASign", "1.3.14.3.2.24"),
    Row("OIWSEC_md5RSASign", "1.3.14.3.2.25"),
    Row("OIWSEC_sha1", "1.3.14.3.2.26"),
    Row("OIWSEC_dsaSHA1", "1.3.14.3.2.27"),
    Row("OIWSEC_dsaCommSHA1", "1.3.14.3.2.28"),
    Row("OIWSEC_sha1RSASign", "1.3.14.3.2.29"),
    Row("COMMON_NAME", "2.5.4.3"),
    Row("SUR_NAME", "2.5.4.4"),
    Row("DEVICE_SERIAL_NUMBER", "2.5.4.5"),
    Row("COUNTRY_NAME", "2.5.4.6"),
    Row("LOCALITY_NAME", "2.5.4.7"),
    Row("STATE_OR_PROVINCE_NAME", "2.5.4.8"),
    Row("STREET_ADDRESS", "2.5.4.9"),
    Row("ORGANIZATION_NAME", "2.5.4.10"),
    Row("ORGANIZATIONAL_UNIT_NAME", "2.5.4.11"),
    Row("TITLE", "2.5.4.12"),
    Row("DESCRIPTION", "2.5.4.13"),
    Row("POSTAL_CODE", "2.5.4.17"),
    Row("GIVEN_NAME", "2.5.4.42"),
    Row("INITIALS", "2.5.4.43"),
    Row("DOMAIN_COMPONENT", "0.9.2342.19200300.100.1.25"),
    Row("SUBJECT_KEY_IDENTIFIER", "2.5.29.14"),
    Row("KEY_USAGE", "2.5.29.15"),
    Row("SUBJECT_ALT_NAME2", "2.5.29.17"),
    Row("ISSUER_ALT_NAME2", "2.5.29.18"),
    Row("BASIC_CONSTRAINTS2", "2.5.29.19"),
    Row("CRL_NUMBER", "2.5.29.20"),
    Row("CRL_REASON_CODE", "2.5.29.21"),
    Row("CRL_DIST_POINTS", "2.5.29.31"),
    Row("CERT_POLICIES", "2.5.29.32"),
    Row("AUTHORITY_KEY_IDENTIFIER2", "2.5.29.35"),
    Row("ENHANCED_KEY_USAGE", "2.5.29.37"),
    Row("PKIX", "1.3.6.1.5.5.7"),
    Row("PKIX_KP_SERVER_AUTH", "1.3.6.1.5.5.7.3.1"),
    Row("PKIX_KP_CLIENT_AUTH", "1.3.6.1.5.5.7.3.2"),
    Row("PKIX_KP_CODE_SIGNING", "1.3.6.1.5.5.7.3.3"),
    Row("PKIX_KP_EMAIL_PROTECTION", "1.3.6.1.5.5.7.3.4"),
    Row("SM2", "1.2.156.10197.1.301"),
    Row("SM3", "1.2.156.10197.1.401"),
    Row("SM2_SM3", "1.2.156.10197.1.501"),
    Row("RSA_SM2", "1.2.156.10197.1.504"),
    OidTableRow{},
};

namespace {

constexpr bool AllRowsEncoded() {
    for (const OidTableRow& r : OidTable) {
        if (r.name[0] && r.der[0] != 0x06) return false;
    }
    return true;
}
static_assert(AllRowsEncoded(), "every row of the OID table is a well-formed OID");
static_assert(sizeof(OidTable) / sizeof(OidTable[0]) == 151, "150 rows and the end row");

} // namespace
