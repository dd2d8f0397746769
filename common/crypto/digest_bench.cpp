// Digest speed against OpenSSL in the same process: 16 KiB buffers hashed
// with the service's SM3, SHA3-256 and SHA-256 and with OpenSSL's EVP
// digests. Each side runs in alternating rounds and keeps its best round, so
// that other load on the machine distorts the ratios as little as possible.
// A ratio is OpenSSL's time over ours: above 1 ours is faster.
#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "common/crypto/bench_support.h"
#include "common/crypto/digest.h"

namespace {

constexpr size_t kBuffer = 16 * 1024;
constexpr int kRounds = 25;

struct Result {
    double oursMbps, theirsMbps, ratio;
};

template <class Ours, class Theirs> Result Compare(Ours ours, Theirs theirs) {
    const bench::BestRounds best = bench::Compare(ours, theirs, kRounds, 0.02);
    const double mb = double(kBuffer) * best.calls / 1e6;
    return {mb / best.oursSecs, mb / best.theirsSecs, best.theirsSecs / best.oursSecs};
}

volatile uint8_t g_sink; // keeps the digests alive

void Report(const char* name, const Result& r, double target) {
    std::printf("%-34s ours %8.1f MB/s  OpenSSL %8.1f MB/s  ratio %.3f  (target >= %.2f: %s)\n",
                name, r.oursMbps, r.theirsMbps, r.ratio, target,
                r.ratio >= target ? "met" : "MISSED");
}

} // namespace

int main() {
    std::vector<uint8_t> buffer(kBuffer);
    for (size_t i = 0; i < kBuffer; ++i)
        buffer[i] = uint8_t(i * 131 + 7);
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    if (!evp) return 1;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;

    // The same bytes first, so that a wrong digest cannot look fast.
    struct Check {
        uint32_t id;
        const EVP_MD* md;
    };
    for (const Check& c : {Check{HASH_SM3, EVP_sm3()}, Check{HASH_SHA3_256, EVP_sha3_256()},
                           Check{HASH_SHA256, EVP_sha256()}}) {
        uint8_t ours[HASH_MAX_DIGEST_SIZE];
        const uint8_t n = HashData(c.id, buffer.data(), kBuffer, ours);
        EVP_Digest(buffer.data(), kBuffer, digest, &size, c.md, nullptr);
        if (n != size || std::memcmp(ours, digest, n) != 0) {
            std::printf("digest mismatch for id 0x%08X\n", unsigned(c.id));
            return 1;
        }
    }

    auto evpStreamed = [&](const EVP_MD* md) {
        return [&, md] {
            EVP_DigestInit_ex(evp, md, nullptr);
            EVP_DigestUpdate(evp, buffer.data(), kBuffer);
            EVP_DigestFinal_ex(evp, digest, &size);
            g_sink = digest[0];
        };
    };
    auto ours = [&](uint32_t id) {
        return [&, id] {
            uint8_t out[HASH_MAX_DIGEST_SIZE];
            HashData(id, buffer.data(), kBuffer, out);
            g_sink = out[0];
        };
    };

    std::printf("16 KiB buffers, best of %d rounds each\n", kRounds);
    Report("SM3 (HashData vs EVP_sm3)", Compare(ours(HASH_SM3), evpStreamed(EVP_sm3())), 1.0);
    Report("SHA3-256 (HashData vs EVP_sha3_256)",
           Compare(ours(HASH_SHA3_256), evpStreamed(EVP_sha3_256())), 1.0);
    Report("SHA-256 (HashData vs EVP_Digest)",
           Compare(ours(HASH_SHA256),
                   [&] {
                       EVP_Digest(buffer.data(), kBuffer, digest, &size, EVP_sha256(), nullptr);
                       g_sink = digest[0];
                   }),
           0.95);
    EVP_MD_CTX_free(evp);
    return 0;
}
