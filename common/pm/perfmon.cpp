// The performance-monitor client: records, the message text and the sending thread.
#include "common/pm/perfmon.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/nls/logfront.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Collects what a session did in sess_ and passes it, as lines of text, to a thread that sends it
// to a monitor over TCP. The record and timing calls fill lists of files, samples and messages;
// sendData turns them into one message with formatMessage, queues it and empties the lists.
// sendLoop takes messages off the queue, keeps undelivered ones in a list of its own and connects
// anew for each through deliver. queueLock_ guards the queue and connLock_ the socket, while sess_
// belongs to the calling side and is not touched by the thread.
const char kShutdown[] = "SHUTDOWN_THREAD";
constexpr size_t kQueueMax = 64;
constexpr size_t kMaxSamples = 1000;
constexpr size_t kMaxFiles = 256;
constexpr time_t kRetryAfter = 600;
constexpr int PM_RC_EMPTY = 14;

// Texts go into the lines as they are, except the three characters that would change
// the line structure: an object name is outside input and must not add lines or fields
// to what the monitor reads.
std::string escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case ';': out += "%3B"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

// b - a in microseconds.
double subTod(const timeval& b, const timeval& a) {
  return (static_cast<double>(b.tv_sec) - static_cast<double>(a.tv_sec)) * 1e6 +
         (static_cast<double>(b.tv_usec) - static_cast<double>(a.tv_usec));
}

void line(std::string* out, const std::string& text) {
  *out += text;
  *out += '\n';
}

// A share as the monitor reads it: an unsigned percentage.
unsigned share(int16_t v) { return v < 0 ? 0u : static_cast<unsigned>(v); }

// Cuts toward zero, 33.9 to 33, so the three shares of a sample may add up to less than 100.
int16_t toShare(double v) { return static_cast<int16_t>(v); }

}  // namespace

PerfMon::PerfMon() = default;

PerfMon::~PerfMon() {
  // The thread is joined first; only then can sendFailed_, which the thread writes, be read
  // without a race.
  shutdownSendThread();
  closeConnection();
  if (sendFailed_) {
    const char* text = "Could not deliver collected data to Performance Server. Please verify your settings.\n";
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
    LogMsg(text);
  }
}

int PerfMon::Init(const char* address, int port, int timeoutSeconds) {
  address_ = address ? std::string(address, strnlen(address, 64)) : "";
  port_ = port;
  timeout_ = timeoutSeconds;
  sendFailed_ = false;
  connected_ = false;
  lastFailure_ = time(nullptr);
  for (timeval& t : tod_) t = timeval{};
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Starting send thread...\n", "PerfMon::Init");
  try {
    // Set before the thread exists, because the thread clears it when it ends. A second Init needs
    // a shutdownSendThread before it: assigning to a std::thread that is still joinable terminates
    // the process.
    m_bSendThrStarted = true;
    thread_ = std::thread([this] { sendLoop(); });
  } catch (...) {
    m_bSendThrStarted = false;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: the send thread could not be started\n", "PerfMon::Init");
    return RC_NO_MEMORY;
  }
  return 0;
}

// Its own socket with a connect bounded by the time-out, not the client's TCP
// communication object: that one connects blocking, and a monitor that does not answer
// would hold the sending thread, and with it the handle's end, for the system's connect
// time-out of minutes.
int PerfMon::openConnection(int test) {
  std::lock_guard<std::mutex> g(connLock_);
  // A test only asks whether the monitor can be reached: with connected_ set it answers at once,
  // otherwise it connects and closes again. A call with test 0 leaves the new socket in fd_ for
  // deliver.
  if (test && connected_) return 0;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port_);
  int rc = getaddrinfo(address_.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Connection to PerfMon failed\n", "PerfMon::openConnection");
    return COMM_RC_CONN_FAILED;
  }
  int fd = -1;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int c = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (c != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int wait = timeout_ > 0 ? timeout_ * 1000 : 30000;
      int err = 0;
      socklen_t len = sizeof err;
      // poll reports a refused connection as ready too, so SO_ERROR decides. Each address gets the
      // full wait, and an interrupted poll counts as failed.
      c = poll(&p, 1, wait) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
    }
    if (c != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Connection to PerfMon failed\n", "PerfMon::openConnection");
    return COMM_RC_CONN_FAILED;
  }
  // Back to blocking, so that send waits for room; on a non-blocking socket a full buffer would
  // give EAGAIN, which deliver takes as a failed connection.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval tv{timeout_, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  connected_ = true;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Successfully connected to PerfMon\n", "PerfMon::openConnection");
  if (test) close(fd);
  else fd_ = fd;
  return 0;
}

