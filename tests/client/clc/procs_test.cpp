// The server process commands' listing and choice over a list built here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/clc/zrcproc.h"
#include "clc_fixture.h"
#include "common/nls/rcglobal.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"

namespace clctest {
namespace {

size_t procCount(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Keeps one process list per test, filled through add and released in TearDown. The entry pointers
// add returns belong to that list and are good only while it exists.
class ProcessCommands : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    zorcCB.cmd = CMD_LIST;  // no page header
    list = new_ProcessList();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the list may be null.
    if (list) delete_ProcessList(list);
    Shell::TearDown();
  }
  ProcessEntry_t* add(uint32_t num, uint8_t op, uint8_t state, uint8_t flags) {
    ProcessInfo_t info = {};
    info.processNum = num;
    info.opType = op;
    info.state = state;
    info.displayFlags = flags;
    // 5 shifted left by 20 is 5,242,880 bytes, or 5 MB.
    info.bytes = 5u << 20;
    info.percent = 40;
    info.elapsed = 12;
    std::snprintf(reinterpret_cast<char*>(info.token), sizeof info.token, "TOKEN%u", num);
    std::strcpy(info.node, "NODE1");
    std::strcpy(info.admin, "ADM1");
    std::strcpy(info.srcFs, "/home");
    std::strcpy(info.srcHl, "/share");
    std::strcpy(info.srcLl, "/img");
    // info ends with this call, so the entry handed back has to hold its own copy of the values;
    // the tests read them from it later.
    return list->pmAddProcessItem(list, &info);
  }
  ProcessList_t* list = nullptr;
};

TEST_F(ProcessCommands, AnEntryListsItsLinesAndLeavesOutWhatItsFlagsSay) {
  ProcessEntry_t* e = add(7, 3, 5, 0);
  ASSERT_NE(e, nullptr);
  int lines = 0;
  std::string out = captured([&] { PrintProcessEntry(e, 1, &lines); });
  char date[16] = "", time[16] = "";
  dateFmt(&e->startDate, date, time);
  char bytes[32];
  numFormatUint64ToMegKB(e->bytes, bytes, 10);
  // The lines are compared as one text, so their order counts as well. Message 2003 carries the
  // position in the list, 1, and 2004 the process number, 7. The three source parts are joined
  // into one name.
  const std::string want = Msg(2003, 1) + Msg(1325, date, time) + Msg(2005, 12u) + Msg(2004, 7) + Msg(2006, "ADM1") +
                           Msg(2014) + Msg(2008, "NODE1") + Msg(2009, "/home/share/img") + Msg(2020) +
                           Msg(2011, bytes) + Msg(2012, 40) + " \n";
  EXPECT_EQ(out, want);

  // Bit value 2: no byte count; bit value 1: no percentage.  Unknown kinds and states.
  ProcessEntry_t* f = add(8, 77, 99, PROC_NO_BYTES | PROC_NO_PERCENT);
  out = captured([&] { PrintProcessEntry(f, 2, &lines); });
  EXPECT_NE(out.find(Msg(2016)), std::string::npos);
  EXPECT_NE(out.find(Msg(2023)), std::string::npos);
  EXPECT_EQ(out.find(Msg(2011, bytes)), std::string::npos);
  EXPECT_EQ(out.find(Msg(2012, 40)), std::string::npos);
}

TEST_F(ProcessCommands, TheChoiceAsksAgainUntilANumberOfTheList) {
  add(1, 1, 1, 0);
  ProcessEntry_t* second = add(2, 2, 1, 0);
  ProcessEntry_t* chosen = nullptr;
  int number = 0;
  // Neither 0 nor RC_USER_ABORT is expected to equal this start value, so a result that was never
  // set would show.
  int rc = -9;
  if (!gRC) gRC = GlobalRC::Instance();
  // The return codes are shared by the process. Clearing them before each choice makes a nonzero
  // value afterwards the work of that choice alone.
  gRC->clearAllRC();
  std::string out = capturedWithInput("0\n3\nx\n2\n", [&] { rc = ChooseProcess(list, &chosen, CHOOSE_MONITOR, &number); });
  EXPECT_EQ(rc, 0) << out;
  // Each refused number raises the process return code.
  EXPECT_NE(gRC->get(), 0) << out;
  gRC->clearAllRC();
  EXPECT_EQ(chosen, second);
  EXPECT_EQ(number, 2);
  // 0 and 3 are not numbers of the list; "x" is no response at all, which the answer
  // reader itself refuses before the "2" it reads next.
  EXPECT_EQ(procCount(out, Msg(1210, 2)), 3u) << out;
  EXPECT_EQ(procCount(out, Msg(1212)), 2u) << out;
  EXPECT_NE(out.find(Msg(2003, 1)), std::string::npos);
  EXPECT_NE(out.find(Msg(2003, 2)), std::string::npos);

  chosen = nullptr;
  // The purpose passed in selects the prompt: 1211 for cancelling where monitoring asks with 1210.
  // The last argument may be null when the caller doesn't need the number.
  out = capturedWithInput("q\n", [&] { rc = ChooseProcess(list, &chosen, CHOOSE_CANCEL, nullptr); });
  EXPECT_EQ(rc, RC_USER_ABORT);
  EXPECT_EQ(chosen, nullptr);
  EXPECT_NE(out.find(Msg(1211, 2)), std::string::npos) << out;
  EXPECT_NE(out.find(Msg(1074)), std::string::npos) << out;
  // So does the quit.
  EXPECT_NE(gRC->get(), 0) << out;
  gRC->clearAllRC();
}

TEST_F(ProcessCommands, TheEndOfTheInputQuitsTheChoice) {
  add(1, 1, 1, 0);
  ProcessEntry_t* chosen = nullptr;
  int rc = -9;
  // The 0 is refused once and the question is asked again; the input then ends, which counts as a
  // quit, with the same message 1074 and return code as Q.
  std::string out = capturedWithInput("0\n", [&] { rc = ChooseProcess(list, &chosen, CHOOSE_MONITOR, nullptr); });
  EXPECT_EQ(rc, RC_USER_ABORT) << out;
  EXPECT_EQ(chosen, nullptr);
  EXPECT_EQ(procCount(out, Msg(1212)), 1u) << out;
  EXPECT_NE(out.find(Msg(1074)), std::string::npos) << out;
}

}  // namespace
}  // namespace clctest
