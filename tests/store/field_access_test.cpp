// SPDX-License-Identifier: MIT
// Reading and rewriting single elements of task files, with the files as
// libxml2 writes them.
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::hex_text;

// A task file in libxml2's formatted form, so that a rewrite that changes
// nothing gives the same bytes.
std::string task_xml(const std::string &children, const char *root = "schedtask") {
    // The children must bring their own two-space indent and end of line: the tests compare whole
    // files byte for byte, so other spacing would show up as a change.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root + ">\n" + children +
           "</" + root + ">\n";
}

// The children of the task document most cases use.
std::string children() {
    // The status line has to stay first, since the "status set" case cuts the text after its first
    // newline and puts a new status line in front of the rest.
    return "  <status>3</status>\n"
           "  <execat>02:30</execat>\n"
           "  <login_id>" +
           hex_text("alice") +
           "</login_id>\n"
           "  <comment/>\n"
           "  <task_name>" +
           hex_text("nightly <backup>") + "</task_name>\n";
}

// Tells a missing element from an empty one: a null result becomes nullopt, while an element
// without content gives an empty string.
std::optional<std::string> get(const std::string &path, const char *element) {
    tr_test::OwnedText value(sched_xml_get_value(path.c_str(), element));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

// The inode number shows whether a path still names the same file or a new one put in its place,
// even when the bytes are equal. It is 0 when stat fails.
ino_t inode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each test works in one task folder that any user may write to, so where a test drops to another
// user, a refused update cannot be put down to the folder's mode.
class FieldAccess : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        tr_test::SandboxTest::SetUp();
        tr_test::mkdir_p(dir_);
        chmod(dir_.c_str(), 0777);  // anyone may put a file here, past the umask
    }
    // Returns the full path. Writing under the same name again replaces the content, which lets
    // the table tests run their cases one after another on task.xml.
    std::string write(const std::string &content, const char *name = "task.xml") {
        std::string path = dir_ + name;
        tr_test::write_file(path, content, 0644);
        return path;
    }
    // The slash at the end is needed, as file names are appended directly.
    const std::string dir_ = "/mnt/HD_a4/tasks/";
};

