// The trace listener of this process driven by a requester process over named pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/start/trlisten.h"

namespace fs = std::filesystem;

namespace {

// Null until Env has run; the tests that start a listener through the thread manager share it.
Thread_o* gMgr = nullptr;

// googletest runs this setup before the first test and deletes the object itself. The manager,
// trace object and message catalog are made once for the process, so each test has to undo the
// trace state it changes.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    static thrdCleanUp_t cleanUps[14] = {};
    gMgr = new_ThreadMgrObject(cleanUps);
    new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), trTIDProc);
    setenv("LANG", "C", 1);
    newNlsGlobalObject(nullptr, 1);
    nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, nullptr);
    trListenSetPauses(1, 0);
  }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Runs the requester as a child aimed at this process and returns what it prints, stderr included.
// The listener thread answers while this thread blocks in fread. The shell parses args unquoted,
// and the exit code is dropped, so tests read the rc= field.
std::string run(const std::string& args) {
  std::string cmd = std::string(ZOR_REQUESTER) + " " + std::to_string(getpid()) + " " + args + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
  return out;
}

// The listener reopens its inbound pipe after its pause between requesters: on a loaded
// machine that can take far longer than the pause, so the open waits with a generous bound.
constexpr int kOpenBoundMs = 120000;

// The path depends on the effective user and this pid, so process 4711 gets In_4711. Listeners
// started one after another in this process share it, and a leftover would stand in the way of the
// next.
std::string inPipe() { return trListenPipeDir(geteuid()) + "In_" + std::to_string(getpid()); }

// Gives each test a running trace and a listener thread. Tracing is on before the test body
// starts, which decides how commands such as -TRACEMAX are answered.
class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char t[] = "/tmp/zortlXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    trace = dir + "/trace.out";
    ASSERT_EQ(trBegin(trace.c_str(), 0), 0);
    ASSERT_EQ(startTraceListenThread(gMgr), 1);
  }
  void TearDown() override {
    // The listener stops first, because it can still write to the trace that the next steps reset
    // and delete.
    EXPECT_EQ(shutdownTraceListenThread(nullptr, 1), 0);
    EXPECT_FALSE(fs::exists(inPipe())) << "the inbound pipe is removed at the end";
    trReset(1);
    fs::remove_all(dir);
  }
  std::string dir, trace;
};

TEST_F(Listener, EnableSwitchesClassesWhileTracing) {
  // Cleared first, so a 1 afterwards comes from the command. The listener is a thread of this
  // process, which lets the test read the flag directly.
  TR_VERBINFO = 0;
  std::string out = run("enable -TRACEFLAGS=SERVICE,VERBINFO");
  // rfind with position 0 can match at the start alone, which makes this a prefix test. rc tells
  // how the exchange went, resp how the command did.
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=0\n", 0), 0u) << out;
  EXPECT_EQ(TR_VERBINFO, 1);
}

// With UTIL on, the listener traces what the requester said of itself in its sign-on.
TEST_F(Listener, SignOnFieldsAreTracedWithUtil) {
  ASSERT_EQ(trEnable("UTIL", 1), 0);
  std::string out = run("query -BASIC");
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=0\n", 0), 0u) << out;
  TR_UTIL = 0;
  std::string text;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(trace.c_str(), "r"), fclose);
    ASSERT_TRUE(f);
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f.get())) > 0) text.append(b, n);
  }
  EXPECT_NE(text.find("requester charSet: 21\n"), std::string::npos) << text;
  EXPECT_NE(text.find("requester time: "), std::string::npos) << text;
  EXPECT_NE(text.find("requester type: SUN SOLARIS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("requester version: 7.1.1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("requester function map: " + std::string(32, '0') + "\n"), std::string::npos) << text;
}

TEST_F(Listener, SizeChangesWhileTracingAreRefusedWithWarning) {
  // Tracing is on, so the new size is refused, yet rc stays 0 because the exchange worked. The
  // refusal is a warning, resp 8, unlike the 12 an invalid option gets.
  std::string out = run("enable -TRACEMAX=100");
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=8\n", 0), 0u) << out;
  EXPECT_NE(out.find("QJS2804W"), std::string::npos) << out;
}

