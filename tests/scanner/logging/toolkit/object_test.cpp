// Objects: creation from configurations, the messages of failed look-ups, reference
// counts and destruction, properties with their notifications, listeners.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;

// (property, the value stored when the class heard of it)
std::vector<std::pair<std::string, std::string>> heard;
// Counts the calls of FreeCounter, which show when an object of test_logger is destroyed. SetUp
// resets it for each test.
int freed = 0;

// Notes what is stored at the moment of the call, then hands the change on to the basic logger's
// function, without which properties such as level would have no effect on a test_logger. It reads
// through the ccgIntl call because public calls made from inside a class function return empty.
// The text it gets is its own to free.
void RecordingCfgChange(CCgObject* o, const char* property) {
  char* v = ccgIntlGetObjProp(o, property, nullptr);
  heard.push_back({property, v ? v : "<null>"});
  TosMemoryFree(v);
  CCgBasicLoggerFCfgChange(o, property);
}

// Gives each test_logger a small zeroed block of its own, which FreeCounter gets back when the
// object goes.
void* AllocCounter() { return TosMemoryCalloc(1, 4); }
void FreeCounter(void* vars) {
  ++freed;
  TosMemoryFree(vars);
}

class ObjectTest : public ToolkitTest {
 protected:
  void SetUp() override {
    heard.clear();
    freed = 0;
    // Registering comes before the test opens the toolkit; classes added that early are kept
    // through the open.
    CCgAddLoggerClass("test_logger", nullptr, AllocCounter, FreeCounter, RecordingCfgChange, nullptr);
  }
};

// "a.b" has no properties of its own and takes its class from "a". Four look-ups then fail but
// leave three messages: 63 for "nothing.here", which has no class at all, and 62 for each of the
// two that name an unknown class, one by configuration and one by argument. The null name is
// refused without a message.
TEST_F(ObjectTest, ClassComesFromTheConfigurationOrItsAncestors) {
  ASSERT_TRUE(Open("a.className=ccg_basiclogger\n"));
  RecordToolkitMessages();
  CCgObject* o = CCgGetObject("a.b", nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->cls->name, "ccg_basiclogger");
  // No level is configured on "a.b" or "a", so this is the level an object starts with.
  EXPECT_EQ(o->level.load(), CCG_LEVEL_DEBUG_MIN);
  EXPECT_EQ(CCgGetObject("nothing.here", nullptr), nullptr);
  CCgObjCfg* c = CCgLogMgrGetCfg("bad");
  CCgSetObjCfgProp(c, "className", "no_such_class");
  CCgReleaseObjCfg(c);
  EXPECT_EQ(CCgGetObject("bad", nullptr), nullptr);
  EXPECT_EQ(CCgGetObject("x", "no_such_class"), nullptr);
  EXPECT_EQ(CCgGetObject(nullptr, "ccg_basiclogger"), nullptr);
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{63, 62, 62}));
  CCgReleaseObject(o);
}

// A null class accepts whatever class the existing object has; a different class gives null and
// message 61. Each successful look-up hands out its own reference, hence three releases of the one
// object.
TEST_F(ObjectTest, SameNameSameObjectOtherClassRefused) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  RecordToolkitMessages();
  CCgObject* a = CCgGetObject("one", "ccg_basiclogger");
  CCgObject* b = CCgGetObject("one", nullptr);
  CCgObject* c = CCgGetObject("one", "ccg_basiclogger");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_TRUE(CCgAreObjectsEqual(a, c));
  EXPECT_EQ(CCgGetObject("one", "ccg_pdlogger"), nullptr);
  ASSERT_EQ(MessageKeys(), (std::vector<int32_t>{61}));
  EXPECT_EQ(cgtest::Recorded().back().text,
            "CCGBC0061W Object 'one' exists but is of class 'ccg_basiclogger' instead of 'ccg_pdlogger' .");
  for (CCgObject* o : {a, b, c}) CCgReleaseObject(o);
}

