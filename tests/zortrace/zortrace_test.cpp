// The trace utility: its command line, the request verbs it writes, and the program
// against the trace listener of this process and against a scripted listener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/start/startup.h"
#include "common/ut/start/trlisten.h"
#include "common/ut/trace.h"
#include "zortrace/zortrace.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

Thread_o* gMgr = nullptr;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    static thrdCleanUp_t cleanUps[14] = {};
    gMgr = new_ThreadMgrObject(cleanUps);
    new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), trTIDProc);
    setenv("LANG", "C", 1);
    dsCoreInit(nullptr, 1);
    nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, nullptr);
    trListenSetPauses(1, 0);
  }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new Env);

struct Outcome {
  std::string out;
  int status = -1;
  bool exited() const { return WIFEXITED(status); }
  int code() const { return WEXITSTATUS(status); }
};

// Runs the utility with args (as user uid when not root's).
Outcome zortrace(const std::vector<std::string>& args, uid_t uid = 0) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Made before the fork: the child of a process with threads does not allocate.
  std::vector<char*> argv{const_cast<char*>(ZORTRACE_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZOR_DIR=", 8) != 0) env.emplace_back(*e);
  env.push_back(std::string("ZOR_DIR=") + ZOR_NLS_DIR);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (uid != 0 && setuid(uid) != 0) _exit(99);
    execve(ZORTRACE_PATH, argv.data(), envp.data());
    _exit(98);
  }
  close(fds[1]);
  Outcome r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(child, &r.status, 0);
  return r;
}

