// The return-code map: the agent's own table run by run (every code of a run maps to the
// run's first number plus its distance from the run's first code), and the codes outside
// it left to the common map.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "common/ba/restore/restsetup.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diinit.h"
#include "diagent/common/dimap.h"
#include "diagent/unx/psdistart.h"
#include "common/opt/cllogin.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "diagent/agent/dilisten.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/dicu.h"
#include "tests/diagent/unit/fakegui.h"
#include "common/ut/svc/console.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

struct CodeRun {
  int first, last;
  unsigned number;
};

const CodeRun kRuns[] = {
    {-452, -452, 1475}, {-451, -451, 1474}, {-450, -450, 1473}, {-304, -304, 1404}, {-303, -303, 1403},
    {-190, -190, 1865}, {-58, -58, 5053}, {-54, -54, 5105}, {-53, -53, 5104}, {-52, -52, 5103}, {-51, -51, 5102},
    {-50, -50, 5101}, {0, 15, 5028}, {16, 17, 5117}, {18, 18, 5121}, {20, 23, 5122}, {24, 24, 1238}, {25, 25, 1237},
    {26, 26, 5091}, {27, 27, 1353}, {29, 30, 5092}, {32, 32, 5150}, {33, 34, 323}, {38, 38, 5151}, {41, 41, 326},
    {45, 45, 1907}, {46, 46, 5212}, {51, 52, 5044}, {53, 53, 1353}, {54, 54, 5047}, {55, 58, 5049}, {59, 59, 5109},
    {61, 61, 1361}, {62, 63, 5093}, {64, 64, 5120}, {65, 65, 5119}, {66, 66, 1366}, {67, 67, 5152}, {69, 69, 1369},
    {70, 70, 5153}, {74, 75, 1382}, {101, 102, 5053}, {104, 111, 5055}, {112, 112, 1147}, {113, 117, 5063},
    {118, 118, 5159}, {119, 125, 5068}, {126, 126, 14029}, {127, 133, 5076}, {135, 137, 5083}, {138, 138, 1501},
    {139, 139, 5080}, {140, 144, 5086}, {145, 145, 5080}, {146, 146, 5080}, {147, 147, 5080}, {149, 149, 1042},
    {150, 150, 5071}, {151, 155, 5096}, {156, 158, 5111}, {159, 159, 5131}, {160, 160, 1500}, {161, 161, 1502},
    {162, 163, 5115}, {164, 164, 5110}, {165, 166, 5107}, {167, 167, 1256}, {168, 168, 5155}, {171, 171, 1230},
    {173, 173, 1116}, {174, 174, 1023}, {175, 175, 5163}, {176, 176, 5218}, {178, 179, 1265}, {184, 184, 5128},
    {185, 185, 1115}, {186, 186, 5129}, {187, 187, 1103}, {188, 188, 1096}, {189, 190, 5003}, {191, 192, 1267},
    {197, 197, 11555}, {198, 198, 1014}, {199, 199, 5223}, {210, 211, 1410}, {267, 268, 1195}, {274, 274, 1485},
    {280, 280, 5220}, {285, 285, 1058}, {287, 287, 5071}, {288, 288, 11655}, {291, 291, 1412}, {292, 292, 1504},
    {295, 295, 1506}, {297, 298, 1508}, {400, 400, 1038}, {402, 402, 1043}, {404, 404, 1216}, {405, 405, 1218},
    {406, 406, 1035}, {407, 407, 5025}, {408, 408, 1219}, {409, 409, 1217}, {410, 410, 1037}, {411, 412, 1039},
    {415, 415, 5026}, {438, 439, 1740}, {440, 440, 14077}, {500, 500, 1029}, {600, 600, 5126}, {601, 601, 1130},
    {645, 645, 1371}, {816, 816, 1807}, {821, 821, 5154}, {828, 828, 1260}, {913, 913, 1252}, {924, 924, 1904},
    {925, 925, 5158}, {933, 933, 15599}, {963, 963, 1945}, {980, 980, 24887}, {981, 981, 15579}, {986, 986, 5222},
    {987, 987, 5116}, {993, 993, 5010}, {3003, 3003, 1149}, {3024, 3024, 1668}, {4370, 4370, 5228},
    {4373, 4373, 2147}, {4374, 4374, 2149}, {4376, 4376, 9395}, {4377, 4377, 2085}, {4379, 4380, 5226},
    {4381, 4381, 1734}, {4383, 4383, 5176}, {4384, 4384, 2809}, {4386, 4386, 9356}, {4387, 4387, 8810},
    {4389, 4389, 9404}, {4390, 4390, 14291}, {4391, 4391, 9372}, {4395, 4395, 9372}, {4396, 4396, 9372},
    {4398, 4398, 5226}, {4400, 4400, 2721}, {4580, 4580, 1469}, {4581, 4581, 1344}, {5702, 5702, 1534},
    {5705, 5705, 1535}, {5710, 5710, 1533}, {5717, 5717, 1536}, {5722, 5722, 1532}, {6054, 6054, 2666},
    {6300, 6300, 1376}, {6400, 6402, 2810}, {6404, 6408, 2814}, {6409, 6412, 2824}, {6413, 6413, 2842},
    {6414, 6415, 2900}, {6500, 6500, 14292}, {6520, 6520, 5249}, {6521, 6521, 2146}, {6555, 6555, 5283},
    {6556, 6556, 5283}, {6557, 6557, 2245}, {6631, 6631, 2143}, {6632, 6632, 2740}, {6707, 6707, 2244},
};

