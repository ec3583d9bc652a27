// The console handler, the formatter link of every handler, and the detailed-problem
// logger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::Recorded;
using cgtest::ToolkitTest;

// The text is a fresh TosStringDup copy because it is released with TosMemoryFree, as the test
// below does with the result of CCgHandlerGetFmtHeader. A bare literal could not be freed that
// way.
char* Header(CCgObject*) { return TosStringDup("<head>\n"); }
char* Trailer(CCgObject*) { return TosStringDup("<tail>\n"); }
// Binds the event's message and puts it in brackets on a line of its own, so "one" becomes
// "[one]". A null bound text gives "[]". The bound text is freed once it has been copied into s.
char* Plain(CCgObject*, CCgEvent* e) {
  char* t = CCgBindEventMsg(e, ccgIntlBindI18Msg);
  std::string s = std::string("[") + (t ? t : "") + "]\n";
  TosMemoryFree(t);
  return TosStringDup(s.c_str());
}

TEST_F(ToolkitTest, ConsoleWritesTheFormattedTextAndPassesTheEventOn) {
  ASSERT_TRUE(Open("loggers.c.className=ccg_basiclogger\nloggers.c.listenerNames=handlers.c\n"
                   "handlers.c.className=ccg_consolehandler\nhandlers.c.listenerNames=rec.after\n"
                   "rec.after.className=test_recorder\n"));
  // A fixed time zone keeps the date in the output from depending on the machine's setting.
  setenv("TZ", "UTC", 1);
  CCgObject* l = CCgGetObject("loggers.c", nullptr);
  CCgObject* h = CCgGetObject("handlers.c", nullptr);
  testing::internal::CaptureStdout();
  CCgLogText(l, "hello console");
  std::string out = testing::internal::GetCapturedStdout();
  // The basic formatter: no header, no trailer; a date, a space, the text.
  ASSERT_GE(out.size(), 30u);
  // The first 29 characters are the date, which changes from run to run, so only the rest is
  // compared. The size check before it keeps substr from throwing on shorter output.
  EXPECT_EQ(out.substr(29), " hello console\n");
  EXPECT_EQ(Recorded().size(), 1u);
  // A disabled console neither writes nor passes on.
  CCgSetObjProp(h, "logging", "off");
  testing::internal::CaptureStdout();
  CCgLogText(l, "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Recorded().size(), 1u);
  unsetenv("TZ");
  CCgReleaseObject(h);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, HeaderOnOpenTrailerOnClose) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  // The class has to be registered before CCgGetObject can create formatters.framed from it.
  CCgAddFormatterClass("framed", nullptr, nullptr, nullptr, nullptr, Plain, Header, Trailer, nullptr);
  CCgObject* l = CCgGetObject("loggers.h", "ccg_basiclogger");
  CCgObject* h = CCgGetObject("handlers.h", "ccg_consolehandler");
  CCgObject* f = CCgGetObject("formatters.framed", "framed");
  CCgHandlerSetFormatter(h, f);
  CCgAddListener(l, h);
  testing::internal::CaptureStdout();
  CCgLogText(l, "one");
  CCgLogText(l, "two");
  {
    // The close function is called directly here, not through a logging call, so the test takes
    // the API lock itself. The braces release it before the next logging call.
    CCgApiLock lock;
    CCgConsoleHandlerFClose(h);
  }
  CCgLogText(l, "three");  // opens again: a new header
  std::string out = testing::internal::GetCapturedStdout();
  // The first text opens the console and brings the header, the second finds it open, and the
  // close writes the trailer. The output ends without a second trailer because it is read before
  // the console is closed again.
  EXPECT_EQ(out, "<head>\n[one]\n[two]\n<tail>\n<head>\n[three]\n");
  char* header = CCgHandlerGetFmtHeader(h);
  EXPECT_STREQ(header, "<head>\n");
  TosMemoryFree(header);
  for (CCgObject* o : {f, h, l}) CCgReleaseObject(o);
}

TEST_F(ToolkitTest, FormatterNameReplacesTheFormatter) {
  ASSERT_TRUE(Open("formatters.x.className=ccg_xmlformatter\nloggers.y.className=ccg_basiclogger\n"));
  CCgObject* h = CCgGetObject("handlers.h", "ccg_consolehandler");
  CCgObject* first = CCgHandlerGetFormatter(h);
  EXPECT_STREQ(first->name, "kivo.defaultFormatter");
  // The test holds its own reference to first, so the count can still be read after the handler
  // has let go of it. It must fall by exactly one, the handler's share.
  int32_t before = first->refs;
  CCgSetObjProp(h, "formatterName", "formatters.x");
  CCgObject* now = CCgHandlerGetFormatter(h);
  EXPECT_STREQ(now->name, "formatters.x");
  EXPECT_EQ(first->refs, before - 1);
  CCgReleaseObject(now);
  // An object of another kind is kept, and then formats nothing.
  CCgSetObjProp(h, "formatterName", "loggers.y");
  now = CCgHandlerGetFormatter(h);
  EXPECT_STREQ(now->name, "loggers.y");
  CCgEvent* e;
  {
    // ccgAllocEvent is called under the API lock, while CCgFreeEvent is called without it further
    // down.
    CCgApiLock lock;
    e = ccgAllocEvent(CCG_LEVEL_INFO, nullptr, 0, 0, "x");
  }
  // With a logger in the formatter's place both calls give null, not an empty text.
  EXPECT_EQ(CCgHandlerDoFmt(h, e), nullptr);
  EXPECT_EQ(CCgHandlerGetFmtTrailer(h), nullptr);
  CCgFreeEvent(e);
  CCgReleaseObject(now);
  CCgReleaseObject(first);
  CCgReleaseObject(h);
}

