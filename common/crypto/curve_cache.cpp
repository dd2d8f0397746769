// The curve cache of the library start. Placeholder until the EC key module
// builds the nine cached groups: starting and stopping it costs nothing.
#include "common/crypto/curve_cache.h"

ResultCode EcCurveCacheInit() { return RESULT_OK; }
void EcCurveCacheFree() {}
