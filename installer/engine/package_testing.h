// Former name of package_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/engine/package_test_support.h"
