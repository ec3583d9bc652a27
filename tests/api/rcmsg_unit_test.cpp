// Return codes to message numbers and texts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apioptions.h"
#include "api/common/apircmsg.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "tests/common/test_files.h"

namespace {

TEST(RCMessageMap, TheDesignsRows) {
  const struct {
    int rc;
    unsigned msg;
  } cases[] = {{0, 302},    {2041, 238},  {-190, 1865}, {-1, 1235},   {-71, 1235}, {-72, 1235},
               {114, 1235}, {53, 1353},   {940, 1353},  {122, 1245},  {150, 1245}, {400, 220},
               {429, 220},  {2120, 14999}, {2303, 246}, {2070, 246},  {6710, 362}, {-452, 1475}};
  for (const auto& c : cases) EXPECT_EQ(apiRCToMsgNum(c.rc), c.msg) << c.rc;
  size_t n = 0;
  apiRCRows(&n);
  EXPECT_EQ(n, 347u);
}

TEST(RCMessageMap, TheCodeOverwritesTheStartOfTheText) {
  const struct {
    int16_t rc;
    const char* head;
  } cases[] = {{0, "(RC0)    text"},    {2041, "(RC2041) text"},  {-190, "(RC-190) text"},
               {52, "(RC52)   text"},    {-1234, "(RC-1234)text"}, {12345, "(RC12345)text"},
               {-12345, "(RC-12345)ext"}};
  for (const auto& c : cases) {
    char text[64] = "QJS0000I text";
    SwapMsgNumWithRC(c.rc, text);
    EXPECT_STREQ(text, c.head) << c.rc;
  }
  char shortText[16] = "QJS1";
  SwapMsgNumWithRC(2041, shortText);
  EXPECT_STREQ(shortText, "(RC2041)");
}

// Runs body in a child process with ZORI_DIR at an install folder holding the catalogue;
// the child's text comes back.
// optExtra goes at the end of the client options file.
std::string InChild(const std::function<std::string()>& body, const std::string& optExtra = "") {
  TestTempDir dir("apircmsg");
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() + "/EN_US");
  fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", dir.path() + "/EN_US/zorclientV3.cat");
  std::ofstream(dir.path() + "/zor.sys") << "SERVERNAME X\n   TCPSERVERADDRESS 127.0.0.1\n";
  std::ofstream(dir.path() + "/zor.opt") << "SERVERNAME X\n" << optExtra;
  int p[2];
  if (pipe(p) != 0) return "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    setenv("ZORI_DIR", dir.path().c_str(), 1);
    setenv("ZORI_CONFIG", (dir.path() + "/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", dir.path().c_str(), 1);
    const std::string r = body();
    if (write(p[1], r.data(), r.size()) < 0) _exit(3);
    _exit(0);
  }
  close(p[1]);
  std::string r;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
  return r;
}

TEST(RCMessageText, WithoutSetUpTheTextIsBuiltAndTheProcessLeftAsItWas) {
  const std::string r = InChild([] {
    char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
    std::string out;
    if (kvtRCMsg(0, 2041, msg) != 0) return std::string("kvtRCMsg failed");
    out += std::string(msg) + "\n";
    if (kvtRCMsg(0, 0, msg) != 0) return std::string("kvtRCMsg 0 failed");
    out += std::string(msg) + "\n";
    out += apiProcessSetUp() ? "set up\n" : "not set up\n";
    zorRCMsgExIn_t in{};
    in.rc = 2041;
    in.english = 2;
    char untouched[16] = "untouched";
    zorRCMsgExOut_t o{};
    o.msg = untouched;
    out += "english2=" + std::to_string(zorRCMsgEx(&in, &o)) + " " + untouched + "\n";
    out += "null=" + std::to_string(kvtRCMsg(0, 2041, nullptr)) + "\n";
    return out;
  });
  EXPECT_NE(r.find("QJS0238E (RC2041) "), std::string::npos) << r;
  EXPECT_NE(r.find("QJS0302I (RC0)    "), std::string::npos) << r;
  EXPECT_NE(r.find("not set up"), std::string::npos) << r;
  EXPECT_NE(r.find("english2=109 untouched"), std::string::npos) << r;
  EXPECT_NE(r.find("null=2002"), std::string::npos) << r;
}

