// SPDX-License-Identifier: MIT
#include "frame_decoder.h"

#include <cstring>

namespace taskrover_listen {
namespace {

// Cuts a pipe's byte stream into messages, and finds its place again after a header that can't be
// right. feed appends bytes and notes where writes ended; next, called until it returns nothing,
// takes one message or problem report off the front. Boundaries are kept as offsets in the whole
// stream and start_ moves with every drop, so they stay valid while the buffer shrinks. A
// resynchronisation may last over several feeds, with its report held in resync_ until a boundary
// turns up.
bool is_record_command(int32_t code) { return code == kAdd || code == kRenew; }
bool is_path_command(int32_t code) { return code == kRemove || code == kStop || code == kStart; }

bool length_fits(int32_t code, int32_t length) {
    if (is_record_command(code)) return length == int32_t(sizeof(sched_task_cfg));
    if (is_path_command(code)) return length >= 1 && size_t(length) <= kMaxPathLength;
    return false;
}

}  // namespace

const char *command_name(int32_t code) {
    switch (code) {
    case kAdd: return "add";
    case kRenew: return "renew";
    case kRemove: return "remove";
    case kStop: return "stop";
    case kStart: return "start";
    default: return nullptr;
    }
}

void FrameDecoder::feed(const void *data, size_t size, bool ends_at_write_boundary) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    // Taken after the insert, so with start_ at 100 and 30 bytes held the boundary is 130. An
    // empty read marks none.
    if (ends_at_write_boundary && size > 0) boundaries_.push_back(start_ + buffer_.size());
}

std::optional<size_t> FrameDecoder::next_boundary_after_start() {
    while (!boundaries_.empty() && boundaries_.front() <= start_) boundaries_.pop_front();
    if (boundaries_.empty()) return std::nullopt;
    return size_t(boundaries_.front() - start_);
}

void FrameDecoder::drop(size_t count) {
    // count must not exceed the bytes held.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(count));
    start_ += count;
}

DecodedMessage FrameDecoder::problem(int32_t code, int32_t length, size_t skipped) const {
    DecodedMessage report;
    report.kind =
        command_name(code) ? DecodedMessage::Kind::bad_length : DecodedMessage::Kind::unknown_code;
    report.code = code;
    report.length = length;
    report.skipped = skipped;
    return report;
}

DecodedMessage FrameDecoder::take_message(int32_t code, int32_t length) {
    DecodedMessage message;
    message.code = code;
    message.length = length;
    const unsigned char *payload = buffer_.data() + kHeaderSize;
    if (is_record_command(code)) {
        message.kind = DecodedMessage::Kind::record;
        // Copied rather than cast, since the payload has no guaranteed alignment in the byte
        // buffer.
        std::memcpy(&message.record, payload, sizeof message.record);
    } else {
        message.kind = DecodedMessage::Kind::path;
        message.path.assign(reinterpret_cast<const char *>(payload), size_t(length));
    }
    // Last, because payload points into the buffer that this changes.
    drop(kHeaderSize + size_t(length));
    return message;
}

std::optional<DecodedMessage> FrameDecoder::next() {
    if (resync_) {
        std::optional<size_t> boundary = next_boundary_after_start();
        if (!boundary) {
            // No boundary yet: everything held is given up, but counted, and the report waits.
            resync_->skipped += buffer_.size();
            drop(buffer_.size());
            return std::nullopt;
        }
        resync_->skipped += *boundary;
        drop(*boundary);
        DecodedMessage report = *resync_;
        resync_.reset();
        return report;
    }
    // A boundary inside these few bytes is caught later, once a whole header can be read.
    if (buffer_.size() < kHeaderSize) return std::nullopt;

    int32_t header[2];
    std::memcpy(header, buffer_.data(), sizeof header);
    const int32_t code = header[0];
    const int32_t length = header[1];

    // The sign is tested before the cast, which would turn -1 into a huge size.
    const bool could_be_one_write = length >= 0 && size_t(length) <= kMaxAtomicPayload;
    const size_t frame_size = could_be_one_write ? kHeaderSize + size_t(length) : 0;
    std::optional<size_t> boundary = next_boundary_after_start();
    if (!could_be_one_write || (boundary && *boundary < frame_size)) {
        // The length is not to be trusted: drop up to the next boundary.
        resync_ = problem(code, length, 0);
        // Goes straight into the resync branch above, so it nests only one level.
        return next();
    }
    if (buffer_.size() < frame_size) return std::nullopt;
    if (command_name(code) && length_fits(code, length)) return take_message(code, length);
    // The length is believed though the message is not: unknown code 3 with length 10 skips 18
    // bytes.
    drop(frame_size);
    return problem(code, length, frame_size);
}

}  // namespace taskrover_listen
