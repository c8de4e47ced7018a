// SPDX-License-Identifier: MIT
// Files in the store that the library did not write: giant stray entries,
// document types with entities, floods of attributes, broken encodings.
// Each costs a listing one unreadable (zero) node and nothing else, and
// libxml2 neither prints nor loses the caller's own settings.
#include <fcntl.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::sample_task;
using tr_test::task_file_name;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;

struct Listed {
    int good = 0;
    int zero = 0;
    bool failed = false;
};

Listed list_all() {
    Listed out;
    sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
    out.failed = list == nullptr;
    for (sched_task_cfg *node = list; node; node = node->next) {
        if (node->addat == 0)
            ++out.zero;
        else
            ++out.good;
    }
    sched_free_task_list(list);
    return out;
}

// A sparse file of size bytes: no room taken, but a reader that reads it
// whole needs all of it in memory.
void make_sparse(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

std::string task_document(const std::string &doctype, const std::string &root_attributes,
                          const std::string &comment) {
    return "<?xml version=\"1.0\"?>\n" + doctype + "<schedtask" + root_attributes +
           "><addat>00000000000000000077</addat><login_id>" + tr_test::hex_text("alice") +
           "</login_id><task_name>" + tr_test::hex_text("hostile") + "</task_name><comment>" +
           comment + "</comment></schedtask>\n";
}

std::string many_attributes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

std::string repeated(const std::string &part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

class HostileFiles : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        store_ = tr_test::make_store();
        tr_test::mkdir_p(kScratch);
        for (uint64_t i = 1; i <= 3; ++i) {
            std::string name = "good " + std::to_string(i);
            ASSERT_EQ(sched_xml_create_task_cfg(sample_task(i, "alice", name.c_str())), 0);
        }
    }
    std::string store_;
};

// Stray ".xml" entries of 300 MB and 2 GiB under an address-space limit
// below their size (the device has little more than that): the listing
// still lists every good task, with one zero node for each stray, and the
// name check still finds the stored names.
TEST_F(HostileFiles, GiantStrayEntriesAreNotRead) {
    make_sparse(store_ + "00000000000000000500.xml", off_t(300) << 20);
    make_sparse(store_ + "giant.xml", off_t(2048) << 20);
    int rc = tr_test::run_in_child([] {
        // AddressSanitizer reserves terabytes of address space up front.
        if (!tr_test::under_address_sanitizer()) {
            struct rlimit limit = {size_t(256) << 20, size_t(256) << 20};
            if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        }
        Listed listed = list_all();
        if (listed.failed || listed.good != 3 || listed.zero != 2) return 3;
        if (check_task_name("good 2", "") != -1) return 4;
        if (check_task_name("free name", "") != 0) return 5;
        if (get_xml_file_cnt() != 5) return 6;
        return 0;
    });
    EXPECT_EQ(rc, 0) << "2: no limit, 3: listing, 4/5: name check, 6: count";
}

// Each hostile file is one unreadable entry: a document type (whether it
// declares an entity referenced thousands of times or nothing at all; the
// writer never writes one), a flood of attributes on the root (above and
// within the size bound), an entity file above the bound. A file with a
// document type is not updated either, and stays as it was.
TEST_F(HostileFiles, EachHostileFileIsOneZeroNode) {
    const std::string entity =
        "<!DOCTYPE schedtask [<!ENTITY e \"" + std::string(1000, 'x') + "\">]>\n";
    struct Case {
        const char *name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"entity-small.xml", task_document(entity, "", repeated("&e;", 10000))},
        {"entity-large.xml", task_document(entity, "", repeated("&e;", 40000))},
        {"doctype-only.xml", task_document("<!DOCTYPE schedtask>\n", "", "6869")},
        {"attributes-40000.xml", task_document("", many_attributes(40000), "6869")},
        {"attributes-6000.xml", task_document("", many_attributes(6000), "6869")},
    };
    for (const Case &c : cases) tr_test::write_file(store_ + c.name, c.content, 0600);

    Listed listed = list_all();
    EXPECT_FALSE(listed.failed);
    EXPECT_EQ(listed.good, 3);
    EXPECT_EQ(listed.zero, int(cases.size()));
    EXPECT_EQ(check_task_name("hostile", ""), 0) << "no hostile file counts as a stored name";

    const std::string dtd_task = store_ + "doctype-only.xml";
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg(dtd_task.c_str())));
    EXPECT_EQ(sched_xml_get_value(dtd_task.c_str(), "comment"), nullptr);
    EXPECT_EQ(sched_xml_update_value(dtd_task.c_str(), "comment", "x", nullptr), -1);
    EXPECT_EQ(tr_test::read_file(dtd_task), cases[2].content);
}

// Only an '=' inside a tag can be an attribute: text full of them is still
// text, and such a file is read as libxml2 reads it.
TEST_F(HostileFiles, EqualsSignsInTextAreNoAttributes) {
    const std::string path = store_ + "00000000000000000900.xml";
    const std::string equals(1000, '=');
    std::string content = task_document("", "", "6869");
    content.insert(content.find("</schedtask>"), "<percent>" + equals + "</percent>");
    tr_test::write_file(path, content, 0600);
    char *value = sched_xml_get_value(path.c_str(), "percent");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), equals);
    free(value);
    EXPECT_EQ(check_task_name("hostile", ""), -1) << "the file is a stored task";
}

