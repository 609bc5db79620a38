// Opening a file where the program expects a regular file, for every reader and writer
// of named files (alphabet, log, sent files, key scripts, recordings). A FIFO, a
// directory, a socket or a device named in its place is refused at the open with a
// code and a one-line reason, and the open itself never waits: a FIFO without a writer
// or a line without carrier cannot hold up the caller. The descriptor handed back
// blocks as usual. Kept beside the in-memory platform pieces so that the terminal's
// own modules, the modem and the tools can all reach it.
#pragma once

#include <string>

namespace kavel {

// Opens path as ::open would with flags (O_RDONLY, O_WRONLY | O_APPEND, with O_CREAT
// and O_TRUNC as wanted; O_CLOEXEC and O_NOCTTY are added). Truncation happens only
// once the file is known to be regular. 0 and *fd, or an errno value: EISDIR for a
// directory, EINVAL for a FIFO, socket or device, else what open gave.
int OpenRegularFile(const std::string& path, int flags, int* fd);

// One line saying why path could not be opened with the code OpenRegularFile gave,
// e.g. "KAVEL.LOG is a FIFO, not a regular file"; the path is quoted safely.
std::string OpenFailureReason(const std::string& path, int code);

}  // namespace kavel
