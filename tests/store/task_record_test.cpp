// SPDX-License-Identifier: MIT
// The task record's byte layout, which the scheduler daemon reads as it
// stands: checked at run time as well, on whatever ABI the suite runs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fixtures.h"

namespace {

// Sets what the compiler made of a field beside the offset and width it must have; #name turns the
// field into text, so a failed check can say which one it was.
#define FIELD(name, offset, width) \
    { #name, offsetof(sched_task_cfg, name), sizeof(sched_task_cfg::name), offset, width }

struct FieldLayout {
    const char *name;
    size_t offset;
    size_t width;
    size_t want_offset;
    size_t want_width;
};

// Rows must stay in ascending offset order with the padding listed as fields, since the layout
// test expects each row to start where the one before it ended. With 4-byte pointers next ends at
// 2500, and pad_2500 fills the record up to 2504.
const FieldLayout kFields[] = {
    FIELD(task_name, 0, 256),
    FIELD(sched_type, 256, 4),
    FIELD(status, 260, 4),
    FIELD(dl_type, 264, 4),
    FIELD(incremental, 268, 1),
    FIELD(pad_269, 269, 3),
    FIELD(recur_type, 272, 4),
    FIELD(recur_date, 276, 1),
    FIELD(percent, 277, 1),
    FIELD(pad_278, 278, 2),
    FIELD(speed, 280, 4),
    FIELD(pad_284, 284, 4),
    FIELD(size, 288, 8),
    FIELD(addat, 296, 8),
    FIELD(login_id, 304, 256),
    FIELD(src, 560, 1024),
    FIELD(src_user, 1584, 64),
    FIELD(src_passwd, 1648, 64),
    FIELD(dst, 1712, 256),
    FIELD(dst_user, 1968, 64),
    FIELD(dst_passwd, 2032, 64),
    FIELD(execat, 2096, 16),
    FIELD(rename, 2112, 256),
    FIELD(charset, 2368, 64),
    FIELD(comment, 2432, 64),
    // NOLINTNEXTLINE(bugprone-sizeof-expression): next is a pointer, its width on purpose
    FIELD(next, 2496, sizeof(void *)),
#if UINTPTR_MAX == 0xffffffffu
    FIELD(pad_2500, 2500, 4),
#endif
};
#undef FIELD

TEST(TaskRecord, LayoutIsTheWireFormat) {
    EXPECT_EQ(sizeof(sched_task_cfg), 2504u);
    EXPECT_EQ(alignof(sched_task_cfg), 8u);
    // End of the last row checked. recur_date, for instance, ends at 276 + 1 = 277, where percent
    // has to begin.
    size_t covered = 0;
    for (const FieldLayout &f : kFields) {
        EXPECT_EQ(f.offset, f.want_offset) << f.name;
        EXPECT_EQ(f.width, f.want_width) << f.name;
        EXPECT_EQ(f.offset, covered) << f.name << ": a gap before it";
        covered = f.offset + f.width;
    }
    EXPECT_EQ(covered, sizeof(sched_task_cfg)) << "every byte belongs to a named field";
    // The 8-byte alignment holds for records in arrays and lists too.
    sched_task_cfg records[2];
    // Element 1 starts 2504 bytes in, so its size field lies at 2504 + 288 = 2792, which is 349 *
    // 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&records[1].size) % 8, 0u);
}

class LoadedRecord : public tr_test::SandboxTest {};

TEST_F(LoadedRecord, PaddingIsZeroAndNextIsNull) {
    std::string dir = tr_test::make_store();
    sched_task_cfg task = tr_test::sample_task(11);
    // A pointer and padding that are clearly not zero, so that a save or load that carried them
    // over would fail the checks below.
    task.next = &task;
    std::memset(task.pad_269, 0xFF, sizeof task.pad_269);
    std::memset(task.pad_278, 0xFF, sizeof task.pad_278);
    std::memset(task.pad_284, 0xFF, sizeof task.pad_284);
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    sched_task_cfg loaded = sched_xml_load_task_cfg((dir + tr_test::task_file_name(11)).c_str());
    // Must hold before the byte checks mean anything: a record left all zero would pass them.
    ASSERT_EQ(loaded.addat, 11u);
    EXPECT_EQ(loaded.next, nullptr);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&loaded);
    for (const FieldLayout &f : kFields) {
        // Picks the padding rows by prefix, so a new pad_ row in the table is checked here without
        // further change.
        if (std::strncmp(f.name, "pad_", 4) != 0) continue;
        for (size_t i = 0; i < f.width; ++i) EXPECT_EQ(bytes[f.offset + i], 0) << f.name;
    }
    // Text fields hold nothing after their NUL either.
    const size_t tail = std::strlen(loaded.execat);
    // Starts at the NUL itself: for "02:30" that is bytes 5 to 15.
    for (size_t i = tail; i < sizeof loaded.execat; ++i) EXPECT_EQ(loaded.execat[i], 0);
}

}  // namespace
