// Private-key envelopes for RSA and SM2 recipients, and the SM2 enveloped key.
#include "common/pki/envelope.h"

#include <cstring>

#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/padding.h"
#include "common/crypto/sm2.h"
#include "common/pki/der.h"
#include "common/pki/keyenc.h"
#include "common/pki/oid.h"
#include "common/pki/pfx_internal.h"

using pfx::DerTree;
using pfx::SecretBlock;
using pfx::WipeOnExit;

namespace {

const char kOidRsaEncryption[] = "1.2.840.113549.1.1.1";
const char kOidDes3[] = "1.3.6.1.4.1.4929.1.7";
#define ENVELOPE_WORK 4096u
#define ENVELOPE_RSA_ROOM 1280u

// Appends the node just made to parent; it is freed when it cannot be linked.
ResultCode Append(DerNode* parent, ResultCode made, DerNode** child) {
    if (made != 0) return made;
    const ResultCode rc = DerAppendChild(parent, *child);
    if (rc != 0) DerNodeFree(*child);
    *child = nullptr;
    return rc;
}

ResultCode EncodeOut(const DerNode* root, uint8_t** out, uint32_t* outLength) {
    uint32_t size = 0;
    ResultCode rc = DerEncode(root, nullptr, &size);
    if (rc != 0) return rc;
    uint8_t* block = nullptr;
    rc = MemAlloc(reinterpret_cast<void**>(&block), nullptr, size);
    if (rc != 0) return rc;
    rc = DerEncode(root, block, &size);
    if (rc != 0) {
        MemFree(&block);
        return rc;
    }
    *out = block;
    *outLength = size;
    return RESULT_OK;
}

ResultCode BuildRsa(const KeyBlob* recipient, uint32_t cipherId, const KeyBlob* protectedKey,
                    uint8_t** out, uint32_t* outLength) {
    char cipherOid[KEY_ENVELOPE_CIPHER_OID_SIZE] = {};
    KeyEnvelopeCipherOid(cipherId, cipherOid);
    if (!cipherOid[0]) return RESULT_INVALID_ARGUMENT; // no OID to name the cipher by
    uint32_t block = 0, keySize = 0;
    ResultCode rc = CipherGetSizes(cipherId, &block, &keySize);
    if (rc != 0) return rc;
    SecretBlock work1, work2;
    rc = work1.Allocate(ENVELOPE_WORK);
    if (rc == 0) rc = work2.Allocate(ENVELOPE_WORK + 8);
    if (rc != 0) return rc;
    uint8_t session[32];
    WipeOnExit ws(session, sizeof session);
    rc = RandomFill(session, keySize);
    if (rc != 0) return rc; // never an envelope under a key that was not drawn
    // The session key for the recipient.
    uint32_t padded = 0;
    if (recipient->size > ENVELOPE_RSA_ROOM) return RESULT_INVALID_ARGUMENT;
    rc = PadBlock(session, keySize, PAD_TYPE2, recipient->size, work1.Data(), &padded);
    if (rc != 0) return rc;
    uint8_t encryptedSession[ENVELOPE_RSA_ROOM];
    uint32_t encryptedSessionLength = sizeof encryptedSession;
    rc = KeyBlobEncrypt(recipient, work1.Data(), padded, encryptedSession, &encryptedSessionLength);
    if (rc != 0) return rc;
    // The protected key under the session key.
    uint32_t derLength = ENVELOPE_WORK;
    rc = KeyBlobRsaPrivateToDer(protectedKey, work1.Data(), &derLength);
    if (rc != 0) return rc;
    uint32_t plainLength = 0;
    rc = PadBlock(work1.Data(), derLength, PAD_PKCS5, 8, work2.Data(), &plainLength);
    if (rc != 0) return rc;
    uint32_t cipherLength = work1.Size();
    rc =
        CipherEncryptEcb(cipherId, session, work2.Data(), plainLength, work1.Data(), &cipherLength);
    if (rc != 0) return rc;
    DerTree tree;
    rc = DerNewSequence(tree.Out());
    if (rc != 0) return rc;
    DerNode* root = tree.Get();
    DerNode* n = nullptr;
    rc = Append(root, DerNewIntegerU32(1, &n), &n);
    if (rc == 0) rc = Append(root, DerNewOid(kOidRsaEncryption, &n), &n);
    if (rc == 0) rc = Append(root, DerNewOid(cipherOid, &n), &n);
    if (rc == 0)
        rc = Append(root, DerNewOctetString(encryptedSession, encryptedSessionLength, &n), &n);
    if (rc == 0) rc = Append(root, DerNewOctetString(work1.Data(), cipherLength, &n), &n);
    if (rc == 0) rc = EncodeOut(root, out, outLength);
    return rc;
}

ResultCode BuildSm2(const KeyBlob* recipient, const KeyBlob* protectedKey, uint8_t** out,
                    uint32_t* outLength) {
    if (protectedKey->keyType != KEY_SM2) return RESULT_INVALID_ARGUMENT;
    const uint32_t c = KEY_BLOB_SM2_BYTES;
    SecretBlock plain, sealed;
    ResultCode rc = plain.Allocate(ENVELOPE_WORK);
    if (rc == 0) rc = sealed.Allocate(ENVELOPE_WORK);
    if (rc != 0) return rc;
    std::memcpy(plain.Data(), protectedKey->body.sm2.x, c);
    std::memcpy(plain.Data() + c, protectedKey->body.sm2.y, c);
    std::memcpy(plain.Data() + 2 * c, protectedKey->body.sm2.d, c);
    uint32_t sealedLength = sealed.Size();
    rc = Sm2Encrypt(recipient->body.sm2.x, recipient->body.sm2.y, plain.Data(), 3 * c,
                    sealed.Data(), &sealedLength);
    if (rc != 0) return rc;
    DerTree tree;
    rc = DerNewOctetString(sealed.Data(), sealedLength, tree.Out());
    if (rc == 0) rc = EncodeOut(tree.Get(), out, outLength);
    return rc;
}

ResultCode CopyContent(const DerNode* n, uint8_t** out, uint32_t* outLength) {
    uint8_t* block = nullptr;
    const ResultCode rc = MemAlloc(reinterpret_cast<void**>(&block), n->content, n->length);
    if (rc != 0) return rc;
    *out = block;
    *outLength = n->length;
    return RESULT_OK;
}

// One TLV of the flat SM2 format at the cursor; the cursor moves past it.
ResultCode NextTlv(const uint8_t** cursor, uint32_t* remaining, uint16_t tag,
                   const uint8_t** content, uint32_t* length) {
    DerItem item;
    std::memset(&item, 0, sizeof item);
    if (*remaining == 0) return RESULT_BAD_DATA;
    const ResultCode rc = DerParseHeader(*cursor, *remaining, &item);
    if (rc != 0) return rc == RESULT_INVALID_ARGUMENT ? RESULT_BAD_DATA : rc;
    if (item.tag != tag || item.constructed) return RESULT_BAD_DATA;
    const uint32_t total = item.headerLength + item.length; // bounded by DerParseHeader
    *content = *cursor + item.headerLength;
    *length = item.length;
    *cursor += total;
    *remaining -= total;
    return RESULT_OK;
}

// A 32-byte value, or 33 bytes whose first byte is dropped.
bool Take32(const uint8_t* p, uint32_t n, uint8_t* out) {
    if (n == 33) {
        ++p;
        --n;
    }
    if (n != 32) return false;
    std::memcpy(out, p, 32);
    return true;
}

} // namespace