TEST(ReturnCodeMap, EveryCodeOfTheTableGivesItsNumber) {
  size_t codes = 0;
  for (const CodeRun& r : kRuns) {
    for (int rc = r.first; rc <= r.last; ++rc) {
      ++codes;
      const unsigned want = r.number + static_cast<unsigned>(rc - r.first);
      EXPECT_EQ(diMapOwn(rc), want) << rc;
      EXPECT_EQ(diMap(rc), want) << rc;
    }
  }
  EXPECT_EQ(sizeof kRuns / sizeof kRuns[0], 168u);
  EXPECT_EQ(codes, 252u);
}

TEST(ReturnCodeMap, CodesOutsideTheTableGoToTheCommonMap) {
  for (int rc :
       {19, 28, 31, 35, 36, 37, 39, 40, 42, 43, 44, 47, 48, 49, 50, 60, 68, 71, 72, 73, 76, 100, 103, 134, 148}) {
    EXPECT_EQ(diMapOwn(rc), 0u) << rc;
    EXPECT_NE(diMap(rc), 0u) << rc;
  }
  // Codes that share a number.
  for (int rc : {131, 139, 145, 146, 147}) EXPECT_EQ(diMap(rc), 5080u) << rc;
  for (int rc : {4391, 4395, 4396}) EXPECT_EQ(diMap(rc), 9372u) << rc;
  for (int rc : {27, 53}) EXPECT_EQ(diMap(rc), 1353u) << rc;
  EXPECT_EQ(diMap(62), diMap(30));
}

}  // namespace

TEST(AgentPick, NoPickListsAndTheRestorePreparationAsksTheAgentsHandler) {
  EXPECT_EQ(pkPickHandler(nullptr, "/fs", 1), RC_NOT_AVAILABLE);
  EXPECT_EQ(pkPickTopGroup(nullptr, "/fs"), static_cast<unsigned long>(RC_NOT_AVAILABLE));
  const rpPickHandler_t before = rpGetPickHandler();
  diInstallPickHandler();
  EXPECT_EQ(rpGetPickHandler(), &pkPickHandler);
  rpSetPickHandler(before);
}

// A preview without path or name covers its whole file space only for the root or a UNC
// file space; any other keeps its empty name.
TEST(AgentPreview, OnlyTheRootOrAUncFileSpaceWithoutPathOrNameTakesEveryObject) {
  struct Case {
    const char* fs;
    const char* hl;
    const char* ll;
    int unc;
    const char* wantLl;
  } cases[] = {
      {"/", "", "", 0, "/*"},          {"//srv/share", "", "", 1, "/*"}, {"/home", "", "", 0, ""},
      {"/", "/etc", "", 0, ""},        {"/", "", "/f", 0, "/f"},         {"//srv/share", "/d", "", 1, ""},
  };
  for (const Case& c : cases) {
    fileSpec_t* fs = fmNewFileSpec(c.fs, c.hl, c.ll);
    ASSERT_NE(fs, nullptr);
    fs->fsIsUncName = c.unc;
    previewWholeFileSpace(fs);
    EXPECT_STREQ(fs->ll ? fs->ll : "", c.wantLl) << c.fs << " '" << c.hl << "' '" << c.ll << "'";
    EXPECT_STREQ(fs->hl ? fs->hl : "", c.hl) << c.fs;
    fmDeleteFileSpec(fs);
  }
}

// The daemon's child-end handler that finds no child to reap says so in the thread trace,
// once it is out of the signal handler.
TEST(AgentStart, AChildEndWithoutAChildToReapIsTracedAsAFailedWait) {
  TestTempDir tmp("deadchild");
  TraceCapture trace(tmp.file("trace.out"), "THREAD");
  DeadChild(SIGCHLD);
  psdiTraceReaped();
  const std::string traced = trace.stop();
  EXPECT_NE(traced.find("Received SIGHLD, waitpid failed, errno = " + std::to_string(ECHILD) + ".\n"), std::string::npos)
      << traced;
  // Reported once.
  TraceCapture again(tmp.file("trace2.out"), "THREAD");
  psdiTraceReaped();
  EXPECT_EQ(again.stop().find("waitpid failed"), std::string::npos);
}

