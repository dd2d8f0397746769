// Former name of task_test_support.h, kept so that code written against it still builds.
#pragma once

#include "installer/actions/task_test_support.h"