TEST_F(Listener, OutOfRangeSegmentSizeIsAnError) {
  std::string out = run("enable -TRACESEGSIZE=1001");
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=12\n", 0), 0u) << out;
  EXPECT_NE(out.find("QJS1107E Invalid option '-TRACESEGSIZE=1001': the option is not known here, or its value is "
                     "not valid."),
            std::string::npos)
      << out;
  std::string bad = run("enable -NOSUCHOPTION=1");
  EXPECT_EQ(bad.rfind("rc=0 signon=0 resp=12\n", 0), 0u) << bad;
}

TEST_F(Listener, QueryAnswersTheStatusReport) {
  std::string out = run("query -BASIC");
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=0\n", 0), 0u) << out;
  // The status line alone is 21 characters, so a longer output means that report text follows it.
  EXPECT_GT(out.size(), std::string("rc=0 signon=0 resp=0\n").size()) << out;
  std::string bad = run("query -SOMETIMES");
  EXPECT_EQ(bad.rfind("rc=0 signon=0 resp=12\n", 0), 0u) << bad;
}

TEST_F(Listener, ARequesterThatDoesNotSignOnIsToldSo) {
  // A raw requester that sends a disable verb first.
  std::string pid = std::to_string(getpid());
  NpPipeObject toObj, fromObj;
  Comm_p* to = toObj.get();
  Comm_p* from = fromObj.get();
  ASSERT_TRUE(toObj.setName(inPipe().c_str()));
  ASSERT_TRUE(fromObj.setName((trListenPipeDir(geteuid()) + "Out_" + pid).c_str()));
  // Copied because the path is needed for unlink after the pipe has been closed.
  const std::string fromName = fromObj.name();
  // The answer pipe is created and opened for reading before the listener is contacted, so it is
  // there when the answer comes.
  ASSERT_EQ(NpInitInbound(from, 0), 0);
  ASSERT_EQ(NpOpenReader(from), 0);
  ASSERT_EQ(NpOpenWait(to, kOpenBoundMs), 0);
  unsigned char v[46] = {};
  // The header holds its own length, 12, at byte 0, the code byte at 2, the magic at 3, the verb
  // code at 4 and the total length at 8. The total must match the bytes sent, here 46.
  SetTwo(v, 12);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v + 4, VB_ClientTraceDisableCmd);
  SetFour(v + 8, 46);
  ASSERT_EQ(NpWrite(to, v, sizeof v), 0);
  ASSERT_EQ(NpFlush(to), 0);
  // getVerb is given no buffer size, so the buffer has to offer the full TL_RECV_BUF bytes.
  std::vector<unsigned char> buf(TL_RECV_BUF);
  ASSERT_EQ(getVerb(from, buf.data()), 0);
  EXPECT_EQ(GetFour(&buf[4]), VB_ClientTraceSignOnResp);
  // Byte 14 of an answer holds the response code; 12 refuses the verb.
  EXPECT_EQ(buf[14], 12);
  NpClose(to);
  NpClose(from);
  unlink(fromName.c_str());
}