int PerfMon::closeConnection() {
  std::lock_guard<std::mutex> g(connLock_);
  int rc = 0;
  if (fd_ >= 0) rc = close(fd_);
  fd_ = -1;
  return rc;
}

std::string PerfMon::newSessionId(pid_t pid) {
  timeval now{};
  gettimeofday(&now, nullptr);
  ++sessionCounter_;
  // Room for the longest id: five int fields of at most 11 characters, two names cut to 64 by
  // recordSessionData, and the null: 55 + 128 + 1 = 184. The counter keeps ids made in the same
  // microsecond apart.
  char id[184];
  snprintf(id, sizeof id, "%d%d%d%d%d%s%s", static_cast<int>(now.tv_sec), static_cast<int>(now.tv_usec),
           static_cast<int>(pid), static_cast<int>(syscall(SYS_gettid)), static_cast<int>(sessionCounter_),
           sess_.serverName.c_str(), sess_.nodeName.c_str());
  return id;
}

void PerfMon::recordSessionData(const char* applType, const char* serverName, const char* nodeName, pid_t pid,
                                uint32_t handle, uint32_t startTime, const char* operation) {
  sess_.hasApplType = applType != nullptr;
  sess_.applType = applType ? applType : "";
  sess_.serverName = serverName ? std::string(serverName, strnlen(serverName, 64)) : "";
  sess_.nodeName = nodeName ? std::string(nodeName, strnlen(nodeName, 64)) : "";
  sess_.sessionId = newSessionId(pid);
  sess_.handleText = std::to_string(handle);
  sess_.startTime = startTime;
  sess_.operation = operation ? operation : "";
}

void PerfMon::updateSession(pid_t pid, uint32_t startTime, const char* operation) {
  sess_.sessionId = newSessionId(pid);
  sess_.startTime = startTime;
  sess_.operation = operation ? operation : "";
}

// tod_[0] and tod_[1] hold the start and end of the current call, [2] and [3] those of the
// exchange within it, [4] and [5] those of the previous call. Setting [2] and [3] to the start
// makes a call without an exchange count 0 for it.
void PerfMon::setZORStart(uint32_t now) {
  callTime_ = now;
  tod_[4] = tod_[0];
  gettimeofday(&tod_[0], nullptr);
  tod_[2] = tod_[3] = tod_[0];
}

void PerfMon::setKVTStart() { gettimeofday(&tod_[2], nullptr); }
void PerfMon::setKVTEnd() { gettimeofday(&tod_[3], nullptr); }

void PerfMon::setZOREnd() {
  tod_[5] = tod_[1];
  gettimeofday(&tod_[1], nullptr);
}

// Needs setZOREnd before it. A cycle runs from the end of the previous call to the end of this
// one. With the previous end at 0, the start at 40, the end at 100 and an exchange of 30 ms,
// appShare is 40, netShare 30 and libShare 100 - 40 - 30 = 30.
void PerfMon::calcInfo(uint32_t first, uint32_t second) {
  PerformanceSample_s s;
  s.second = callTime_ > sess_.startTime ? callTime_ - sess_.startTime : 0;
  if (s.second == 0) s.second = 1;
  if (sess_.samples.empty()) tod_[5] = timeval{static_cast<time_t>(sess_.startTime), 0};
  s.firstBytes = first;
  s.secondBytes = second;
  s.cycle = subTod(tod_[1], tod_[5]);
  if (s.cycle > 0) {
    const double exchange = subTod(tod_[3], tod_[2]);
    s.appShare = toShare(subTod(tod_[0], tod_[5]) * 100.0 / s.cycle);
    const double lib = (subTod(tod_[1], tod_[0]) - exchange) * 100.0 / s.cycle;
    s.libShare = lib < 0 ? 0 : toShare(lib);
    s.netShare = toShare(exchange * 100.0 / s.cycle);
  }
  // The front sample is the newest; a further call within the same second is merged into it
  // instead of adding another.
  if (sess_.samples.empty() || s.second > sess_.samples.front().second) sess_.samples.push_front(s);
  else sess_.samples.front() = MergeSamples(sess_.samples.front(), s);
}

