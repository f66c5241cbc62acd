// Small messages between two processes: round-trip latency and one-way throughput of a channel,
// beside a pipe and a Unix socket, in one run; and the cost of the two ways a named mutex could
// be built (robust pthread mutex in the object's file vs. an open-file-description lock).
// Usage: ipc_channel_bench [round_trips] [one_way_messages]
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ipc/channel/channel.h"
#include "platform/named_mutex.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMessage = 16;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes a copy
// of its buffered output, which would print table rows twice.
pid_t Fork(int (*body)(long), long arg) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body(arg));
  return pid;
}

void Reap(pid_t pid) {
  int st;
  waitpid(pid, &st, 0);
}

// --- channel ---------------------------------------------------------------------------------

// Busy: polls without sleeping (time-out 0); sleeping: waits on the channel's waiter.
bool g_busy = true;

// The busy form asks again until a message arrives, so it never returns an empty buffer. The
// sleeping form makes one call with a limit of 5000 ms. The flag is set before the fork, so the
// child inherits the same mode.
conn::buffer Receive(conn::channel& ch) {
  if (!g_busy) return ch.recv(5000);
  for (;;) {
    conn::buffer b = ch.recv(0);
    if (!b.empty()) return b;
  }
}

int ChannelEcho(long n) {
  conn::channel in("bench_ping", false, conn::receiver);
  conn::channel out("bench_pong", false, conn::sender);
  for (long i = 0; i < n; ++i) {
    conn::buffer b = Receive(in);
    // A reply that was not accepted is sent again, since the other side counts on one answer per
    // ping.
    while (!out.send(b.data(), b.size(), 1000)) {
    }
  }
  return 0;
}

// Both channel measurements call this between the fork and the first clock reading, so waiting for
// the child's receiver is not part of the result.
void WaitForReceiver(conn::channel& ch) {
  while (std::atomic_ref<uint32_t>(ch.native()->elems->cc).load() == 0) usleep(100);
}

double ChannelRoundTrip(long n) {
  // The receiver for replies is opened before the fork, so it is in place before the child can
  // answer.
  conn::channel pong("bench_pong", false, conn::receiver);
  conn::channel ping("bench_ping", false, conn::sender);
  const pid_t peer = Fork(ChannelEcho, n);
  WaitForReceiver(ping);
  char msg[kMessage] = "ping";
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) {
    ping.send(msg, sizeof msg, 1000);
    Receive(pong);
  }
  const double s = Seconds(Clock::now() - t0);
  Reap(peer);
  // Seconds for all trips become microseconds per trip: 0.5 s for 100000 trips gives 5 us.
  return s / n * 1e6;
}

int ChannelSink(long n) {
  conn::channel in("bench_flow", false, conn::receiver);
  for (long i = 0; i < n; ++i) Receive(in);
  return 0;
}

double ChannelOneWay(long n) {
  conn::channel out("bench_flow", false, conn::sender);
  const pid_t peer = Fork(ChannelSink, n);
  WaitForReceiver(out);
  char msg[kMessage] = "flow";
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) out.send(msg, sizeof msg, 5000);
  // The clock is read after the child has ended, so the rate covers messages received and not
  // merely queued. The child's exit is included.
  Reap(peer);
  return n / Seconds(Clock::now() - t0);
}

// --- pipe and Unix socket ---------------------------------------------------------------------

int g_a[2], g_b[2];  // a: parent -> child, b: child -> parent