// A sign-on shorter than its fixed part (or a header of another magic, of which only
// the 12 header bytes are read) holds none of the fields the listener reads: it is no
// sign-on, and the requester is told so as for any other verb.
TEST_F(Listener, ASignOnWithoutItsFixedPartIsNoSignOn) {
  // The fixed part ends at byte 50, so 49 is the longest sign-on that is still too short. The
  // 62-byte row is long enough and fails on its magic alone.
  struct Row {
    const char* name;
    unsigned total;
    unsigned char magic;
  } rows[] = {{"HeaderOnly", 12, 0xA5}, {"OneByteShort", 49, 0xA5}, {"OtherMagic", 62, 0xA4}};
  const std::string pid = std::to_string(getpid());
  for (const Row& r : rows) {
    NpPipeObject toObj, fromObj;
    Comm_p* to = toObj.get();
    Comm_p* from = fromObj.get();
    ASSERT_TRUE(toObj.setName(inPipe().c_str()));
    ASSERT_TRUE(fromObj.setName((trListenPipeDir(geteuid()) + "Out_" + pid).c_str()));
    const std::string fromName = fromObj.name();
    ASSERT_EQ(NpInitInbound(from, 0), 0);
    ASSERT_EQ(NpOpenReader(from), 0);
    ASSERT_EQ(NpOpenWait(to, kOpenBoundMs), 0);
    std::vector<unsigned char> v(r.total, 0);
    SetTwo(v.data(), 12);
    v[2] = 8;
    v[3] = r.magic;
    SetFour(v.data() + 4, VB_ClientTraceSignOn);
    SetFour(v.data() + 8, r.total);
    ASSERT_EQ(NpWrite(to, v.data(), static_cast<unsigned>(v.size())), 0);
    ASSERT_EQ(NpFlush(to), 0);
    std::vector<unsigned char> buf(TL_RECV_BUF);
    ASSERT_EQ(getVerb(from, buf.data()), 0) << r.name;
    EXPECT_EQ(GetFour(&buf[4]), VB_ClientTraceSignOnResp) << r.name;
    EXPECT_EQ(buf[14], 12) << r.name;
    NpClose(to);
    NpClose(from);
    unlink(fromName.c_str());
  }
}

// A command header of another magic brings only its 12 bytes: the command is those bytes,
// never what the sign-on before it left in the receive buffer (here a whole enable list).
TEST_F(Listener, ACommandOfAnotherMagicIsOnlyItsHeader) {
  const std::string pid = std::to_string(getpid());
  NpPipeObject toObj, fromObj;
  Comm_p* to = toObj.get();
  Comm_p* from = fromObj.get();
  ASSERT_TRUE(toObj.setName(inPipe().c_str()));
  ASSERT_TRUE(fromObj.setName((trListenPipeDir(geteuid()) + "Out_" + pid).c_str()));
  const std::string fromName = fromObj.name();
  ASSERT_EQ(NpInitInbound(from, 0), 0);
  ASSERT_EQ(NpOpenReader(from), 0);
  ASSERT_EQ(NpOpenWait(to, kOpenBoundMs), 0);
  // One null ends the text and a second ends the list: 19 + 2 = 21 bytes, which makes the sign-on
  // 71 bytes long.
  const std::string list = std::string("-TRACEFLAGS=SERVICE") + '\0' + '\0';
  std::vector<unsigned char> signOn(50 + list.size(), 0);
  SetTwo(signOn.data(), 12);
  signOn[2] = 8;
  signOn[3] = 0xA5;
  SetFour(&signOn[4], VB_ClientTraceSignOn);
  SetFour(&signOn[8], static_cast<uint32_t>(signOn.size()));
  // Offset 0 and length 21 describe the list at byte 50, so the sign-on's leftovers would pass for
  // a complete enable command if the listener looked past the next header.
  SetTwo(&signOn[14], 0);  // read as an enable command, the list field at 14
  SetTwo(&signOn[16], static_cast<unsigned short>(list.size()));
  std::memcpy(&signOn[50], list.data(), list.size());
  unsigned char cmd[12] = {};
  SetTwo(cmd, 12);
  cmd[2] = 8;
  cmd[3] = 0xA4;
  SetFour(cmd + 4, VB_ClientTraceEnableCmd);
  // Claims 71 bytes although 12 are sent, so the claimed length spans exactly the old sign-on in
  // the buffer.
  SetFour(cmd + 8, static_cast<uint32_t>(signOn.size()));
  ASSERT_EQ(NpWrite(to, signOn.data(), static_cast<unsigned>(signOn.size())), 0);
  ASSERT_EQ(NpWrite(to, cmd, sizeof cmd), 0);
  ASSERT_EQ(NpFlush(to), 0);
  std::vector<unsigned char> buf(TL_RECV_BUF);
  ASSERT_EQ(getVerb(from, buf.data()), 0);
  EXPECT_EQ(GetFour(&buf[4]), VB_ClientTraceSignOnResp);
  EXPECT_EQ(buf[14], 0);
  ASSERT_EQ(getVerb(from, buf.data()), 0);
  EXPECT_EQ(GetFour(&buf[4]), VB_ClientTraceCmdResp);
  EXPECT_EQ(buf[14], 12);  // an enable without its list
  NpClose(to);
  NpClose(from);
  unlink(fromName.c_str());
}

