// Events: the typed argument list (parameters, properties, level markers, its limits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;

// Builds events from a variable argument list and reads them back. The list is a run of items,
// each a type tag and its value, ended by 0; a property tag is followed by a key and then a tagged
// value, while a level marker stands alone. The fixture records the messages the toolkit reports,
// so a test can check both the event and any complaint about its list. The compiler checks none of
// these arguments, so each value must have the type its tag announces.
CCgEvent* Make(const char* catalogue, ...) {
  va_list ap;
  va_start(ap, catalogue);
  CCgEvent* e = CCgVaAllocEvent(CCG_LEVEL_INFO, catalogue, 1, 2, "text %d %s", ap);
  va_end(ap);
  return e;
}

// An event without parameters may have no list at all, which counts as 0.
int32_t ParmCount(CCgEvent* e) { return e->msg->parms ? e->msg->parms->count : 0; }

class EventTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CCgOpenToolkit(nullptr));
    RecordToolkitMessages();
    lock = new CCgApiLock();  // events are made under the lock, as a logging call does
  }
  void TearDown() override {
    // The lock is released before the base class tears down. A plain member would hold it until
    // the fixture is destroyed, after TearDown. If SetUp stops early the pointer is still null,
    // and deleting null does nothing.
    delete lock;
    ToolkitTest::TearDown();
  }
  CCgApiLock* lock = nullptr;
};

