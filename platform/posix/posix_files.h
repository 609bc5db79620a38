// Files through POSIX calls. Reads are buffered; every written byte goes straight
// to the operating system (nothing held back in user space), and a file that was
// written is synced to the disk when it is closed. Only regular files open: anything
// else fails at the open (see regular_file.h), with OpenFailureReason for its words.
// ReplaceFile writes NAME.new<PID> beside the file (after its links are followed),
// made with O_CREAT | O_EXCL | O_NOFOLLOW so nothing planted at that name is ever
// followed, syncs it, gives it the file's mode and owner and renames it over the
// file, then syncs the directory. A file with more than one hard link, or an owner
// this user cannot give, is written over in place from the synced copy instead, as
// a rename would split the links or lose the owner. AppendWhole is one write(2) on
// an O_APPEND descriptor, then fsync: records from two programs never interleave.
#pragma once

#include "platform/platform.h"

namespace kavel {

class PosixFileSystem : public FileSystem {
 public:
  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override;
  int ReplaceFile(const std::string& name, const std::string& content,
                  std::string* error) override;
  int ResolveLinks(const std::string& name, std::string* target) override;
  int ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) override;
  int RemoveFile(const std::string& name) override;
  int AppendWhole(const std::string& name, const std::string& data,
                  const std::string& first_if_new, std::string* error) override;
};

}  // namespace kavel
