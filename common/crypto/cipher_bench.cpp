// Benchmark: CBC encryption of 16 KiB buffers with our AES-128 and SM4 and
// with OpenSSL's EVP_aes_128_cbc and EVP_sm4_cbc in the same process; prints
// the throughputs and our speed as a ratio of OpenSSL's (above 1: faster).
//
// OpenSSL gets the favourable setting: one context with the key set once,
// only the IV reset per buffer; our calls build their key schedule each time,
// as every call of the service does.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher.h"

namespace {

constexpr uint32_t kBufferSize = 16 * 1024;
constexpr double kSecondsPerRun = 0.25;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// Best throughput in MB/s over kRuns runs of about kSecondsPerRun each.
template <class F> double MeasureMBps(F&& encryptOneBuffer) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        uint64_t bytes = 0;
        auto start = Clock::now();
        double elapsed = 0;
        do {
            for (int i = 0; i < 16; ++i)
                encryptOneBuffer();
            bytes += 16ull * kBufferSize;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < kSecondsPerRun);
        double mbps = double(bytes) / elapsed / 1e6;
        if (mbps > best) best = mbps;
    }
    return best;
}

volatile uint8_t g_sink;

double OpensslMBps(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv,
                   const uint8_t* in, uint8_t* out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return 0;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    double mbps = MeasureMBps([&] {
        int len = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, out, &len, in, int(kBufferSize));
        g_sink = out[0];
    });
    EVP_CIPHER_CTX_free(ctx);
    return mbps;
}

double OursMBps(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                uint8_t* out) {
    return MeasureMBps([&] {
        uint32_t size = kBufferSize;
        CipherEncryptCbc(id, key, iv, in, kBufferSize, out, &size);
        g_sink = out[0];
    });
}

void Report(const char* name, double ours, double theirs, double target) {
    double ratio = theirs > 0 ? ours / theirs : 0;
    std::printf("%-22s ours %9.1f MB/s   OpenSSL %9.1f MB/s   ratio %.2f  (target >= %.1f: %s)\n",
                name, ours, theirs, ratio, target, ratio >= target ? "met" : "NOT met");
}

} // namespace

int main() {
    std::vector<uint8_t> in(kBufferSize), out(kBufferSize), check(kBufferSize);
    for (uint32_t i = 0; i < kBufferSize; ++i)
        in[i] = uint8_t(i * 131 + 7);
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = uint8_t(0x11 * i + 3);
        iv[i] = uint8_t(0xA5 ^ i);
    }

    // The two sides must produce the same bytes before their speed counts.
    struct {
        const char* name;
        uint32_t id;
        const EVP_CIPHER* cipher;
        double target;
    } cases[] = {
        {"AES-128-CBC encrypt", CIPHER_AES128, EVP_aes_128_cbc(), 0.8},
        {"SM4-CBC encrypt", CIPHER_SM4, EVP_sm4_cbc(), 1.0},
    };
    for (const auto& c : cases) {
        uint32_t size = kBufferSize;
        int len = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, c.cipher, nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, check.data(), &len, in.data(), int(kBufferSize));
        EVP_CIPHER_CTX_free(ctx);
        if (CipherEncryptCbc(c.id, key, iv, in.data(), kBufferSize, out.data(), &size) != 0 ||
            len != int(kBufferSize) || std::memcmp(out.data(), check.data(), kBufferSize) != 0) {
            std::printf("%s: our output differs from OpenSSL's\n", c.name);
            return 1;
        }
    }

    std::printf("CBC encryption of %u-byte buffers; AES engine: %s\n", kBufferSize,
                AesNiAvailable() ? "AES-NI" : "tables");
    for (const auto& c : cases) {
        double theirs = OpensslMBps(c.cipher, key, iv, in.data(), out.data());
        double ours = OursMBps(c.id, key, iv, in.data(), out.data());
        Report(c.name, ours, theirs, c.target);
    }
    // For information: the portable table engine on its own.
    double tables = MeasureMBps([&] {
        uint8_t chain[16];
        std::memcpy(chain, iv, 16);
        AesModeCrypt(AES_ENGINE_TABLES, 1, 0, out.data(), in.data(), kBufferSize, chain, key, 128);
        g_sink = out[0];
    });
    std::printf("%-22s ours %9.1f MB/s   (table engine, for information)\n", "AES-128-CBC tables",
                tables);
    return 0;
}
