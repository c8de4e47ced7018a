// SPDX-License-Identifier: MIT
// One line of output for each decoded pipe message: plain text for people,
// or one JSON object for programs. Neither form ever shows a password.
#pragma once

#include <string>

#include "frame_decoder.h"

namespace taskrover_listen {

// For example:
//   add length=2504 task_name="nightly" login_id="alice" src="ftp://h/f.iso"
//       dst="/mnt/HD_a4/dl" rename="f" sched_type=1 dl_type=0 status=3 addat=42
//   stop length=57 path="/mnt/HD_a4/.systemfile/schedcfgs/00000000000000000042.xml"
//   unknown-code code=3 length=10 skipped=18
//   bad-length code=0 length=-7 skipped=64
// (on one line each). Texts are quoted; a '"', a '\\' and every byte that is
// not printable ASCII are written as \" \\ and \xHH, so that no payload can
// break the line or reach the terminal as a control sequence.
std::string format_text_line(const DecodedMessage &message);

// The same fields as one JSON object, keys "command" (or "problem"),
// "code", "length", and then as above; invalid UTF-8 in a text is replaced.
std::string format_json_line(const DecodedMessage &message);

}  // namespace taskrover_listen