PerformanceSample_s PerfMon::MergeSamples(const PerformanceSample_s& a, const PerformanceSample_s& b) {
  PerformanceSample_s m;
  m.second = static_cast<uint32_t>((static_cast<uint64_t>(a.second) + b.second) / 2);
  m.firstBytes = a.firstBytes + b.firstBytes;
  m.secondBytes = a.secondBytes + b.secondBytes;
  m.cycle = a.cycle + b.cycle;
  // Shares are weighted by cycle length: 50 percent over 100 and 20 percent over 300 give 11000 /
  // 400 = 27.5, kept as 27.
  auto weigh = [&](int16_t x, int16_t y) -> int16_t {
    return m.cycle > 0 ? toShare((x * a.cycle + y * b.cycle) / m.cycle) : 0;
  };
  m.appShare = weigh(a.appShare, b.appShare);
  m.libShare = weigh(a.libShare, b.libShare);
  m.netShare = weigh(a.netShare, b.netShare);
  return m;
}

void PerfMon::reducePerformanceSamples() {
  // A single sample stays, as the loop below would drop it as the odd one. Otherwise the list is
  // halved: 1001 samples become 500.
  if (sess_.samples.size() <= 1) return;
  std::list<PerformanceSample_s> merged;
  for (auto it = sess_.samples.begin(); it != sess_.samples.end();) {
    auto next = std::next(it);
    if (next == sess_.samples.end()) break;  // an odd oldest sample is dropped
    merged.push_back(MergeSamples(*it, *next));
    it = std::next(next);
  }
  sess_.samples.swap(merged);
}

void PerfMon::recordFileInfo(const char* name, uint32_t handle, uint32_t now, const char* operation) {
  FilePacket_s f;
  f.name = name ? name : "";
  f.startTime = now;
  sess_.files.push_front(f);
  sess_.handle = handle;
  sess_.operation = operation ? operation : "";
}

// Finishes the file recordFileInfo added last. Sizes already set are kept; when the call brings
// none, the bytes gathered by addBufferDataSize are taken for both and that sum starts again at 0.
void PerfMon::recordFileFinishInfo(uint32_t now, uint64_t objBytes, uint64_t reducedBytes) {
  if (sess_.files.empty()) return;
  FilePacket_s& f = sess_.files.front();
  f.elapsed = now > f.startTime ? now - f.startTime : 0;
  if (f.objBytes == 0) f.objBytes = objBytes;
  if (f.reducedBytes == 0) f.reducedBytes = reducedBytes;
  if (objBytes == 0 && reducedBytes == 0 && bufferBytes_ != 0) {
    f.objBytes = f.reducedBytes = bufferBytes_;
    bufferBytes_ = 0;
  }
  // At 257 files a part of the session goes out early, and moreData makes formatMessage end it
  // with "true" and no Session-End. If sendData finds no samples, the files stay for the next
  // attempt.
  if (sess_.files.size() > kMaxFiles) {
    sess_.moreData = 1;
    sess_.rc = -1;
    const int rc = sendData();
    if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Sending data to PerfMon failed: >%d<\n", "recordFileFinishInfo", rc);
    sess_.moreData = 0;
  }
}

// Marks the newest file, replacing earlier marks. It has to come before recordFileFinishInfo,
// which may send and clear the list.
void PerfMon::setFileAttributes(int lanFree, int encrypted, int compressed, int dedup) {
  if (sess_.files.empty()) return;
  uint8_t a = 0;
  if (lanFree == 1) a += PM_ATTR_LANFREE;
  if (encrypted == 1) a += PM_ATTR_ENCRYPTED;
  if (compressed == 1) a += PM_ATTR_COMPRESSED;
  if (dedup == 1) a += PM_ATTR_DEDUP;
  sess_.files.front().attributes = a;
}

void PerfMon::addBufferDataSize(uint64_t bytes) { bufferBytes_ += bytes; }