// The user-id login question traces the six facts it decides by, in order, and never the
// password; the web client's agent asks nothing.
TEST(AgentLogin, TheUserIdQuestionTracesWhatItDecidesBy) {
  TestTempDir tmp("loginq");
  TraceCapture trace(tmp.file("trace.out"), "SESSION");
  char node[65] = "NODE1", user[65] = "USER1", password[65] = "";
  loginStruct_t r{};
  r.names.nodeName = node;
  r.names.nodeNameMax = 64;
  r.names.userId = user;
  r.names.userIdMax = 64;
  r.names.password = password;
  r.names.passwordMax = 64;
  r.names.enablePassword = 0;
  r.names.useEAuth = 1;
  r.names.authFailed = 1;
  EXPECT_EQ(diLoginCallback(LOGIN_DIALOG_USERID, &r), 0);
  const std::string traced = trace.stop();
  size_t at = 0;
  for (const char* line : {"     bUseEAuth: True.\n", "   bAuthFailed: True.\n", "enablePassword: False.\n",
                           "        userid: USER1.\n", "      nodename: NODE1.\n", "Password empty: True.\n"}) {
    const size_t found = traced.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << traced;
    if (found != std::string::npos) at = found;
  }
  // After a failed authentication the password is to be asked for.
  EXPECT_EQ(r.names.enablePassword, 1);
}

// The password questions the graphical client is asked carry the session's extended-
// authentication mode, which the session layer's record holds as its prompt style; the
// expired-password question also carries the record's last flag as its case-sensitivity flag.
TEST(AgentLogin, PasswordQuestionsCarryTheExtendedAuthenticationMode) {
  ZccAnchor local;
  ZccAnchor* saved = GAnchorP;
  if (!GAnchorP) GAnchorP = &local;
  Thread_o* made = nullptr;
  auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
  if (!mgr) {
    made = mgr = new_ThreadMgrObject(nullptr);
    GAnchorP->store(ANCHOR_THREAD_MGR, mgr);
  }
  ASSERT_NE(mgr, nullptr);
  const int wasLibrary = isLibrary;
  isLibrary = 1;
  struct Row {
    uint16_t kind;
    int32_t lastFlag;  // the expired-password record's last flag
    int caseSensitive;
  } rows[] = {{LOGIN_PSWD_EXPIRED, 0, 0},
              {LOGIN_PSWD_EXPIRED, 1, 1},
              {LOGIN_PASSWORD, 0, 0},
              {LOGIN_NEW_PASSWORD, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.kind << " flag " << row.lastFlag);
    fakegui::FakeGui gui;
    void* keptGui = mgr->thrd_returnTSD(mgr, DI_SLOT_GUI);
    mgr->thrd_setTSD(mgr, &gui, DI_SLOT_GUI);
    char node[65] = "NODE1", cur[65] = "", next[65] = "";
    loginStruct_t r{};
    if (row.kind == LOGIN_PSWD_EXPIRED) {
      r.pswdExp = {node, cur, next, 64, 1, row.lastFlag};
    } else if (row.kind == LOGIN_PASSWORD) {
      r.pswd = {node, cur, 64, 1};
    } else {
      r.newPswd = {node, cur, next, 64, 1};
    }
    // No answer comes: the receive's failure ends the question once it is sent.
    EXPECT_NE(diLoginCallback(row.kind, &r), 0);
    mgr->thrd_setTSD(mgr, keptGui, DI_SLOT_GUI);
    fakegui::FakeGui want;
    ASSERT_EQ(0, dicuSendGetLoginInfo(&want, row.kind, node, 0, nullptr, 0, 64, 0, 1, 1, row.caseSensitive));
    ASSERT_EQ(gui.sent.size(), 1u);
    EXPECT_EQ(gui.sent[0], want.sent[0]);
  }
  isLibrary = wasLibrary;
  if (made) {
    GAnchorP->store(ANCHOR_THREAD_MGR, nullptr);
    delete_ThreadMgrObject(made);
  }
  GAnchorP = saved;
}

namespace {

// A catalogue text with no console is dropped: it reaches neither a console nor the trace.
TEST(AgentConsole, ATextWithoutAConsoleIsDropped) {
  ASSERT_EQ(consoleObjectP, nullptr);
  TestTempDir tmp("noconsole");
  TraceCapture trace(tmp.file("trace.out"), "GENERAL");
  char text[] = "a catalogue line for no console\n";
  diConsoleMsgHandler(text);
  EXPECT_EQ(trace.stop().find("a catalogue line for no console"), std::string::npos);
}

}  // namespace
