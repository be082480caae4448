#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/installer.h"
#include "util/ordered_sink.h"

extern char** environ;

namespace zarnix::platform {
namespace {

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int reopen_read_only(int fd) {
  return ::open(fd_path(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The sealed copy is filled through at most this many pieces at once.
constexpr std::size_t kCopyBuffers = 4;
constexpr std::size_t kCopyBufferBytes = std::size_t{1} << 20;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The abstract socket that stands in for the named event.
class ReadySignal {
 public:
  enum class Made { ok, in_use, failed };

  Made create(std::string_view name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Made::failed;
    int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return Made::failed;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) return Made::failed;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0)
      return errno == EADDRINUSE ? Made::in_use : Made::failed;
    return Made::ok;
  }

  int fd() const { return fd_; }

  // Takes one datagram; true when its sender is this user or root. Others
  // could reach an abstract name, so their datagrams do not count.
  bool take_from_trusted_sender() {
    char byte;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd_, &message, MSG_DONTWAIT) < 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
      ucred sender;
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
      return sender.uid == ::getuid() || sender.uid == 0;
    }
    return false;
  }

  ~ReadySignal() { close_fd(fd_); }

 private:
  int fd_ = -1;
};

}  // namespace

std::expected<InstallerImage, InstallerImage::OpenEnd> InstallerImage::open(
    const std::filesystem::path& path) {
  // O_PATH with O_NOFOLLOW opens a link as itself, so it can be refused as one.
  int at = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) return std::unexpected(OpenEnd::missing);
  struct stat info;
  if (::fstat(at, &info) != 0) {
    close_fd(at);
    return std::unexpected(OpenEnd::missing);
  }
  if (!S_ISREG(info.st_mode)) {
    close_fd(at);
    return std::unexpected(OpenEnd::not_regular);
  }
  // The same file, now readable; nothing at the path is looked up again.
  int file = reopen_read_only(at);
  close_fd(at);
  if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    close_fd(file);
    return std::unexpected(OpenEnd::missing);
  }
  return InstallerImage(file, static_cast<std::uint64_t>(info.st_size));
}

InstallerImage::InstallerImage(InstallerImage&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      image_(std::exchange(other.image_, -1)),
      size_(other.size_) {}

InstallerImage::~InstallerImage() {
  close_fd(file_);
  close_fd(image_);
}

std::expected<std::uint64_t, InstallerImage::ReadEnd> InstallerImage::capture(
    const std::function<void(std::string_view)>& feed) {
  int copy = ::memfd_create("zarnix-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) return std::unexpected(ReadEnd::no_memory);
  std::uint64_t total = 0;
  {
    // The copy is filled on a thread of its own: that costs about as much as
    // reading the file and hashing it, so the three overlap.
    util::OrderedSink writer(kCopyBuffers, kCopyBufferBytes, [copy](std::string_view piece) {
      return write_all(copy, piece.data(), piece.size());
    });
    for (;;) {
      std::vector<char> buffer = writer.take();
      ssize_t n = ::read(file_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) {
        writer.put(std::move(buffer), 0);
        continue;
      }
      if (n < 0) {
        writer.finish();
        close_fd(copy);
        return std::unexpected(ReadEnd::read_failed);
      }
      if (n == 0) break;
      // Read once: the copy and `feed` get the same bytes.
      feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      writer.put(std::move(buffer), static_cast<std::size_t>(n));
      total += static_cast<std::uint64_t>(n);
    }
    if (!writer.finish()) {
      close_fd(copy);
      return std::unexpected(ReadEnd::no_memory);
    }
  }
  // Sealed, and held only read-only: a file open for writing cannot be started.
  int image = -1;
  if (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      (image = reopen_read_only(copy)) < 0) {
    close_fd(copy);
    return std::unexpected(ReadEnd::no_memory);
  }
  close_fd(copy);
  close_fd(image_);
  image_ = image;
  return total;
}

HandOver start_installer(const InstallerImage& image, const std::filesystem::path& path,
                         const std::vector<std::string>& args, std::string_view signal_name,
                         std::chrono::milliseconds limit) {
  if (image.image_ < 0) return HandOver::failed;
  ReadySignal signal;
  switch (signal.create(signal_name)) {
    case ReadySignal::Made::ok: break;
    case ReadySignal::Made::in_use: return HandOver::name_in_use;
    case ReadySignal::Made::failed: return HandOver::failed;
  }

  std::vector<std::string> argv_text{path.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // In the child the image becomes descriptor 3, everything above is closed,
  // and the program is started from that descriptor.
  constexpr int kImageFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, image.image_, kImageFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kImageFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  std::string program = fd_path(kImageFd);
  int started = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return HandOver::failed;

  auto leave_running = [pid] {
    // Reaped whenever it ends, so it never lingers as a zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  };
  int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) {
    leave_running();
    return HandOver::failed;
  }

  auto deadline = std::chrono::steady_clock::now() + limit;
  HandOver outcome = HandOver::timed_out;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    // The process first: when both are signalled, its end counts.
    pollfd waits[2] = {{process, POLLIN, 0}, {signal.fd(), POLLIN, 0}};
    int n = ::poll(waits, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome = HandOver::failed;
      break;
    }
    if (n == 0) break;  // the time ran out
    if (waits[0].revents) {
      outcome = HandOver::exited;
      break;
    }
    if (waits[1].revents & POLLIN) {
      if (signal.take_from_trusted_sender()) {
        outcome = HandOver::ready;
        break;
      }
      continue;
    }
    outcome = HandOver::failed;
    break;
  }
  ::close(process);
  if (outcome == HandOver::exited)
    ::waitpid(pid, nullptr, 0);
  else
    leave_running();
  return outcome;
}

}  // namespace zarnix::platform
