// Former name of setup_engine_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/engine/setup_engine_test_support.h"