// Each row gives a file, an element name and the expected text, where nullopt stands for a null
// result. Files that do not parse and files with another root count like a missing element: no
// value.
TEST_F(FieldAccess, ReadsTheFirstElementOfTheName) {
    const std::optional<std::string> none;
    struct Case {
        const char *what;
        std::string content;
        const char *element;
        std::optional<std::string> expected;
    } cases[] = {
        {"hex-coded element decoded", task_xml(children()), "task_name",
         std::string("nightly <backup>")},
        {"number as stored", task_xml(children()), "status", std::string("3")},
        {"text stored unchanged", task_xml(children()), "execat", std::string("02:30")},
        {"empty hex-coded element", task_xml(children()), "comment", std::string("")},
        {"empty element written in full", task_xml("  <rename></rename>\n"), "rename",
         std::string("")},
        {"first of two", task_xml("  <status>6</status>\n  <status>5</status>\n"), "status",
         std::string("6")},
        {"character reference resolved", task_xml("  <execat>a&amp;b</execat>\n"), "execat",
         std::string("a&b")},
        {"names compared exactly", task_xml(children()), "Status", none},
        {"element missing", task_xml(children()), "rename", none},
        {"root not schedtask", task_xml(children(), "task"), "status", none},
        {"not well-formed", "<schedtask><status>3</schedtask>", "status", none},
        {"not XML at all", "status=3\n", "status", none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(get(write(c.content), c.element), c.expected);
    }
    EXPECT_EQ(get(dir_ + "missing.xml", "status"), none);
}

using Update = std::function<int(const char *path)>;

// The update takes a variable list of pairs, which a table cannot hold, so each row wraps its call
// in a lambda and gets the path later. A row checks the result and the whole file, which also
// catches changes to neighbouring elements.
TEST_F(FieldAccess, UpdatesChangeOnlyTheNamedFirstElements) {
    const std::string markup = "<b>&amp; \"quoted\" 'x'</b>";
    struct Case {
        const char *what;
        std::string content;
        Update update;
        int result;
        std::string expected_content;
    } cases[] = {
        {"status set", task_xml(children()),
         [](const char *p) { return sched_xml_update_value(p, "status", "6", nullptr); }, 0,
         task_xml("  <status>6</status>\n" + children().substr(children().find('\n') + 1))},
        {"missing element passed over", task_xml(children()),
         [](const char *p) { return sched_xml_update_value(p, "rename", "x", nullptr); }, 0,
         task_xml(children())},
        {"later pair for the same element wins", task_xml("  <status>3</status>\n"),
         [](const char *p) {
             // Both pairs name status, so the file must end with 6, not 5. A repeated name is no
             // error.
             return sched_xml_update_value(p, "status", "5", "status", "6", nullptr);
         },
         0, task_xml("  <status>6</status>\n")},
        {"first of two changed", task_xml("  <status>3</status>\n  <status>4</status>\n"),
         [](const char *p) { return sched_xml_update_value(p, "status", "6", nullptr); }, 0,
         task_xml("  <status>6</status>\n  <status>4</status>\n")},
        {"null value ends the list", task_xml("  <status>3</status>\n  <rename/>\n  <execat/>\n"),
         [](const char *p) {
             // The null stands where the value of rename should be. The status pair before it
             // still counts, rename stays as it was, and the execat pair behind it is not reached,
             // so execat stays empty.
             return sched_xml_update_value(p, "status", "6", "rename", static_cast<char *>(nullptr),
                                           "execat", "1", nullptr);
         },
         0, task_xml("  <status>6</status>\n  <rename/>\n  <execat/>\n")},
        {"hex-coded value encoded", task_xml("  <comment/>\n"),
         [&](const char *p) {
             // The comment is stored as hex digits, so the markup characters in the value never
             // reach the XML and need no escaping there.
             return sched_xml_update_value(p, "comment", markup.c_str(), nullptr);
         },
         0, task_xml("  <comment>" + hex_text(markup) + "</comment>\n")},
        {"plain value stored as text, not markup", task_xml("  <execat/>\n"),
         [](const char *p) { return sched_xml_update_value(p, "execat", "a&b<c", nullptr); }, 0,
         task_xml("  <execat>a&amp;b&lt;c</execat>\n")},
        {"empty value empties the element", task_xml("  <status>3</status>\n"),
         [](const char *p) { return sched_xml_update_value(p, "status", "", nullptr); }, 0,
         task_xml("  <status/>\n")},
        {"root not schedtask: unchanged", task_xml(children(), "task"),
         [](const char *p) { return sched_xml_update_value(p, "status", "6", nullptr); }, -1,
         task_xml(children(), "task")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write(c.content);
        ino_t before = inode_of(path);
        // A result of -1 does not by itself mean an untouched file: the row with another root
        // expects -1 and the same bytes, yet the inode must change there too.
        EXPECT_EQ(c.update(path.c_str()), c.result);
        EXPECT_EQ(tr_test::read_file(path), c.expected_content);
        // Every file that parsed is written back, as a new file put in place.
        EXPECT_NE(inode_of(path), before);
    }
    // Nothing but the task file may remain, so a new file written under another name must not be
    // left behind.
    EXPECT_EQ(tr_test::list_dir(dir_), std::vector<std::string>{"task.xml"});
}

TEST_F(FieldAccess, ValuesComeBackAsTheyWereGiven) {
    std::string path = write(task_xml("  <comment/>\n  <execat/>\n  <task_name/>\n"));
    // Each value tries one way to go wrong: UTF-8 and markup in a hex-coded element, text in
    // execat that looks like an entity and must not come back as "<&", and bytes in task_name that
    // XML could not hold but hex can, here ff012078.
    const std::string comment = "caf\xc3\xa9 <b>&amp;</b>", execat = "&lt;&", name = "\xff\x01 x";
    ASSERT_EQ(sched_xml_update_value(path.c_str(), "comment", comment.c_str(), "execat",
                                     execat.c_str(), "task_name", name.c_str(), nullptr),
              0);
    EXPECT_EQ(get(path, "comment"), comment);
    EXPECT_EQ(get(path, "execat"), execat);
    EXPECT_EQ(get(path, "task_name"), name);
}

// A value stored as it stands that XML cannot carry would leave a file that
// no longer parses; the update is refused and the file not even rewritten.
TEST_F(FieldAccess, ValuesXmlCannotCarryAreRefused) {
    const std::string path = tr_test::make_store() + "00000000000000000042.xml";
    ASSERT_EQ(sched_xml_create_task_cfg(tr_test::sample_task(42)), 0);
    const std::string content = tr_test::read_file(path);
    const sched_task_cfg before = sched_xml_load_task_cfg(path.c_str());
    // Without this check two failed loads would both give a zero record, and the comparison at the
    // end of each case would pass without showing anything.
    ASSERT_FALSE(tr_test::is_zero_record(before));
    const ino_t inode = inode_of(path);
    struct Case {
        const char *what;
        Update update;
    } cases[] = {
        {"control character in execat",
         [](const char *p) { return sched_xml_update_value(p, "execat", "\x01", nullptr); }},
        {"Latin-1 in execat",
         [](const char *p) { return sched_xml_update_value(p, "execat", "\xe9t\xe9", nullptr); }},
        {"control character in status",
         [](const char *p) { return sched_xml_update_value(p, "status", "\x01", nullptr); }},
        {"Latin-1 in status",
         [](const char *p) { return sched_xml_update_value(p, "status", "\xe9", nullptr); }},
        {"a sound pair before it is not applied either",
         [](const char *p) {
             return sched_xml_update_value(p, "status", "6", "execat", "\x01", nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.update(path.c_str()), -1);
        EXPECT_EQ(tr_test::read_file(path), content);
        EXPECT_EQ(inode_of(path), inode);
        const sched_task_cfg after = sched_xml_load_task_cfg(path.c_str());
        // Compares the whole record, its next pointer and any padding included, so two loads of
        // the same file have to fill it alike.
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    }
}

TEST_F(FieldAccess, FilesThatDoNotParseAreNotTouched) {
    // The status element is never closed, so there is no document to write back. Unlike the file
    // with a wrong root, this one must keep its inode.
    const std::string broken = "<schedtask><status>3</schedtask>";
    std::string path = write(broken);
    ino_t before = inode_of(path);
    EXPECT_EQ(sched_xml_update_value(path.c_str(), "status", "6", nullptr), -1);
    EXPECT_EQ(tr_test::read_file(path), broken);
    EXPECT_EQ(inode_of(path), before);
    // Updating a file that does not exist fails and must not create it, which the listing below
    // confirms.
    EXPECT_EQ(sched_xml_update_value((dir_ + "missing.xml").c_str(), "status", "6", nullptr), -1);
    EXPECT_EQ(tr_test::list_dir(dir_), std::vector<std::string>{"task.xml"});
}

// An update puts a new file in place, which would start out with the caller's own ids and a fresh
// mode. Owner, group and mode therefore have to be carried over from the old file.
TEST_F(FieldAccess, UpdateKeepsOwnerGroupAndMode) {
    TR_NEEDS_OTHER_USERS();
    std::string path = write(task_xml(children()));
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(sched_xml_update_value(path.c_str(), "status", "6", nullptr), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get(path, "status"), std::string("6"));
}

TEST_F(FieldAccess, SymbolicLinkIsUpdatedAtItsTarget) {
    std::string target = write(task_xml(children()));
    tr_test::mkdir_p("/mnt/links");
    ASSERT_EQ(symlink(target.c_str(), "/mnt/links/task.xml"), 0);
    ASSERT_EQ(sched_xml_update_value("/mnt/links/task.xml", "status", "6", nullptr), 0);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Had the new file been put at the
    // link's path, the link would now be a regular file.
    ASSERT_EQ(lstat("/mnt/links/task.xml", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get(target, "status"), std::string("6"));
    EXPECT_EQ(tr_test::list_dir("/mnt/links"), std::vector<std::string>{"task.xml"});
}

// A caller that may read the file but not write it gets -1 and the file
// stays, even though the folder would let it put a new file in its place.
TEST_F(FieldAccess, FileTheCallerMayNotWriteIsRefused) {
    TR_NEEDS_OTHER_USERS();
    constexpr uid_t kNobody = 65534;
    const std::string content = task_xml(children());
    std::string others = write(content, "others.xml");      // root's, 0644
    std::string readonly = write(content, "readonly.xml");  // the caller's, 0444
    ASSERT_EQ(chown(readonly.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    // Root passes permission checks, so the calls must run as another user. Giving up root cannot
    // be undone, hence a child process; the parent stays root for the checks that follow.
    int rc = tr_test::run_in_child([&] {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. The value 77 tells the parent to skip the test.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 77;
        int a = sched_xml_update_value(others.c_str(), "status", "6", nullptr);
        int b = sched_xml_update_value(readonly.c_str(), "status", "6", nullptr);
        return a == -1 && b == -1 ? 0 : 1;
    });
    if (rc == 77) GTEST_SKIP() << "cannot change to an unprivileged user here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(tr_test::read_file(others), content);
    EXPECT_EQ(tr_test::read_file(readonly), content);
    EXPECT_EQ(tr_test::list_dir(dir_), (std::vector<std::string>{"others.xml", "readonly.xml"}));
}

// A file that someone else owns but the caller may write (group-writable)
// cannot be replaced by a file of the same owner, so the update is refused
// rather than quietly making the caller its owner.
TEST_F(FieldAccess, FileOfAnotherOwnerIsNeverGivenToTheCaller) {
    TR_NEEDS_OTHER_USERS();
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kShared = 4242;
    const std::string content = task_xml(children());
    std::string path = write(content, "shared.xml");
    ASSERT_EQ(chown(path.c_str(), 1234, kShared), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    int rc = tr_test::run_in_child([&] {
        // The extra group 4242 is what lets the caller write this 0660 file. It must be set while
        // the process is still root, so setgroups comes before setuid.
        if (setgroups(1, &kShared) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 77;
        return sched_xml_update_value(path.c_str(), "status", "6", nullptr) == -1 ? 0 : 1;
    });
    if (rc == 77) GTEST_SKIP() << "cannot change to an unprivileged user here";
    EXPECT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, kShared);
    EXPECT_EQ(tr_test::read_file(path), content);
    EXPECT_EQ(tr_test::list_dir(dir_), std::vector<std::string>{"shared.xml"});
}

TEST_F(FieldAccess, FileOnReadOnlyMountIsRefused) {
    const std::string mount_point = "/mnt/HD_a4/ro";
    tr_test::mkdir_p(mount_point);
    // Mounted writable at first, so that the task file can be put there before the remount.
    ASSERT_EQ(mount("tr-ro", mount_point.c_str(), "tmpfs", 0, "mode=0755"), 0);
    struct Unmount {
        std::string at;
        // Runs on an early return from a failed ASSERT as well. MNT_DETACH takes the mount out of
        // the tree even while something still uses it.
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    const std::string path = mount_point + "/task.xml", content = task_xml(children());
    tr_test::write_file(path, content);
    // A remount changes the flags of the existing mount, so source and type may be null. Read-only
    // holds for root too, unlike permission bits.
    ASSERT_EQ(mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(sched_xml_update_value(path.c_str(), "status", "6", nullptr), -1);
    EXPECT_EQ(tr_test::read_file(path), content);
    // Reading needs no write access, so the value is still found on the read-only mount.
    EXPECT_EQ(get(path, "status"), std::string("3"));
}

}  // namespace