void PerfMon::recordMessage(const char* kind, const char*, uint32_t now, const char* function, int16_t rc) {
  MessagePacket_s m;
  // kind is kept as a pointer, so its text must stay valid until formatMessage has run.
  m.kind = kind ? kind : "";
  if (strcmp(m.kind, "file") == 0) m.detail = sess_.files.empty() ? "" : sess_.files.front().name;
  else if (strcmp(m.kind, "transactionRC") == 0) m.detail = std::to_string(sess_.handle);
  else if (strcmp(m.kind, "session") == 0) m.detail = sess_.handleText;
  m.time = now;
  char text[256];
  snprintf(text, sizeof text, "Error in function %s return code was >%d<", function ? function : "", rc);
  m.text = text;
  sess_.messages.push_front(m);
}

int PerfMon::recordSessionFinish(uint32_t handle, uint32_t now, int moreData, int16_t rc) {
  sess_.handle = handle;
  sess_.elapsed = now > sess_.startTime ? now - sess_.startTime : 0;
  if (sess_.elapsed == 0) sess_.elapsed = 1;
  sess_.moreData = moreData;
  sess_.rc = rc;
  const int r = sendData();
  if (r != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Sending data to PerfMon failed: >%d<\n", "recordSessionFinish", r);
  return r;
}

std::string PerfMon::formatMessage() const {
  std::string m;
  const std::string appl = escaped(sess_.applType), server = escaped(sess_.serverName), node = escaped(sess_.nodeName);
  const std::string id = escaped(sess_.sessionId), handle = escaped(sess_.handleText);
  line(&m, "Session-Data");
  line(&m, "1.0");
  line(&m, appl);
  line(&m, server);
  line(&m, node);
  line(&m, id);
  line(&m, handle);
  line(&m, std::to_string(sess_.startTime));
  line(&m, escaped(sess_.operation));
  line(&m, std::to_string(sess_.handle));
  line(&m, std::to_string(sess_.rc));
  // The lists hold the newest entry first; walking them backwards writes the oldest first.
  for (auto f = sess_.files.rbegin(); f != sess_.files.rend(); ++f)
    line(&m, "file;" + escaped(f->name) + ";" + std::to_string(f->startTime) + ";" + std::to_string(f->elapsed) + ";" +
                 std::to_string(f->objBytes) + ";" + std::to_string(f->reducedBytes) + ";" +
                 std::to_string(f->attributes));
  for (auto s = sess_.samples.rbegin(); s != sess_.samples.rend(); ++s)
    line(&m, "sample;" + std::to_string(s->second) + ";" + std::to_string(s->firstBytes) + ";" +
                 std::to_string(s->secondBytes) + ";" + std::to_string(share(s->appShare)) + ";" +
                 std::to_string(share(s->libShare)) + ";" + std::to_string(share(s->netShare)) + ";");
  for (auto g = sess_.messages.rbegin(); g != sess_.messages.rend(); ++g)
    line(&m, "msg;" + escaped(g->kind) + ";" + escaped(g->detail) + ";" + std::to_string(g->time) + ";" +
                 escaped(g->text));
  line(&m, std::to_string(sess_.elapsed));
  if (sess_.moreData) {
    line(&m, "true");
    return m;
  }
  line(&m, "false");
  line(&m, "Session-End");
  line(&m, "1.0");
  line(&m, appl);
  line(&m, server);
  line(&m, node);
  line(&m, id);
  line(&m, handle);
  line(&m, std::to_string(sess_.elapsed));
  return m;
}

int PerfMon::sendData() {
  while (sess_.samples.size() > kMaxSamples) reducePerformanceSamples();
  // Both a file and a sample are needed. Without them nothing is cleared, so what was recorded
  // waits for the next send.
  if (sess_.files.empty()) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: file Queue is empty, abort send \n", "PerfMon::sendData");
    return PM_RC_EMPTY;
  }
  if (sess_.samples.empty()) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: sample Queue is empty, abort send \n", "PerfMon::sendData");
    return PM_RC_EMPTY;
  }
  const int rc = insertInQueue(formatMessage().c_str());
  sess_.files.clear();
  sess_.samples.clear();
  sess_.messages.clear();
  return rc;
}

int PerfMon::insertInQueue(const char* text) {
  if (!text) return 0;
  std::unique_lock<std::mutex> l(queueLock_);
  if (!m_bSendThrStarted) return PM_RC_EMPTY;
  // A full queue holds the caller until sendLoop takes an entry. The wait also ends when the
  // thread does, hence the second test of m_bSendThrStarted.
  queueCond_.wait(l, [&] { return m_sessDataQueueP.size() < kQueueMax || !m_bSendThrStarted; });
  if (!m_bSendThrStarted) return PM_RC_EMPTY;
  m_sessDataQueueP.emplace_back(text);
  // One condition serves waiting callers and the sending thread, so notify_one could wake the
  // wrong side.
  queueCond_.notify_all();
  return 0;
}

