#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace zarnix::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxMessageBytes = 64 * 1024;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline; false on timeout or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads one line (without its newline); nullopt on timeout, error, end of
// stream or a line longer than the limit.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  char buf[4096];
  for (;;) {
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    if (line.size() > kMaxMessageBytes) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      line.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return fail("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

std::string encode(const InstanceMessage& m) {
  nlohmann::json j = {{"args", m.args}, {"cwd", m.cwd}};
  // Replacement keeps a start with a non-UTF-8 argument from failing here.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<InstanceMessage> decode(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto args = j.find("args");
  auto cwd = j.find("cwd");
  if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string())
    return std::nullopt;
  InstanceMessage m;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    m.args.push_back(a.get<std::string>());
  }
  m.cwd = cwd->get<std::string>();
  return m;
}

// A later start: hand our message to the holder, wait for its answer until
// the deadline. Every outcome ends the same way for the caller.
void notify_holder(const std::filesystem::path& socket_path, const InstanceMessage& self,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto addr = socket_address(socket_path);
  if (!addr) return;
  for (;;) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return;
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    if (rc != 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return;
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc == 0) {
      if (send_all(fd.get(), encode(self), deadline)) read_line(fd.get(), deadline);
      return;
    }
    // The holder may be between taking the lock and listening: try again
    // until the deadline.
    if (errno != ENOENT && errno != ECONNREFUSED) return;
    if (remaining_ms(deadline) == 0) return;
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(20),
                                         std::chrono::milliseconds(remaining_ms(deadline))));
  }
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

struct InstanceGuard::Impl {
  Fd lock;
  Fd listener;
  Fd wake_read, wake_write;
  std::filesystem::path socket_path;
  std::chrono::milliseconds timeout;
  OnMessage on_message;
  std::thread thread;

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client || !peer_is_us(client.get())) continue;
      const auto deadline = Clock::now() + timeout;
      auto line = read_line(client.get(), deadline);
      if (!line) continue;
      auto message = decode(*line);
      if (!message) continue;
      send_all(client.get(), "ok\n", deadline);
      client.reset();
      on_message(std::move(*message));
    }
  }
};

struct GuardAccess {
  static std::unique_ptr<InstanceGuard> make(std::unique_ptr<InstanceGuard::Impl> impl) {
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(std::move(impl)));
  }
};

InstanceGuard::InstanceGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceGuard::~InstanceGuard() {
  if (impl_->thread.joinable()) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(impl_->wake_write.get(), &c, 1);
    impl_->thread.join();
  }
  // Remove the socket while still holding the lock; the lock file stays, so
  // no later start can lock a file that is about to disappear.
  ::unlink(impl_->socket_path.c_str());
}

Result<std::filesystem::path> instance_dir(const std::string& name) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  std::filesystem::path dir = "/tmp/" + name + "-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(dir.string()));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return fail(dir.string() + " is not a private folder of this user");
  return dir;
}

InstanceMessage current_instance_message() {
  InstanceMessage m;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    m.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code ec;
  m.cwd = std::filesystem::current_path(ec).string();
  return m;
}

Result<GuardOutcome> acquire_instance(const GuardOptions& options, const InstanceMessage& self,
                                      InstanceGuard::OnMessage on_message) {
  auto impl = std::make_unique<InstanceGuard::Impl>();
  const auto lock_path = options.dir / (options.name + ".lock");
  impl->socket_path = options.dir / (options.name + ".sock");
  impl->timeout = options.answer_timeout;
  impl->on_message = std::move(on_message);

  impl->lock = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!impl->lock) return fail(errno_text(lock_path.string()));
  if (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(errno_text(lock_path.string()));
    notify_holder(impl->socket_path, self, options.answer_timeout);
    return GuardOutcome{InstanceRole::Later, nullptr};
  }

  // We hold the lock, so a socket file left here belongs to an ended holder.
  ::unlink(impl->socket_path.c_str());
  ZX_TRY(auto addr, socket_address(impl->socket_path));
  impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener) return fail(errno_text("socket"));
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return fail(errno_text(impl->socket_path.string()));
  if (::listen(impl->listener.get(), 8) != 0) return fail(errno_text("listen"));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(errno_text("pipe"));
  impl->wake_read = Fd(wake[0]);
  impl->wake_write = Fd(wake[1]);
  auto* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  return GuardOutcome{InstanceRole::First, GuardAccess::make(std::move(impl))};
}

}  // namespace zarnix::platform
