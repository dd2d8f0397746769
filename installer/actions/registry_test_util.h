// Former name of registry_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/actions/registry_test_support.h"
