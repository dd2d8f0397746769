// Keccak-f[1600] with each lane in an SSE register, built for SSE2 (the
// build gives this file -msse2); keccak.cpp calls it only when the
// processor has SSE2.
#include "common/crypto/keccak_internal.h"

#if defined(__i386__)
// The callers' stack may be aligned to 4 bytes only (the Windows ABI), and
// the spilled lanes want 16.
__attribute__((force_align_arg_pointer)) void KeccakPermuteSse2(uint64_t s[25]) {
    Permute<SseLane>(s);
}
#endif