TEST_F(ObjectTest, TheLastReleaseDestroysAnObjectNoGroupHolds) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* l = CCgGetObject("loggers.t", "test_logger");
  EXPECT_EQ(l->refs, 2);  // the registry's and ours
  CCgReleaseObject(l);
  // The registry's reference does not keep an object alive by itself: dropping ours destroyed it
  // and ran FreeCounter once.
  EXPECT_EQ(freed, 1);
  CCgObject* again = CCgGetObject("loggers.t", nullptr);
  EXPECT_EQ(again, nullptr);  // gone from the registry, and no configuration names a class
  // A handler that is a listener survives its creator's release.
  CCgObject* logger = CCgGetObject("loggers.u", "test_logger");
  CCgObject* h = CCgGetObject("handlers.h", "ccg_consolehandler");
  EXPECT_TRUE(CCgAddListener(logger, h));
  CCgReleaseObject(h);
  EXPECT_TRUE(ccgToolkitHoldsInstance(h));
  EXPECT_EQ(h->refs, 2);  // the registry's and the group's
  CCgReleaseObject(logger);  // its group goes with it, and with that the handler
  // The internal look-up below is made under the API lock. The lock is taken after the last
  // release because public calls are refused to a thread that already holds it.
  CCgApiLock lock;
  EXPECT_EQ(ccgToolkitGetObjInstance("handlers.h"), nullptr);
}

// Setting listenerNames replaces the whole group instead of adding to it. Names are separated by
// blanks or tabs, the order is kept, and the handlers are made from their configuration on the
// way.
TEST_F(ObjectTest, ListenerNamesReplaceTheListeners) {
  ASSERT_TRUE(Open("handlers.h1.className=ccg_consolehandler\nhandlers.h2.className=ccg_consolehandler\n"));
  CCgObject* l = CCgGetObject("loggers.l", "ccg_basiclogger");
  CCgSetObjProp(l, "listenerNames", " handlers.h1\thandlers.h2 ");
  std::vector<std::string> names;
  for (CCgListenerGroupIter it = CCgGetListeners(l); it; it = it->next) names.push_back(it->value->name);
  EXPECT_EQ(names, (std::vector<std::string>{"handlers.h1", "handlers.h2"}));
  CCgObject* h1 = CCgGetObject("handlers.h1", nullptr);
  // The count includes the test's own reference, taken just before. That reference keeps h1 alive
  // when the group lets go of it, so the count can still be read and must be exactly one lower.
  int32_t before = h1->refs;
  CCgSetObjProp(l, "listenerNames", "handlers.h2");
  names.clear();
  for (CCgListenerGroupIter it = CCgGetListeners(l); it; it = it->next) names.push_back(it->value->name);
  EXPECT_EQ(names, (std::vector<std::string>{"handlers.h2"}));
  EXPECT_EQ(h1->refs, before - 1);
  // An empty text names no listener and so empties the group, which then reads as null.
  CCgSetObjProp(l, "listenerNames", "");
  EXPECT_EQ(CCgGetListeners(l), nullptr);
  CCgReleaseObject(h1);
  CCgReleaseObject(l);
}

TEST_F(ObjectTest, AHandlerBelowALoggerListsItself) {
  // A handler configured below a logger inherits its listenerNames and names itself; the
  // logger still delivers each event to it once.
  ASSERT_TRUE(Open("loop.className=ccg_basiclogger\nloop.listenerNames=loop.h\n"
                   "loop.h.className=ccg_consolehandler\n"));
  CCgObject* logger = CCgGetObject("loop", nullptr);
  CCgObject* h = CCgGetObject("loop.h", nullptr);
  ASSERT_NE(h, nullptr);
  // The handler is in two groups at once, the logger's and its own.
  EXPECT_NE(CCgListenerGroupGetLink(logger->listeners, h), nullptr);
  EXPECT_NE(CCgListenerGroupGetLink(h->listeners, h), nullptr);
  // An object is listed once in a group, so adding it again returns false. After the removal the
  // same call succeeds.
  EXPECT_FALSE(CCgAddListener(h, h));  // already there
  EXPECT_TRUE(CCgRemListener(h, h));
  EXPECT_TRUE(CCgAddListener(h, h));
  CCgReleaseObject(h);
  CCgReleaseObject(logger);
}