// A stream read may return part of a message, so reading continues until n bytes are in. End of
// stream or an error gives false.
bool ReadAll(int fd, void* p, size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int StreamEcho(long n) {
  char buf[kMessage];
  for (long i = 0; i < n; ++i) {
    if (!ReadAll(g_a[0], buf, sizeof buf)) return 1;
    if (write(g_b[1], buf, sizeof buf) != sizeof buf) return 1;
  }
  return 0;
}

int StreamSink(long n) {
  char buf[kMessage * 64];
  // The sink counts bytes, since one read may join up to 64 messages or split one. For 2000000
  // messages it expects 32000000 bytes.
  long bytes = n * static_cast<long>(kMessage);
  while (bytes > 0) {
    const ssize_t r = read(g_a[0], buf, sizeof buf);
    if (r <= 0) return 1;
    bytes -= r;
  }
  return 0;
}

void OpenStreams(bool socket) {
  if (socket) {
    int s[2];
    // A socket pair works in both directions, so two descriptors fill all four slots: the parent
    // reads and writes s[0], the child s[1]. The transfer code can then treat both transports
    // alike.
    socketpair(AF_UNIX, SOCK_STREAM, 0, s);
    g_a[0] = s[1];
    g_a[1] = s[0];
    g_b[0] = s[0];
    g_b[1] = s[1];
  } else {
    (void)!pipe(g_a);
    (void)!pipe(g_b);
  }
}

void CloseStreams(bool socket) {
  close(g_a[0]);
  close(g_a[1]);
  // For a socket the second pair repeats the descriptors just closed, so closing them again would
  // be a double close. A pipe has four distinct ones.
  if (!socket) {
    close(g_b[0]);
    close(g_b[1]);
  }
}

double StreamRoundTrip(bool socket, long n) {
  // The descriptors must exist before the fork, because the child reaches them only by inheriting
  // them.
  OpenStreams(socket);
  const pid_t peer = Fork(StreamEcho, n);
  char msg[kMessage] = "ping";
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) {
    (void)!write(g_a[1], msg, sizeof msg);
    ReadAll(g_b[0], msg, sizeof msg);
  }
  const double s = Seconds(Clock::now() - t0);
  Reap(peer);
  CloseStreams(socket);
  return s / n * 1e6;
}

double StreamOneWay(bool socket, long n) {
  OpenStreams(socket);
  const pid_t peer = Fork(StreamSink, n);
  char msg[kMessage] = "flow";
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) (void)!write(g_a[1], msg, sizeof msg);
  Reap(peer);
  const double rate = n / Seconds(Clock::now() - t0);
  CloseStreams(socket);
  return rate;
}

// --- mutex choice ------------------------------------------------------------------------------

double RobustMutexPair(long n) {
  auto m = platform::NamedMutex::Create(u"bench_mutex");
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) {
    m->Wait(platform::kInfinite);
    m->Release();
  }
  return Seconds(Clock::now() - t0) / n * 1e9;
}

double FileLockPair(long n) {
  const std::string path = (std::filesystem::temp_directory_path() / "velmora_bench_lock").string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  // The braces zero the whole structure, which matters because open-file-description lock commands
  // require l_pid to be 0.
  struct flock fl {};
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  const auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) {
    fl.l_type = F_WRLCK;
    // The locking command may wait for a holder. Unlocking never has to wait, so the other call
    // uses the non-waiting form.
    fcntl(fd, F_OFD_SETLKW, &fl);
    fl.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &fl);
  }
  const double ns = Seconds(Clock::now() - t0) / n * 1e9;
  close(fd);
  unlink(path.c_str());
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  const long trips = argc > 1 ? std::atol(argv[1]) : 100000;
  const long flow = argc > 2 ? std::atol(argv[2]) : 2000000;
  char root[] = "/tmp/velmora-bench-XXXXXX";  // a machine of its own, removed at the end
  if (!mkdtemp(root)) return 1;
  setenv("VELMORA_MACHINE_ROOT", root, 1);
  std::printf("%zu-byte messages between two processes\n", kMessage);
  std::printf("%-34s %14s %16s\n", "transport", "round trip", "one way");
  g_busy = true;
  // The two calls are arguments of one printf, so their order is unspecified. That is harmless, as
  // each one starts and reaps its own child.
  std::printf("%-34s %11.2f us %12.0f msg/s\n", "channel, busy receiver", ChannelRoundTrip(trips), ChannelOneWay(flow));
  g_busy = false;
  // The sleeping mode runs a quarter of the counts, by default 25000 and 500000. Both results are
  // per message or per second, so the rows remain comparable.
  std::printf("%-34s %11.2f us %12.0f msg/s\n", "channel, sleeping receiver", ChannelRoundTrip(trips / 4),
              ChannelOneWay(flow / 4));
  std::printf("%-34s %11.2f us %12.0f msg/s\n", "pipe", StreamRoundTrip(false, trips), StreamOneWay(false, flow));
  std::printf("%-34s %11.2f us %12.0f msg/s\n", "unix socket", StreamRoundTrip(true, trips), StreamOneWay(true, flow));
  std::printf("\nnamed mutex lock+unlock, uncontended\n");
  std::printf("%-34s %11.1f ns\n", "robust pthread mutex (chosen)", RobustMutexPair(1000000));
  std::printf("%-34s %11.1f ns\n", "open-file-description lock", FileLockPair(1000000));
  std::filesystem::remove_all(root);
  return 0;
}