ResultCode KeyEnvelopeCipherOid(uint32_t cipherId, char* out) {
    if (cipherId == CIPHER_DES3_3KEY && out) std::memcpy(out, kOidDes3, sizeof kOidDes3);
    return RESULT_OK;
}

ResultCode KeyEnvelopeBuild(const KeyBlob* recipientKey, uint32_t cipherId,
                            const KeyBlob* protectedKey, uint8_t** out, uint32_t* outLength) {
    if (!recipientKey || !protectedKey || !out || !outLength) return RESULT_INVALID_ARGUMENT;
    if (recipientKey->keyType == KEY_RSA)
        return BuildRsa(recipientKey, cipherId, protectedKey, out, outLength);
    if (recipientKey->keyType == KEY_SM2)
        return BuildSm2(recipientKey, protectedKey, out, outLength);
    return RESULT_INVALID_ARGUMENT;
}

ResultCode KeyEnvelopeParse(const uint8_t* der, uint32_t length, uint32_t* keyType,
                            uint32_t* cipherId, uint8_t** encryptedSessionKey,
                            uint32_t* encryptedSessionKeyLength, uint8_t** encryptedKey,
                            uint32_t* encryptedKeyLength) {
    if (!der || !length || !keyType || !cipherId || !encryptedSessionKey ||
        !encryptedSessionKeyLength || !encryptedKey || !encryptedKeyLength)
        return RESULT_INVALID_ARGUMENT;
    DerTree tree;
    ResultCode rc = DerDecode(der, length, tree.Out());
    if (rc != 0) return rc;
    const DerNode* root = tree.Get();
    if (!root->constructed) {
        if (!root->content || root->length == 0) return RESULT_BAD_DATA;
        uint8_t* key = nullptr;
        uint32_t keyLength = 0;
        rc = CopyContent(root, &key, &keyLength);
        if (rc != 0) return rc;
        *keyType = KEY_SM2;
        *cipherId = 0;
        *encryptedSessionKey = nullptr;
        *encryptedSessionKeyLength = 0;
        *encryptedKey = key;
        *encryptedKeyLength = keyLength;
        return RESULT_OK;
    }
    const DerNode* first = root->firstChild;
    const DerNode* algorithm = first ? first->next : nullptr;
    const DerNode* cipher = algorithm ? algorithm->next : nullptr;
    const DerNode* session = cipher ? cipher->next : nullptr;
    const DerNode* sealed = session ? session->next : nullptr;
    if (!algorithm || algorithm->tag != DER_TAG_OID || !cipher || cipher->tag != DER_TAG_OID ||
        !session || session->tag != DER_TAG_OCTET_STRING || session->constructed || !sealed ||
        sealed->tag != DER_TAG_OCTET_STRING || sealed->constructed)
        return RESULT_INVALID_ARGUMENT;
    uint32_t type = 0, hash = 0, cipherType = 0;
    rc = OidGetKeyAndHash(algorithm, &type, &hash);
    if (rc == 0) rc = OidGetKeyAndHash(cipher, &cipherType, &hash);
    if (rc != 0) return rc;
    // The cipher OID's look-up value doubles as the cipher id; only triple
    // DES has an OID in this format.
    if (cipherType != CIPHER_DES3_3KEY) return RESULT_BAD_DATA;
    uint8_t *s = nullptr, *k = nullptr;
    uint32_t sn = 0, kn = 0;
    rc = CopyContent(session, &s, &sn);
    if (rc == 0) rc = CopyContent(sealed, &k, &kn);
    if (rc != 0) {
        MemFree(&s);
        return rc;
    }
    *keyType = type == KEY_ECDSA ? KEY_SM2 : type;
    *cipherId = cipherType;
    *encryptedSessionKey = s;
    *encryptedSessionKeyLength = sn;
    *encryptedKey = k;
    *encryptedKeyLength = kn;
    return RESULT_OK;
}

