// SPDX-License-Identifier: MIT
/*
 * The task record is the payload of the add and renew commands, read by the
 * scheduler daemon byte for byte. These checks pin every offset so that a
 * change of compiler, ABI or field order cannot move one unnoticed. The
 * header is included from a C and a C++ translation unit, and compiled by
 * the 32-bit ARM and i686 cross compilers as well.
 */
#ifndef TASKROVER_TASK_RECORD_LAYOUT_H
#define TASKROVER_TASK_RECORD_LAYOUT_H

#include <stddef.h>

#include "taskrover.h"

#ifdef __cplusplus
#define TR_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#define TR_ALIGNOF(type) alignof(type)
#else
#define TR_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#define TR_ALIGNOF(type) _Alignof(type)
#endif

#define TR_AT(field, offset)                                      \
    TR_LAYOUT_ASSERT(offsetof(sched_task_cfg, field) == (offset), \
                     "sched_task_cfg." #field " must lie at " #offset)
#define TR_WIDTH(field, width)                                        \
    TR_LAYOUT_ASSERT(sizeof(((sched_task_cfg *)0)->field) == (width), \
                     "sched_task_cfg." #field " must be " #width " bytes")

TR_LAYOUT_ASSERT(sizeof(sched_task_cfg) == 2504, "record is 2504 bytes");
TR_LAYOUT_ASSERT(TR_ALIGNOF(sched_task_cfg) == 8, "record aligns to 8");

// One line per field, its offset and width side by side.
// clang-format off
TR_AT(task_name, 0);      TR_WIDTH(task_name, 256);
TR_AT(sched_type, 256);   TR_WIDTH(sched_type, 4);
TR_AT(status, 260);       TR_WIDTH(status, 4);
TR_AT(dl_type, 264);      TR_WIDTH(dl_type, 4);
TR_AT(incremental, 268);  TR_WIDTH(incremental, 1);
TR_AT(pad_269, 269);      TR_WIDTH(pad_269, 3);
TR_AT(recur_type, 272);   TR_WIDTH(recur_type, 4);
TR_AT(recur_date, 276);   TR_WIDTH(recur_date, 1);
TR_AT(percent, 277);      TR_WIDTH(percent, 1);
TR_AT(pad_278, 278);      TR_WIDTH(pad_278, 2);
TR_AT(speed, 280);        TR_WIDTH(speed, 4);
TR_AT(pad_284, 284);      TR_WIDTH(pad_284, 4);
TR_AT(size, 288);         TR_WIDTH(size, 8);
TR_AT(addat, 296);        TR_WIDTH(addat, 8);
TR_AT(login_id, 304);     TR_WIDTH(login_id, 256);
TR_AT(src, 560);          TR_WIDTH(src, 1024);
TR_AT(src_user, 1584);    TR_WIDTH(src_user, 64);
TR_AT(src_passwd, 1648);  TR_WIDTH(src_passwd, 64);
TR_AT(dst, 1712);         TR_WIDTH(dst, 256);
TR_AT(dst_user, 1968);    TR_WIDTH(dst_user, 64);
TR_AT(dst_passwd, 2032);  TR_WIDTH(dst_passwd, 64);
TR_AT(execat, 2096);      TR_WIDTH(execat, 16);
TR_AT(rename, 2112);      TR_WIDTH(rename, 256);
TR_AT(charset, 2368);     TR_WIDTH(charset, 64);
TR_AT(comment, 2432);     TR_WIDTH(comment, 64);
TR_AT(next, 2496);
#if UINTPTR_MAX == 0xffffffffu
TR_WIDTH(next, 4);  // NOLINT(bugprone-sizeof-expression): a pointer, on purpose
TR_AT(pad_2500, 2500);    TR_WIDTH(pad_2500, 4);
#else
TR_WIDTH(next, 8);  // NOLINT(bugprone-sizeof-expression): a pointer, on purpose
#endif
// clang-format on

TR_LAYOUT_ASSERT(sizeof(smb_path_parts) == 768, "three 256-byte fields");
TR_LAYOUT_ASSERT(offsetof(smb_path_parts, share) == 256, "share at 256");
TR_LAYOUT_ASSERT(offsetof(smb_path_parts, share_path) == 512, "share_path at 512");

#undef TR_AT
#undef TR_WIDTH

#endif