TEST_F(ToolkitTest, ConsoleCutsLongTexts) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgAddFormatterClass("framed", nullptr, nullptr, nullptr, nullptr, Plain, nullptr, nullptr, nullptr);
  CCgObject* l = CCgGetObject("loggers.long", "ccg_basiclogger");
  CCgObject* h = CCgGetObject("handlers.long", "ccg_consolehandler");
  CCgObject* f = CCgGetObject("formatters.long", "framed");
  CCgHandlerSetFormatter(h, f);
  CCgAddListener(l, h);
  testing::internal::CaptureStdout();
  // Plain turns this into 5003 characters: a bracket, 5000 letters, a bracket and a newline. The
  // console writes the first 4095 of them, so the closing bracket and the newline are lost as
  // well.
  CCgLogText(l, "%s", std::string(5000, 'z').c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[" + std::string(4094, 'z'));
  for (CCgObject* o : {f, h, l}) CCgReleaseObject(o);
}

TEST_F(ToolkitTest, DetailedProblemLoggerStampsEvents) {
  ASSERT_TRUE(Open("loggers.pd.className=ccg_pdlogger\nloggers.pd.listenerNames=rec.pd\n"
                   "loggers.pd.product=scanner\nrec.pd.className=test_recorder\n"));
  CCgObject* l = CCgGetObject("loggers.pd", nullptr);
  ASSERT_NE(l, nullptr);
  CCgLogError(l, nullptr, 0, 0, "CCGBC0020E Out of memory.", 0);
  CCgLogText(l, "no identifier");
  ASSERT_EQ(Recorded().size(), 2u);
  // s refers to an entry of the recorded list, which later logging calls extend. It is read only
  // before the next call, and the third event is looked up by its index.
  const cgtest::Seen& s = Recorded()[0];
  char host[256];
  CxStatus st;
  CxSystemGetFQHostname(&st, host, sizeof host);
  // The host name is compared only if this machine can find its own name; the other fields are
  // checked either way.
  if (CxStatusIsOK(st)) {
    EXPECT_EQ(s.prop("server"), host);
  }
  EXPECT_EQ(s.prop("serverFormat"), "IP");
  EXPECT_EQ(s.prop("product"), "scanner");
  EXPECT_EQ(s.prop("organization"), "<none>");
  EXPECT_EQ(s.prop("processId"), std::to_string(getpid()));
  // The thread identifier of the utilities, kept as a 32-bit value like every long property.
  EXPECT_EQ(s.prop("threadId"), std::to_string((int32_t)(uint32_t)(uint64_t)CxThreadGetCurrentID()));
  // Asking by name again gives a second reference to the same logger, so a property changed
  // through pd shows in events logged through l. Both references are released.
  CCgObject* pd = CCgGetObject("loggers.pd", nullptr);
  // Removing a property empties its field: events carry it no more.
  CCgSetObjProp(pd, "serverFormat", nullptr);
  CCgLogText(l, "after");
  EXPECT_EQ(Recorded()[2].prop("serverFormat"), "<none>");
  CCgReleaseObject(pd);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, DetailedProblemLoggerFillsTheIdentifier) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = CCgGetObject("loggers.pd2", "ccg_pdlogger");
  CCgEvent* e;
  CCgEvent* none;
  {
    CCgApiLock lock;
    e = ccgAllocEvent(CCG_LEVEL_ERROR, nullptr, 0, 0, "CCGBC0020E Out of memory.");
    none = ccgAllocEvent(CCG_LEVEL_ERROR, nullptr, 0, 0, "nothing");
    // Calling the logger's function directly leaves both events with the test, which can look at
    // what was written into them and then has to free them.
    CCgPDLoggerFLog(l, e);
    CCgPDLoggerFLog(l, none);
  }
  EXPECT_STREQ(e->msgId, "CCGBC0020E");
  // A text without an identifier leaves an empty string, not null: EXPECT_STREQ would fail on a
  // null pointer here.
  EXPECT_STREQ(none->msgId, "");
  CCgFreeEvent(e);
  CCgFreeEvent(none);
  CCgReleaseObject(l);
}

}  // namespace
