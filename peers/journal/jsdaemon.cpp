/*
 * Plays the journal service over named pipes, with answers a test can bend. Open prepares the stop
 * event, the session folder and the sign-on FIFO and must succeed before Run, which reads sign-ons
 * and gives an accepted client its own FIFO and thread. A session thread applies notifications to
 * the journal and answers other requests through send, which opens the response pipe named in the
 * request for that one answer. The command file is read again for sign-ons and requests, so a test
 * can change the behaviour while the daemon runs. Stop raises an event that blocked readers also
 * poll, and mu_ guards what several threads add to: the thread list, the pipe names and the notify
 * log.
 */
#include "peers/journal/jsdaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace js {

namespace {

// Splits at white space and drops a lone "=" in second place, so "watch = /a" and "watch /a" both
// give two words. "watch=/a" stays one word, and a value cannot contain blanks.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  if (w.size() > 1 && w[1] == "=") w.erase(w.begin() + 1);
  return w;
}

// Accepts decimal text that fits 32 bits and leaves *v alone on failure: "12x" fails at the
// leftover x, 4294967296 at the range test.
bool number(const std::string& s, uint32_t* v) {
  char* end = nullptr;
  // strtoul sets errno only on failure, so an old value must be cleared first.
  errno = 0;
  const unsigned long x = strtoul(s.c_str(), &end, 10);
  if (s.empty() || *end || errno || x > 0xFFFFFFFFul) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

// Reads exactly n bytes unless the stop event fires first; false at the stop, an error
// or the end of the pipe.
bool readFull(int fd, int stopFd, unsigned char* p, size_t n) {
  while (n > 0) {
    pollfd pf[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(pf, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop event is looked at before the data, so a stop wins even when bytes are waiting.
    // Bytes already taken are lost to the caller then.
    if (pf[1].revents) return false;
    const ssize_t got = read(fd, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The position in the table is the event code: 4 gives "Add", and 24, one past the last entry,
// gives "event24". A new name must keep this order.
std::string eventName(uint32_t e) {
  static const char* const kNames[] = {
      "none", "RenameDirOld", "RenameDirNew", "Del", "Add", "Attrib", "FileChange", "FullIncr", "KillDB",
      "AddEntry", "DelEntry", "DelRestoreEntry", "AddIncNeeded", "DelIncNeeded", "RestartIncDB", "SubDirsYes",
      "SubDirsNo", "SubDirsNoNoEof", "QueryInProgress", "QueryResults", "QueryHeartbeat", "QueryFailed",
      "StartingBackup", "ResetJournal"};
  return e < sizeof kNames / sizeof kNames[0] ? kNames[e] : "event" + std::to_string(e);
}

// Overwrites bytes in place in the machine's own byte order, with no bounds check: v must already
// hold at + sizeof x bytes. The call sites name T so that the field width does not depend on the
// argument.
template <class T>
void put(std::vector<unsigned char>& v, size_t at, T x) {
  memcpy(v.data() + at, &x, sizeof x);
}

}  // namespace

// Stops at the first bad line, and *c then keeps what earlier lines set. Repeated watch lines add
// up; for other keys the last line wins.
bool LoadConfig(const std::string& path, Config* c, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  // Set before the loop so that an allowed_uid line can override it.
  c->allowedUid = geteuid();
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    // A # cuts the line wherever it stands, so no value can contain one.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const auto w = words(line);
    if (w.empty()) continue;
    const std::string& k = w[0];
    uint32_t v = 0;
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    if (k == "signon_pipe" && w.size() == 2 && w[1].size() < kPipeField) c->signonPipe = w[1];
    else if (k == "session_dir" && w.size() == 2) c->sessionDir = w[1];
    else if (k == "watch" && w.size() == 2) c->watch.push_back(w[1]);
    else if (k == "command_file" && w.size() == 2) c->commandFile = w[1];
    else if (k == "notify_log" && w.size() == 2) c->notifyLog = w[1];
    else if (k == "allowed_uid" && w.size() == 2 && number(w[1], &v)) c->allowedUid = v;
    else {
      *why = where + "unknown key or bad value: " + line;
      return false;
    }
  }
  return true;
}

// Unlike LoadConfig, this never fails: an empty path or an unreadable file gives the defaults, and
// a line it does not know is reported and skipped. A # starts a comment only at the first word.
Commands ReadCommands(const std::string& path) {
  Commands c;
  if (path.empty()) return c;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    uint32_t v = 0;
    if (w[0] == "state" && w.size() == 3 && number(w[2], &v)) c.states.emplace_back(w[1], v);
    else if (w[0] == "query_fail" && w.size() == 2) c.queryFail.push_back(w[1]);
    else if (w[0] == "heartbeats" && w.size() == 2 && number(w[1], &v)) c.heartbeats = static_cast<int>(v);
    else if (w[0] == "stall_query") c.stallQuery = true;
    else if (w[0] == "refuse_signon" && w.size() == 2 && number(w[1], &v)) c.refuseSignon = v;
    else if (w[0] == "malformed" && w.size() == 2) c.malformed = w[1];
    else fprintf(stderr, "journal-standin: command file: ignored: %s\n", line.c_str());
  }
  return c;
}

// Builds the one broken answer that kind names. An unknown kind gives an empty vector, for which
// send opens and closes the response pipe without writing a byte.
std::vector<unsigned char> MalformedAnswer(const std::string& kind) {
  // The length written in the header and the bytes really sent are separate arguments, so they can
  // disagree: len0 declares 0 but sends 8 bytes. At least 5 bytes are needed, as the code goes to
  // offset 4.
  auto hdr = [](uint32_t len, uint8_t code, size_t bytes) {
    std::vector<unsigned char> v(bytes, 0);
    put<uint32_t>(v, 0, len);
    v[4] = code;
    return v;
  };
  if (kind == "len0") return hdr(0, JV_FILESPACEIDRESP, 8);
  if (kind == "len7") return hdr(7, JV_FILESPACEIDRESP, 8);
  if (kind == "len2352") return hdr(2352, JV_QUERYOBJRESP, 2352);
  if (kind == "code1") return hdr(12, JV_FILESPACEID, 12);
  if (kind == "code255") return hdr(8, 255, 8);
  if (kind == "fsid_state4") return FileSpaceIdResp(4);
  if (kind == "fsid_len13") {
    auto v = FileSpaceIdResp(0);
    v.push_back(0);
    put<uint32_t>(v, 0, 13);
    return v;
  }
  if (kind == "objresp_type0_len48") {
    // The extra byte and the length field must change together; with only one of them the reader
    // would meet a framing error instead of the odd length meant here.
    auto v = QueryObjResp(EV_NONE, 0, 0, 0, 0, "");
    v.push_back(0);
    put<uint32_t>(v, 0, 48);
    return v;
  }
  if (kind == "objresp_type1_len47") {
    auto v = QueryObjResp(EV_NONE, 0, 0, 0, 0, "");
    put<uint32_t>(v, 12, 1);
    return v;
  }
  if (kind == "objresp_type3") {
    auto v = QueryObjResp(EV_ADD, 1, 0, 0, 0, "/x");
    put<uint32_t>(v, 12, 3);
    return v;
  }
  if (kind == "objresp_action24") return QueryObjResp(24, 1, 0, 0, 0, "/x");
  // The slash counts towards the name: 1 + 1278 = 1279 characters here and 1280 in the next case.
  if (kind == "objresp_name1279") return QueryObjResp(EV_ADD, 1, 0, 0, 0, "/" + std::string(1278, 'n'));
  if (kind == "objresp_name1280") return QueryObjResp(EV_ADD, 1, 0, 0, 0, "/" + std::string(1279, 'n'));
  if (kind == "objresp_early_nul") {
    auto v = QueryObjResp(EV_ADD, 1, 0, 0, 0, "/abcdef");
    v[43] = 0;
    return v;
  }
  if (kind == "incneeded_unterminated") {
    auto v = IncNeededResp(1, "/dir");
    v[v.size() - 1] = 'x';
    return v;
  }
  if (kind == "ping_len9") {
    auto v = PingResp();
    v.push_back(0);
    put<uint32_t>(v, 0, 9);
    return v;
  }
  if (kind == "lock_len11") {
    auto v = LockResp(0);
    v.pop_back();
    put<uint32_t>(v, 0, 11);
    return v;
  }
  if (kind == "signon_unterminated") {
    auto v = SignonResp(0, "");
    // Fills the whole pipe field, leaving no NUL to end the string.
    memset(v.data() + 12, 'p', kPipeField);
    return v;
  }
  return {};
}

// lstat looks at the link itself, so a symbolic link to a FIFO is turned down as not being one.
bool TrustedFifo(const std::string& path, uid_t uid) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && (st.st_uid == 0 || st.st_uid == uid);
}

// The order matters: Stop wakes the threads, they are joined, and stopFd_ is closed last because
// they poll it. Run is not waited for here, so it must have returned before.
Daemon::~Daemon() {
  Stop();
  for (std::thread& t : sessions_)
    if (t.joinable()) t.join();
  // A session that ended has removed its pipe already; the second unlink then just fails, and its
  // result is ignored.
  for (const std::string& p : sessionPipes_) unlink(p.c_str());
  // signonFd_ is set only after this object made the FIFO, so a pipe that already existed and made
  // Open fail is left in place.
  if (signonFd_ >= 0) {
    close(signonFd_);
    unlink(cfg_.signonPipe.c_str());
  }
  // rmdir removes only an empty folder, hence after the session pipes.
  if (madeDir_) rmdir(cfg_.sessionDir.c_str());
  if (stopFd_ >= 0) close(stopFd_);
}

// On failure *why tells the reason, and the destructor cleans up what was made so far.
bool Daemon::Open(std::string* why) {
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    *why = std::string("eventfd: ") + strerror(errno);
    return false;
  }
  if (cfg_.sessionDir.empty()) {
    char tmpl[] = "/tmp/journal-standin.XXXXXX";
    if (!mkdtemp(tmpl)) {
      *why = std::string("mkdtemp: ") + strerror(errno);
      return false;
    }
    cfg_.sessionDir = tmpl;
    madeDir_ = true;
  } else if (mkdir(cfg_.sessionDir.c_str(), 0700) == 0) {
    madeDir_ = true;
  }
  struct stat st;
  // Also covers a folder that existed before, where mkdir failed. Any group or other permission is
  // refused: mode 0750 & 077 leaves 050.
  if (lstat(cfg_.sessionDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    *why = "session folder " + cfg_.sessionDir + " is not a private folder of this user";
    return false;
  }
  // mkfifo fails if the path exists, so two daemons cannot share one sign-on pipe.
  if (mkfifo(cfg_.signonPipe.c_str(), 0600) != 0) {
    *why = "sign-on pipe " + cfg_.signonPipe + ": " + strerror(errno);
    return false;
  }
  // Read and write: the pipe never reports its end while clients come and go.
  signonFd_ = open(cfg_.signonPipe.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (signonFd_ < 0) {
    *why = "sign-on pipe " + cfg_.signonPipe + ": " + strerror(errno);
    // The destructor would not remove it, since signonFd_ is still negative.
    unlink(cfg_.signonPipe.c_str());
    return false;
  }
  return true;
}

void Daemon::Stop() {
  // The exchange lets only the first call write. Nothing reads the event back, so it stays
  // readable and wakes every thread that polls it, now or later.
  if (stopping_.exchange(true) || stopFd_ < 0) return;
  uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) perror("journal-standin: stop");
}

// Hands back the whole verb, header included, as ParseRequest takes it. On false, *broken tells a
// refused header from a stop, an error or the end of the pipe.
bool Daemon::readVerb(int fd, std::vector<unsigned char>* verb, bool* broken) {
  *broken = false;
  unsigned char hdr[kHdrLen];
  if (!readFull(fd, stopFd_, hdr, sizeof hdr)) return false;
  uint32_t len = 0;
  uint8_t code = 0;
  if (!ReadHeader(hdr, &len, &code)) {
    fprintf(stderr, "journal-standin: verb %u of length %u refused\n", code, len);
    *broken = true;
    return false;
  }
  verb->assign(hdr, hdr + kHdrLen);
  verb->resize(len);
  // The subtraction is unsigned and relies on ReadHeader refusing a length shorter than the
  // header.
  return readFull(fd, stopFd_, verb->data() + kHdrLen, len - kHdrLen);
}

void Daemon::Run() {
  std::vector<unsigned char> verb;
  while (!stopping_) {
    bool broken = false;
    if (!readVerb(signonFd_, &verb, &broken)) {
      if (!broken) break;
      // What follows a broken header cannot be framed: drop what is waiting.
      const int fl = fcntl(signonFd_, F_GETFL);
      // The daemon holds a write end itself, so a blocking read on the emptied pipe would never
      // return. Good requests waiting behind the broken one are dropped too.
      fcntl(signonFd_, F_SETFL, fl | O_NONBLOCK);
      unsigned char junk[4096];
      while (read(signonFd_, junk, sizeof junk) > 0) {
      }
      fcntl(signonFd_, F_SETFL, fl);
      continue;
    }
    Request r;
    std::string why;
    if (!ParseRequest(verb.data(), verb.size(), &r, &why)) {
      fprintf(stderr, "journal-standin: sign-on pipe: %s\n", why.c_str());
      continue;
    }
    if (r.code != JV_SIGNON) {
      fprintf(stderr, "journal-standin: sign-on pipe: verb %u is not a sign-on\n", r.code);
      continue;
    }
    signon(r);
  }
}

// The session pipe is open and its thread started before the answer goes out, so the client finds
// a reader as soon as it learns the path.
void Daemon::signon(const Request& r) {
  const Commands cmd = ReadCommands(cfg_.commandFile);
  if (!cmd.malformed.empty()) {
    send(r.pipe, {MalformedAnswer(cmd.malformed)});
    return;
  }
  if (cmd.refuseSignon != 0) {
    send(r.pipe, {SignonResp(cmd.refuseSignon, "")});
    return;
  }
  std::string path;
  int fd = -1;
  {
    // Held answers also add to sessions_ from session threads. The refusals sent inside this block
    // work only because send takes mu_ just for hold; with hold it would lock itself out.
    std::lock_guard<std::mutex> g(mu_);
    path = cfg_.sessionDir + "/session." + std::to_string(getpid()) + "." + std::to_string(++nextSession_);
    if (path.size() >= kPipeField || mkfifo(path.c_str(), 0600) != 0) {
      fprintf(stderr, "journal-standin: session pipe %s: %s\n", path.c_str(), strerror(errno));
      send(r.pipe, {SignonResp(1, "")});
      return;
    }
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      unlink(path.c_str());
      send(r.pipe, {SignonResp(1, "")});
      return;
    }
    sessionPipes_.push_back(path);
    // The thread owns fd from here on and closes it.
    sessions_.emplace_back([this, fd, path] { session(fd, path); });
  }
  send(r.pipe, {SignonResp(0, path)});
}

// Ends at a close request, a stop or a broken header, after which the next verb cannot be found. A
// verb that is framed well but does not parse is only skipped.
void Daemon::session(int fd, std::string path) {
  std::vector<unsigned char> verb;
  for (;;) {
    bool broken = false;
    if (!readVerb(fd, &verb, &broken)) break;
    Request r;
    std::string why;
    if (!ParseRequest(verb.data(), verb.size(), &r, &why)) {
      fprintf(stderr, "journal-standin: session %s: %s\n", path.c_str(), why.c_str());
      continue;
    }
    if (r.code == JV_CLOSESESSION) break;
    if (r.code == JV_PIPECLOSE || r.code == JV_SIGNON) continue;
    if (r.code == JV_NOTIFY) {
      // Applied before it is logged, so whoever sees the line in the notify log can already query
      // the change.
      journal_->Apply(r.selector, r.name, r.objType);
      logNotify(r);
      continue;
    }
    answer(r);
  }
  close(fd);
  unlink(path.c_str());
}

void Daemon::answer(const Request& r) {
  const Commands cmd = ReadCommands(cfg_.commandFile);
  // Comes before the malformed case, as there is no pipe to answer on.
  if (r.code == JV_PING && r.pipe.empty()) return;  // a keep-alive
  if (!cmd.malformed.empty()) {
    send(r.pipe, {MalformedAnswer(cmd.malformed)});
    return;
  }
  switch (r.code) {
    case JV_FILESPACEID: {
      uint32_t state = journal_->State(r.name);
      // There is no break, so the last matching state line wins over earlier ones and over the
      // journal.
      for (const auto& [fs, s] : cmd.states)
        if (fs == r.name) state = s;
      send(r.pipe, {FileSpaceIdResp(state)});
      return;
    }
    // With two heartbeats and three changes of fitting name length the client gets eight verbs: in
    // progress, two heartbeats, three entries, the results verb and a closing EV_NONE, the last
    // two carrying the count 3.
    case JV_QUERYOBJ: {
      const std::string pattern = DecodePattern(r.name);
      const std::string fs = journal_->FileSystemOf(pattern);
      std::vector<std::vector<unsigned char>> out;
      out.push_back(QueryObjResp(EV_QUERYINPROGRESS, 0, 0, 0, 0, ""));
      if (cmd.stallQuery) {
        send(r.pipe, out, true);
        return;
      }
      for (int i = 0; i < cmd.heartbeats; ++i) out.push_back(QueryObjResp(EV_QUERYHEARTBEAT, 0, 0, 0, 0, ""));
      // A failure replaces the entries and the closing verbs, but still follows the in-progress
      // verb and the heartbeats.
      for (const std::string& f : cmd.queryFail)
        if (f == fs || f == "*") {
          out.push_back(QueryObjResp(EV_QUERYFAILED, 0, 0, 0, 0, ""));
          send(r.pipe, out);
          return;
        }
      const auto changes = journal_->Query(pattern, r.selector == EV_SUBDIRSYES);
      for (const Change& c : changes)
        if (c.name.size() <= kMaxName) out.push_back(QueryObjResp(c.action, c.entryType, c.insTime, c.objTime, 0, c.name));
      const auto hits = static_cast<uint32_t>(changes.size());
      out.push_back(QueryObjResp(EV_QUERYRESULTS, 0, 0, 0, hits, ""));
      out.push_back(QueryObjResp(EV_NONE, 0, 0, 0, hits, ""));
      send(r.pipe, out);
      return;
    }
    case JV_QUERYINCNEEDED: {
      const auto dirs = journal_->IncNeeded(journal_->FileSystemOf(r.name));
      const auto count = static_cast<uint32_t>(dirs.size());
      std::vector<std::vector<unsigned char>> out;
      // Selector 1 asks for the count alone. Otherwise two folders give three verbs, each with
      // count 2, and the empty name marks the end.
      if (r.selector == 1) {
        out.push_back(IncNeededResp(count, ""));
      } else {
        for (const std::string& d : dirs) out.push_back(IncNeededResp(count, d));
        out.push_back(IncNeededResp(count, ""));
      }
      send(r.pipe, out);
      return;
    }
    case JV_PING: send(r.pipe, {PingResp()}); return;
    case JV_LOCK:
    case JV_UNLOCK: send(r.pipe, {LockResp(0)}); return;
    default: fprintf(stderr, "journal-standin: verb %u is not a request\n", r.code);
  }
}

// Opens the response pipe when the client listens on it (at most 10 s), writes the
// verbs and closes it; with hold it stays silent and open until the daemon stops or
// 150 s have passed.
bool Daemon::send(const std::string& pipe, const std::vector<std::vector<unsigned char>>& verbs, bool hold) {
  if (!TrustedFifo(pipe, cfg_.allowedUid)) {
    fprintf(stderr, "journal-standin: response pipe %s refused: not a FIFO of root or uid %u\n", pipe.c_str(),
            static_cast<unsigned>(cfg_.allowedUid));
    return false;
  }
  int fd = -1;
  for (int i = 0; i < 2000 && !stopping_; ++i) {
    // Without a reader a non-blocking open for writing fails at once with ENXIO, which lets the
    // loop notice a stop; a blocking open would hang. Other errors end the wait, and 2000 tries of
    // 5 ms make the 10 s.
    fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) break;
    usleep(5000);
  }
  if (fd < 0) {
    fprintf(stderr, "journal-standin: response pipe %s: nobody listens\n", pipe.c_str());
    return false;
  }
  // Back to blocking, so an answer larger than the pipe's buffer waits for the reader instead of
  // failing with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool ok = true;
  for (const auto& v : verbs) {
    size_t done = 0;
    while (ok && done < v.size()) {
      const ssize_t n = write(fd, v.data() + done, v.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  if (!hold) {
    close(fd);
    return ok;
  }
  // The session goes on answering (pings above all) while this answer stays silent.
  std::lock_guard<std::mutex> g(mu_);
  // Kept in sessions_ so that the destructor joins it before closing stopFd_, which it polls.
  sessions_.emplace_back([this, fd] {
    pollfd pf{stopFd_, POLLIN, 0};
    poll(&pf, 1, 150000);
    close(fd);
  });
  return ok;
}

void Daemon::logNotify(const Request& r) {
  fprintf(stderr, "journal-standin: notify %s %s\n", eventName(r.selector).c_str(), r.name.c_str());
  if (cfg_.notifyLog.empty()) return;
  // Keeps lines from different sessions from mixing. The file is opened anew for each line, and
  // fclose flushes it, so a reader sees whole lines at once.
  std::lock_guard<std::mutex> g(mu_);
  FILE* f = fopen(cfg_.notifyLog.c_str(), "a");
  if (!f) return;
  fprintf(f, "%s %u %s\n", eventName(r.selector).c_str(), r.objType, r.name.c_str());
  fclose(f);
}

}  // namespace js
