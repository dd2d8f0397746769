// The library start's and stop's steps of the call channel: the process's
// channel manager. Windows only.
#pragma once

#include "common/base/result.h"

// Creates the channel-manager singleton unless it exists. The library start
// ignores the result; without a manager the channel functions answer
// RESULT_NOT_INITIALIZED.
ResultCode ChannelManagerCreate();
// Destroys the channel manager.
void ChannelManagerDestroy();
