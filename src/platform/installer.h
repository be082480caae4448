// Handing the program over to its update installer: the installer's bytes
// captured once from the file (never through a link at its path) into sealed
// memory, so what is started is exactly what was read and checked; then the
// start without a shell and the wait for the installer's named ready signal.
//
// The ready signal stands in for a named event: an abstract Unix datagram
// socket named "Local\ZarnixUpdateReady-<pid>". The installer raises it by sending
// any datagram to that name; only one from a process of this user (or root)
// counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnix::platform {

enum class HandOver {
  ready,        // the installer raised the signal
  exited,       // the installer ended first (also when both happened)
  timed_out,    // neither within the limit; the installer keeps running
  name_in_use,  // another ready signal of that name exists
  failed,       // the signal, the start or the wait failed
};

class InstallerImage;

// Creates the ready signal `signal_name`, starts the captured image (argv[0]
// the path, then `args`; standard input empty, no other descriptor inherited)
// and waits at most `limit` for the signal or the installer's end.
HandOver start_installer(const InstallerImage& image, const std::filesystem::path& path,
                         const std::vector<std::string>& args, std::string_view signal_name,
                         std::chrono::milliseconds limit);

class InstallerImage {
 public:
  enum class OpenEnd {
    missing,      // cannot be opened, or its attributes not read
    not_regular,  // a link, a folder or anything but a regular file
  };
  enum class ReadEnd {
    read_failed,  // reading the file failed
    no_memory,    // the sealed copy could not be made
  };

  // Opens the path itself for reading; a link there is opened as the link.
  static std::expected<InstallerImage, OpenEnd> open(const std::filesystem::path& path);

  InstallerImage(InstallerImage&& other) noexcept;
  InstallerImage& operator=(InstallerImage&&) = delete;
  ~InstallerImage();

  // The length from the open file's attributes.
  std::uint64_t size() const { return size_; }

  // Reads the file to its end through the same handle into the sealed copy,
  // handing every piece to `feed` as well; the number of bytes read.
  std::expected<std::uint64_t, ReadEnd> capture(const std::function<void(std::string_view)>& feed);

 private:
  friend HandOver start_installer(const InstallerImage&, const std::filesystem::path&,
                                  const std::vector<std::string>&, std::string_view,
                                  std::chrono::milliseconds);
  InstallerImage(int file, std::uint64_t size) : file_(file), size_(size) {}
  int file_ = -1;
  int image_ = -1;  // the sealed copy, read-only; -1 until captured
  std::uint64_t size_ = 0;
};

}  // namespace zarnix::platform