// Case does not matter, and "off", "no" and "false" switch logging off while "on", "true" and "1"
// leave it on. This differs from the rule for boolean properties, where "1" reads as false and not
// found.
TEST_F(ObjectTest, LoggingOnOffAndAnythingElse) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* o = CCgGetObject("loggers.s", "ccg_basiclogger");
  struct {
    const char* value;
    bool enabled;
  } steps[] = {{"OFF", false}, {"no", false}, {"True", true}, {"FALSE", false}, {"On", true}, {"1", true}};
  for (const auto& s : steps) {
    CCgSetObjProp(o, "logging", s.value);
    EXPECT_EQ(CCgIsObjectEnabled(o), s.enabled) << s.value;
  }
  CCgSetObjectEnabled(o, false);
  EXPECT_FALSE(CCgIsObjectEnabled(o));
  CCgReleaseObject(o);
}

// While "x.y" is being made, the class hears first the properties of "x" and then its own. The
// level is therefore set to INFO and then to WARN, and the nearer configuration wins because it
// comes last.
TEST_F(ObjectTest, CfgChangeHearsEveryPropertyAncestorsFirst) {
  ASSERT_TRUE(Open("x.className=test_logger\nx.level=INFO\nx.y.level=WARN\n"));
  CCgObject* o = CCgGetObject("x.y", nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{
                       {"className", "test_logger"}, {"level", "INFO"}, {"level", "WARN"}}));
  EXPECT_EQ(o->level.load(), CCG_LEVEL_WARN);
  heard.clear();
  CCgSetObjPropInt(o, "n", 12);
  CCgSetObjPropBool(o, "b", 2);
  CCgSetObjPropDouble(o, "d", 0.5);
  // Typed setters store text, and the class hears that text: 0.5 becomes "0.500000" with six
  // decimals, and the boolean 2 becomes "false" because 1 is the value written as "true".
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{
                       {"n", "12"}, {"b", "false"}, {"d", "0.500000"}}));
  bool found = false;
  EXPECT_EQ(CCgGetObjPropInt(o, "n", &found), 12);
  EXPECT_TRUE(found);
  // A missing property gives 0, so the found flag is what tells it from a stored zero.
  EXPECT_EQ(CCgGetObjPropLong(o, "none", &found), 0);
  EXPECT_FALSE(found);
  CCgReleaseObject(o);
}

// A formatter refuses listeners, and null on either side is refused too. The refusals return false
// without a crash.
TEST_F(ObjectTest, FormattersTakeNoListeners) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* f = CCgGetObject("formatters.f", "ccg_basicformatter");
  CCgObject* h = CCgGetObject("handlers.h", "ccg_consolehandler");
  EXPECT_FALSE(CCgAddListener(f, h));
  EXPECT_FALSE(CCgAddListener(nullptr, h));
  EXPECT_FALSE(CCgAddListener(h, nullptr));
  EXPECT_FALSE(CCgRemListener(f, h));
  // A handler may list a formatter; delivery passes over it.
  EXPECT_TRUE(CCgAddListener(h, f));
  CCgObject* logger = CCgGetObject("loggers.f", "ccg_basiclogger");
  CCgAddListener(logger, h);
  testing::internal::CaptureStdout();
  CCgLogText(logger, "to the console");
  std::string out = testing::internal::GetCapturedStdout();
  // The console line is searched for its end alone, since what comes before the text changes from
  // run to run.
  EXPECT_NE(out.find(" to the console\n"), std::string::npos) << out;
  CCgReleaseObject(logger);
  CCgReleaseObject(h);
  CCgReleaseObject(f);
}

// The description belongs to the class, so a change made through one object is seen from another.
// It starts as null because test_logger was registered without one.
TEST_F(ObjectTest, DescriptionPropertiesChangeTheClassDescription) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* a = CCgGetObject("loggers.d1", "test_logger");
  CCgObject* b = CCgGetObject("loggers.d2", "test_logger");
  EXPECT_EQ(CCgGetObjectDesc(a), nullptr);
  CCgSetObjProp(a, "description", "Made by %s");
  CCgSetObjProp(a, "descriptionSet", "3");
  // "x" is no number, so the key is read as 0, as the check below shows.
  CCgSetObjProp(a, "descriptionKey", "x");
  char* d = CCgGetObjectDesc(b);  // the class's description, seen from any object of it
  EXPECT_STREQ(d, "Made by %s");
  TosMemoryFree(d);
  EXPECT_EQ(a->cls->description->set, 3);
  EXPECT_EQ(a->cls->description->key, 0);
  CCgReleaseObject(b);
  CCgReleaseObject(a);
}

}  // namespace
