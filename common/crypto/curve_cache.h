// The library start's and stop's step of the EC module: the cache of the
// nine curve groups that every EC key is made on.
#pragma once

#include "common/base/result.h"

// Builds the cached curve groups. 0, or RESULT_OUT_OF_MEMORY when a group
// cannot be made (the groups built so far stay in the cache).
ResultCode EcCurveCacheInit();
// Frees the cached groups.
void EcCurveCacheFree();
