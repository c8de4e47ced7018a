// SPDX-License-Identifier: MIT
// The record layout checked by the C++ compiler that builds the library.
#include "task_record_layout.h"
