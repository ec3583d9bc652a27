// The service interface handed to plug-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ut/svc/clientutil.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

TEST(ClientUtil, ForwardsStringsAndMemory) {
  ClientUtil cu;
  char n[32];
  wchar_t w[32];
  cu.suStrCpy(n, L"wide");
  EXPECT_STREQ(n, "wide");
  cu.suStrCpy(w, "narrow");
  EXPECT_STREQ(w, L"narrow");
  cu.suStrCat(w, L"!");
  EXPECT_STREQ(w, L"narrow!");
  EXPECT_EQ(cu.suStriCmp("ABC", L"abc"), 0);
  EXPECT_EQ(cu.suStrLen(L"abc"), 3u);
  EXPECT_EQ(cu.suStrLenInByte(L"abc"), 3 * sizeof(wchar_t));
  // Above the 32-bit range the result is cut to 32 bits.
  EXPECT_EQ(cu.suStrToL("4294967297", nullptr, 10), 1);
  EXPECT_EQ(cu.suStrToUl("4294967298", nullptr, 10), 2u);
  EXPECT_EQ(cu.suStrToLL("4294967297", nullptr, 10), 4294967297L);
  wchar_t up[] = L"abc";
  cu.suStrnUpper(up, 2);
  EXPECT_STREQ(up, L"ABc");
  void* p = cu.suMemCalloc(4, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
  cu.suMemFree(p);
  cu.suMemFree(nullptr);
  EXPECT_EQ(cu.suMemAlloc(-1), nullptr);
  cu.suDestroyPluginObj(nullptr);
}

TEST(ClientUtil, TraceArrayCopiesHostSwitches) {
  ClientUtil cu;
  TR_VSS = 1;
  TR_SNAPSHOT = 1;
  ASSERT_EQ(trProcTestFlags("NASOFS:5"), 0);
  cu.suSetTraceArray();
  EXPECT_EQ(cu.trace[16], 1);
  EXPECT_EQ(cu.trace[6], 1);
  EXPECT_EQ(cu.trace[1], 0);
  EXPECT_EQ(cu.testFlag[10].on, 1);
  EXPECT_EQ(cu.testFlag[10].value, 5);
  EXPECT_EQ(cu.testFlag[14].text, nullptr);
  TR_VSS = TR_SNAPSHOT = 0;
  trClearTestFlags();
  cu.suSetTraceArray();
  EXPECT_EQ(cu.trace[16], 0);
  EXPECT_EQ(cu.testFlag[10].on, 0);
}

TEST(ClientUtil, TrPutsGoesToStandardError) {
  ClientUtil cu;
  testing::internal::CaptureStderr();
  cu.suTrPuts("f.cpp", 12, L"hello");
  cu.suTrPuts("g.cpp", 3, "there");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "f.cpp:12: hello\ng.cpp:3: there\n");
}

TEST(ClientUtil, NoPluginOfTheTypeLeavesTheCode) {
  ClientUtil cu;
  int rc = 77;
  EXPECT_EQ(cu.suCreatePluginObj(5, &rc), nullptr);
  EXPECT_EQ(rc, 77);
  EXPECT_EQ(cu.suCreateSnapshotPluginObj(&rc, 1), nullptr);
  EXPECT_EQ(rc, 77);
  EXPECT_EQ(cu.suIsPluginAvailable(5), 0);
  EXPECT_NE(cu.env, nullptr);
}

}  // namespace