bool has(const Outcome& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

const std::string kPid = std::to_string(getpid());

// ---- Command words, options and verbs ----

TEST(Words, KeywordsTakeAbbreviationsOfTheirMinimumLength) {
  struct Case {
    const char* word;
    int (*lookUp)(char*);
    int want;
  } cases[] = {
      {"e", GetCmd, cmdEnable},         {"Disab", GetCmd, cmdDisable},     {"H", GetCmd, cmdHelp},
      {"query", GetCmd, cmdQuery},      {"enables", GetCmd, cmdUnknown},   {"", GetCmd, cmdUnknown},
      {"p", GetQueryType, qtPids},      {"TRACE", GetQueryType, qtTrace},  {"x", GetQueryType, qtUnknown},
      {"deb", GetRequesterFlag, rfDebug}, {"de", GetRequesterFlag, rfUnknown},
      {"f", GetRequesterFlag, rfFilter}, {"pipen", GetRequesterFlag, rfPipeNamePrefix},
      {"pipe", GetRequesterFlag, rfUnknown}, {"TRACEFLAGS", GetRequesterFlag, rfUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string w = c.word;
    EXPECT_EQ(c.lookUp(w.data()), c.want);
  }
}

struct Parsed {
  int rc;
  requesterParms p{};
  std::string out;
};

Parsed parse(int cmd, int queryType, const char* name, std::vector<std::string> words) {
  Parsed r;
  r.p.cmd = cmd;
  r.p.queryType = queryType;
  r.p.cmdName = name;
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  testing::internal::CaptureStdout();
  r.rc = ParseFlags(args.data(), static_cast<int>(args.size()), 0, &r.p);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(Options, WhatEachCommandTakes) {
  {
    Parsed r = parse(cmdEnable, 0, "ENABLE", {"-TRACEFLAGS=SERVICE", "-TRACEMAX=10", "-PIPEN=/x/"});
    EXPECT_EQ(r.rc, 0);
    const std::string want = std::string("-TRACEFLAGS=SERVICE") + '\0' + "-TRACEMAX=10" + '\0' + '\0';
    ASSERT_EQ(r.p.targetFlagsLen, want.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.p.targetFlags), r.p.targetFlagsLen), want);
    EXPECT_STREQ(r.p.pipeNamePrefix, "/x/");
    freeRequesterParms(&r.p);
  }
  {
    Parsed r = parse(cmdQuery, qtPids, "QUERY PIDS", {"-FILTER=a*", "-f=zor*"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.p.filter, "zor*") << "the second filter replaces the first";
    freeRequesterParms(&r.p);
  }
  {
    Parsed r = parse(cmdQuery, qtPids, "QUERY PIDS", {"-PIPENAMEPREFIX=/x/"});
    EXPECT_EQ(r.rc, 400);
    EXPECT_NE(r.out.find("The option -PIPENAMEPREFIX=/x/ is not valid with the command QUERY PIDS."),
              std::string::npos)
        << r.out;
    freeRequesterParms(&r.p);
  }
  {
    Parsed r = parse(cmdQuery, qtTrace, "QUERY TRACE", {"-FILTER=x", "-ON"});
    EXPECT_EQ(r.rc, 400);
    EXPECT_NE(r.out.find("-FILTER=x is not valid with the command QUERY TRACE"), std::string::npos) << r.out;
    freeRequesterParms(&r.p);
  }
  {
    Parsed r = parse(cmdQuery, qtPids, "QUERY PIDS", {"-FILTER"});
    EXPECT_EQ(r.rc, 400);
    EXPECT_NE(r.out.find("Invalid option '-FILTER'"), std::string::npos) << r.out;
    freeRequesterParms(&r.p);
  }
  {
    Parsed r = parse(cmdEnable, 0, "ENABLE", {"-TRACEFILE=" + std::string(2100, 'f')});
    EXPECT_EQ(r.rc, 102) << "target flags are at most 2,048 bytes";
    freeRequesterParms(&r.p);
  }
}

TEST(Verbs, RequestsAsWritten) {
  Parsed r = parse(cmdEnable, 0, "ENABLE", {"-a", "-bb"});
  ASSERT_EQ(r.rc, 0);
  unsigned char* v = nullptr;
  unsigned n = 0;
  ASSERT_EQ(buildEnableVerb(&r.p, &v, &n), 0);
  std::vector<unsigned char> want(50, 0);
  const unsigned char head[] = {0, 12, 8, 0xA5, 0, 6, 0, 0, 0, 0, 0, 58, 0, 1, 0, 0, 0, 8};
  std::memcpy(want.data(), head, sizeof head);
  for (unsigned char c : {'-', 'a', '\0', '-', 'b', 'b', '\0', '\0'}) want.push_back(c);
  EXPECT_EQ(std::vector<unsigned char>(v, v + n), want);
  zorFree(v, trSrcFile, __LINE__);

  ASSERT_EQ(buildQueryVerb(&r.p, &v, &n), 0);
  want[6] = 2;
  want[11] = 59;
  want.push_back(0);
  EXPECT_EQ(std::vector<unsigned char>(v, v + n), want) << "the query carries one more zero byte";
  zorFree(v, trSrcFile, __LINE__);
  freeRequesterParms(&r.p);

  ASSERT_EQ(buildDisableVerb(&v, &n), 0);
  std::vector<unsigned char> off(46, 0);
  const unsigned char dhead[] = {0, 12, 8, 0xA5, 0, 6, 1, 0, 0, 0, 0, 46, 0, 1};
  std::memcpy(off.data(), dhead, sizeof dhead);
  EXPECT_EQ(std::vector<unsigned char>(v, v + n), off);
  zorFree(v, trSrcFile, __LINE__);

  requesterParms none{};
  ASSERT_EQ(buildEnableVerb(&none, &v, &n), 0);
  EXPECT_EQ(n, 50u) << "with no target flags the enable request is 50 bytes";
  zorFree(v, trSrcFile, __LINE__);
}

// ---- The program ----

TEST(Program, CommandLineAnswers) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> shown;
  } cases[] = {
      {{}, 0, {"zor trace utility", "Usage: zortrace Enable <pid> <options>", "Problem Determination Guide"}},
      {{"-debug", "help"}, 0,
       {"Usage: zortrace Enable", "zortrace Query Pids [-Filter=[<spec>][*]]",
        "<spec>: matches process names beginning with <spec>"}},
      {{"frob"}, 12, {"Unknown command: frob", "Usage: zortrace"}},
      {{"query", "nothing"}, 12, {"Unknown command: query nothing"}},
      {{"disable", kPid, "-a", "-b"}, 12, {"The command DISABLE was given an incorrect number of operands."}},
      {{"enable"}, 12, {"The command ENABLE was given an incorrect number of operands."}},
      {{"q", "t", kPid, "-filter=x"}, 12, {"not valid with the command QUERY TRACE"}},
      {{"q", "p", "-PIPEN=/tmp/"}, 12, {"not valid with the command QUERY PIDS"}},
      {{"help", "more"}, 12, {"The option more is not valid with the command HELP.", "Usage:"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    Outcome r = zortrace(c.args);
    ASSERT_TRUE(r.exited()) << r.out;
    EXPECT_EQ(r.code(), c.code) << r.out;
    for (const auto& s : c.shown) EXPECT_TRUE(has(r, s)) << s << "\n" << r.out;
    // The client's catalogue is found: its banner comes first, without a warning.
    EXPECT_EQ(r.out.rfind("zor trace utility", 0), 0u) << r.out;
    EXPECT_FALSE(has(r, "QJS0102W")) << r.out;
  }
}

// The utility measures nothing: it carries a do-nothing instrumentation, not the
// report writer of the client programs.
TEST(Program, CarriesADoNothingInstrumentation) {
  FILE* p = popen((std::string("nm -C ") + ZORTRACE_PATH + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string syms;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) syms.append(buf, n);
  pclose(p);
  ASSERT_NE(syms.find("instrObject::instrStart"), std::string::npos) << syms.substr(0, 400);
  EXPECT_EQ(syms.find("instrObject::closeInterval"), std::string::npos);
  EXPECT_EQ(syms.find("instrObject::addRecord"), std::string::npos);
}

TEST(Program, OnlyTheSuperuserRunsIt) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the utility as another user";
  Outcome r = zortrace({"query", "pids"}, 65534);
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_EQ(r.code(), 12);
  EXPECT_TRUE(has(r, "Only the superuser may run this program.")) << r.out;
}

TEST(Program, AProcessWithoutListenerIsNamed) {
  Outcome r = zortrace({"disable", "999999999"});
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_EQ(r.code(), 12);
  EXPECT_TRUE(has(r, "trace listener cannot be reached")) << r.out;
}

// A user whose client programs never ran a listener has no pipe folder yet.
TEST(Program, APipeFolderThatIsMissingMeansNoListener) {
  char t[] = "/tmp/zortrXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  Outcome r = zortrace({"disable", "999999999", "-PIPENAMEPREFIX=" + std::string(t) + "/missing/"});
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_EQ(r.code(), 12);
  EXPECT_TRUE(has(r, "trace listener cannot be reached")) << r.out;
  EXPECT_FALSE(has(r, "NpInitInbound")) << r.out;
  EXPECT_TRUE(fs::is_empty(t)) << "no folder or pipe was made";
  fs::remove_all(t);
}

TEST(Program, APrefixThatMakesTooLongANameIsRefusedBeforeAnyPipe) {
  char t[] = "/tmp/zortrXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  std::string prefix = std::string(t) + "/";
  prefix += std::string(257 - prefix.size() - std::string("Out_4242").size(), 'p');
  Outcome r = zortrace({"disable", "4242", "-PIPENAMEPREFIX=" + prefix});
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_TRUE(has(r, "pipeNameOut exceeds 256 characters.")) << r.out;
  EXPECT_TRUE(fs::is_empty(t)) << "no pipe was made";
  fs::remove_all(t);
}

TEST(Program, QueryPidsListsAClientProgram) {
  char t[] = "/tmp/zortrXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string prog = std::string(t) + "/zorc";
  fs::copy_file("/bin/sleep", prog);
  pid_t child = fork();
  if (child == 0) {
    execl(prog.c_str(), prog.c_str(), "300", static_cast<char*>(nullptr));
    _exit(98);
  }
  // The child shows its own program once exec is done.
  std::string cmdline;
  for (int i = 0; i < 500 && cmdline.find("zorc") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FILE* f = std::fopen(("/proc/" + std::to_string(child) + "/cmdline").c_str(), "r");
    char b[512] = {};
    if (f) {
      size_t n = std::fread(b, 1, sizeof b - 1, f);
      std::fclose(f);
      cmdline.assign(b, n);
    }
  }
  Outcome all = zortrace({"query", "pids"});
  Outcome filtered = zortrace({"q", "p", "-f=zor*"});
  Outcome none = zortrace({"q", "p", "-f=nosuchprogram*"});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  fs::remove_all(t);
  const std::string row = std::to_string(child) + "   ";
  for (const Outcome* r : {&all, &filtered}) {
    ASSERT_TRUE(r->exited()) << r->out;
    EXPECT_EQ(r->code(), 0) << r->out;
    EXPECT_TRUE(has(*r, "PROCESS ID   PROCESS OWNER")) << r->out;
    EXPECT_TRUE(has(*r, row)) << r->out;
    EXPECT_TRUE(has(*r, "Backup-Archive Client (CLI)   " + prog + " 300")) << r->out;
  }
  ASSERT_TRUE(none.exited());
  EXPECT_EQ(none.code(), 0) << none.out;
  EXPECT_TRUE(has(none, "No client program process was found.")) << none.out;
}

// The trace listener of this process, reached by its process id.
class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zortlXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    ASSERT_EQ(trBegin((dir + "/trace.out").c_str(), 0), 0);
    ASSERT_EQ(startTraceListenThread(gMgr), 1);
  }
  void TearDown() override {
    EXPECT_EQ(shutdownTraceListenThread(nullptr, 1), 0);
    trReset(1);
    fs::remove_all(dir);
  }
  std::string dir;
};