void PerfMon::shutdownSendThread() {
  {
    std::lock_guard<std::mutex> g(queueLock_);
    if (!m_bSendThrStarted || !thread_.joinable()) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: no send thread\n", "PerfMon::shutdownSendThread");
    } else {
      // The end comes behind the queued messages, which still go; once a connection
      // fails while ending, the rest are dropped, so the wait is one failed attempt at most.
      stopping_ = true;
      m_sessDataQueueP.emplace_back(kShutdown);
      queueCond_.notify_all();
    }
  }
  // Joined outside the block above, since the thread needs queueLock_ to take the shutdown entry.
  if (thread_.joinable()) thread_.join();
}

int PerfMon::deliver(const std::string& text) {
  // Has to come before the lock below: openConnection takes connLock_ itself, and one thread
  // cannot lock a std::mutex twice.
  int rc = openConnection(0);
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> g(connLock_);
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, so done advances by n. MSG_NOSIGNAL turns a closed
    // connection into an error instead of a SIGPIPE, which by default ends the process. After a
    // failure sendLoop keeps the whole text, and the next attempt starts from its beginning.
    const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      rc = COMM_RC_CONN_FAILED;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd_);
  fd_ = -1;
  return rc;
}

void PerfMon::sendLoop() {
  std::deque<std::string> pending;
  bool gaveUp = false;  // a connection failed while ending: nothing more is tried
  for (;;) {
    std::string entry;
    bool got = false;
    {
      std::unique_lock<std::mutex> l(queueLock_);
      // No time-out: a wake-up of the queue without an entry starts the retry check.
      if (m_sessDataQueueP.empty()) queueCond_.wait(l);
      if (!m_sessDataQueueP.empty()) {
        entry = std::move(m_sessDataQueueP.front());
        m_sessDataQueueP.pop_front();
        got = true;
        queueCond_.notify_all();
      }
    }
    if (got && entry == kShutdown) break;
    if (got) pending.push_back(std::move(entry));
    else if (pending.empty() || time(nullptr) - lastFailure_ < kRetryAfter) continue;
    // After giving up, the loop still empties the queue, so waiting callers get room and the
    // shutdown entry is reached.
    if (gaveUp) continue;
    // The count is fixed up front because failed messages go back to the end of pending; looping
    // until it is empty would not end while the monitor is down. A new entry starts a round at
    // once, older messages included, while a bare wake-up does so only after kRetryAfter.
    const size_t round = pending.size();
    for (size_t i = 0; i < round && !gaveUp; ++i) {
      std::string msg = std::move(pending.front());
      pending.pop_front();
      if (sendFailed_) {
        // Cleared first, so only the first message after a failed round makes the test; the others
        // go straight to deliver, which connects itself.
        sendFailed_ = false;
        const int rc = openConnection(1);
        if (rc != 0) {
          TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Connection to PerfMon failed, rc = >%d<\n", "PerfMon::sendLoop", rc);
          lastFailure_ = time(nullptr);
          pending.push_back(std::move(msg));
          gaveUp = stopping_;
          continue;
        }
      }
      const int rc = deliver(msg);
      if (rc != 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Sending of data failed with rc = >%d<\n", "PerfMon::sendLoop", rc);
        lastFailure_ = time(nullptr);
        pending.push_back(std::move(msg));
        gaveUp = stopping_;
      }
    }
    sendFailed_ = !pending.empty();
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Shutting down thread\n", "PerfMon::sendLoop");
  std::lock_guard<std::mutex> g(queueLock_);
  // Messages still pending or queued are dropped; the end reports them undelivered.
  for (const std::string& e : m_sessDataQueueP)
    if (e != kShutdown) sendFailed_ = true;
  if (!pending.empty()) sendFailed_ = true;
  // Cleared under queueLock_ and announced, so a caller still waiting in insertInQueue returns
  // PM_RC_EMPTY instead of waiting for ever.
  m_bSendThrStarted = false;
  queueCond_.notify_all();
}
