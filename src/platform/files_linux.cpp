/*
 * Implements the download file operations directly on Linux system calls. PosixFileSystem creates
 * the files and hands each out as a PosixFile, which owns its descriptor until it is destroyed. A
 * writer calls write() repeatedly and then sync(), or reset() to start over on the same
 * descriptor. Most failures carry the system's text for errno.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zarnix::platform {
namespace {

// Call this straight after the failing call, since any later library call may overwrite errno.
std::unexpected<Failure> errno_failure() { return fail(std::strerror(errno)); }

// Writeback of what was written starts every this many bytes, so the final
// sync of a large file has little left to do.
constexpr off_t kWritebackStep = off_t{32} << 20;

class PosixFile final : public OutputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // Closing does not wait for the data to reach the disk; a caller that needs that calls sync()
  // first.
  ~PosixFile() override { ::close(fd_); }

  Result<void> write(std::string_view bytes) override {
    // The kernel may accept only part of a piece, so the loop continues with the rest. A signal
    // that interrupts the call before anything was written just repeats it.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_failure();
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += n;
    }
    // With pieces of 20 MiB, the first leaves 20 pending and starts nothing; the second makes it
    // 40, so writeback starts for bytes 0 to 40 MiB and the next range begins there.
    if (written_ - writeback_from_ >= kWritebackStep) {
      // Only a start, never a wait; a failure here shows at the sync.
      ::sync_file_range(fd_, writeback_from_, written_ - writeback_from_, SYNC_FILE_RANGE_WRITE);
      writeback_from_ = written_;
    }
    return {};
  }

  Result<void> sync() override {
    if (::fsync(fd_) != 0) return errno_failure();
    return {};
  }

  Result<void> reset() override {
    // Truncating does not move the file position. Without the seek, the next write would land at
    // the old offset and leave a gap of zeros before it.
    if (::lseek(fd_, 0, SEEK_SET) != 0 || ::ftruncate(fd_, 0) != 0) return errno_failure();
    written_ = 0;
    writeback_from_ = 0;
    return {};
  }

 private:
  int fd_;
  off_t written_ = 0;         // the end of what was written, from position 0
  off_t writeback_from_ = 0;  // where the next writeback starts
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<void> create_directories(const std::filesystem::path& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    if (!std::filesystem::is_directory(dir, ec)) return fail("not a directory");
    return {};
  }

  Result<std::unique_ptr<OutputFile>> create_new(const std::filesystem::path& path) override {
    // O_EXCL makes the existence check and the creation one step, so two callers cannot both get
    // the same name. O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_failure();
    return std::unique_ptr<OutputFile>(std::make_unique<PosixFile>(fd));
  }

  Result<void> write_zone_identifier(const std::filesystem::path& path,
                                     std::string_view content) override {
    // Flags of 0 create the attribute or replace one already there.
    if (::setxattr(path.c_str(), "user.Zone.Identifier", content.data(), content.size(), 0) != 0)
      return errno_failure();
    return {};
  }

  LinkOutcome hard_link(const std::filesystem::path& existing,
                        const std::filesystem::path& link) override {
    // link() never replaces an existing name, so NameTaken leaves the file there untouched and the
    // caller can try another name.
    if (::link(existing.c_str(), link.c_str()) == 0) return LinkOutcome::Linked;
    return errno == EEXIST ? LinkOutcome::NameTaken : LinkOutcome::Failed;
  }

  void remove(const std::filesystem::path& path) override { ::unlink(path.c_str()); }
};

}  // namespace

std::shared_ptr<FileSystem> system_file_system() {
  static const auto files = std::make_shared<PosixFileSystem>();
  return files;
}

}  // namespace zarnix::platform
