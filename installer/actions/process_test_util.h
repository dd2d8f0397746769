// Former name of process_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/actions/process_test_support.h"
