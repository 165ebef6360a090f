// The event loop, the wake flag and the timers: sys_hiber, sys_wake,
// sys_schdwk, sys_canwak, sys_setimr, sys_cantim.
#include "platform/linux/event_loop.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace {

struct QueuedAst {
  Ast ast;
  int astprm;
};

// A ring of queued routines. Each request completes once and is posted again
// only by its own routine, so what can wait here at once is bounded by the
// requests that can be outstanding together: per pseudo-terminal a read, an
// XON request, its end and a waited write; the keyboard and mailbox reads; a
// spawn completion per child. The room is several times that.
constexpr int kQueueRoom = 256;
QueuedAst queue[kQueueRoom];
int queue_head = 0;
int queue_count = 0;

constexpr int kMaxPollers = 8;
Poller pollers[kMaxPollers];
int poller_count = 0;

bool wake_pending = false;
int64_t wake_deadline = -1;  // clock_milliseconds() of the scheduled wake, or -1
int64_t waits_end = -1;      // clock_milliseconds() after which no wait blocks, or -1

// The timers of sys_setimr: each routine and argument at most once, its
// routine queued once its deadline has passed.
struct Timer {
  int64_t deadline;  // clock_milliseconds() at which it runs
  Ast ast;
  int astprm;
};
Timer timers[kMaxTimers];
int timer_count = 0;

Timer* find_timer(Ast ast, int astprm) {
  for (int i = 0; i < timer_count; ++i)
    if (timers[i].ast == ast && timers[i].astprm == astprm) return &timers[i];
  return nullptr;
}

void remove_timer(Timer* t) { *t = timers[--timer_count]; }

// The earliest timer whose time has come, or null.
Timer* due_timer(int64_t now) {
  Timer* first = nullptr;
  for (int i = 0; i < timer_count; ++i)
    if (timers[i].deadline <= now && (first == nullptr || timers[i].deadline < first->deadline))
      first = &timers[i];
  return first;
}

// The timers whose time has come are queued, earliest first.
void check_timers() {
  int64_t now = clock_milliseconds();
  while (Timer* t = due_timer(now)) {
    Timer due = *t;
    remove_timer(t);
    queue_ast(due.ast, due.astprm);
  }
}

// The earliest deadline of the wake and the timers, -1 for none.
int64_t next_deadline() {
  int64_t next = wake_deadline;
  for (int i = 0; i < timer_count; ++i)
    if (next < 0 || timers[i].deadline < next) next = timers[i].deadline;
  return next;
}

bool run_one_ast() {
  if (queue_count == 0) return false;
  QueuedAst q = queue[queue_head];
  queue_head = (queue_head + 1) % kQueueRoom;
  --queue_count;
  q.ast(q.astprm);
  return true;
}

// A time a poller asked the wait not to pass, or -1 (look_again_by).
int64_t look_by = -1;

int poll_timeout() {
  if (queue_count > 0) return 0;
  int64_t deadline = next_deadline();
  if (look_by >= 0 && (deadline < 0 || look_by < deadline)) deadline = look_by;
  if (deadline < 0) return -1;
  int64_t left = deadline - clock_milliseconds();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A descriptor the main line waits to become readable (run_until_readable), or -1.
int awaited_fd = -1;
bool awaited_ready = false;

// Rounds in a row that skipped the wait because a routine was already queued.
int busy_rounds = 0;
// More than the pieces that one read of output (4 KiB) is handed out in, so
// that output going through at the rate it comes is looked for once per read.
constexpr int kBusyRoundsBeforeLooking = 12;

void wait_for_events() {
  constexpr int kRoom = kMaxWaited;
  pollfd fds[kRoom];
  int first[kMaxPollers + 1];
  int n = 0;
  look_by = -1;
  for (int p = 0; p < poller_count; ++p) {
    first[p] = n;
    n += pollers[p].collect(fds + n, kRoom - n);
  }
  first[poller_count] = n;
  int awaited_at = awaited_fd >= 0 && n < kRoom ? n : -1;
  if (awaited_at >= 0) fds[n++] = pollfd{awaited_fd, POLLIN, 0};
  // A poller may already have found work while collecting (more output behind
  // a full read): run it first, but look at every descriptor now and then so
  // that a busy process cannot keep the keyboard waiting.
  if (queue_count > 0 && ++busy_rounds < kBusyRoundsBeforeLooking) return;
  busy_rounds = 0;
  flush_terminal();
  int ready = wait_serving_signals(fds, n, poll_timeout());
  if (ready <= 0) return;  // timeout, or only a signal: the caller looks again
  if (awaited_at >= 0 && fds[awaited_at].revents != 0) awaited_ready = true;
  for (int p = 0; p < poller_count; ++p) {
    bool any = false;
    for (int i = first[p]; i < first[p + 1]; ++i) any = any || fds[i].revents != 0;
    if (any) pollers[p].dispatch(fds + first[p], first[p + 1] - first[p]);
  }
}

}  // namespace

