// The service interface handed to plug-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/msg/nls_fixture.h"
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
  EXPECT_EQ(cu.suMemCalloc(-1, 4), nullptr);
  // A negative count reaches the client function as a huge one: the whole texts compare.
  EXPECT_LT(cu.suStrnCmp("abc", "abd", -1), 0);
  EXPECT_GT(cu.suStrnCmp(L"abd", L"abc", -1), 0);
  EXPECT_LT(cu.suStrnCmp(L"abc", "abd", -1), 0);
  EXPECT_EQ(cu.suStrnCmp("abc", "abd", 2), 0);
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

// The wide message is the wide formatter's text and result, not a widened narrow one.
class ClientUtilNls : public NlsTest {};

TEST_F(ClientUtilNls, WideNlsprintfGivesTheWideFormattersTextAndResult) {
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  ClientUtil cu;
  wchar_t* direct = nullptr;
  const int expect = nlLogsprintf(&direct, 1017);
  ASSERT_NE(direct, nullptr);
  wchar_t buf[512] = L"";
  wchar_t* out = buf;
  EXPECT_EQ(cu.suNlsprintf(&out, 1017), expect);
  EXPECT_STREQ(buf, direct);
  EXPECT_GT(std::wcslen(buf), 0u);
  zorFree(direct, __FILE_NAME__, __LINE__);
}

// Both forms of suLogMsg answer what LogMsg answers, also for a wide text that has no
// multibyte form here.
TEST(ClientUtil, LogMsgForwardsBothForms) {
  ClientUtil cu;
  const struct {
    const char* name;
    const wchar_t* text;
  } wide[] = {{"plain", L"plain text\n"}, {"no multibyte form in the C locale", L"caf\u00e9\n"}};
  for (const auto& k : wide) EXPECT_EQ(cu.suLogMsg(k.text), LogMsg(k.text)) << k.name;
  EXPECT_EQ(cu.suLogMsg("narrow\n"), LogMsg("narrow\n"));
  EXPECT_EQ(cu.suLogMsg(static_cast<const wchar_t*>(nullptr)), LogMsg(static_cast<const wchar_t*>(nullptr)));
}

}  // namespace
