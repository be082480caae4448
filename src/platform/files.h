// The file-system calls of downloads, behind an interface so tests can make
// any of them fail (a full disk, a folder without extended attributes or
// without hard links). The texts of these failures are the system's own; the
// callers word what the user sees.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "util/result.h"

namespace zarnix::platform {

// A file being written from its start by one owner.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // The whole piece, or a failure.
  virtual Result<void> write(std::string_view bytes) = 0;
  // Everything written is on the disk.
  virtual Result<void> sync() = 0;
  // Back to an empty file, written from position 0 again.
  virtual Result<void> reset() = 0;
};

enum class LinkOutcome { Linked, NameTaken, Failed };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The folder and every missing parent; an existing folder is fine.
  virtual Result<void> create_directories(const std::filesystem::path& dir) = 0;
  // A new file opened for writing; fails when the name exists already.
  virtual Result<std::unique_ptr<OutputFile>> create_new(const std::filesystem::path& path) = 0;
  // The Internet zone mark. Windows keeps it in the file's Zone.Identifier
  // stream; here it is the extended attribute user.Zone.Identifier, as Samba
  // and ntfs-3g map that stream. A file system without user attributes fails.
  virtual Result<void> write_zone_identifier(const std::filesystem::path& path,
                                             std::string_view content) = 0;
  // A second name for an existing file.
  virtual LinkOutcome hard_link(const std::filesystem::path& existing,
                                const std::filesystem::path& link) = 0;
  // Failures are ignored: there is nothing left to do about them.
  virtual void remove(const std::filesystem::path& path) = 0;
};

std::shared_ptr<FileSystem> system_file_system();

}  // namespace zarnix::platform