TEST_F(Listener, EnableQueryAndDisable) {
  TR_VERBINFO = 0;
  Outcome on = zortrace({"E", kPid, "-TRACEFLAGS=VERBINFO"});
  ASSERT_TRUE(on.exited()) << on.out;
  EXPECT_EQ(on.code(), 0) << on.out;
  EXPECT_TRUE(has(on, "The client program accepted the trace request.")) << on.out;
  EXPECT_EQ(TR_VERBINFO, 1);

  Outcome q = zortrace({"query", "trace", kPid, "-ON"});
  ASSERT_TRUE(q.exited()) << q.out;
  EXPECT_EQ(q.code(), 0) << q.out;
  EXPECT_TRUE(has(q, "VERBINFO")) << q.out;

  Outcome bad = zortrace({"enable", kPid, "-TRACESEGSIZE=5000"});
  ASSERT_TRUE(bad.exited()) << bad.out;
  EXPECT_EQ(bad.code(), 12) << bad.out;
  EXPECT_TRUE(has(bad, "Invalid option '-TRACESEGSIZE=5000'")) << bad.out;
  EXPECT_TRUE(has(bad, "did not carry out the trace request")) << bad.out;

  Outcome off = zortrace({"disable", kPid});
  ASSERT_TRUE(off.exited()) << off.out;
  EXPECT_EQ(off.code(), 0) << off.out;
  EXPECT_TRUE(has(off, "confirmed that tracing is disabled")) << off.out;
  EXPECT_EQ(TR_VERBINFO, 0);
}

