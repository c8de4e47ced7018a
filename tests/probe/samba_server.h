// SPDX-License-Identifier: MIT
// A real Samba server for the SMB tests against the kernel's CIFS client:
// the machine's installed smbd (and nmbd, for names), started by a test
// inside its sandbox with a configuration it writes, every state folder in
// the sandbox's /tmp, and stopped when the owner goes. Its users exist only
// in the sandbox: copies of /etc/passwd and /etc/group with them added are
// bound over the originals there for as long as the server runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tr_test {

struct SambaUser {
    std::string name;
    std::string password;
};

struct SambaShare {
    std::string name;
    std::string folder;
    // Open to guests; otherwise only the server's users may connect.
    bool guest = false;
};

class SambaServer {
public:
    // The server's NetBIOS name and the address nmbd gives for it: on an
    // interface of the sandbox's own (a dummy, which sends nothing
    // anywhere), since nmbd serves no names on loopback alone.
    static constexpr const char *kName = "TRSMB";
    static constexpr const char *kNameAddress = "192.0.2.1";

    // Why smbd (with_names: and nmbd) cannot be tested here; empty when it
    // can.
    static std::string unavailable(bool with_names);

    // Starts smbd on 127.0.0.1 (with_names: nmbd too, both also on
    // kNameAddress) and waits until smbd serves.
    SambaServer(const std::vector<SambaUser> &users, const std::vector<SambaShare> &shares,
                bool with_names = false);
    ~SambaServer();
    SambaServer(const SambaServer &) = delete;
    SambaServer &operator=(const SambaServer &) = delete;

    // Empty when the server runs; else what went wrong, with the end of its
    // log.
    const std::string &failure() const { return failure_; }
    // Waits until nmbd answers for kName (it takes seconds to claim the
    // name, which other tests may use first). Empty, or what went wrong.
    std::string wait_for_name();

private:
    void start(const std::vector<SambaUser> &users, const std::vector<SambaShare> &shares);
    void fail(const std::string &what);
    pid_t launch(const std::string &program);

    bool with_names_;
    std::vector<pid_t> daemons_;
    std::vector<std::string> bound_;
    bool interface_made_ = false;
    std::string failure_;
};

}  // namespace tr_test
