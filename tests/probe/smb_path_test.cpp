// SPDX-License-Identifier: MIT
// Splitting //host/share[/path] sources, with host names looked up by a
// scripted nmblookup, and the comma doubling of passwords.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using tr_test::ScriptedTools;

// Answers for srv; fails for every other name. Each queried name is logged.
const char *const kScriptedLookup =
    "for name; do :; done\n"
    "echo \"$name\" >> /tmp/scripted-tools/queried\n"
    "case \"$name\" in\n"
    "  srv) echo 'querying srv on 127.255.255.255'; echo '10.0.0.9 srv<00>';;\n"
    "  *) echo \"name_query failed to find name $name\";;\n"
    "esac\n";

// One path and what parsing it should give. The three parts are compared only when result is 0,
// while queried is checked for refused paths too, which shows that those led to no lookup.
struct PathCase {
    std::string path;
    int result;
    std::string host, share, share_path;
    std::string queried;  // names handed to nmblookup, one a line
};

class SmbPathTest : public tr_test::SandboxTest {};

TEST_F(SmbPathTest, SplitsPathsAndRefusesMalformedOnes) {
    // The two lengths sit on either side of the limit for a part: 255 characters are accepted, 256
    // refused.
    const std::string long_part(256, 'x');
    const std::string fitting_part(255, 'x');
    // Only one final slash is dropped, so "album//" leaves "album/", and a newline ends the path.
    // With the 255-character path plus a slash, the slash does not count towards the limit.
    const PathCase cases[] = {
        {"", -1, "", "", "", ""},
        {"//", -1, "", "", "", ""},
        {"//host", -1, "", "", "", ""},
        {"//host/", -1, "", "", "", ""},
        {"///share", -1, "", "", "", ""},
        {"//10.0.0.5//album", -1, "", "", "", ""},
        {"host/share", -1, "", "", "", ""},
        {"/host/share", -1, "", "", "", ""},
        {"\\\\host\\share", -1, "", "", "", ""},
        {"//10.0.0.5/music", 0, "10.0.0.5", "music", "", ""},
        {"//10.0.0.5/music/", 0, "10.0.0.5", "music", "", ""},
        {"//10.0.0.5/music//", 0, "10.0.0.5", "music", "", ""},
        {"//10.0.0.5/music/album/", 0, "10.0.0.5", "music", "album", ""},
        {"//10.0.0.5/music/album//", 0, "10.0.0.5", "music", "album/", ""},
        {"//10.0.0.5/music/a b/c d.mp3", 0, "10.0.0.5", "music", "a b/c d.mp3", ""},
        {"//10.0.0.5/music/album\nrest", 0, "10.0.0.5", "music", "album", ""},
        {"//10.0.0.5/music/\nalbum", 0, "10.0.0.5", "music", "", ""},
        // Anything that reads as four numbers is taken as an address.
        {"//1.2.3.4x/s", 0, "1.2.3.4x", "s", "", ""},
        {"//srv/music/song.mp3", 0, "10.0.0.9", "music", "song.mp3", "srv\n"},
        {"//SRV/music", 0, "SRV", "music", "", "SRV\n"},
        {"//1.2.3/music", 0, "1.2.3", "music", "", "1.2.3\n"},
        {"//nas/music", 0, "nas", "music", "", "nas\n"},
        {"//10.0.0.5/" + long_part, -1, "", "", "", ""},
        {"//10.0.0.5/music/" + long_part, -1, "", "", "", ""},
        {"//10.0.0.5/music/" + fitting_part, 0, "10.0.0.5", "music", fitting_part, ""},
        {"//10.0.0.5/music/" + fitting_part + "/", 0, "10.0.0.5", "music", fitting_part, ""},
    };
    // Must exist before the first parse, and lives to the end of the test because the long host
    // name below is looked up as well.
    ScriptedTools tools;
    tools.add("nmblookup", kScriptedLookup);
    // The lambda gives each path a scope of its own: a failed ASSERT_EQ or the early return leaves
    // that case, and the loop goes on with the next.
    for (const PathCase &c : cases)
        [&] {
            SCOPED_TRACE(c.path);
            (void)std::remove("/tmp/scripted-tools/queried");
            smb_path_parts parts;
            ASSERT_EQ(parse_smb_path(c.path.c_str(), &parts), c.result);
            std::string queried = tr_test::exists("/tmp/scripted-tools/queried")
                                      ? tr_test::read_file("/tmp/scripted-tools/queried")
                                      : "";
            EXPECT_EQ(queried, c.queried);
            if (c.result != 0) return;
            // A failed lookup keeps the name as it was given: the script knows srv but not SRV, so
            // that host stays "SRV".
            EXPECT_EQ(parts.host, c.host);
            EXPECT_EQ(parts.share, c.share);
            EXPECT_EQ(parts.share_path, c.share_path);
        }();
    // A host name that fills its field can be looked up, one past it cannot.
    smb_path_parts parts;
    // The script has no answer for this name either, so the full 255 characters must come back as
    // the host.
    EXPECT_EQ(parse_smb_path(("//" + fitting_part + "/s").c_str(), &parts), 0);
    EXPECT_EQ(parts.host, fitting_part);
    EXPECT_EQ(parse_smb_path(("//" + long_part + "/s").c_str(), &parts), -1);
    // A null path or a null result is refused with -1, like a malformed path.
    EXPECT_EQ(parse_smb_path(nullptr, &parts), -1);
    EXPECT_EQ(parse_smb_path("//10.0.0.5/music", nullptr), -1);
}

// The doubling counts commas one by one, so two in a row become four rather than being taken as
// already doubled.
TEST(DoublePasswdComma, WritesEveryCommaTwice) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"secret", "secret"}, {"se,cret", "se,,cret"}, {",a,", ",,a,,"}, {",,", ",,,,"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tr_test::take_text(double_passwd_comma(c.first)), c.second) << c.first;
    }
    // Null comes back as null, apart from the empty password, which gives an empty text.
    EXPECT_EQ(double_passwd_comma(nullptr), nullptr);
}

}  // namespace
