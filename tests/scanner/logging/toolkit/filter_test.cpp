// Filters: level names, the level filter, the wildcard match, the message-identifier
// filter and its repeat window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/CCgFilter.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::Recorded;
using cgtest::ToolkitTest;

// Names match in either case and may have a tail, so "errors" gives 6000, but no leading blank. A
// number may have both: " -7x" gives -7. Empty or blank text gives 0, the value of ALL, while null
// and unknown names give -9999.
TEST(LevelNamesTest, Table) {
  struct {
    const char* text;
    CCgLevel level;
  } cases[] = {{"debug_mid", 2000}, {"DEBUG_MIN", 3000}, {"MAX", 1000},  {"42", 42},     {" -7x", -7},
               {"", 0},            {"   ", 0},         {"verbose", -9999}, {nullptr, -9999}, {"Warning", 5000},
               {"errors", 6000},   {"FATAL", 7000},    {"info", 4000},  {"all", 0},     {"off", 9999},
               {"MI", -9999},      {" INFO", -9999}};
  for (const auto& c : cases) EXPECT_EQ(CCgGetLevelFromString(c.text), c.level) << (c.text ? c.text : "null");
}

// Either pointer may be null, which the table expects to be no match.
struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(PatternMatchTest, Table) {
  // These are not the rules of a shell pattern. "*W" does not match "AWBW" and "A*C" does not
  // match "ABCC", where the star would have to run past the first W or C. An empty pattern matches
  // "x".
  const MatchCase cases[] = {
      {"*W", "CCGBC0070W", true},   {"*W", "AWBW", false},   {"CCG*", "CCGBC0070W", true}, {"CCG*", "CCG", true},
      {"CCG*", "XCCG", false},      {"*", "", true},         {"*", "anything", true},       {"", "x", true},
      {"**", "x", true},            {"*E", "", false},       {"ABC", "ABC", true},          {"ABC", "ABCD", false},
      {"A*C", "ABC", true},         {"A*C", "ABCC", false},  {"A*B*C", "AxBxC", true},      {"*B*", "ABC", false},
      {"*B*", "AB", true},          {"A*", "B", false},      {nullptr, "x", false},         {"x", nullptr, false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(CCgPatternMatch(c.pattern, c.text), c.matches)
        << (c.pattern ? c.pattern : "null") << " ~ " << (c.text ? c.text : "null");
}

// Make() must come first in a test, as it sets logger and filter. Events then reach the recorder
// rec.f only through the filter, so what Passed() returns is what the filter let through.
class FilterTest : public ToolkitTest {
 protected:
  // loggers.f at ALL -> filters.f of class cls -> rec.f
  void Make(const std::string& cls, const std::string& props) {
    ASSERT_TRUE(Open("loggers.f.className=ccg_basiclogger\nloggers.f.level=ALL\nloggers.f.listenerNames=filters.f\n"
                     "filters.f.className=" + cls + "\nfilters.f.listenerNames=rec.f\nrec.f.className=test_recorder\n" +
                     props));
    RecordToolkitMessages();
    logger = CCgGetObject("loggers.f", nullptr);
    filter = CCgGetObject("filters.f", nullptr);
  }
  void TearDown() override {
    CCgReleaseObject(filter);
    CCgReleaseObject(logger);
    ToolkitTest::TearDown();
  }
  std::vector<std::string> Passed() {
    std::vector<std::string> t;
    // The recorder also holds the toolkit's own messages, so the texts are picked out by the name
    // of the handler that saw them.
    for (const cgtest::Seen& s : Recorded())
      if (s.handler == "rec.f") t.push_back(s.text);
    return t;
  }
  CCgObject* logger = nullptr;
  CCgObject* filter = nullptr;
};

TEST_F(FilterTest, LevelFilter) {
  // INFO is 4000, so the warning at 5000 passes and the DEBUG_MIN event at 3000 does not. An event
  // without a level is not compared at all and passes.
  Make("ccg_levelfilter", "filters.f.level=INFO\n");
  CCgLogWarn(logger, nullptr, 0, 0, "warn", 0);
  CCgLogDebugMin(logger, nullptr, nullptr, 0, "debug");
  CCgLogText(logger, "no level");
  CCgSetObjProp(filter, "level", "0");
  CCgLogDebugMax(logger, nullptr, nullptr, 0, "all pass");
  // OFF is 9999, above FATAL at 7000, so no event with a level gets through, yet one without a
  // level still does. Turning logging off stops that one as well.
  CCgSetObjProp(filter, "level", "OFF");
  CCgLogFatal(logger, nullptr, 0, 0, "fatal", 0);
  CCgLogMsg(logger, nullptr, 0, 0, "no level again", 0);
  CCgSetObjProp(filter, "logging", "off");
  CCgLogMsg(logger, nullptr, 0, 0, "disabled", 0);
  EXPECT_EQ(Passed(), (std::vector<std::string>{"warn", "no level", "all pass", "no level again"}));
}

TEST_F(FilterTest, AFilterWithoutLevelIsTransparent) {
  Make("ccg_levelfilter", "");
  // DEBUG_MAX is the lowest named level, 1000, so if it passes no threshold is in force.
  CCgLogDebugMax(logger, nullptr, nullptr, 0, "max");
  EXPECT_EQ(Passed(), (std::vector<std::string>{"max"}));
}

TEST_F(FilterTest, IdentifierFilterBlocksWarningsAndInformationByDefault) {
  Make("ccg_msgidfilter", "");
  CCgLogError(logger, nullptr, 0, 0, "CCGBC0020E an error", 0);
  CCgLogWarn(logger, nullptr, 0, 0, "CCGBC0070W a warning", 0);
  CCgLogInfo(logger, nullptr, 0, 0, "ABC1234I information", 0);
  CCgLogText(logger, "no identifier");
  EXPECT_EQ(Passed(), (std::vector<std::string>{"CCGBC0020E an error", "no identifier"}));
}

TEST_F(FilterTest, BlockAndPassThroughPatterns) {
  // A list of one's own replaces the default one and does not add to it, so the warning now passes
  // and the error is blocked.
  Make("ccg_msgidfilter", "filters.f.msgIds=*E\n");
  CCgLogError(logger, nullptr, 0, 0, "CCGBC0020E error", 0);
  CCgLogWarn(logger, nullptr, 0, 0, "CCGBC0070W warning", 0);
  // In passthru mode the list names what may pass, so a text without an identifier is stopped
  // here, the reverse of block mode. The list below may be split by tabs as well as blanks.
  CCgSetObjProp(filter, "mode", "passthru");
  CCgSetObjProp(filter, "msgIds", " CCG*\tXYZ* ");
  CCgLogWarn(logger, nullptr, 0, 0, "CCGBC0070W passes", 0);
  CCgLogWarn(logger, nullptr, 0, 0, "ABC1234W stops", 0);
  CCgLogText(logger, "no identifier stops");
  // An unknown mode is reported with message 76 and the filter goes back to blocking. The list
  // "CCG* XYZ*" stays, which is why ABC1234W passes now.
  CCgSetObjProp(filter, "mode", "sideways");
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{76}));
  CCgLogWarn(logger, nullptr, 0, 0, "ABC1234W blocked mode again passes", 0);
  EXPECT_EQ(Passed(), (std::vector<std::string>{"CCGBC0070W warning", "CCGBC0070W passes",
                                                "ABC1234W blocked mode again passes"}));
}

