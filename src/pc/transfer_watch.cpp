/*
 * Keeps one progress record of a file transfer, taken through its phases by starting, begin and
 * end. begin needs no starting before it, but lines and end take effect only while the transfer
 * runs. handle_ ties the record to the open DOS file, so that progress can read the byte count
 * from it until fileClosing stores the last one.
 */
#include "pc/transfer_watch.h"

namespace pc {

void TransferWatch::starting(bool upload, const char* name, uint64_t startsAt) {
    // The revision outlives the reset of the record and goes on rising, so a reader comparing
    // revisions sees a new transfer as a change.
    const uint32_t revision = progress_.revision + 1;
    progress_ = TransferProgress{};
    progress_.revision = revision;
    progress_.phase = TransferProgress::Phase::Starting;
    progress_.upload = upload;
    progress_.file = name != nullptr ? name : "";
    progress_.startsMicros = startsAt;
    handle_ = -1;
}

void TransferWatch::begin(bool upload, const char* name, int handle, long long size, uint64_t now,
                          uint32_t fileFailures) {
    progress_.phase = TransferProgress::Phase::Running;
    progress_.upload = upload;
    progress_.file = name != nullptr ? name : "";
    progress_.lines = 0;
    progress_.bytes = 0;
    progress_.size = upload ? size : -1;
    progress_.startMicros = now;
    progress_.endMicros = now;
    progress_.end = TransferEnd::Complete;
    progress_.waitingForFile = false;
    progress_.reason.clear();
    ++progress_.revision;
    handle_ = handle;
    failuresAtBegin_ = fileFailures;
}

void TransferWatch::waiting(int handle, bool on) {
    // Word of another file, or outside the running phase, counts as off and so clears a flag still
    // set.
    if (handle_ < 0 || handle != handle_ || progress_.phase != TransferProgress::Phase::Running)
        on = false;
    if (progress_.waitingForFile == on) return;
    progress_.waitingForFile = on;
    ++progress_.revision;
}

void TransferWatch::lines(int32_t count) {
    // The count moves on with the transfer, as its bytes do: no new revision, so that the
    // status is formatted and drawn a few times a second rather than at every line.
    if (progress_.phase != TransferProgress::Phase::Running) return;
    progress_.lines = count;
}

void TransferWatch::fileClosing(int handle, uint64_t bytes) {
    if (handle_ < 0 || handle != handle_) return;
    progress_.bytes = bytes;
    if (progress_.waitingForFile) {
        progress_.waitingForFile = false;
        ++progress_.revision;
    }
    // From here progress keeps the stored count and no longer asks the file.
    handle_ = -1;
}

void TransferWatch::end(TransferEnd end, uint64_t now, uint32_t fileFailures,
                        const std::string& failureText) {
    if (progress_.phase != TransferProgress::Phase::Running) return;
    // With 3 failures counted at begin, a FileError at 3 leaves the reason empty; at 4 it takes
    // failureText.
    const bool failed = end == TransferEnd::FileError && fileFailures != failuresAtBegin_;
    progress_.reason = failed ? failureText : std::string();
    progress_.phase = TransferProgress::Phase::Ended;
    progress_.waitingForFile = false;
    progress_.end = end;
    progress_.endMicros = now;
    ++progress_.revision;
}

const TransferProgress& TransferWatch::progress(DosFiles& files) {
    // Never less than before: a file closed without a word (at process exit) counts 0.
    if (handle_ >= 0 && files.hostBytes(handle_) > progress_.bytes)
        progress_.bytes = files.hostBytes(handle_);
    return progress_;
}

}  // namespace pc
