// A fresh addat stamp for a new task, with its task file name claimed.
#pragma once

#include <string>

namespace taskrover_cli {

// The stamp is the time of the addition in milliseconds since 1970, moved on
// by one as long as a file of that name exists. The name is claimed by
// creating an empty file exclusively, so two tools adding tasks at the same
// moment never get the same stamp; the task file written afterwards
// replaces the empty one. Until keep() is called, the claimed file is
// removed again when the claim goes out of scope.
class ClaimedTaskFile {
public:
    explicit ClaimedTaskFile(const std::string &folder);
    ~ClaimedTaskFile();
    ClaimedTaskFile(const ClaimedTaskFile &) = delete;
    ClaimedTaskFile &operator=(const ClaimedTaskFile &) = delete;

    unsigned long long addat() const { return addat_; }
    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    void keep() { kept_ = true; }

private:
    unsigned long long addat_ = 0;
    std::string name_;
    std::string path_;
    bool kept_ = false;
};

}  // namespace taskrover_cli
