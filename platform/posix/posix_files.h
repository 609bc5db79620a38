// Files through POSIX calls. Reads are buffered; every written byte goes straight
// to the operating system (nothing held back in user space), and a file that was
// written is synced to the disk when it is closed. Only regular files open: anything
// else fails at the open (see regular_file.h), with OpenFailureReason for its words.
#pragma once

#include "platform/platform.h"

namespace kavel {

class PosixFileSystem : public FileSystem {
 public:
  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override;
};

}  // namespace kavel