// The API library's variant: the listener thread comes from the caller's own
// thread-creation request, whose receivers get the new thread's id and handle.
TEST(ApiListener, StartsFromTheCallersOwnThreadRequest) {
  // This test does without the fixture, whose own listener would already hold the same pipe path,
  // so it sets up and removes the trace and folder itself.
  char t[] = "/tmp/zortlXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string dir = t;
  ASSERT_EQ(trBegin((dir + "/trace.out").c_str(), 0), 0);
  uint32_t threadId = 0;
  // Starts at a value other than 0, so the 0 expected below shows that the receiver was written.
  uint32_t handle = 77;
  ThreadCreate request;
  request.threadId = &threadId;
  request.handle = &handle;
  request.stackSize = 256 * 1024;
  ASSERT_EQ(startAPITraceListenThread(&request, "API trace listener"), 1);
  EXPECT_NE(threadId, 0u);
  EXPECT_NE(threadId, psThreadSelf());
  EXPECT_EQ(psIsThreadAlive(threadId), 1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(request.start, nullptr) << "the caller's request is left as it was";
  TR_VERBINFO = 0;
  std::string out = run("enable -TRACEFLAGS=VERBINFO");
  EXPECT_EQ(out.rfind("rc=0 signon=0 resp=0\n", 0), 0u) << out;
  EXPECT_EQ(TR_VERBINFO, 1);
  EXPECT_EQ(shutdownTraceListenThread(nullptr, 1), 0);
  EXPECT_FALSE(fs::exists(inPipe()));
  trReset(1);
  fs::remove_all(dir);
  EXPECT_EQ(startAPITraceListenThread(nullptr, "none"), 0);
}

// The requester reads the answers' fields only from verbs that hold them: a header whose
// code byte or magic is wrong is handed back by getVerb with only its 12 bytes read, and
// a verb may be shorter than its fixed part (the fields were read from whatever the
// buffer held before).
TEST(ListenerRequester, AnswersShorterThanTheirFixedPartAreRefused) {
  // Builds an answer whose length field agrees with its real length. Byte 14 exists from 15 bytes
  // on, so a header-only answer carries no response.
  auto verb = [](uint32_t code, uint32_t total, uint8_t resp, uint8_t magic = 0xA5) {
    std::vector<unsigned char> v(total, 0);
    SetTwo(v.data(), 12);
    v[2] = 8;
    v[3] = magic;
    SetFour(&v[4], code);
    SetFour(&v[8], total);
    if (total > 14) v[14] = resp;
    return v;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool cmd;
    // A refused answer gives rc 136 and leaves resp at -1, so it cannot be mistaken for a response
    // of 0.
    int rc, resp;
  } cases[] = {
      {"sign-on answer of its fixed part", verb(VB_ClientTraceSignOnResp, TL_SIGNON_RESP_FIXED, 0), false, 0, 0},
      {"sign-on answer of its header only", verb(VB_ClientTraceSignOnResp, 12, 0), false, 136, -1},
      {"sign-on answer one byte short", verb(VB_ClientTraceSignOnResp, TL_SIGNON_RESP_FIXED - 1, 0), false, 136, -1},
      {"sign-on answer with a wrong magic", verb(VB_ClientTraceSignOnResp, TL_SIGNON_RESP_FIXED, 0, 0xA4), false,
       136, -1},
      {"another verb", verb(VB_ClientTraceCmdResp, TL_CMD_RESP_FIXED, 0), false, 136, -1},
      {"command answer of its fixed part", verb(VB_ClientTraceCmdResp, TL_CMD_RESP_FIXED, 8), true, 0, 8},
      {"command answer of its header only", verb(VB_ClientTraceCmdResp, 12, 8), true, 136, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The verb is small enough for the pipe's buffer, so the write finishes although nobody is
    // reading yet.
    ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    // With the write end closed, a read beyond the bytes sent meets end of file instead of
    // blocking the test.
    close(fds[1]);
    NpPipeObject fromObj;
    Comm_p* from = fromObj.get();
    ASSERT_NE(from, nullptr);
    from->np.fd = fds[0];
    from->np.closed = 0;
    // 0x77 is 119, so a response taken from bytes that were not received would show up as 119
    // instead of -1.
    std::vector<unsigned char> buf(TL_RECV_BUF, 0x77);  // what an earlier verb left
    int resp = -1;
    if (c.cmd) {
      trListenReply reply;
      EXPECT_EQ(trListenReadCmdResp(from, buf.data(), &reply), c.rc);
      resp = reply.resp;
    } else {
      EXPECT_EQ(trListenReadSignOnResp(from, buf.data(), &resp), c.rc);
    }
    EXPECT_EQ(resp, c.resp);
    close(fds[0]);
    // The descriptor is closed and the next pipe() may reuse its number, so the object must no
    // longer refer to it.
    from->np.fd = -1;
  }
}

TEST(ListenerPipes, APlantedFileIsNotUsedAsThePipe) {
  std::string d = trListenPipeDir(geteuid());
  ASSERT_EQ(trListenMakePipeDir(d.c_str()), 0);
  std::string p = inPipe();
  FILE* f = std::fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(startTraceListenThread(gMgr), 0);  // refused, and the starter does not hang
  // Later listeners in this process need the same path, so the file has to go.
  unlink(p.c_str());
}

// A command verb as the requester builds it: header, list field at 14, texts at 50.
std::vector<unsigned char> commandVerb(uint32_t code, const std::vector<std::string>& list, uint16_t offset = 0) {
  std::vector<unsigned char> v(50, 0);
  std::string area;
  // Each text ends in a null and one more closes the list: {"-ALL"} gives 6 bytes and a verb of
  // 56. The length field has 16 bits, so the area must stay below 65536 bytes.
  for (const auto& t : list) area += t + '\0';
  area += '\0';
  SetTwo(&v[14], offset);
  SetTwo(&v[16], static_cast<unsigned short>(area.size()));
  v.insert(v.end(), area.begin(), area.end());
  SetTwo(&v[0], 12);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(&v[4], code);
  // Taken after the texts are appended, so the total includes them; before that, v.size() is 50.
  SetFour(&v[8], static_cast<uint32_t>(v.size()));
  SetTwo(&v[12], 1);
  return v;
}

TEST(ListenerCommands, HandledWithoutPipes) {
  struct Row {
    const char* name;
    std::vector<unsigned char> verb;
    // 8 ends inside the 12-byte header. 52 leaves 2 of the 13 list bytes that -TRACEMAX=1 needs.
    size_t length;  // 0: the whole verb
    // The return value and the response are separate: the bad enable option returns 400 with
    // response 12, while the other rows return 0 and report the 12 through resp alone.
    int rc;
    int resp;
    const char* inMsg;  // text the response holds, or null for any
  } rows[] = {
      {"bad query mode", commandVerb(VB_ClientTraceQueryCmd, {"-LOUD"}), 0, 0, 12, "LOUD"},
      {"unknown verb", commandVerb(VB_ClientTraceSignOn, {"x"}), 0, 0, 12, nullptr},
      {"verb shorter than its header", commandVerb(VB_ClientTraceQueryCmd, {"-ALL"}), 8, 0, 12, nullptr},
      {"bad enable option", commandVerb(VB_ClientTraceEnableCmd, {"-NOSUCH=1"}), 0, 400, 12, "NOSUCH"},
      {"list outside the verb", commandVerb(VB_ClientTraceEnableCmd, {"-TRACEMAX=1"}, 60000), 0, 0, 12, nullptr},
      {"list cut by the length", commandVerb(VB_ClientTraceEnableCmd, {"-TRACEMAX=1"}), 52, 0, 12, nullptr},
  };
  for (const auto& r : rows) {
    int resp = -1;
    std::string msg;
    size_t len = r.length ? r.length : r.verb.size();
    EXPECT_EQ(trListenHandleCommand(r.verb.data(), len, &resp, &msg), r.rc) << r.name;
    EXPECT_EQ(resp, r.resp) << r.name;
    if (r.inMsg) {
      EXPECT_NE(msg.find(r.inMsg), std::string::npos) << r.name << ": " << msg;
    }
  }
  int resp = -1;
  // With neither a verb nor a message receiver, the handler must still set the response.
  EXPECT_EQ(trListenHandleCommand(nullptr, 0, &resp, nullptr), 0);
  EXPECT_EQ(resp, 12);
}

TEST(ListenerPipes, FlagAndValue) {
  // A leading = belongs to the name, so "=x=y" gives "=x" and "y". An empty value comes back as
  // null, just like a missing one.
  struct Row {
    const char* in;
    const char* name;
    const char* value;
  } rows[] = {{"-TRACEMAX=10", "-TRACEMAX", "10"}, {"-TRACEFILE=", "-TRACEFILE", nullptr},
              {"=x=y", "=x", "y"}, {"-ON", "-ON", nullptr}};
  for (const auto& r : rows) {
    char* n = nullptr;
    char* v = nullptr;
    ASSERT_EQ(getFlagAndValue(r.in, &n, &v), 0) << r.in;
    EXPECT_STREQ(n, r.name) << r.in;
    if (r.value) {
      EXPECT_STREQ(v, r.value) << r.in;
    } else {
      EXPECT_EQ(v, nullptr) << r.in;
    }
    // The returned strings belong to the caller and are released with zorFree; a null value needs
    // no release.
    if (n) zorFree(n, __FILE_NAME__, __LINE__);
    if (v) zorFree(v, __FILE_NAME__, __LINE__);
  }
  EXPECT_EQ(getFlagAndValue(nullptr, nullptr, nullptr), 400);
}

}  // namespace

namespace {

// The utility's trace file is taken where the command names it, but never through a link.
TEST(ListenerCommands, TheTraceFileIsTakenAsNamedButNotThroughALink) {
  trReset(1);
  char t[] = "/tmp/zortfXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string elsewhere = t;
  // The link's target does not exist yet. Opening through the link would create it, which the
  // check after each row looks for.
  ASSERT_EQ(symlink((elsewhere + "/through-link").c_str(), (elsewhere + "/link").c_str()), 0);
  struct Row {
    const char* name;
    std::string file;
    int resp;
    std::string created;  // "" when no file may appear
  } rows[] = {
      {"a file in any folder", elsewhere + "/x.trace", 0, elsewhere + "/x.trace"},
      {"a link", elsewhere + "/link", 12, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    int resp = -1;
    std::string msg;
    const std::vector<unsigned char> verb = commandVerb(VB_ClientTraceEnableCmd, {"-TRACEFILE=" + r.file});
    EXPECT_EQ(trListenHandleCommand(verb.data(), verb.size(), &resp, &msg), 0);
    EXPECT_EQ(resp, r.resp) << msg;
    if (r.resp == 0) {
      EXPECT_EQ(msg, "");
      EXPECT_TRUE(fs::exists(r.created));
    } else {
      EXPECT_NE(msg.find("could not be opened"), std::string::npos) << msg;
    }
    // Ends the trace that the row may have started, so the next command does not meet one already
    // running.
    trReset(1);
    EXPECT_FALSE(fs::exists(elsewhere + "/through-link"));
  }
  fs::remove_all(elsewhere);
}

}  // namespace
