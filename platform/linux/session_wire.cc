// The session messages and their transport; see session_wire.h.
#include "platform/linux/session_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/upgrade.h"

namespace vorn::linux_platform {

Wire message(Kind kind, int32_t value, const char* text) {
  Wire w{};
  w.magic = kMagic;
  w.protocol = static_cast<uint16_t>(kProtocolVersion);
  w.kind = kind;
  w.value = value;
  if (text != nullptr) {
    // At most 255 bytes are copied, so the zeroed `w` keeps a final zero; receive_message() takes
    // a `length` of 256 or more from our own protocol as malformed.
    size_t n = std::min(std::strlen(text), sizeof w.text - 1);
    std::memcpy(w.text, text, n);
    w.length = static_cast<uint16_t>(n);
  }
  return w;
}

bool send_message(int sock, const Wire& w, int fd) {
  iovec iov{const_cast<Wire*>(&w), sizeof w};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    // A peer that has hung up gives an error here instead of a SIGPIPE, and a full queue gives
    // false instead of a wait.
    ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof w);
  }
}

Got receive_message(int sock, Wire* w, ssize_t* size, int* fd) {
  *fd = -1;
  iovec iov{w, sizeof *w};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kNothing;
  // Zero is the peer's hang-up; other errors count as the end too, and *size stays unset.
  if (n <= 0) return Got::kEnd;
  *size = n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The header's own length is taken off first: 8 bytes of payload are two descriptors.
    int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (*fd < 0)
        *fd = got;
      else
        close(got);
    }
  }
  bool whole = n == static_cast<ssize_t>(sizeof *w) && (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  bool ours = whole && w->protocol == kProtocolVersion;
  // A packet of 268 bytes, without the protocol field, passes here but is not `whole`, so it ends
  // as kOtherProtocol rather than kMalformed.
  bool fixed_part = n >= kWireFixedBytes && (mh.msg_flags & MSG_CTRUNC) == 0;
  if (!fixed_part || w->magic != kMagic || (ours && w->length >= sizeof w->text)) {
    close_fd(fd);
    return Got::kMalformed;
  }
  // A short packet may not have filled this field, which would still hold what the caller's buffer
  // had.
  if (n < static_cast<ssize_t>(sizeof *w)) w->protocol = 0;
  // Another protocol's `length` was not checked above: 400 puts the zero at byte 255.
  w->text[std::min<size_t>(w->length, sizeof w->text - 1)] = 0;
  return ours ? Got::kMessage : Got::kOtherProtocol;
}

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  // A hang-up or an error also counts as readable; the receive that follows tells which.
  return r > 0;
}

void close_fd(int* fd) {
  // The -1 left behind makes a second call harmless.
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace vorn::linux_platform
