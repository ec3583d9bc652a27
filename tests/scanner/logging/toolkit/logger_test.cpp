// Loggers: the level test, the logging calls and their events, the dispatch to listeners
// (each path delivers, cycles and self-reports bounded).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::Recorded;
using cgtest::RecordedLogger;
using cgtest::Seen;
using cgtest::ToolkitTest;

TEST(LoggableTest, Rule) {
  // Only enabled and level are set, by hand and without a toolkit, so the rule may depend on no
  // other field.
  CCgObject o;
  o.enabled = 1;
  struct {
    CCgLevel own, asked;
    // An event passes when its level is at least the object's own: 3000 lets 6000 through and
    // stops 2000. The exception is -9999, which passes even an object at 9999, where 7000 is
    // stopped.
    bool loggable;
  } cases[] = {{3000, 3000, true},   {3000, 2000, false}, {3000, 6000, true},  {9999, -9999, true},
               {9999, 7000, false},  {-9999, 1000, true}, {4000, 5000, true},  {4000, 3000, false},
               {0, 1000, true},      {1000, 0, false}};
  for (const auto& c : cases) {
    o.level = c.own;
    EXPECT_EQ(CCgIsLoggable(&o, c.asked), c.loggable) << c.own << " asked " << c.asked;
  }
  o.enabled = 0;
  o.level = 0;
  // Being disabled outweighs the level: -9999, which passes every level in the table, is stopped
  // here.
  EXPECT_FALSE(CCgIsLoggable(&o, -9999));
  EXPECT_FALSE(CCgIsLoggable(nullptr, 1000));
}