TEST_F(EventTest, EmptyListNoParametersNoProperties) {
  // Taken before the event is made, so the event's time can be equal or later but never earlier.
  int64_t before = CxSystemGetTimestamp();
  CCgEvent* e = Make(nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ParmCount(e), 0);
  EXPECT_EQ(e->props, nullptr);
  EXPECT_FALSE(CCgGetEventIsMessage(e));
  EXPECT_GE(CCgGetEventTime(e), before);
  EXPECT_EQ(CCgGetEventLevel(e), CCG_LEVEL_INFO);
  // Starts as true so that the false below proves the call wrote it, even with no property map
  // present.
  bool found = true;
  EXPECT_EQ(CCgGetEventProp(e, "correlationId", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(CCgGetEventPropInt(e, "ccg_prop_srcline", &found), 0);
  EXPECT_FALSE(found);
  CCgFreeEvent(e);
  EXPECT_TRUE(MessageKeys().empty());
}

TEST_F(EventTest, ParametersOfEveryTypeAndAProperty) {
  // A catalogue name makes the event a message; a null one does not. In a variable argument list,
  // a float travels as a double and a char as an int, so 1.5 and 'x' are read in those wider
  // types.
  CCgEvent* e = Make("cat", CCG_PARM_INT, 5, CCG_PARM_STRING, "five", CCG_ARG_PROPERTY, "correlationId",
                     CCG_PARM_STRING, "c-1", CCG_PARM_BOOL, 1, CCG_PARM_LONG, -3, CCG_PARM_FLOAT, 1.5,
                     CCG_PARM_DOUBLE, 2.25, CCG_PARM_CHAR, 'x', 0);
  EXPECT_TRUE(CCgGetEventIsMessage(e));
  // Eight items are given, but the property goes to its own map. The BOOL after it therefore has
  // index 2.
  ASSERT_EQ(ParmCount(e), 7);
  CCgParmList* l = e->msg->parms;
  EXPECT_EQ(CCgParmListGetIndex(l, 0)->v.l, 5);
  EXPECT_STREQ(CCgParmListGetIndex(l, 1)->v.s, "five");
  EXPECT_EQ(CCgParmListGetIndex(l, 2)->type, CCG_PARM_BOOL);
  EXPECT_EQ(CCgParmListGetIndex(l, 3)->v.l, -3);
  EXPECT_FLOAT_EQ(CCgParmListGetIndex(l, 4)->v.f, 1.5f);
  EXPECT_EQ((double)CCgParmListGetIndex(l, 5)->v.d, 2.25);
  EXPECT_EQ(CCgParmListGetIndex(l, 6)->v.b, 'x');
  char* v = CCgGetEventProp(e, "correlationId", nullptr);
  EXPECT_STREQ(v, "c-1");
  TosMemoryFree(v);
  // The text has two placeholders, which take the first two parameters; the other five are left
  // unused.
  char* text = CCgBindEventMsg(e, ccgIntlBindI18Msg);
  EXPECT_STREQ(text, "text 5 five");
  TosMemoryFree(text);
  CCgFreeEvent(e);
}

TEST_F(EventTest, TypedProperties) {
  CCgEvent* e = Make(nullptr, CCG_ARG_PROPERTY, "n", CCG_PARM_INT, 42, CCG_ARG_PROPERTY, "f", CCG_PARM_DOUBLE, 0.5,
                     CCG_ARG_PROPERTY, "b", CCG_PARM_BOOL, 1, 0);
  EXPECT_EQ(ParmCount(e), 0);
  bool found = false;
  EXPECT_EQ(CCgGetEventPropInt(e, "n", &found), 42);
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(CCgGetEventPropDouble(e, "f", &found), 0.5);
  EXPECT_TRUE(CCgGetEventPropBool(e, "b", &found));
  // 4294967297 is 2^32 + 1, and only its low 32 bits come back, which is 1.
  CCgSetEventPropLong(e, "l", 4294967297LL);
  EXPECT_EQ(CCgGetEventPropLong(e, "l", &found), 1);
  CCgFreeEvent(e);
}

TEST_F(EventTest, LevelMarkersSetTheLevel) {
  // The marker takes no value and is no parameter, so the items on both sides of it are kept and
  // count as 2.
  CCgEvent* e = Make(nullptr, CCG_PARM_INT, 1, CCG_LEVEL_WARN, CCG_PARM_STRING, "s", 0);
  EXPECT_EQ(CCgGetEventLevel(e), CCG_LEVEL_WARN);
  EXPECT_EQ(ParmCount(e), 2);
  CCgFreeEvent(e);
  // After a property key a level marker changes only the level; its key is dropped.
  e = Make(nullptr, CCG_ARG_PROPERTY, "k", CCG_LEVEL_ERROR, CCG_PARM_INT, 3, 0);
  EXPECT_EQ(CCgGetEventLevel(e), CCG_LEVEL_ERROR);
  EXPECT_EQ(ParmCount(e), 1);
  bool found = true;
  TosMemoryFree(CCgGetEventProp(e, "k", &found));
  EXPECT_FALSE(found);
  CCgFreeEvent(e);
  // Directly after a property key, 0 is read as a level and not as the end of the list. Reading
  // goes on and still finds the int parameter 3.
  e = Make(nullptr, CCG_ARG_PROPERTY, "k", 0, CCG_PARM_INT, 3, 0);  // the level marker 0
  EXPECT_EQ(CCgGetEventLevel(e), 0);
  EXPECT_EQ(ParmCount(e), 1);
  CCgFreeEvent(e);
  EXPECT_TRUE(MessageKeys().empty());
}

// A property item without a key is no message parameter: its value is taken from the list
// and dropped, so the parameters after it keep their places.
TEST_F(EventTest, PropertyWithoutAKeyIsNoParameter) {
  const int tags[] = {CCG_PARM_STRING, CCG_PARM_INT, CCG_PARM_DOUBLE};
  for (int tag : tags) {
    SCOPED_TRACE(tag);
    // Each tag needs a call of its own, because the value has to be passed as a pointer, an int or
    // a double. Taking the wrong type from the list would misread the items behind it.
    CCgEvent* e = tag == CCG_PARM_STRING ? Make(nullptr, CCG_ARG_PROPERTY, (const char*)nullptr, tag, "lost",
                                                CCG_PARM_INT, 7, CCG_PARM_STRING, "kept", 0)
                  : tag == CCG_PARM_INT  ? Make(nullptr, CCG_ARG_PROPERTY, (const char*)nullptr, tag, 99,
                                                CCG_PARM_INT, 7, CCG_PARM_STRING, "kept", 0)
                                         : Make(nullptr, CCG_ARG_PROPERTY, (const char*)nullptr, tag, 9.5,
                                                CCG_PARM_INT, 7, CCG_PARM_STRING, "kept", 0);
    EXPECT_EQ(ParmCount(e), 2);
    // Guards the look-ups by index, which would return null for a missing parameter.
    if (ParmCount(e) == 2) {
      EXPECT_EQ(CCgParmListGetIndex(e->msg->parms, 0)->v.l, 7);
      EXPECT_STREQ(CCgParmListGetIndex(e->msg->parms, 1)->v.s, "kept");
    }
    CCgFreeEvent(e);
  }
  EXPECT_TRUE(MessageKeys().empty());
}

TEST_F(EventTest, UnknownTagKeepsWhatCameBeforeAndReports71) {
  // 777 is no known tag, so the size of what follows cannot be told and reading stops there. The
  // two parameters before it stay, and the 3 after it is lost.
  CCgEvent* e = Make(nullptr, CCG_PARM_INT, 1, CCG_PARM_INT, 2, 777, CCG_PARM_INT, 3, 0);
  EXPECT_EQ(ParmCount(e), 2);
  CCgFreeEvent(e);
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{71}));
}