// ---- libxml2 and the caller ------------------------------------------

int g_caller_messages = 0;
void caller_generic(void *, const char *, ...) { ++g_caller_messages; }
void caller_structured(void *, xmlErrorPtr) { ++g_caller_messages; }

// An input handler of the caller's own for "caller:" names, which
// xmlCleanupParser would drop.
int caller_match(const char *name) { return std::strncmp(name, "caller:", 7) == 0; }
void *caller_open(const char *) { return new int(0); }
int caller_read(void *context, char *buffer, int length) {
    static const char kDoc[] = "<mine/>";
    int *offset = static_cast<int *>(context);
    int n = std::min<int>(length, int(sizeof kDoc - 1) - *offset);
    std::memcpy(buffer, kDoc + *offset, size_t(n));
    *offset += n;
    return n;
}
int caller_close(void *context) {
    delete static_cast<int *>(context);
    return 0;
}

// A task file that declares another encoding and holds a byte that is not
// one of it, read by every call that reads task files: nothing is printed,
// the caller's handlers and save settings of libxml2 are in place after
// every call and never called for the library's files, and the caller's
// own input handler still works.
TEST_F(HostileFiles, LibxmlStaysSilentAndKeepsTheCallersSettings) {
    const std::string broken = store_ + task_file_name(9);
    tr_test::write_file(broken,
                        "<?xml version=\"1.0\" encoding=\"ASCII\"?>\n<schedtask><comment>\xff\xfe"
                        "</comment><addat>00000000000000000009</addat></schedtask>\n",
                        0600);
    xmlInitParser();
    ASSERT_GE(xmlRegisterInputCallbacks(caller_match, caller_open, caller_read, caller_close), 0);
    int marker = 0;
    xmlSetGenericErrorFunc(&marker, caller_generic);
    xmlSetStructuredErrorFunc(&marker, caller_structured);
    xmlIndentTreeOutput = 0;
    const std::string model = tr_test::read_file(store_ + task_file_name(1));

    std::string printed = tr_test::stderr_of([&] {
        EXPECT_EQ(list_all().zero, 1);
        EXPECT_EQ(check_task_name("good 1", ""), -1);
        EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg(broken.c_str())));
        EXPECT_EQ(sched_xml_get_value(broken.c_str(), "comment"), nullptr);
        EXPECT_EQ(sched_xml_update_value(broken.c_str(), "comment", "x", nullptr), -1);
        EXPECT_EQ(sched_xml_create_task_cfg(sample_task(1, "alice", "good 1")), 0);
        EXPECT_EQ(get_xml_file_cnt(), 4);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g_caller_messages, 0);
    EXPECT_EQ(xmlGenericError, caller_generic);
    EXPECT_EQ(xmlGenericErrorContext, &marker);
    EXPECT_EQ(xmlStructuredError, caller_structured);
    EXPECT_EQ(xmlStructuredErrorContext, &marker);
    EXPECT_EQ(xmlIndentTreeOutput, 0);
    EXPECT_EQ(tr_test::read_file(store_ + task_file_name(1)), model)
        << "the caller's save settings changed the task file";

    xmlDocPtr mine = xmlReadFile("caller:doc", nullptr, XML_PARSE_NONET);
    ASSERT_NE(mine, nullptr) << "the caller's input handler is gone";
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(mine)->name), "mine");
    xmlFreeDoc(mine);

    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlIndentTreeOutput = 1;
}

// ---- the name check and an unreadable folder ---------------------------

// A folder that exists but cannot be opened may hold any name: the check
// does not call a name free. One that does not exist holds none.
TEST_F(HostileFiles, NameCheckAndCountOfAFolderThatCannotBeOpened) {
    constexpr uid_t kNobody = 65534;
    int rc = tr_test::run_in_child([] {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 77;
        if (check_task_name("free name", "") != -1) return 1;
        return get_xml_file_cnt() == -1 ? 0 : 2;
    });
    if (rc == 77) GTEST_SKIP() << "cannot change to an unprivileged user here";
    EXPECT_EQ(rc, 0) << "a folder the caller may not open (1: name check, 2: count)";

    tr_test::write_file("/tmp/plain", "", 0600);
    snprintf(sched_task_cfg_dir, sizeof sched_task_cfg_dir, "/tmp/plain/");
    EXPECT_EQ(check_task_name("free name", ""), -1) << "a file where the folder should be";
    EXPECT_EQ(get_xml_file_cnt(), -1) << "a file where the folder should be";
    snprintf(sched_task_cfg_dir, sizeof sched_task_cfg_dir, "/tmp/missing/");
    EXPECT_EQ(check_task_name("free name", ""), 0) << "a folder that does not exist";
    EXPECT_EQ(get_xml_file_cnt(), 0) << "a folder that does not exist";
}

}  // namespace