TEST_F(ToolkitTest, DefaultLevelIsDebugMin) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  // No level is set on this logger, so the three calls below meet the default one, and only the
  // first of them gets through.
  CCgObject* l = RecordedLogger("loggers.d");
  CCgLogDebugMin(l, "f.cpp", "fn", 1, "min");
  CCgLogDebugMid(l, "f.cpp", "fn", 2, "mid");
  CCgLogDebugMax(l, "f.cpp", "fn", 3, "max");
  ASSERT_EQ(Recorded().size(), 1u);
  EXPECT_EQ(Recorded()[0].text, "min");
  EXPECT_EQ(Recorded()[0].level, CCG_LEVEL_DEBUG_MIN);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, InfoLevelPassesWarningsAndTextNotDebug) {
  ASSERT_TRUE(Open("loggers.i.className=ccg_basiclogger\nloggers.i.level=INFO\n"));
  CCgObject* l = CCgGetObject("loggers.i", nullptr);
  CCgObject* rec = CCgGetObject("rec.i", "test_recorder");
  CCgAddListener(l, rec);
  // Message parameters come as a type followed by its value, and a 0 in place of a type ends the
  // list. A call without parameters still needs that 0.
  CCgLogWarn(l, nullptr, 0, 0, "warn %d", CCG_PARM_INT, 1, 0);
  CCgLogDebugMin(l, nullptr, nullptr, 0, "debug");
  CCgLogText(l, "text %s", "here");
  CCgLogInfo(l, "cat", 1, 9, "info", 0);
  CCgLogMsg(l, "cat", 1, 10, "msg", 0);
  // From here CCgLogFatal is stopped by the level, but CCgLogMsg carries none to compare and still
  // gets through.
  CCgSetObjProp(l, "level", "OFF");
  CCgLogFatal(l, nullptr, 0, 0, "fatal", 0);
  CCgLogMsg(l, nullptr, 0, 0, "still passes", 0);  // no level passes OFF
  // Unlike the level, this switch also stops texts and messages that carry no level.
  CCgSetObjProp(l, "logging", "off");
  CCgLogText(l, "not even text");
  CCgLogMsg(l, nullptr, 0, 0, "nor messages", 0);
  std::vector<std::string> texts;
  for (const Seen& s : Recorded()) texts.push_back(s.text);
  // Five of the nine calls arrive. The debug text falls to INFO, the fatal message to OFF, and the
  // last two to the logging switch.
  EXPECT_EQ(texts, (std::vector<std::string>{"warn 1", "text here", "info", "msg", "still passes"}));
  EXPECT_EQ(Recorded()[0].level, CCG_LEVEL_WARN);
  EXPECT_TRUE(Recorded()[0].isMessage);
  EXPECT_FALSE(Recorded()[1].isMessage);
  // CCgLogText makes an event without a level, which is why INFO did not hold it back.
  EXPECT_EQ(Recorded()[1].level, CCG_LEVEL_NONE);
  EXPECT_EQ(Recorded()[2].key, 9);
  CCgReleaseObject(rec);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, DebugEventsCarryTheirSource) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = RecordedLogger("loggers.s");
  CCgSetObjProp(l, "level", "ALL");
  CCgLogDebugMax(l, "scan.cpp", "Scan::run", 77, "line %d", 5);
  // Without a file name the line number is dropped too, since it would point nowhere, but the
  // function is kept.
  CCgLogDebugMax(l, nullptr, "only::function", 78, "no file");
  CCgLogText(l, "plain");
  ASSERT_EQ(Recorded().size(), 3u);
  const Seen& full = Recorded()[0];
  EXPECT_EQ(full.prop("ccg_prop_srcfile"), "scan.cpp");
  EXPECT_EQ(full.prop("ccg_prop_srcline"), "77");
  EXPECT_EQ(full.prop("ccg_prop_srcfunction"), "Scan::run");
  EXPECT_EQ(full.text, "line 5");
  const Seen& noFile = Recorded()[1];
  EXPECT_EQ(noFile.prop("ccg_prop_srcfunction"), "only::function");
  EXPECT_EQ(noFile.prop("ccg_prop_srcfile"), "<none>");
  EXPECT_EQ(noFile.prop("ccg_prop_srcline"), "<none>");
  // A plain text carries no source properties at all, not even empty ones.
  EXPECT_TRUE(Recorded()[2].props.empty());
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, DebugTextWithWideArgumentsIsFilledAtOnce) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = RecordedLogger("loggers.w");
  static const pur_wchar_t wide[] = {'a', 'b', 0};
  // The array holds pur_wchar_t units and is only cast to const wchar_t*, so %ls must read them as
  // pur_wchar_t to give "ab".
  CCgLogDebugMin(l, nullptr, nullptr, 0, "%d%% of %ls", 50, (const wchar_t*)wide);
  ASSERT_EQ(Recorded().size(), 1u);
  // "%%" has become a single percent sign, and the filled text must not be taken for a format
  // again: "% o" would then be read as a conversion.
  EXPECT_EQ(Recorded()[0].text, "50% of ab");
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, LoggerWithoutListenersReportsMessage1) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  // This has to come before the logging call, so that the toolkit's own messages are recorded when
  // the logger complains.
  RecordToolkitMessages();
  CCgObject* l = CCgGetObject("loggers.alone", "ccg_basiclogger");
  CCgLogText(l, "nobody hears this");
  // There is exactly one entry, the toolkit's report. The text itself reached nobody.
  ASSERT_EQ(MessageKeys(), (std::vector<int32_t>{1}));
  EXPECT_EQ(Recorded().back().text, "CCGLG01E No listeners are registered with the logger loggers.alone.");
  EXPECT_EQ(Recorded().back().level, CCG_LEVEL_ERROR);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, ErrorLoggerWithoutListenersStaysQuiet) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* logger = CCgGetObject("kivo.errorLogger", nullptr);
  CCgObject* console = CCgGetObject("kivo.defaultConsole", nullptr);
  // Taking away its console leaves the error logger in the very state that it would have to
  // report.
  CCgRemListener(logger, console);
  CCgObject* l = CCgGetObject("loggers.alone", "ccg_basiclogger");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CCgLogText(l, "nobody hears this");       // message 1 to an error logger without listeners
  // If the error logger reported its own lack of listeners to itself, each report would cause
  // another. It must stay silent, so both streams are expected to be empty.
  CCgLogText(logger, "nor this");           // the error logger itself
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (CCgObject* o : {l, console, logger}) CCgReleaseObject(o);
}

