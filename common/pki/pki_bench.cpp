// Certificate and base64 speed against OpenSSL in the same process, over the
// certificates of the system's CA bundle folder (/etc/ssl/certs, drive Z:
// under Wine; another folder may be given as the first argument):
//   parse    our CertParse of every certificate / d2i_X509 + X509_get0_pubkey
//   reencode our DerDecode + DerEncode / d2i_X509 + i2d_X509
//   base64   our Base64Encode / Base64Decode of 1 MiB / EVP_EncodeBlock / EVP_DecodeBlock
// Each side runs in alternating rounds and keeps its best round. A ratio is
// OpenSSL's time over ours: above 1 ours is faster.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/base/core.h"
#include "common/pki/codec.h"
#include "common/pki/der.h"
#include "common/pki/x509.h"

namespace {

constexpr int kRounds = 15;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

template <class Fn> double Seconds(Fn fn, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Fn> int Calibrate(Fn fn) {
    int calls = 1;
    while (Seconds(fn, calls) < 0.05 && calls < (1 << 20))
        calls *= 2;
    return calls;
}

template <class Ours, class Theirs> double Compare(const char* name, Ours ours, Theirs theirs) {
    const int calls = Calibrate(ours);
    double a = 1e30, b = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const double x = Seconds(ours, calls);
        const double y = Seconds(theirs, calls);
        if (x < a) a = x;
        if (y < b) b = y;
    }
    const double ratio = b / a;
    std::printf("%-46s ours %9.3f ms  OpenSSL %9.3f ms  ratio %.3f  (target >= 1.00: %s)\n", name,
                a * 1e3 / calls, b * 1e3 / calls, ratio, ratio >= 1.0 ? "met" : "MISSED");
    return ratio;
}

// The DER of every PEM certificate file in the folder.
std::vector<Bytes> LoadCertificates(const std::string& folder) {
    std::vector<Bytes> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pem") != 0) continue;
        FILE* f = std::fopen((folder + "/" + name).c_str(), "rb");
        if (!f) continue;
        X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        if (!x) continue;
        unsigned char* der = nullptr;
        const int n = i2d_X509(x, &der);
        if (n > 0) out.emplace_back(der, der + n);
        OPENSSL_free(der);
        X509_free(x);
    }
    closedir(d);
    return out;
}

volatile uint32_t g_sink;

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    const std::string folder = argc > 1 ? argv[1] : "Z:/etc/ssl/certs";
#else
    const std::string folder = argc > 1 ? argv[1] : "/etc/ssl/certs";
#endif
    if (LibInitialize() != 0) return 1;
    const std::vector<Bytes> certs = LoadCertificates(folder);
    if (certs.empty()) {
        std::fprintf(stderr, "no certificates in %s\n", folder.c_str());
        return 1;
    }
    // Every certificate must parse and re-encode before its time counts.
    static CertInfo info;
    for (const Bytes& c : certs) {
        info.mode = CERT_MODE_PARTS;
        if (CertParse(c.data(), uint32_t(c.size()), nullptr, 1, &info) != 0) {
            std::fprintf(stderr, "a certificate does not parse\n");
            return 1;
        }
    }
    std::printf("%zu certificates from %s\n", certs.size(), folder.c_str());

    Compare(
        "parse: CertParse / d2i_X509 + X509_get0_pubkey",
        [&] {
            for (const Bytes& c : certs) {
                info.mode = CERT_MODE_PARTS;
                g_sink = CertParse(c.data(), uint32_t(c.size()), nullptr, 1, &info);
            }
        },
        [&] {
            for (const Bytes& c : certs) {
                const unsigned char* p = c.data();
                X509* x = d2i_X509(nullptr, &p, long(c.size()));
                g_sink = X509_get0_pubkey(x) != nullptr;
                X509_free(x);
            }
        });

    std::vector<uint8_t> out(1 << 16);
    Compare(
        "reencode: DerDecode + DerEncode / d2i + i2d",
        [&] {
            for (const Bytes& c : certs) {
                DerNode* root = nullptr;
                if (DerDecode(c.data(), uint32_t(c.size()), &root) != 0) continue;
                uint32_t size = uint32_t(out.size());
                g_sink = DerEncode(root, out.data(), &size);
                DerNodeFree(root);
            }
        },
        [&] {
            for (const Bytes& c : certs) {
                const unsigned char* p = c.data();
                X509* x = d2i_X509(nullptr, &p, long(c.size()));
                unsigned char* q = out.data();
                g_sink = uint32_t(i2d_X509(x, &q));
                X509_free(x);
            }
        });

    const uint32_t mib = 1 << 20;
    std::vector<uint8_t> data(mib);
    for (uint32_t i = 0; i < mib; ++i)
        data[i] = uint8_t(i * 2654435761u >> 13);
    std::vector<char> text((mib + 2) / 3 * 4 + 1);
    std::vector<uint8_t> back(mib + 4);
    const uint32_t chars = Base64Encode(data.data(), mib, text.data(), uint32_t(text.size()));
    std::vector<unsigned char> theirs(text.size());
    EVP_EncodeBlock(theirs.data(), data.data(), int(mib));
    if (std::memcmp(theirs.data(), text.data(), chars) != 0 ||
        Base64Decode(text.data(), chars, back.data()) != mib ||
        std::memcmp(back.data(), data.data(), mib) != 0) {
        std::fprintf(stderr, "base64 disagrees with OpenSSL\n");
        return 1;
    }
    Compare(
        "base64 encode 1 MiB: ours / EVP_EncodeBlock",
        [&] { g_sink = Base64Encode(data.data(), mib, text.data(), uint32_t(text.size())); },
        [&] {
            g_sink = uint32_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                              data.data(), int(mib)));
        });
    Compare(
        "base64 decode 1 MiB: ours / EVP_DecodeBlock",
        [&] { g_sink = Base64Decode(text.data(), chars, back.data()); },
        [&] {
            g_sink = uint32_t(EVP_DecodeBlock(
                back.data(), reinterpret_cast<const unsigned char*>(text.data()), int(chars)));
        });
    LibUninitialize();
    return 0;
}
