// What the host shows of the transfer in progress, or of the last one: the file, its
// lines and bytes, and how it ended.
//
// The system reports the moments it knows (the command went out and the data follow after
// a pause, the data begin to flow, a line is counted, the transfer ends); the bytes are
// read off the transfer's DOS file, which is what the transfer itself moves, so that the
// byte loops carry no extra call.
#pragma once

#include <cstdint>
#include <string>

#include "pc/dos_files.h"
#include "pc/host_interfaces.h"

namespace pc {

class TransferWatch {
public:
    // The data follow at startsAt at the latest (begin comes then, or sooner).
    void starting(bool upload, const char* name, uint64_t startsAt);
    // size: the data the file holds, for an upload (-1 when unknown). fileFailures: the
    // count of the DOS files' host failures so far (DosFiles::failures).
    void begin(bool upload, const char* name, int handle, long long size, uint64_t now,
               uint32_t fileFailures);
    void lines(int32_t count);
    // The file is about to be closed: its byte count is kept.
    void fileClosing(int handle, uint64_t bytes);
    // For a FileError the reason is failureText, the last host failure's, when there has
    // been one since begin.
    void end(TransferEnd end, uint64_t now, uint32_t fileFailures, const std::string& failureText);
    // The file of the DOS handle blocks (on), or moves again (off): shown while it is the
    // transfer's and the transfer runs.
    void waiting(int handle, bool on);

    // The progress, its byte count brought up to date from the file while it is open.
    const TransferProgress& progress(DosFiles& files);

private:
    TransferProgress progress_;
    int handle_ = -1;  // the transfer's file while it is open
    uint32_t failuresAtBegin_ = 0;
};

}  // namespace pc
