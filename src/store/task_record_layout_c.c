/* SPDX-License-Identifier: MIT */
/* The record layout checked by a C compiler: what C callers and the
 * scheduler daemon see. */
#include "task_record_layout.h"
