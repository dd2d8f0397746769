// Former name of cipher_test_support.h, kept so that code written against it still builds.
#pragma once

#include "common/crypto/cipher_test_support.h"