ResultCode Sm2EnvelopedKeyParse(const uint8_t* data, uint32_t length, uint32_t* keyType,
                                uint8_t** ciphertext, uint32_t* ciphertextLength,
                                uint8_t** publicKey, uint32_t* publicKeyLength,
                                uint8_t** encryptedPrivateKey,
                                uint32_t* encryptedPrivateKeyLength) {
    if (!data || !keyType || !ciphertext || !ciphertextLength || !publicKey || !publicKeyLength ||
        !encryptedPrivateKey || !encryptedPrivateKeyLength)
        return RESULT_INVALID_ARGUMENT;
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    const uint8_t* p[7] = {};
    uint32_t n[7] = {};
    static const uint16_t kTags[7] = {
        DER_TAG_OID,          DER_TAG_INTEGER,    DER_TAG_INTEGER,   DER_TAG_OCTET_STRING,
        DER_TAG_OCTET_STRING, DER_TAG_BIT_STRING, DER_TAG_BIT_STRING};
    for (int i = 0; i < 7; ++i) {
        const ResultCode rc = NextTlv(&cursor, &remaining, kTags[i], &p[i], &n[i]);
        if (rc != 0) return rc;
    }
    DerTree oid;
    ResultCode rc = DerNodeNewParsed(DER_TAG_OID, 0, n[0], p[0], oid.Out());
    if (rc != 0) return rc;
    uint32_t type = 0, hash = 0;
    rc = OidGetKeyAndHash(oid.Get(), &type, &hash);
    if (rc != 0) return rc;
    uint8_t block[SM2_ENVELOPED_CIPHERTEXT_ROOM];
    uint8_t hashBytes[32];
    WipeOnExit wb(block, sizeof block);
    // C2 of odd length carries a leading byte that is not part of it.
    const uint8_t* c2 = p[4];
    uint32_t c2Length = n[4];
    if (c2Length % 2) {
        ++c2;
        --c2Length;
    }
    if (!Take32(p[1], n[1], block) || !Take32(p[2], n[2], block + 32) ||
        !Take32(p[3], n[3], hashBytes) || c2Length > sizeof block - 96)
        return RESULT_BAD_DATA;
    std::memcpy(block + 64, c2, c2Length);
    std::memcpy(block + 64 + c2Length, hashBytes, 32);
    // Public key: unused-bits byte, 04, x, y.
    if (n[5] != 66 || p[5][1] != 0x04) return RESULT_BAD_DATA;
    uint8_t priv[32];
    WipeOnExit wp(priv, sizeof priv);
    if (!Take32(p[6], n[6], priv)) return RESULT_BAD_DATA;
    uint8_t *ct = nullptr, *pub = nullptr, *enc = nullptr;
    rc = MemAlloc(reinterpret_cast<void**>(&ct), block, sizeof block);
    if (rc == 0) rc = MemAlloc(reinterpret_cast<void**>(&pub), p[5] + 2, 64);
    if (rc == 0) rc = MemAlloc(reinterpret_cast<void**>(&enc), priv, 32);
    if (rc != 0) {
        MemFree(&ct);
        MemFree(&pub);
        return rc;
    }
    *keyType = type;
    *ciphertext = ct;
    *ciphertextLength = 96 + c2Length;
    *publicKey = pub;
    *publicKeyLength = 64;
    *encryptedPrivateKey = enc;
    *encryptedPrivateKeyLength = 32;
    return RESULT_OK;
}
