// Fuzzes the reading of replies from another process: the marshaller's
// LoadReply and Unpack, and the shared-memory service client's reply parser.
// Input: a selector byte, then the reply bytes.
#include <cstring>
#include <vector>

#include "common/channel/channel_internal.h"
#include "common/channel/marshal.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Whatever loads must unpack without reaching past the reply or a variable,
// and every block handed out must still carry its marker.
void FuzzUnpack(const uint8_t* data, uint32_t size) {
    CallMarshaller m;
    if (!m.LoadReply(data, size)) return;
    uint32_t packed = 0;
    Check(m.GetPacked(nullptr, &packed) && packed <= size);
    uint64_t values[6] = {};
    void* const addresses[] = {&values[0], &values[1], &values[2],
                               &values[3], &values[4], &values[5]};
    const uint32_t sizes[] = {8, 8, 8, 8, 8, 8};
    for (uint32_t count = 1; count <= 6; ++count) {
        if (!m.UnpackSized(count, addresses, sizes)) break;
    }
    int marker = 0, checksum = 0;
    m.CheckBlocks(&marker, &checksum);
    Check(marker == 0 && checksum == 0);
    // A reloaded reply packs again from nothing.
    uint8_t one = 1;
    Check(m.Pack("in,v,1", &one));
}

void FuzzServiceReply(const uint8_t* data, uint32_t size, uint32_t command) {
    std::vector<uint8_t> buffer(data, data + size);
    ShmServiceReply reply;
    ShmServiceParseReply(buffer.data(), size, command, &reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const uint32_t n = static_cast<uint32_t>(size - 1);
    // An exact-size copy, so that ASan sees any read past the end.
    std::vector<uint8_t> reply(data + 1, data + size);
    switch (selector % 3) {
    case 0:
        FuzzUnpack(reply.data(), n);
        break;
    case 1:
        FuzzServiceReply(reply.data(), n, SHM_SERVICE_CREATE);
        break;
    default:
        FuzzServiceReply(reply.data(), n, SHM_SERVICE_RELEASE);
        break;
    }
    return 0;
}
