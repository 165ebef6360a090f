// Session names, their sockets, and which of them are live.
#include "platform/linux/session_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_wire.h"
#include "platform/linux/terminal.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {
namespace linux_platform {
namespace {

// Removes a socket that no program listens on any more, if it is ours.
void remove_stale(const sockaddr_un& addr) {
  if (our_socket(addr.sun_path)) unlink(addr.sun_path);
}

}  // namespace

bool sessions_directory(char* out, size_t size) {
  const char* base = runtime_directory();
  if (base == nullptr) return false;
  int n = std::snprintf(out, size, "%s/sessions", base);
  // snprintf returns the length it wanted, so n >= size means the path was cut; the directory is
  // then not made under a shortened name.
  return n > 0 && static_cast<size_t>(n) < size && make_private_directory(out);
}

bool socket_path(const char* dir, const char* name, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  int n = std::snprintf(addr->sun_path, sizeof addr->sun_path, "%s/%s", dir, name);
  // On Linux sun_path holds 108 bytes: a path of 107 characters fits with its ending zero, one of
  // 108 is refused.
  return n > 0 && static_cast<size_t>(n) < sizeof addr->sun_path;
}

Probe connect_to(const sockaddr_un& addr, int* sock, int wait_ms) {
  *sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (wait_ms == 0 ? SOCK_NONBLOCK : 0), 0);
  if (*sock < 0) return Probe::kNone;
  // A connect waits for room in the session's queue for the send timeout at
  // most; a stopped session's queue stays full for good.
  timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
  // 2500 ms becomes 2 s and 500000 us. A zero timeout would mean waiting without limit, so wait_ms
  // 0 uses a non-blocking socket instead.
  if (wait_ms > 0) setsockopt(*sock, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  int r;
  do r = connect(*sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    // Only the connect was not to block; the caller gets a blocking socket whatever wait_ms was.
    if (wait_ms == 0) fcntl(*sock, F_SETFL, fcntl(*sock, F_GETFL) & ~O_NONBLOCK);
    return Probe::kLive;
  }
  // Kept before close, which may change errno.
  int err = errno;
  close(*sock);
  *sock = -1;
  if (err == EAGAIN || err == EWOULDBLOCK) return Probe::kBusy;
  // The socket file is there but nobody listens on it. Other errors do not prove that, so they
  // leave the file alone.
  if (err == ECONNREFUSED) {
    remove_stale(addr);
    return Probe::kDead;
  }
  return Probe::kNone;
}

int live_sessions(const char* dir, char (*names)[kSessionNameMax + 1], int room) {
  int count = 0;
  DIR* d = opendir(dir);
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    // The name check also skips "." and "..". Once `room` names are found, further entries are
    // neither probed nor cleaned up.
    if (!session_name_valid(e->d_name) || count == room) continue;
    sockaddr_un addr;
    int sock;
    if (!socket_path(dir, e->d_name, &addr)) continue;
    Probe probe = connect_to(addr, &sock, 0);
    // The probe sends no request; the session sees the connection close and frees its slot.
    close_fd(&sock);
    if (probe != Probe::kLive && probe != Probe::kBusy) continue;
    std::memcpy(names[count++], e->d_name, std::strlen(e->d_name) + 1);  // valid: it fits
  }
  closedir(d);
  std::qsort(names, static_cast<size_t>(count), sizeof names[0], [](const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  });
  return count;
}

}  // namespace linux_platform

using namespace linux_platform;

// Without '/' and a leading '.', a name cannot lead out of the sessions directory: "a/b" and ".."
// fail, "work-1" passes.
bool session_name_valid(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > static_cast<size_t>(kSessionNameMax) || name[0] == '.') return false;
  for (const char* c = name; *c != 0; ++c) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '.' || *c == '-' || *c == '_';
    if (!ok) return false;
  }
  return true;
}

Status session_default_name(char* out, int size) {
  device_file_name(terminal_device(), out, size);
  // A name derived from the terminal must pass the same check as a typed one.
  return session_name_valid(out) ? SS_NORMAL : SS_BADPARAM;
}

}  // namespace vorn