// The trace file of an enable command is the one the command names, in any folder.
TEST(Program, TheTraceFileOfEnableIsTheOneNamed) {
  trReset(1);
  ASSERT_EQ(startTraceListenThread(gMgr), 1);
  char t[] = "/tmp/zortrXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string file = std::string(t) + "/zortrace-" + kPid + ".trace";
  Outcome on = zortrace({"enable", kPid, "-traceflags=service", "-tracefile=" + file});
  Outcome off = zortrace({"disable", kPid});
  EXPECT_EQ(shutdownTraceListenThread(nullptr, 1), 0);
  const bool made = fs::exists(file);
  trReset(1);
  std::error_code ec;
  fs::remove_all(t, ec);
  ASSERT_TRUE(on.exited()) << on.out;
  EXPECT_EQ(on.code(), 0) << on.out;
  EXPECT_TRUE(has(on, "The client program accepted the trace request.")) << on.out;
  EXPECT_TRUE(made) << file;
  ASSERT_TRUE(off.exited()) << off.out;
  EXPECT_EQ(off.code(), 0) << off.out;
}

// A listener of the test's own over a private folder: it answers the sign-on with code
// signOnCode and keeps the command it is sent.
class Scripted {
 public:
  Scripted(const std::string& prefix, uint32_t signOnCode) : prefix_(prefix), code_(signOnCode) {
    in_ = prefix_ + "In_4242";
    EXPECT_EQ(mkfifo(in_.c_str(), 0600), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~Scripted() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  std::vector<unsigned char> command;  // bytes of the command verb, empty when none came
  bool sawSignOn = false;

 private:
  // Reads n bytes within 30 s; false at the end or on time-out.
  static bool readAll(int fd, unsigned char* b, size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (n > 0) {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, 100) < 0 || std::chrono::steady_clock::now() > end) return false;
      if (!(pf.revents & (POLLIN | POLLHUP))) continue;
      ssize_t r = read(fd, b, n);
      if (r < 0 && errno == EAGAIN) continue;
      if (r <= 0) return false;
      b += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static bool readVerb(int fd, std::vector<unsigned char>* v) {
    v->assign(12, 0);
    if (!readAll(fd, v->data(), 12)) return false;
    uint32_t total = GetFour(v->data() + 8);
    if (total < 12 || total > 1 << 20) return false;
    v->resize(total);
    return readAll(fd, v->data() + 12, total - 12);
  }
  static void writeVerb(int fd, uint32_t code, std::vector<unsigned char> v) {
    SetTwo(v.data(), 12);
    v[2] = 8;
    v[3] = 0xA5;
    SetFour(v.data() + 4, code);
    SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
    EXPECT_EQ(write(fd, v.data(), v.size()), static_cast<ssize_t>(v.size()));
  }
  void serve() {
    int in = open(in_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    std::vector<unsigned char> v;
    // The first writer may take a moment to come: an end before it is no end.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!readVerb(in, &v)) {
      if (std::chrono::steady_clock::now() > end) {
        close(in);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sawSignOn = GetFour(v.data() + 4) == VB_ClientTraceSignOn;
    int out = -1;
    for (int i = 0; i < 3000 && out < 0; ++i) {
      out = open((prefix_ + "Out_4242").c_str(), O_WRONLY | O_NONBLOCK);
      if (out < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(out, 0);
    if (out < 0) {
      close(in);
      return;
    }
    fcntl(out, F_SETFL, 0);
    writeVerb(out, code_, std::vector<unsigned char>(55, 0));
    if (readVerb(in, &v)) {
      command = v;
      std::vector<unsigned char> resp(64 + 3, 0);
      SetTwo(resp.data() + 28, 0);
      SetTwo(resp.data() + 30, 3);
      std::memcpy(resp.data() + 64, "ok", 3);
      writeVerb(out, VB_ClientTraceCmdResp, resp);
    }
    close(out);
    close(in);
  }
  std::string prefix_, in_;
  uint32_t code_;
  std::thread thread_;
};

class ScriptedListener : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zortsXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    prefix = dir + "/";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir, prefix;
};

TEST_F(ScriptedListener, TheEnableRequestCarriesTheOptionsAsTyped) {
  Scripted l(prefix, VB_ClientTraceSignOnResp);
  Outcome r = zortrace({"E", "4242", "-TRACEFLAGS=SERVICE", "-PIPENAMEPREFIX=" + prefix, "-TRACEMAX=9"});
  l.join();
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_EQ(r.code(), 0) << r.out;
  EXPECT_TRUE(l.sawSignOn);
  const std::string area = std::string("-TRACEFLAGS=SERVICE") + '\0' + "-TRACEMAX=9" + '\0' + '\0';
  std::vector<unsigned char> want(50, 0);
  const unsigned char head[] = {0, 12, 8, 0xA5, 0, 6, 0, 0};
  std::memcpy(want.data(), head, sizeof head);
  SetFour(want.data() + 8, static_cast<uint32_t>(50 + area.size()));
  SetTwo(want.data() + 12, 1);
  SetTwo(want.data() + 16, static_cast<unsigned short>(area.size()));
  want.insert(want.end(), area.begin(), area.end());
  EXPECT_EQ(l.command, want);
  EXPECT_TRUE(has(r, "ok\n")) << r.out;
  EXPECT_FALSE(fs::exists(prefix + "Out_4242")) << "the response pipe is removed";
  EXPECT_TRUE(fs::exists(prefix + "In_4242")) << "the request pipe is the client's";
}

TEST_F(ScriptedListener, AnotherVerbForTheSignOnResponseGetsNoRequest) {
  Scripted l(prefix, VB_ClientTraceCmdResp);
  Outcome r = zortrace({"disable", "4242", "-PIPEN=" + prefix});
  l.join();
  ASSERT_TRUE(r.exited()) << r.out;
  EXPECT_EQ(r.code(), 12) << r.out;
  EXPECT_TRUE(has(r, "ClientTraceSignOnResp verb was expected")) << r.out;
  EXPECT_TRUE(has(r, "The client program answered with an unexpected verb.")) << r.out;
  EXPECT_TRUE(l.command.empty()) << "no request was sent";
}

}  // namespace
