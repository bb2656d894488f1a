// The transfers: a download from a pty flood beside cat, picocom --logfile and tio --log
// reading the same amount from a pty, and uploads timed on the pty's master.
#pragma once

#include "figures.h"
#include "subject.h"
#include "tmux_control.h"

namespace bench {

void measureDownload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                     DownloadFigures& figures);
// The upload on a pty, the device played on its master (which times the bytes).
void measureLineUpload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                       LineUploadFigures& figures);

// Intel HEX text of about `bytes` bytes: 16-byte data records from address 0 with their
// checksums, lines ended by lineEnd. With endRecord the end-of-file record closes it (and
// the size may be a little over), without it the text is cut at exactly `bytes`.
std::string intelHexText(size_t bytes, const std::string& lineEnd, bool endRecord);

}  // namespace bench