// Every row of the library's map names a message of the catalogue: each code's text is
// the message's identifier and text, with the code in front.
TEST(RCMessageText, EveryRowOfTheMapHasItsText) {
  const std::string r = InChild([] {
    size_t n = 0;
    const apiRCRow* rows = apiRCRows(&n);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
      if (kvtRCMsg(0, static_cast<int16_t>(rows[i].rc), msg) != 0) {
        out += "call failed for " + std::to_string(rows[i].rc) + "\n";
        continue;
      }
      char ident[16];
      // The identifier holds the number's last four digits.
      snprintf(ident, sizeof ident, "QJS%04u", rows[i].msg % 10000);
      const std::string text = msg;
      if (text.compare(0, strlen(ident), ident) != 0 || text.size() < 20)
        out += "code " + std::to_string(rows[i].rc) + " message " + std::to_string(rows[i].msg) + ": '" + text + "'\n";
    }
    return out.empty() ? std::string("all ") + std::to_string(n) : out;
  });
  EXPECT_EQ(r, "all 347");
}

// The buffer-mode codes say what they report, not only their number.
TEST(RCMessageText, BufferModeCodesSayWhatTheyReport) {
  const std::string r = InChild([] {
    std::string out;
    for (int16_t rc : {2048, 2049}) {
      char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
      if (kvtRCMsg(0, rc, msg) != 0) return std::string("kvtRCMsg failed");
      out += std::string(msg) + "\n";
    }
    return out;
  });
  EXPECT_NE(r.find("Compressed data cannot be returned in library-owned buffers (return code 2048)"), std::string::npos)
      << r;
  EXPECT_NE(r.find("Encrypted data, or a data header older than version 4, cannot be returned in library-owned buffers "
                   "(return code 2049)"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("ended with return code"), std::string::npos) << r;
}

// A code whose cause is known says it, not only its number.
TEST(RCMessageText, KnownCausesAreSaid) {
  struct Row {
    int16_t rc;
    const char* text;
  } rows[] = {
      {621, "An entry could not be written to the log (return code 621)"},
      {2048, "Compressed data cannot be returned in library-owned buffers (return code 2048)"},
      {6704, "The mapping of organisations to nodes could not be read, or holds nothing (return code 6704)"},
  };
  for (const Row& row : rows) {
    const std::string r = InChild([&row] {
      char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
      if (kvtRCMsg(0, row.rc, msg) != 0) return std::string("kvtRCMsg failed");
      return std::string(msg);
    });
    EXPECT_NE(r.find(row.text), std::string::npos) << row.rc << ": " << r;
    EXPECT_EQ(r.find("ended with return code"), std::string::npos) << r;
  }
}

TEST(SetUp, RepeatedSetUpCleanUpAndTrace) {
  const std::string r = InChild([] {
    std::string out;
    out += "trace0=" + std::to_string(kvtTrace(0, const_cast<char*>("x"))) + "\n";
    out += "cleanup0=" + std::to_string(kvtCleanUp(bFalse)) + "\n";
    kvtEnvSetUp env{};
    env.stVersion = 3;
    out += "setup=" + std::to_string(kvtSetUp(bTrue, &env)) + "\n";
    out += "again3=" + std::to_string(kvtSetUp(bFalse, &env)) + "\n";
    out += std::string("multithread=") + (APISingleThread ? "no" : "yes") + "\n";
    env.stVersion = 4;
    env.setUpAgain = bTrue;
    out += "again4=" + std::to_string(kvtSetUp(bFalse, &env)) + "\n";
    out += "trace=" + std::to_string(kvtTrace(0, const_cast<char*>("x"))) + "\n";
    out += "traceBadHandle=" + std::to_string(kvtTrace(5, const_cast<char*>("x"))) + "\n";
    kvtTraceExIn_t ex{};
    ex.traceText = const_cast<char*>("x");
    out += "traceEx=" + std::to_string(kvtTraceEx(&ex)) + "\n";
    kvtTraceOpsIn_t ops{};
    ops.traceOp = 3;
    out += "opsNoFlags=" + std::to_string(kvtTraceOps(&ops)) + "\n";
    ops.traceOp = 9;
    out += "opsBad=" + std::to_string(kvtTraceOps(&ops)) + "\n";
    kvtCliOptions opt{};
    opt.stVersion = 1;
    out += "cliopt=" + std::to_string(kvtQueryCliOptions(&opt)) + " server=" + opt.serverName + "\n";
    out += "cleanup=" + std::to_string(kvtCleanUp(bTrue)) + "\n";
    out += apiProcessSetUp() ? "still set up\n" : "not set up\n";
    return out;
  });
  for (const char* want : {"trace0=2041", "cleanup0=0", "setup=0", "again3=2041", "multithread=yes", "again4=0",
                           "trace=0", "traceBadHandle=2014", "traceEx=0", "opsNoFlags=109", "opsBad=109",
                           "cliopt=0 server=X", "cleanup=0", "not set up"})
    EXPECT_NE(r.find(want), std::string::npos) << want << "\n" << r;
}

// An error log that cannot be opened ends the set-up with 106 (959 only for a bad file
// descriptor), and leaves the process not set up.
TEST(SetUp, AnErrorLogThatCannotBeOpenedGives106) {
  const std::string r = InChild([] {
    const std::string blocker = std::string(getenv("ZORI_LOG")) + "/afile";
    std::ofstream(blocker) << "x";
    kvtEnvSetUp env{};
    env.stVersion = 4;
    snprintf(env.zoriLog, sizeof env.zoriLog, "%s/sub", blocker.c_str());
    std::string out = "setup=" + std::to_string(kvtSetUp(bTrue, &env)) + "\n";
    out += apiProcessSetUp() ? "still set up\n" : "not set up\n";
    return out;
  });
  EXPECT_NE(r.find("setup=106\n"), std::string::npos) << r;
  EXPECT_NE(r.find("not set up"), std::string::npos) << r;
}

// ZORI_LOCALE_OVERRIDE keeps the application's own locale through the set-up; without it
// the set-up takes the locale of the environment.
TEST(SetUp, TheLocaleOverrideKeepsTheApplicationsLocale) {
  for (const bool override : {true, false}) {
    const std::string r = InChild([override] {
      setenv("LC_ALL", "en_US.utf8", 1);
      if (override) setenv("ZORI_LOCALE_OVERRIDE", "1", 1);
      setlocale(LC_ALL, "C");
      kvtEnvSetUp env{};
      env.stVersion = 4;
      std::string out = "setup=" + std::to_string(kvtSetUp(bTrue, &env)) + "\n";
      const char* now = setlocale(LC_ALL, nullptr);
      out += std::string("locale=") + (now ? now : "") + "\n";
      kvtCleanUp(bTrue);
      return out;
    });
    EXPECT_NE(r.find("setup=0\n"), std::string::npos) << r;
    EXPECT_NE(r.find(override ? "locale=C\n" : "locale=en_US.utf8\n"), std::string::npos) << override << "\n" << r;
  }
}

// With the API's instrumentation asked for, the set-up starts its class, the time after
// the set-up is the application's, and the final clean-up writes the class's report.
TEST(SetUp, TheLibrarysInstrumentationClassRunsFromSetUpToCleanUp) {
  const std::string r = InChild(
      [] {
        kvtEnvSetUp env{};
        env.stVersion = 4;
        std::string out = "setup=" + std::to_string(kvtSetUp(bTrue, &env)) + "\n";
        out += "cleanup=" + std::to_string(kvtCleanUp(bTrue)) + "\n";
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(getenv("ZORI_LOG"))) {
          if (e.path().filename().string().rfind("zorinstr.report", 0) != 0) continue;
          std::ifstream in(e.path());
          out += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
      },
      "TESTFLAGS INSTRUMENT:API\n");
  EXPECT_NE(r.find("setup=0\ncleanup=0\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Instrumentation class: API"), std::string::npos) << r;
  EXPECT_NE(r.find("Waiting on App"), std::string::npos) << r;
}

// A session's own options file that names a TRACEFILE opens the trace there.
TEST(SessionOptions, ATraceFileOfTheSessionsFileOpensTheTrace) {
  const std::string r = InChild(
      [] {
        kvtEnvSetUp env{};
        env.stVersion = 4;
        if (kvtSetUp(bTrue, &env) != 0) return std::string("set-up failed");
        const std::string dir = getenv("ZORI_LOG");
        const std::string cfg = dir + "/handle.opt";
        const std::string trace = dir + "/handle.trace";
        std::ofstream(cfg) << "SERVERNAME X\nTRACEFILE " << trace << "\n";
        clientOptions* o = nullptr;
        if (ouCloneOptions(optionsP, &o) != 0) return std::string("no copy of the store");
        std::string out = "rc=" + std::to_string(SetAPIConfigOptions(o, cfg.c_str(), nullptr, nullptr)) + "\n";
        ouDeleteShadowOpts(&o);
        kvtTrace(0, const_cast<char*>("a line of the handle's trace"));
        kvtCleanUp(bTrue);
        std::ifstream in(trace);
        return out + std::string(std::istreambuf_iterator<char>(in), {});
      },
      "TRACEFLAGS APPL\n");
  EXPECT_NE(r.find("rc=0\n"), std::string::npos) << r;
  EXPECT_NE(r.find("a line of the handle's trace"), std::string::npos) << r;
}

// A session's NRTABLEPATH becomes the process's while the process's is still the
// installation folder; one the process's options set is kept.
TEST(SessionOptions, TheSessionsNodeReplicationTablePathIsTakenOverOnce) {
  for (const bool processSetsOne : {false, true}) {
    const std::string r = InChild(
        [] {
          kvtEnvSetUp env{};
          env.stVersion = 4;
          if (kvtSetUp(bTrue, &env) != 0) return std::string("set-up failed");
          const std::string dir = getenv("ZORI_LOG");
          const std::string cfg = dir + "/handle.opt";
          std::ofstream(cfg) << "SERVERNAME X\nNRTABLEPATH " << dir << "/handlenr\n";
          clientOptions* o = nullptr;
          if (ouCloneOptions(optionsP, &o) != 0) return std::string("no copy of the store");
          std::string out = "rc=" + std::to_string(SetAPIConfigOptions(o, cfg.c_str(), nullptr, nullptr)) + "\n";
          ouDeleteShadowOpts(&o);
          out += std::string("process=") + optionsP->nrTablePath + "\n";
          kvtCleanUp(bTrue);
          return out;
        },
        processSetsOne ? "NRTABLEPATH /processnr\n" : "");
    EXPECT_NE(r.find("rc=0\n"), std::string::npos) << r;
    if (processSetsOne)
      EXPECT_NE(r.find("process=/processnr\n"), std::string::npos) << r;
    else
      EXPECT_NE(r.find("/handlenr\n"), std::string::npos) << r;
  }
}

// With ZORTRACELISTEN the library starts its trace listener only in multithread mode,
// and its clean-up takes the listener down again.
TEST(SetUp, TheTraceListenerRunsOnlyInMultithreadMode) {
  for (const bool mt : {false, true}) {
    TestTempDir traceDir("apilisten");
    const std::string traceFile = traceDir.path() + "/trace.out";
    const std::string r = InChild(
        [mt, traceFile] {
          // The mode the library is loaded in; a test before may have left this process
          // in multithread mode.
          APISingleThread = 1;
          kvtEnvSetUp env{};
          env.stVersion = 4;
          std::string out = "setup=" + std::to_string(kvtSetUp(mt ? bTrue : bFalse, &env)) + "\n";
          out += "cleanup=" + std::to_string(kvtCleanUp(bFalse)) + "\n";
          std::ifstream in(traceFile);
          return out + std::string(std::istreambuf_iterator<char>(in), {});
        },
        "ZORTRACELISTEN YES\nTRACEFLAGS UTIL API\nTRACEFILE " + traceFile + "\n");
    EXPECT_NE(r.find("setup=0\n"), std::string::npos) << mt << "\n" << r;
    EXPECT_NE(r.find("cleanup=0\n"), std::string::npos) << mt << "\n" << r;
    const bool started = r.find("Starting listenForTraceNotification thread.") != std::string::npos;
    const bool notStarted = r.find("listenForTraceNotification thread will not be started.") != std::string::npos;
    EXPECT_EQ(started, mt) << r;
    EXPECT_EQ(notStarted, !mt) << r;
    EXPECT_EQ(r.find("listenForTraceNotification thread not started"), std::string::npos) << r;
    if (mt) {
      EXPECT_NE(r.find("Entering listenForTraceNotification()."), std::string::npos) << r;
    }
  }
}

// The set-up traces its record's values (empty without one) and starts the listener only
// after that, once its own options are applied.
TEST(SetUp, TheListenerStartsAfterTheSetUpValuesAreTraced) {
  TestTempDir traceDir("apilisten");
  const std::string traceFile = traceDir.path() + "/trace.out";
  const std::string r = InChild(
      [traceFile] {
        APISingleThread = 1;
        std::string out = "setup=" + std::to_string(kvtSetUp(bTrue, nullptr)) + "\n";
        out += "cleanup=" + std::to_string(kvtCleanUp(bFalse)) + "\n";
        std::ifstream in(traceFile);
        return out + std::string(std::istreambuf_iterator<char>(in), {});
      },
      "ZORTRACELISTEN YES\nTRACEFLAGS UTIL API\nTRACEFILE " + traceFile + "\n");
  EXPECT_NE(r.find("setup=0\n"), std::string::npos) << r;
  const size_t values = r.find("zoriDir is    >< \n");
  for (const char* line : {"zoriConfig is >< \n", "zoriLog is    >< \n", "logName is    >< \n"})
    EXPECT_NE(r.find(line), std::string::npos) << line << "\n" << r;
  const size_t listener = r.find("Starting listenForTraceNotification thread.");
  ASSERT_NE(values, std::string::npos) << r;
  ASSERT_NE(listener, std::string::npos) << r;
  EXPECT_LT(values, listener) << r;
  EXPECT_LT(listener, r.find("ApiSetUp : completed successfully")) << r;
}

// A refused option of the option string is reported with the code, the option, its value
// and where it came from, each in its place.
TEST(SetUp, ARefusedOptionStringOptionIsReportedInFull) {
  const std::string r = InChild([] {
    kvtEnvSetUp env{};
    env.stVersion = 3;
    if (kvtSetUp(bTrue, &env) != 0) return std::string("set-up failed");
    clientOptions o(ctCLAPI);
    const int rc = SetAPIConfigOptions(&o, nullptr, "-TCPPORT=99999", nullptr);
    std::string out = "rc=" + std::to_string(rc) + "\n";
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(getenv("ZORI_LOG"))) {
      if (e.path().extension() != ".log") continue;
      std::ifstream in(e.path());
      out += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  });
  EXPECT_NE(r.find("rc=400"), std::string::npos) << r;
  EXPECT_NE(r.find("Option error: 'TCPPORT' in file 'OPTIONS STRING', line 0, with the value '-TCPPORT=99999'."),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("'-TCPPORT=99999' is not valid here."), std::string::npos) << r;
}

}  // namespace