TEST_F(ToolkitTest, IsLoggableByFilter) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = CCgGetObject("loggers.l", "ccg_basiclogger");
  CCgObject* f = CCgGetObject("filters.f", "ccg_levelfilter");
  CCgSetObjProp(f, "level", "WARN");
  CCgEvent* warn;
  CCgEvent* info;
  {
    CCgApiLock lock;
    warn = ccgAllocEvent(CCG_LEVEL_WARN, nullptr, 0, 0, "w");
    info = ccgAllocEvent(CCG_LEVEL_INFO, nullptr, 0, 0, "i");
  }
  EXPECT_TRUE(CCgIsLoggableByFilter(f, warn));
  EXPECT_FALSE(CCgIsLoggableByFilter(f, info));
  // A logger is not a filter, so the answer is false even for the event that the filter lets pass.
  // A null event gives false as well.
  EXPECT_FALSE(CCgIsLoggableByFilter(l, warn));
  EXPECT_FALSE(CCgIsLoggableByFilter(f, nullptr));
  // The other way round, a filter has no logging function to give, so the result is null.
  EXPECT_EQ(CCgLoggerGetFLog(f), nullptr);
  EXPECT_EQ(CCgLoggerGetFLog(l), CCgBasicObjectFLog);
  CCgFreeEvent(warn);
  CCgFreeEvent(info);
  CCgReleaseObject(f);
  CCgReleaseObject(l);
}

TEST_F(ToolkitTest, EveryPathDeliversAndCyclesStop) {
  ASSERT_TRUE(Open(
      // One handler under two passing filters: once by each path.
      "loggers.p.className=ccg_basiclogger\nloggers.p.listenerNames=filters.p1 filters.p2\n"
      "filters.p1.className=ccg_levelfilter\nfilters.p1.listenerNames=rec.p\n"
      "filters.p2.className=ccg_levelfilter\nfilters.p2.listenerNames=rec.p\n"
      "rec.p.className=test_recorder\n"
      // Two filters listing each other and the recorder: c1-r and c1-c2-r; c2 does not enter c1 again.
      "loggers.c.className=ccg_basiclogger\nloggers.c.listenerNames=filters.c1\n"
      "filters.c1.className=ccg_levelfilter\nfilters.c1.listenerNames=filters.c2 rec.c\n"
      "filters.c2.className=ccg_levelfilter\nfilters.c2.listenerNames=filters.c1 rec.c\n"
      "rec.c.className=test_recorder\n"
      // A filter listing itself, and a recorder listing the filter above it.
      "loggers.s.className=ccg_basiclogger\nloggers.s.listenerNames=filters.s1\n"
      "filters.s1.className=ccg_levelfilter\nfilters.s1.listenerNames=filters.s1 rec.s\n"
      "rec.s.className=test_recorder\nrec.s.listenerNames=filters.s1\n"));
  // An object is not entered again while it is still passing the same event on, but another path
  // may reach it afresh. So rec.p hears an event once through each filter, and rec.c once through
  // c2 and once from c1. rec.s hears it once, because s1 is still busy when it and rec.s lead back
  // to it.
  struct {
    const char* logger;
    size_t perEvent;
  } cases[] = {{"loggers.p", 2}, {"loggers.c", 2}, {"loggers.s", 1}};
  for (const auto& c : cases) {
    CCgObject* l = CCgGetObject(c.logger, nullptr);
    ASSERT_NE(l, nullptr) << c.logger;
    // The list is shared by the three cases, so it is emptied before each one.
    Recorded().clear();
    CCgLogText(l, "one event");
    // The second event must travel the same paths as the first, which fails if anything that
    // stopped a cycle stays set after the first event.
    CCgLogDebugMin(l, nullptr, nullptr, 0, "another");
    ASSERT_EQ(Recorded().size(), 2 * c.perEvent) << c.logger;
    // All deliveries of the first event come before those of the second: for loggers.c entries 0
    // and 1 are "one event", 2 and 3 are "another".
    for (size_t i = 0; i < Recorded().size(); ++i)
      EXPECT_EQ(Recorded()[i].text, i < c.perEvent ? "one event" : "another") << c.logger << " " << i;
    CCgReleaseObject(l);
  }
}

TEST_F(ToolkitTest, AddingAHandlerTwiceChangesNothing) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = RecordedLogger("loggers.twice");
  // RecordedLogger has already created this recorder under the logger's name with "rec." in front,
  // so no class is needed to get it.
  CCgObject* rec = CCgGetObject("rec.loggers.twice", nullptr);
  // The refusal is reported as false and leaves the list as it was. A second entry would deliver
  // the text twice.
  EXPECT_FALSE(CCgAddListener(l, rec));
  CCgLogText(l, "once");
  EXPECT_EQ(Recorded().size(), 1u);
  CCgReleaseObject(rec);
  CCgReleaseObject(l);
}

}  // namespace
