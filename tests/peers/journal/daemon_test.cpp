// The journal stand-in as a program: sign-on, the journal state, changes seen through
// inotify and answered to queries, notifications, expire-directory lists, locks, pings,
// the command file's faults, the response-pipe checks and a clean stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/journal/jsverb.h"
#include "tests/common/journal_proc.h"

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t jdLen(const Bytes& v) {
  uint32_t l = 0;
  memcpy(&l, v.data(), 4);
  return l;
}
uint32_t jdU32(const Bytes& v, size_t at) {
  uint32_t x = 0;
  memcpy(&x, v.data() + at, 4);
  return x;
}
std::string jdName(const Bytes& v, size_t at) { return std::string(reinterpret_cast<const char*>(v.data() + at)); }

void jdWrite(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

class JournalDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/jsd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    root_ = dir_ + "/fs";
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/client").c_str(), 0700), 0);
    jdWrite(dir_ + "/j.conf", "signon_pipe " + dir_ + "/signon.pipe\nsession_dir " + dir_ + "/sessions\nwatch " +
                                  root_ + "\ncommand_file " + dir_ + "/commands\nnotify_log " + dir_ + "/notify.log\n");
    ASSERT_TRUE(daemon_.Start(JOURNAL_STANDIN_BIN, dir_ + "/j.conf", dir_ + "/daemon.log")) << log();
  }
  void TearDown() override {
    daemon_.Stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string log() {
    std::ifstream f(dir_ + "/daemon.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A response pipe of the client's private folder.
  std::string respPipe(const std::string& stem) {
    const std::string p = dir_ + "/client/" + stem;
    unlink(p.c_str());
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  // Writes req on the pipe `to` and reads the verbs the daemon writes on resp until it
  // closes the pipe, or until timeoutMs pass.
  std::vector<Bytes> ask(const std::string& to, const Bytes& req, const std::string& resp, int timeoutMs = 10000) {
    std::vector<Bytes> out;
    const int rfd = resp.empty() ? -1 : open(resp.c_str(), O_RDONLY | O_NONBLOCK);
    const int wfd = open(to.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(wfd, 0) << to;
    if (wfd >= 0) {
      EXPECT_EQ(write(wfd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
      close(wfd);
    }
    if (rfd < 0) return out;
    Bytes all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{rfd, POLLIN, 0};
      poll(&p, 1, 20);
      unsigned char buf[4096];
      const ssize_t n = read(rfd, buf, sizeof buf);
      if (n > 0) all.insert(all.end(), buf, buf + n);
      else if (n == 0 && !all.empty()) break;
    }
    close(rfd);
    for (size_t at = 0; at + 8 <= all.size();) {
      uint32_t l = 0;
      memcpy(&l, all.data() + at, 4);
      if (l < 8 || at + l > all.size()) {
        out.emplace_back(all.begin() + at, all.end());
        break;
      }
      out.emplace_back(all.begin() + at, all.begin() + at + l);
      at += l;
    }
    return out;
  }
  // Signs on; the session pipe, or "" with the refusal in *result.
  std::string signon(uint32_t* result = nullptr) {
    const auto a = ask(daemon_.signonPipe(), js::PipeRequest(js::JV_SIGNON, respPipe("signon")), dir_ + "/client/signon");
    if (a.size() != 1 || jdLen(a[0]) != 268) return "";
    if (result) *result = jdU32(a[0], 8);
    return jdU32(a[0], 8) == 0 ? jdName(a[0], 12) : "";
  }
  std::vector<Bytes> query(const std::string& session, const std::string& pattern, uint32_t sub) {
    std::string wire = pattern;
    for (char& c : wire)
      if (c == '*') c = 0x18;
    const std::string r = respPipe("query");
    return ask(session, js::NamedRequest(js::JV_QUERYOBJ, r, wire, "SRV", "NODE", sub), r);
  }
  // The changes of a query, "name:action" each, between its first and its last two verbs.
  std::string changes(const std::vector<Bytes>& a) {
    std::string s;
    for (size_t i = 1; i + 2 < a.size(); ++i) s += jdName(a[i], 40) + ":" + std::to_string(jdU32(a[i], 8)) + " ";
    return s;
  }
  void notify(const std::string& session, uint32_t ev, const std::string& name, uint32_t type = 1) {
    ask(session, js::NotifyRequest(ev, type, 0, 0, name, "SRV", "NODE"), "");
  }
  uint32_t fsState(const std::string& session, const std::string& fs) {
    const std::string r = respPipe("fsid");
    const auto a = ask(session, js::NamedRequest(js::JV_FILESPACEID, r, fs, "SRV", "NODE", 5), r);
    return a.size() == 1 && jdLen(a[0]) == 12 ? jdU32(a[0], 8) : 99;
  }

  std::string dir_, root_;
  journaltest::JournalStandin daemon_;
};

TEST_F(JournalDaemon, SignonStateChangesAndNotifications) {
  const std::string s = signon();
  ASSERT_FALSE(s.empty()) << log();
  EXPECT_EQ(s.rfind(dir_ + "/sessions/", 0), 0u) << s;
  EXPECT_EQ(fsState(s, root_), 1u);  // active, not valid before a full incremental
  EXPECT_EQ(fsState(s, "/not/journaled"), 3u);
  notify(s, js::EV_FULLINCR, root_, 2);
  EXPECT_EQ(fsState(s, root_), 0u);

  // Changes under the root: a file written, a folder with a file, an attribute change,
  // a folder renamed, a file deleted.
  jdWrite(root_ + "/a", "one");
  ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0700), 0);
  jdWrite(root_ + "/d/f", "two");
  ASSERT_EQ(mkdir((root_ + "/r").c_str(), 0700), 0);
  // Let the watcher see r before it moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(rename((root_ + "/r").c_str(), (root_ + "/r2").c_str()), 0);
  jdWrite(root_ + "/gone", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(unlink((root_ + "/gone").c_str()), 0);

  const std::string want = root_ + "/a:4 " + root_ + "/d:4 " + root_ + "/d/f:4 " + root_ + "/r:1 " + root_ +
                           "/r2:2 " + root_ + "/gone:3 ";
  std::vector<Bytes> a;
  for (int i = 0; i < 100 && changes(a) != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a = query(s, root_ + "/*", js::EV_SUBDIRSYES);
  }
  ASSERT_EQ(changes(a), want) << log();
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(jdU32(a.front(), 8), js::EV_QUERYINPROGRESS);
  EXPECT_EQ(jdU32(a[a.size() - 2], 8), js::EV_QUERYRESULTS);
  EXPECT_EQ(jdU32(a[a.size() - 2], 32), 6u);
  EXPECT_EQ(jdU32(a.back(), 8), js::EV_NONE);
  EXPECT_EQ(jdLen(a.back()), 47u);
  EXPECT_EQ(jdU32(a.back(), 32), 6u);
  EXPECT_EQ(jdU32(a[2], 12), 2u);  // the folder d is a directory entry

  // Without sub-directories the file below d is not listed.
  EXPECT_EQ(changes(query(s, root_ + "/*", js::EV_SUBDIRSNO)).find("/d/f"), std::string::npos);

  // The client tells what it backed up: those entries go.
  notify(s, js::EV_DELENTRY, root_ + "/a");
  notify(s, js::EV_DELRESTOREENTRY, root_ + "/gone");
  const std::string after = changes(query(s, root_ + "/*", js::EV_SUBDIRSYES));
  EXPECT_EQ(after.find(root_ + "/a:"), std::string::npos) << after;
  EXPECT_EQ(after.find("/gone:"), std::string::npos) << after;
  EXPECT_NE(after.find("/d/f:4"), std::string::npos) << after;

  // Expire-directory lists in count and list mode.
  notify(s, js::EV_ADDINCNEEDED, root_ + "/x", 2);
  notify(s, js::EV_ADDINCNEEDED, root_ + "/y", 2);
  std::string r = respPipe("inc");
  auto c = ask(s, js::NamedRequest(js::JV_QUERYINCNEEDED, r, root_, "SRV", "NODE", 1), r);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(jdU32(c[0], 8), 2u);
  EXPECT_EQ(jdLen(c[0]), 15u);
  r = respPipe("inc");
  c = ask(s, js::NamedRequest(js::JV_QUERYINCNEEDED, r, root_, "SRV", "NODE", 2), r);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(jdName(c[0], 12), root_ + "/x");
  EXPECT_EQ(jdName(c[1], 12), root_ + "/y");
  EXPECT_EQ(jdLen(c[2]), 15u);

  // Lock, unlock, ping; a keep-alive ping gets no answer.
  r = respPipe("lock");
  c = ask(s, js::LockRequest(r, time(nullptr), 30, root_), r);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(jdLen(c[0]), 12u);
  EXPECT_EQ(c[0][4], js::JV_LOCKRESP);
  r = respPipe("unlock");
  c = ask(s, js::UnlockRequest(r, time(nullptr), root_), r);
  ASSERT_EQ(c.size(), 1u);
  r = respPipe("ping");
  c = ask(s, js::PipeRequest(js::JV_PING, r), r);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], js::PingResp());
  EXPECT_TRUE(ask(s, js::PipeRequest(js::JV_PING, ""), "").empty());

  // The notifications are logged in order; CloseSession removes the session pipe.
  const std::string nlog = [&] {
    std::ifstream f(dir_ + "/notify.log");
    std::stringstream t;
    t << f.rdbuf();
    return t.str();
  }();
  EXPECT_EQ(nlog.find("FullIncr 2 " + root_ + "\n"), 0u) << nlog;
  EXPECT_NE(nlog.find("DelEntry 1 " + root_ + "/a\n"), std::string::npos) << nlog;
  EXPECT_NE(nlog.find("AddIncNeeded 2 " + root_ + "/y\n"), std::string::npos) << nlog;
  ask(s, js::CloseSessionRequest(), "");
  struct stat st;
  for (int i = 0; i < 100 && lstat(s.c_str(), &st) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(lstat(s.c_str(), &st), 0) << "session pipe left behind";
}

TEST_F(JournalDaemon, CommandFileFaults) {
  const std::string s = signon();
  ASSERT_FALSE(s.empty()) << log();
  jdWrite(dir_ + "/commands", "state " + root_ + " 2\n");
  EXPECT_EQ(fsState(s, root_), 2u);

  jdWrite(dir_ + "/commands", "query_fail " + root_ + "\nheartbeats 2\n");
  auto a = query(s, root_ + "/*", js::EV_SUBDIRSYES);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(jdU32(a[0], 8), js::EV_QUERYINPROGRESS);
  EXPECT_EQ(jdU32(a[1], 8), js::EV_QUERYHEARTBEAT);
  EXPECT_EQ(jdU32(a[2], 8), js::EV_QUERYHEARTBEAT);
  EXPECT_EQ(jdU32(a[3], 8), js::EV_QUERYFAILED);

  // A stalled query: the first verb comes, then nothing, while pings are still answered.
  jdWrite(dir_ + "/commands", "stall_query\n");
  std::string qr = respPipe("stalled");
  a = ask(s, js::NamedRequest(js::JV_QUERYOBJ, qr, root_ + "/\x18", "SRV", "NODE", 15), qr, 1000);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(jdU32(a[0], 8), js::EV_QUERYINPROGRESS);
  jdWrite(dir_ + "/commands", "");
  std::string pr = respPipe("ping1");
  EXPECT_EQ(ask(s, js::PipeRequest(js::JV_PING, pr), pr), std::vector<Bytes>{js::PingResp()});

  jdWrite(dir_ + "/commands", "malformed len7\n");
  const std::string r = respPipe("ping");
  auto c = ask(s, js::PipeRequest(js::JV_PING, r), r);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(jdLen(c[0]), 7u);

  jdWrite(dir_ + "/commands", "refuse_signon 7\n");
  uint32_t result = 0;
  EXPECT_EQ(signon(&result), "");
  EXPECT_EQ(result, 7u);
}

TEST_F(JournalDaemon, ResponsePipesMustBeFifosOfTheUser) {
  const std::string s = signon();
  ASSERT_FALSE(s.empty()) << log();
  // A link to a FIFO is not answered through.
  const std::string target = respPipe("target");
  const std::string link = dir_ + "/client/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const int rfd = open(target.c_str(), O_RDONLY | O_NONBLOCK);
  ask(s, js::PipeRequest(js::JV_PING, link), "", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  unsigned char b[16];
  EXPECT_LE(read(rfd, b, sizeof b), 0);
  close(rfd);
  EXPECT_NE(log().find("refused: not a FIFO"), std::string::npos) << log();
  // A plain file neither.
  jdWrite(dir_ + "/client/plain", "");
  ask(s, js::PipeRequest(js::JV_PING, dir_ + "/client/plain"), "", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/client/plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(JournalDaemon, BrokenRequestsAndStopRemoveNothingElse) {
  // A header of length 3 on the sign-on pipe is dropped; the next sign-on works.
  Bytes bad(8, 0);
  bad[0] = 3;
  bad[4] = js::JV_SIGNON;
  ask(daemon_.signonPipe(), bad, "", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(signon().empty()) << log();
  EXPECT_NE(log().find("refused"), std::string::npos) << log();
  const std::string signonPath = daemon_.signonPipe();
  const int st = daemon_.Stop();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  struct stat sb;
  EXPECT_NE(lstat(signonPath.c_str(), &sb), 0);
  EXPECT_EQ(lstat(root_.c_str(), &sb), 0);
}

}  // namespace
