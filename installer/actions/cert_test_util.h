// Former name of cert_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/actions/cert_test_support.h"