TEST_F(FilterTest, AnIdentifierPropertyThatIsNotSetChangesNothing) {
  Make("ccg_msgidfilter", "");
  // The change function is called directly for properties that have no value. It must leave the
  // default mode and the default patterns as they are.
  CCgMsgIdFilterFCfgChange(filter, "mode");
  CCgMsgIdFilterFCfgChange(filter, "msgIds");
  EXPECT_TRUE(MessageKeys().empty()) << "no unknown-mode message for a mode that is not set";
  CCgLogWarn(logger, nullptr, 0, 0, "CCGBC0070W still blocked", 0);
  CCgLogError(logger, nullptr, 0, 0, "CCGBC0020E passes", 0);
  EXPECT_EQ(Passed(), (std::vector<std::string>{"CCGBC0020E passes"}));
}

TEST_F(FilterTest, RepeatWindowRunsFromTheLastEventLetThrough) {
  // The pattern matches none of the identifiers below, so the repeat time of 60 seconds alone
  // decides what passes.
  Make("ccg_msgidfilter", "filters.f.msgIds=NONE\nfilters.f.msgIdRepeatTime=60000\n");
  CCgObjClass* cls = filter->cls;
  int64_t start = 1000000000000LL;
  struct {
    int64_t at;
    const char* text;
    bool passes;
  } steps[] = {{0, "ABC1234E first", true},       {10000, "ABC1234E ten seconds on", false},
               {20000, "XYZ123E other id", true}, {61000, "ABC1234E after the window", true},
               {100000, "ABC1234E within the new window", false}, {5000, "no identifier", true},
               {5001, "no identifier", true}};
  for (const auto& s : steps) {
    CCgApiLock lock;
    CCgEvent* e = ccgAllocEvent(CCG_LEVEL_ERROR, nullptr, 0, 0, s.text);
    e->time = start + s.at;
    // The class function is asked directly, so the event's time can be set by hand and no test has
    // to wait a minute.
    EXPECT_EQ(cls->isLoggable(filter, e), s.passes) << s.text;
    CCgFreeEvent(e);
  }
  CCgSetObjProp(filter, "msgIdRepeatTime", "soon");  // no number: no change
  EXPECT_EQ(static_cast<CCgMsgIdFilterVars*>(filter->vars)->repeatTime, 60000);
}

TEST(MsgIdListsTest, TokensAndMatching) {
  CCgStringList* l = CCgMsgIdFilterGetStringList(" a\tb\nc\rd ");
  ASSERT_NE(l, nullptr);
  // Blanks, tabs, line feeds and carriage returns all separate, and those at the two ends make no
  // empty entries.
  EXPECT_EQ(l->count, 4);
  EXPECT_TRUE(CCgMsgIdFilterMatchMsgId(l, "c"));
  EXPECT_FALSE(CCgMsgIdFilterMatchMsgId(l, "e"));
  EXPECT_FALSE(CCgMsgIdFilterMatchMsgId(nullptr, "a"));
  EXPECT_FALSE(CCgMsgIdFilterMatchMsgId(l, nullptr));
  ccgIntlFreeStringList(l);
  l = CCgMsgIdFilterGetStringList(nullptr);
  // A null text gives an empty list, not a null one, so the caller must free it like any other.
  EXPECT_EQ(l->count, 0);
  EXPECT_FALSE(CCgMsgIdFilterMatchMsgId(l, ""));
  ccgIntlFreeStringList(l);
}

}  // namespace
