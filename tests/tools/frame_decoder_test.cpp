// SPDX-License-Identifier: MIT
// The stand-in daemon's decoding of the pipe's byte stream: whole messages
// however the reads split them, and problems skipped without losing the
// messages that follow.
#include <cstring>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"
#include "frame_decoder.h"
#include "message_format.h"

namespace {

using taskrover_listen::DecodedMessage;
using taskrover_listen::FrameDecoder;
using tr_test::bytes_of;

// Builds byte streams as a sender would write them, eight bytes of code and length and then the
// payload, and checks what FrameDecoder makes of them. decode passes its writes through a single
// decoder, so bytes held over from one piece reach the next. The first two tests compare whole
// lists of lines, so a lost, doubled or reordered message fails them.
std::string frame(int32_t code, int32_t length, const std::string &payload) {
    return bytes_of(code) + bytes_of(length) + payload;
}
// Here the length matches the payload; the overload above lets a header state a length that its
// payload does not have.
std::string frame(int32_t code, const std::string &payload) {
    return frame(code, int32_t(payload.size()), payload);
}

// Feeds writes (each one a run of bytes that ends where a sender's write
// ended) and returns one text line per decoded message.
std::vector<std::string> decode(const std::vector<std::string> &writes, size_t chunk = 0) {
    FrameDecoder decoder;
    std::vector<std::string> lines;
    for (const std::string &w : writes) {
        size_t step = chunk ? chunk : w.size();
        for (size_t at = 0; at < w.size(); at += step) {
            size_t n = std::min(step, w.size() - at);
            // The last argument is true only for the piece that ends a write, whatever the chunk
            // size. Messages are drained after each piece, since one piece may complete several or
            // none.
            decoder.feed(w.data() + at, n, at + n == w.size());
            while (auto m = decoder.next()) lines.push_back(taskrover_listen::format_text_line(*m));
        }
    }
    return lines;
}

// 57 bytes, the length in the expected lines: 33 of folder, 20 digits and ".xml".
const std::string kPath = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "00000000000000000042.xml";

TEST(FrameDecoder, MessagesComeOutWholeHoweverTheReadsSplitThem) {
    sched_task_cfg task = tr_test::sample_task(42);
    const std::string stream =
        frame(0, bytes_of(task)) + frame(5, kPath) + frame(1, bytes_of(task));
    const std::vector<std::string> expected = {
        "add length=2504 task_name=\"nightly backup\" login_id=\"alice\" "
        "src=\"ftp://files.example/pub/disk image.iso\" dst=\"/mnt/HD_a4/Downloads\" "
        "rename=\"image\" sched_type=1 dl_type=0 status=3 addat=42",
        "start length=57 path=\"" + kPath + "\"",
        "renew length=2504 task_name=\"nightly backup\" login_id=\"alice\" "
        "src=\"ftp://files.example/pub/disk image.iso\" dst=\"/mnt/HD_a4/Downloads\" "
        "rename=\"image\" sched_type=1 dl_type=0 status=3 addat=42",
    };
    // Chunks of 1 and 7 split even the eight-byte header; 2512 is exactly the first message, 8 +
    // 2504; 4096 ends inside the third message, after two whole ones.
    for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(2512), size_t(4096)}) {
        SCOPED_TRACE(chunk);
        // One write holding everything: its only boundary is at the end.
        EXPECT_EQ(decode({stream}, chunk), expected);
    }
}

TEST(FrameDecoder, ProblemsAreReportedAndSkipped) {
    const std::string start = frame(5, kPath);
    const std::string start_line = "start length=57 path=\"" + kPath + "\"";
    // skipped counts the header too: 8 + 10 = 18 for the first case. In the first three cases the
    // stated length leads to the start message in the same write. In the last three it cannot, so
    // start comes in a write of its own and the write's end is where decoding resumes.
    struct Case {
        const char *what;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"unknown code skipped by its length",
         {frame(3, "0123456789") + start},
         {"unknown-code code=3 length=10 skipped=18", start_line}},
        {"record of the wrong size skipped by its length",
         {frame(0, "short") + start},
         {"bad-length code=0 length=5 skipped=13", start_line}},
        {"path longer than the library sends",
         {frame(4, std::string(600, 'p')) + start},
         {"bad-length code=4 length=600 skipped=608", start_line}},
        {"negative length: dropped up to the write's end",
         {frame(5, -7, "junk"), start},
         {"bad-length code=5 length=-7 skipped=12", start_line}},
        {"length beyond one write",
         {frame(9, 100000, "junk junk"), start},
         {"unknown-code code=9 length=100000 skipped=17", start_line}},
        {"length running past the write's end",
         {frame(2, 100, "cut"), start},
         {"bad-length code=2 length=100 skipped=11", start_line}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.writes), c.lines);
        // Pieces of 3 split the header and the skipped bytes, yet must give one problem line with
        // the same total.
        EXPECT_EQ(decode(c.writes, 3), c.lines);
    }
}

TEST(MessageFormat, TextIsQuotedAndPasswordsNeverShown) {
    sched_task_cfg task = tr_test::sample_task(7);
    std::strcpy(task.task_name, "a\"b\\c\nd\x1b");
    FrameDecoder decoder;
    std::string bytes = frame(0, bytes_of(task));
    decoder.feed(bytes.data(), bytes.size(), true);
    auto message = decoder.next();
    ASSERT_TRUE(message);
    std::string text = taskrover_listen::format_text_line(*message);
    std::string json = taskrover_listen::format_json_line(*message);
    // The newline comes out as \x0a, and the d after it is the next letter of the name, not part
    // of the escape.
    EXPECT_NE(text.find("task_name=\"a\\\"b\\\\c\\x0ad\\x1b\""), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    for (const std::string &line : {text, json}) {
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;  // sample passwords
        EXPECT_EQ(line.find("dst,pass"), std::string::npos) << line;
    }
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(json.rfind("{\"command\":\"add\",\"code\":0,\"length\":2504,", 0), 0u) << json;
}

}  // namespace