void queue_ast(Ast ast, int astprm) {
  if (ast == nullptr) return;
  if (queue_count == kQueueRoom) {
    // Running one here would run it inside the caller, perhaps another
    // routine, which the program never allows; losing one would lose a
    // completion. Neither is sound, and the bound above says it cannot be.
    std::abort();
  }
  queue[(queue_head + queue_count) % kQueueRoom] = QueuedAst{ast, astprm};
  ++queue_count;
}

void look_again_by(int64_t when) {
  if (look_by < 0 || when < look_by) look_by = when;
}

void add_poller(Poller poller) {
  if (poller_count < kMaxPollers) pollers[poller_count++] = poller;
}

int wait_serving_signals(pollfd* fds, int count, int timeout_ms) {
  if (waits_end >= 0) {
    int64_t left = waits_end - clock_milliseconds();
    if (left <= 0) return -1;
    if (timeout_ms < 0 || timeout_ms > left) timeout_ms = static_cast<int>(left);
  }
  pollfd all[kMaxWaited + 1];
  if (count > kMaxWaited) count = kMaxWaited;
  for (int i = 0; i < count; ++i) all[i] = pollfd{fds[i].fd, fds[i].events, 0};
  all[count] = pollfd{pending_signals_fd(), POLLIN, 0};
  int ready = poll(all, static_cast<nfds_t>(count + 1), timeout_ms);
  if (ready < 0) return 0;  // EINTR: the caller looks again
  for (int i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  if (all[count].revents != 0) {
    --ready;
    serve_signals();
  }
  return ready;
}

void end_waits_by(int64_t when) {
  if (waits_end < 0 || when < waits_end) waits_end = when;
}

// Runs at a quiet moment of the outermost loop (set_quiet_moment), or null.
void (*quiet_moment)() = nullptr;
int loop_depth = 0;  // run_until_woken inside a routine inside run_until_woken: 2

void run_until_woken() {
  // A wake already due still lets the loop look once at what is ready, so a
  // sleep of no length gives output, keys and signals their turn.
  bool looked = false;
  ++loop_depth;
  struct Leave {
    ~Leave() { --loop_depth; }
  } leave;
  for (;;) {
    while (!wake_pending && run_one_ast()) {
    }
    if (wake_pending) {
      wake_pending = false;
      return;
    }
    if (looked && wake_deadline >= 0 && clock_milliseconds() >= wake_deadline) {
      wake_deadline = -1;
      wake_pending = true;
      continue;
    }
    check_timers();
    if (queue_count > 0) continue;
    if (quiet_moment != nullptr && loop_depth == 1) quiet_moment();
    if (queue_count > 0) continue;
    wait_for_events();
    looked = true;
  }
}

void set_quiet_moment(void (*hook)()) { quiet_moment = hook; }

void run_until_readable(int fd) {
  awaited_fd = fd;
  awaited_ready = false;
  while (!awaited_ready) {
    while (run_one_ast()) {
    }
    check_timers();
    if (queue_count > 0) continue;
    wait_for_events();
  }
  awaited_fd = -1;
}

// ---------------------------------------------------------------- the state

namespace {

// The loop's part of a handed-over run: the routines queued, the timers and
// the wake. Its pollers are not in it: each part adds its own again.
struct LoopState {
  QueuedAst queue[kQueueRoom];
  int queue_count = 0;
  Timer timers[kMaxTimers];
  int timer_count = 0;
  bool wake_pending = false;
  int64_t wake_deadline = -1;
};
LoopState staged;

void write_loop(StateWriter& w) {
  w.value(queue_count);
  for (int i = 0; i < queue_count; ++i) {
    const QueuedAst& q = queue[(queue_head + i) % kQueueRoom];
    write_routine(w, q.ast);
    w.value(q.astprm);
  }
  w.value(timer_count);
  for (int i = 0; i < timer_count; ++i) {
    w.value(timers[i].deadline);
    write_routine(w, timers[i].ast);
    w.value(timers[i].astprm);
  }
  w.value(wake_pending);
  w.value(wake_deadline);
}

bool read_loop(StateReader& r) {
  staged = LoopState{};
  if (!r.value(&staged.queue_count)) return false;
  if (staged.queue_count < 0 || staged.queue_count > kQueueRoom)
    return r.refuse("more routines queued than the loop has room for");
  for (int i = 0; i < staged.queue_count; ++i)
    if (!read_routine(r, &staged.queue[i].ast) || !r.value(&staged.queue[i].astprm)) return false;
  if (!r.value(&staged.timer_count)) return false;
  if (staged.timer_count < 0 || staged.timer_count > kMaxTimers)
    return r.refuse("more timers than the loop has room for");
  for (int i = 0; i < staged.timer_count; ++i)
    if (!r.value(&staged.timers[i].deadline) || !read_routine(r, &staged.timers[i].ast) ||
        !r.value(&staged.timers[i].astprm))
      return false;
  return r.value(&staged.wake_pending) && r.value(&staged.wake_deadline);
}

void apply_loop() {
  queue_head = 0;
  queue_count = staged.queue_count;
  for (int i = 0; i < queue_count; ++i) queue[i] = staged.queue[i];
  timer_count = staged.timer_count;
  for (int i = 0; i < timer_count; ++i) timers[i] = staged.timers[i];
  wake_pending = staged.wake_pending;
  wake_deadline = staged.wake_deadline;
}

}  // namespace

const StateSection event_loop_state = {
    .name = "event loop", .write = write_loop, .read = read_loop, .apply = apply_loop};

}  // namespace linux_platform

Status sys_hiber() {
  linux_platform::run_until_woken();
  return SS_NORMAL;
}

Status sys_wake() {
  linux_platform::wake_pending = true;
  return SS_NORMAL;
}

Status sys_schdwk(int64_t milliseconds) {
  linux_platform::wake_deadline = clock_milliseconds() + (milliseconds < 0 ? 0 : milliseconds);
  return SS_NORMAL;
}

Status sys_canwak() {
  linux_platform::wake_deadline = -1;
  return SS_NORMAL;
}

Status sys_setimr(int64_t milliseconds, Ast ast, int astprm) {
  using namespace linux_platform;
  int64_t deadline = clock_milliseconds() + (milliseconds < 0 ? 0 : milliseconds);
  Timer* t = find_timer(ast, astprm);
  if (t == nullptr) {
    if (timer_count == kMaxTimers) return SS_EXQUOTA;
    t = &timers[timer_count++];
  }
  *t = Timer{deadline, ast, astprm};
  return SS_NORMAL;
}

Status sys_cantim(Ast ast, int astprm) {
  using namespace linux_platform;
  if (Timer* t = find_timer(ast, astprm)) remove_timer(t);
  return SS_NORMAL;
}

int64_t clock_milliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace vorn