// A list of n int items, then the terminator.
CCgEvent* MakeItems(int n) {
  std::vector<int> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(CCG_PARM_INT);
    list.push_back(i);
  }
  list.push_back(0);
  // Passed through a call with 130 int slots; the ones after the terminator are unused.
  list.resize(130, 0);
  int* a = list.data();
// C++ cannot spread an array into variable arguments, so the macros write out the elements: 64 +
// 64 + 2 = 130, matching the size above.
#define A8(i) a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5], a[i + 6], a[i + 7]
#define A64(i) A8(i), A8(i + 8), A8(i + 16), A8(i + 24), A8(i + 32), A8(i + 40), A8(i + 48), A8(i + 56)
  return Make(nullptr, A64(0), A64(64), a[128], a[129]);
#undef A64
#undef A8
}

TEST_F(EventTest, SixtyTwoItemsReadQuietlySixtyThreeReport70) {
  // The limit is 63 items. 62 pass without a word, the 63rd is still taken but reported with key
  // 70, and a list of 64 also ends with 63.
  CCgEvent* e = MakeItems(62);
  EXPECT_EQ(ParmCount(e), 62);
  CCgFreeEvent(e);
  EXPECT_TRUE(MessageKeys().empty());
  e = MakeItems(63);
  EXPECT_EQ(ParmCount(e), 63);
  CCgFreeEvent(e);
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{70}));
  e = MakeItems(64);  // the 64th is never taken
  EXPECT_EQ(ParmCount(e), 63);
  CCgFreeEvent(e);
  // The recorded keys add up over the test, so the second 70 joins the first.
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{70, 70}));
}

TEST_F(EventTest, AccessorsOfANullEvent) {
  // Each accessor accepts a null event and gives a neutral answer: time 0, level NONE, false or
  // null. The setters do nothing.
  EXPECT_EQ(CCgGetEventTime(nullptr), 0);
  EXPECT_EQ(CCgGetEventLevel(nullptr), CCG_LEVEL_NONE);
  EXPECT_FALSE(CCgGetEventIsMessage(nullptr));
  EXPECT_EQ(CCgGetEventMessageId(nullptr), nullptr);
  EXPECT_EQ(CCgBindEventMsg(nullptr, ccgIntlBindI18Msg), nullptr);
  CCgSetEventIsMessage(nullptr, true);
  CCgSetEventMessageId(nullptr, "x");
  EXPECT_FALSE(CCgSetEventProp(nullptr, "k", "v"));
  CCgFreeEvent(nullptr);
  CCgEvent* e = Make(nullptr, 0);
  CCgSetEventMessageId(e, "ABC123E");
  // The getter returns a string for the caller to free.
  char* id = CCgGetEventMessageId(e);
  EXPECT_STREQ(id, "ABC123E");
  TosMemoryFree(id);
  // Setting null clears the identifier.
  CCgSetEventMessageId(e, nullptr);
  EXPECT_EQ(CCgGetEventMessageId(e), nullptr);
  // Without a function to bind the message there is no text, even for a valid event.
  EXPECT_EQ(CCgBindEventMsg(e, nullptr), nullptr);
  CCgFreeEvent(e);
}

}  // namespace
