// The shell of zorc in the test process: the catalogue, the option store and the
// control block, reset between tests as between two commands; helpers that run the
// parser on a line and build the expected text of catalogue messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcmain.h"
#include "common/com/sess.h"
#include "common/mem/zormem.h"
#include "common/nls/logfile.h"
#include "common/nls/nlmsg.h"
#include "tests/common/catalogue_text.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "tests/common/opt/console_pty.h"

namespace clctest {

using testcat::Msg;

// A session that answers the attributes the shell reads.
class FakeSess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == SESS_ATTR_NODENAME ? "NODE1" : ""; }
  int sessSetString(int, const char*) override { return 0; }
  uint8_t sessGetUint8(int a) override { return a == SESS_ATTR_SESS_MODE ? mode : 0; }
  bool sessGetBool(int a) override { return a == SESS_ATTR_PROXY && proxy; }
  int sessSetBool(int, bool) override { return 0; }
  bool sessTestFuncMap(int f) override { return f == 31 ? restricted : true; }
  int sessGetState() override { return sSignedOn; }
  int sessClose() override { return 0; }
  uint8_t mode = 0;
  bool proxy = false;
  bool restricted = false;
};

class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once = false;
    if (once) return;
    once = true;
    setenv("LANG", "C", 1);
    initNls();
    if (!gRC) gRC = GlobalRC::Instance();
    InitZorcCB(&zorcCB, 0);
  }
  void SetUp() override {
    // Every test starts from a store of defaults.
    delete optionsP;
    optionsP = new clientOptions(ctCLBackup);
    zorcCB.sess = &sess_;
    gRC->clearAllRC();
  }
  void TearDown() override {
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
    zorcCB.loopFlag = 0;
    zorcCB.macroDepth = 0;
    zorcCB.input = stdin;
    zorcCB.cmdRunning = 0;
    zorcCB.sess = nullptr;
    zorcCB.sched = nullptr;
    ScheduleMode = 0;
    trClearTestFlags();
    gRC->clearAllRC();
  }
  // Parses line as the process command line; its output into *out.
  int ParseArgs(const std::string& line, std::string* out = nullptr) {
    clcFreeOperands(&zorcCB);
    zorcCB.cmdLine = StrDup(line.c_str());
    int rc = 0;
    std::string o = captured([&] { rc = clcParseCmdLine(0, nullptr, 1); });
    if (out) *out = o;
    return rc;
  }
  // Parses line as typed at the interactive prompt.
  int ParseTyped(const std::string& line, std::string* out = nullptr) {
    clcFreeOperands(&zorcCB);
    zorcCB.loopFlag = 1;
    int rc = 0;
    std::string o = capturedWithInput(line + "\n", [&] { rc = clcParseCmdLine(0, nullptr, 1); });
    zorcCB.loopFlag = 0;
    if (out) *out = o;
    return rc;
  }
  // Parses line as a schedule's command text.
  int ParseScheduled(const std::string& line, std::string* out = nullptr) {
    clcFreeOperands(&zorcCB);
    ScheduleMode = 1;
    std::string copy = line;
    char* argv[1] = {copy.data()};
    int rc = 0;
    std::string o = captured([&] { rc = clcParseCmdLine(0, argv, 1); });
    ScheduleMode = 0;
    if (out) *out = o;
    return rc;
  }
  FakeSess sess_;
};

// The audit log open at path, read-only, so that every line written to it fails.
inline bool OpenRefusingAuditLog(const std::string& path) {
  auditLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  if (!auditLogFile.utOpenOutputFile(path.c_str())) return false;
  fclose(auditLogFile.stream);
  auditLogFile.stream = fopen(path.c_str(), "r");
  return auditLogFile.stream != nullptr;
}

inline void CloseAuditLog() {
  if (auditLogFile.stream) fclose(auditLogFile.stream);
  auditLogFile.stream = nullptr;
  auditLogFile.loggingOn = 0;
}

}  // namespace clctest
