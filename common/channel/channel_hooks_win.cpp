// Start and stop steps of the call channel. Placeholder until the channel
// manager is built.
#include "common/channel/channel_hooks.h"

ResultCode ChannelManagerCreate() { return RESULT_OK; }
void ChannelManagerDestroy() {}
