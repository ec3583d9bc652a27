// The library frame: return codes from kit errors, the four catch clauses, the null
// checks of the exported functions, the mutex table, the trace switches, the debug
// log and the export list.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <new>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmmutex.h"
#include "kit_trace.h"
#include "km_test.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"

namespace {

// Checks the translation of kit error numbers into the library's return codes. Several kit numbers
// share a code, for example 575010 and 575031 both give 146, so the way back from a code to a kit
// number is not unique.
TEST(KmReturnCodes, KitErrorTable) {
  const struct {
    int kit;
    int code;
  } cases[] = {
      {575008, 42},    {575009, 147},   {575010, 146},   {575017, 47},    {575018, 48},   {575031, 146},
      {575032, 148},   {575044, 150},   {574010, 155},   {574011, 1},     {577007, 16},   {82313250, 16},
      {574016, 16},    {82313221, 4},   {82313217, 2},   {82313242, 2},   {82313243, 1},  {576008, 143},
      {576009, 144},   {576001, 1},     {576004, 145},   {0, 1},          {-5, 1},        {571002, 65},
      {571006, 64},    {571007, 64},    {571008, 64},    {574030, 9},     {574031, 101},  {574028, 78},
      {571001, 79},    {571004, 80},    {572006, 39},    {572004, 34},    {575002, 2},    {575013, 45},
      {575023, 42},    {577905, 149},   {577014, 1},     {573501, 1},     {578002, 1},    {574018, 1},
      {574021, 23},    {574026, 28},    {574001, 6},     {574006, 6},     {575029, 52},   {571014, 77},
  };
  // The number 1 is the answer for values without a code of their own, including 0 and the
  // negative value -5. A caller of the mapping therefore gets an error code even when the kit
  // error is 0.
  for (const auto& c : cases) EXPECT_EQ(KMCMS_MapKitError(c.kit), c.code) << c.kit;
}

// Runs the thrower and asks for the code from inside the handler. KMCMS_CaughtCode takes no
// argument and works on the exception being handled, so it has to be called before the catch block
// ends.
int codeOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return KMCMS_CaughtCode();
  }
  // This is reached when nothing was thrown. No row expects -1, so a thrower that returns quietly
  // fails its case.
  return -1;
}

TEST(KmReturnCodes, FourCatchClauses) {
  // The rows cover the different ways out of a library call. The derived exception must be caught
  // as a kit exception, so 574021 gives 23 as in the table above, and a thrown int is returned as
  // the code itself.
  const struct {
    const char* name;
    std::function<void()> thrower;
    int code;
  } cases[] = {
      {"kit exception", [] { throw NTXException("f", 1, 574010, "busy"); }, 155},
      {"derived kit exception", [] { throw NTXDBException("f", 1, 574021, "label"); }, 23},
      {"unmapped kit code", [] { throw NTXException("f", 1, 574011, "unlock"); }, 1},
      {"allocation failure", [] { throw std::bad_alloc(); }, 79},
      {"thrown return code", [] { throw 100; }, 100},
      {"anything else", [] { throw std::runtime_error("x"); }, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf(c.thrower), c.code) << c.name;
}

// The password change and the expiry read: only a kit exception without a code of its
// own is a damaged password record (19); a thrown 1 and anything else stay as caught.
TEST(KmReturnCodes, PasswordCatchMakesOnlyAnUnmappedKitFailure19) {
  const struct {
    const char* name;
    std::function<void()> thrower;
    int code;
  } cases[] = {
      {"unmapped kit code", [] { throw NTXException("f", 1, 574011, "unlock"); }, 19},
      {"mapped kit code", [] { throw NTXException("f", 1, 574010, "busy"); }, 155},
      {"allocation failure", [] { throw std::bad_alloc(); }, 79},
      {"thrown 1", [] { throw 1; }, 1},
      {"thrown return code", [] { throw 100; }, 100},
      {"anything else", [] { throw std::runtime_error("x"); }, 1},
  };
  for (const auto& c : cases) {
    int code = -1;
    try {
      c.thrower();
    } catch (...) {
      // Like KMCMS_CaughtCode, this reads the exception in flight and belongs inside the catch
      // block. The two differ in one row: the unmapped 574011 gives 1 there and 19 here.
      code = KMCMS_CaughtPasswordCode();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST(KmFrame, NullArgumentsGive66AndWriteNothing) {
  kmInit();
  // The variables start with values that can be recognized again, and the pointers with the
  // address of h. If a refused call cleared or filled one of its outputs, the comparisons after
  // the loop would show it.
  int h = 12345;
  long expiry = 777;
  bool flag = true;
  char out[64] = "untouched";
  NTXKM_LabelList* labels = reinterpret_cast<NTXKM_LabelList*>(&h);
  // An empty description is enough, because the calls that take it have a null in their other
  // argument.
  const NTXKM_KeyDbInfo info{};
  const unsigned char der[1] = {0x30};
  unsigned char* data = reinterpret_cast<unsigned char*>(&h);
  int32_t length = 9;
  NTXKM_KeyItemList* items = reinterpret_cast<NTXKM_KeyItemList*>(&h);
  // The calls are stored as lambdas and run in the loop further down, so a failure can be reported
  // under the name of its case. They capture by reference and work on the variables above, not on
  // copies.
  const struct {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"CreateNewKeyDb file", [&] { return NTXKM_CreateNewKeyDb(nullptr, "pw", 0, &h); }},
      {"CreateNewKeyDb password", [&] { return NTXKM_CreateNewKeyDb("x.kdb", nullptr, 0, &h); }},
      {"CreateNewKeyDb handle", [&] { return NTXKM_CreateNewKeyDb("x.kdb", "pw", 0, nullptr); }},
      {"CreateNewKeyDbFIPS file", [&] { return NTXKM_CreateNewKeyDbFIPS(nullptr, "pw", 0, &h); }},
      {"CreateNewKeyDbEx password", [&] { return NTXKM_CreateNewKeyDbEx("x.kdb", nullptr, 0, 1, 0, 0, &h); }},
      {"OpenKeyDb file", [&] { return NTXKM_OpenKeyDb(nullptr, "pw", &h); }},
      {"OpenKeyDb password", [&] { return NTXKM_OpenKeyDb("x.kdb", nullptr, &h); }},
      {"OpenKeyDb handle", [&] { return NTXKM_OpenKeyDb("x.kdb", "pw", nullptr); }},
      {"OpenKeyDbMode handle", [&] { return NTXKM_OpenKeyDbMode("x.kdb", "pw", "ro", nullptr); }},
      {"OpenReqKeyDb password", [&] { return NTXKM_OpenReqKeyDb("x.rdb", nullptr, &h); }},
      {"OpenKeyDbX info", [&] { return NTXKM_OpenKeyDbX(nullptr, &h); }},
      {"OpenKeyDbX handle", [&] { return NTXKM_OpenKeyDbX(&info, nullptr); }},
      {"GetReqDbFileName out", [&] { return NTXKM_GetReqDbFileName("x.kdb", nullptr); }},
      {"GetCrlDbFileName name", [&] { return NTXKM_GetCrlDbFileName(nullptr, out); }},
      {"GetKeyDbPwdStashFileName name", [&] { return NTXKM_GetKeyDbPwdStashFileName(nullptr, out); }},
      {"RemoveKeyDb", [&] { return NTXKM_RemoveKeyDb(nullptr); }},
      {"ChangeKeyDbPwd old", [&] { return NTXKM_ChangeKeyDbPwd("x.kdb", nullptr, "new", 0); }},
      {"ChangeKeyDbPwd new", [&] { return NTXKM_ChangeKeyDbPwd("x.kdb", "old", nullptr, 0); }},
      {"ChangeKeyDbPwdX", [&] { return NTXKM_ChangeKeyDbPwdX(nullptr); }},
      {"StashKeyDbPwd password", [&] { return NTXKM_StashKeyDbPwd("x.kdb", nullptr); }},
      {"GetKeyDbPwdExpireTime password", [&] { return NTXKM_GetKeyDbPwdExpireTime("x.kdb", nullptr, &expiry); }},
      {"IsPasswordRequired info", [&] { return NTXKM_IsPasswordRequired(nullptr, &flag); }},
      {"IsPasswordRequired answer", [&] { return NTXKM_IsPasswordRequired(&info, nullptr); }},
      {"GenerateRandomData out", [&] { return NTXKM_GenerateRandomData(4, nullptr); }},
      {"GetCryptoTokenLabelList module", [&] { return NTXKM_GetCryptoTokenLabelList(nullptr, &labels); }},
      {"Kyr2Kdb key ring", [&] { return NTXKM_Kyr2Kdb(nullptr, "a", "b", "c"); }},
      {"Kdb2Kyr key-ring password", [&] { return NTXKM_Kdb2Kyr("a", "b", "c", nullptr); }},
      {"InsertKey certificate", [&] { return NTXKM_InsertKey(1, "l", 4, nullptr, 0, nullptr, 0, 0); }},
      {"InsertKey label", [&] { return NTXKM_InsertKey(1, nullptr, 1, der, 0, nullptr, 0, 0); }},
      {"InsertKeyItem item", [&] { return NTXKM_InsertKeyItem(1, nullptr); }},
      {"InsertReqKey key", [&] { return NTXKM_InsertReqKey(1, "l", 1, der, 0, nullptr); }},
      {"InsertReqKeyItem item", [&] { return NTXKM_InsertReqKeyItem(1, nullptr); }},
      {"DeleteKey label", [&] { return NTXKM_DeleteKey(1, nullptr); }},
      {"DeleteRequestKeyPair label", [&] { return NTXKM_DeleteRequestKeyPair(1, nullptr); }},
      {"ImportKeysEx password", [&] { return NTXKM_ImportKeysEx(1, "a.kdb", nullptr, nullptr, nullptr); }},
      {"ImportKeys file", [&] { return NTXKM_ImportKeys(1, nullptr, "p", nullptr); }},
      {"ImportKeysFromPFXData password", [&] { return NTXKM_ImportKeysFromPFXData(1, der, 1, nullptr, 0); }},
      {"ImportKeysFromPFXData data", [&] { return NTXKM_ImportKeysFromPFXData(1, nullptr, 1, "p", 0); }},
      {"ImportKeysFromPFXFileEx file", [&] { return NTXKM_ImportKeysFromPFXFileEx(1, nullptr, "p", 0); }},
      {"ImportKeysFromPFXFile password", [&] { return NTXKM_ImportKeysFromPFXFile(1, "a.p12", nullptr); }},
      {"ExportKeysToPFXData out", [&] { return NTXKM_ExportKeysToPFXData(1, nullptr, &length, "p", nullptr, 0); }},
      {"ExportKeysToPFXData password", [&] { return NTXKM_ExportKeysToPFXData(1, &data, &length, nullptr, nullptr, 0); }},
      {"ExportKeysEx file", [&] { return NTXKM_ExportKeysEx(1, 1, nullptr, "p", nullptr, 0); }},
      {"ExportKeys password", [&] { return NTXKM_ExportKeys(1, 0, "a.kdb", nullptr, nullptr); }},
      {"GetKeyItemListByLabel label", [&] { return NTXKM_GetKeyItemListByLabel(1, nullptr, &items); }},
      {"GetKeyItemListByLabel out", [&] { return NTXKM_GetKeyItemListByLabel(1, "l", nullptr); }},
  };
  // Many of the calls pass handle 1, which this test does not open. They must still answer with
  // the null-parameter code, so the pointers have to be checked before the handle is looked up.
  for (const auto& c : cases) EXPECT_EQ(c.call(), NTXKM_ERR_NULL_PARAMETER) << c.name;
  EXPECT_EQ(h, 12345);
  EXPECT_EQ(expiry, 777);
  EXPECT_TRUE(flag);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(labels, reinterpret_cast<NTXKM_LabelList*>(&h));
  EXPECT_EQ(data, reinterpret_cast<unsigned char*>(&h));
  EXPECT_EQ(length, 9);
  EXPECT_EQ(items, reinterpret_cast<NTXKM_KeyItemList*>(&h));
  // These three take null as a normal question and not as an error: the strength is 0, the copy of
  // nothing is null, and no file is present.
  EXPECT_EQ(NTXKM_CheckPasswordStrength(nullptr), 0);
  EXPECT_EQ(NTXKM_Strdup(nullptr), nullptr);
  EXPECT_FALSE(NTXKM_IsFilePresent(nullptr));
}

// The allocator and the trace switch-off are exported functions like the others: each
// writes its entry record under component 0x80.
TEST(KmFrame, AllocatorAndStopTraceWriteTheirScopes) {
  kmInit();
  // The capture starts after kmInit, so records written by the initialization do not enter the
  // counts.
  KitTraceCapture capture;
  void* a = NTXKM_Malloc(8);
  void* b = NTXKM_Calloc(2, 4);
  // The result replaces the old pointer, which must not be freed as well. That leaves three
  // blocks, a, b and c, and explains the three NTXKM_Free entries expected below.
  a = NTXKM_Realloc(a, 16);
  char* c = NTXKM_Strdup("x");
  NTXKM_Free(a);
  NTXKM_Free(b);
  NTXKM_Free(c);
  // This call comes last because it switches off the tracing that the counts depend on. Its own
  // entry record is still expected, so it must be written before the switch.
  NTXKM_StopTrace();
  const std::vector<TraceRecord> records = capture.stop();
  // The counts are exact. If NTXKM_Strdup got its memory through the exported NTXKM_Malloc, for
  // instance, a second entry for NTXKM_Malloc would appear and its row would fail.
  const struct {
    const char* text;
    int entries;
  } cases[] = {{"NTXKM_Malloc(", 1},  {"NTXKM_Calloc(", 1}, {"NTXKM_Realloc(", 1},
               {"NTXKM_Strdup(", 1},  {"NTXKM_Free(", 3},   {"NTXKM_StopTrace(", 1}};
  for (const auto& k : cases)
    EXPECT_EQ(KitTraceCapture::count(records, 0x80, NTXTRACE_TYPE_ENTRY, k.text), k.entries) << k.text;
  // Records for the allocator's exits are written while the trace is on.
  EXPECT_EQ(KitTraceCapture::count(records, 0x80, NTXTRACE_TYPE_EXIT, "NTXKM_Malloc("), 1);
}

TEST(KmChild, InitTwiceAndTheMutexTable) {
  // The test counts the mutexes made by the first initialization, so it needs a process in which
  // no other test has called NTXKM_Init.
  KM_CHILD_ONLY();
  EXPECT_EQ(NTXKM_Init(), 0);
  EXPECT_EQ(NTXKM_Init(), 0);
  // Mutex 1 (the table) and 2 (digests) were made once, nothing beyond.
  EXPECT_TRUE(NTXKM_MutexExists(1));
  EXPECT_TRUE(NTXKM_MutexExists(2));
  EXPECT_FALSE(NTXKM_MutexExists(3));
  // Numbers 11 and 0 get the answer 0, yet no mutex is made for them, as the next checks show. The
  // return value alone does not tell whether a mutex exists.
  EXPECT_EQ(NTXKM_CreateMutex(11), 0);
  EXPECT_EQ(NTXKM_CreateMutex(0), 0);
  EXPECT_FALSE(NTXKM_MutexExists(11));
  EXPECT_FALSE(NTXKM_MutexExists(0));
  // Asking for and releasing numbers without a mutex must simply return. A call that waited here
  // would hang the child.
  NTXKM_RequestMutex(0);
  NTXKM_ReleaseMutex(11);
}

// Runs the KmChild test of the same name in a fresh process, which gives it the uninitialized
// state it needs.
TEST(KmProcess, InitTwiceAndTheMutexTable) { kmRunChild("InitTwiceAndTheMutexTable"); }

// The call to kmInit that other tests begin with is left out on purpose, since the answers of an
// uninitialized library are the subject.
TEST(KmChild, BeforeInitTheTableAndProviderAnswer77) {
  KM_CHILD_ONLY();
  KitTempDir d;
  int h = 5;
  EXPECT_EQ(NTXKM_CreateNewKeyDb(d.file("k.kdb").c_str(), "pw", 0, &h), NTXKM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(h, 0);
  // The refusal must come before the first file is written. Otherwise a create that failed would
  // leave files behind, and the next create would be stopped by them.
  EXPECT_FALSE(kmExists(d.file("k.kdb")));
  EXPECT_FALSE(kmExists(d.file("k.rdb")));
  // Closing an unknown handle succeeds here too, as it does after the initialization.
  EXPECT_EQ(NTXKM_CloseKeyDb(7), 0);
  EXPECT_EQ(NTXKM_SetSecondaryKeyDb(1, 2), NTXKM_ERR_INVALID_DB_HANDLE);
  char out[8];
  // The random data call does not share the code of the create above: without a provider it
  // answers with the parameter error.
  EXPECT_EQ(NTXKM_GenerateRandomData(4, out), NTXKM_ERR_PARAMETER);
}

TEST(KmProcess, BeforeInitTheTableAndProviderAnswer77) { kmRunChild("BeforeInitTheTableAndProviderAnswer77"); }

// The cleanup must leave open handles usable. The entry is still in the table, the file can still
// be read with its password, and the close afterwards works as usual.
TEST(KmFrame, CleanAllKeepsOpenDatabases) {
  kmInit();
  KitTempDir d;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("k.kdb").c_str(), "pw", 0, 1, false, false, &h), 0);
  NTXKM_CleanAll();
  long expiry = -1;
  EXPECT_NE(DBList_get(h), nullptr);
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(d.file("k.kdb").c_str(), "pw", &expiry), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
}

TEST(KmFrame, StartTraceSwitches) {
  // The body changes the working directory, the umask and the trace switches, which belong to the
  // whole process, so it runs in a child. Each failing step returns its own number, and 0 means
  // that the end was reached.
  EXPECT_EQ(kmInChild([] {
              // Without the variable and with a null file name there is nowhere to write a trace,
              // and the start must answer 1.
              unsetenv("NTXKM_TRACE_FILE");
              if (NTXKM_StartTrace("tool", nullptr, 0, 0) != 1) return 1;
              KitTempDir d;
              // The debug log is opened by a relative name, so the child moves into the temporary
              // folder first.
              if (chdir(d.path().c_str()) != 0) return 2;
              NTXTrace* t = NTXTrace::s_defaultTracePtr;
              // The debug-log request leaves the kit trace as it was.
              const bool before = t->d_enabled;
              // Made as any new file of the process is: the umask decides its mode.
              umask(022);
              // Level 8 together with 0x1000 asks for the debug log. The file must appear while
              // d_enabled keeps the value it had before.
              if (NTXKM_StartTrace("quietSwitchMarkerWords", "qemcdbg.log", 8, 0x1000) != 0) return 3;
              if (t->d_enabled != before || !kmExists(d.file("qemcdbg.log"))) return 4;
              // A new file asks for mode 0666, and the umask 022 takes the write bit from group
              // and others: 0644.
              if (kmMode(d.file("qemcdbg.log")) != 0644) return 5;
              // Level 9 switches the kit trace on instead: entries only, components 0x83.
              if (NTXKM_StartTrace("quietSwitchMarkerWords", "qemcdbg.log", 9, 0x1000) != 0) return 6;
              // The component mask 0x83 is 0x80, 0x02 and 0x01 together, so it takes in 0x80,
              // under which the exported functions write their records.
              if (!t->d_enabled || t->d_typeMask != 0x80000000u || t->d_componentMask != 0x83u) return 7;
              // The trace is stopped between the two starts, so the second set of masks is seen as
              // the work of the second start.
              NTXKM_StopTrace();
              if (NTXKM_StartTrace("tool", d.file("all.trc").c_str(), 3, 0) != 0) return 8;
              // Level 3 sets one more bit in the type mask than level 9 did and opens the
              // component mask fully.
              if (t->d_typeMask != 0xC0000000u || t->d_componentMask != 0xFFFFFFFFu) return 9;
              // 26,214,400 bytes are 25 times 1,048,576, so the trace is limited to two files of
              // 25 MiB each.
              if (t->getFileSize() != 26214400ul || t->getFileCount() != 2) return 10;
              NTXKM_StopTrace();
              return t->d_enabled ? 11 : 0;
            }),
            0);
}

// Returns the lines without their line ends. A file that cannot be opened gives an empty list, so
// the callers check the size before they use an index.
std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(KmDebugLog, NestingMarksAndFormat) {
  KitTempDir d;
  // The debug log is one global object of the process. Running the body in a child keeps its state
  // away from other tests, and the parent reads the file after the child has ended.
  EXPECT_EQ(kmInChild([&] {
              if (chdir(d.path().c_str()) != 0) return 1;
              // Open from the start, outside every scope.
              if (!KMDebugLog_Open("qemcdbg.log") || !KMDebugLog.on) return 2;
              // This one call accounts for five lines: the entry of the exported function, the
              // entry of the inner one, its text line, and the two exits in reverse order.
              NTXKM_GetMaxCryptoKeySize(7);
              // Outside text is written as it stands, never as a format.
              KMDebugLog_Write("text %s %n %d", 0);
              // A mark is written whole at any length.
              KMDebugLog_Mark("module=%s", std::string(3000, 'm').c_str());
              { KMDebugScope a("A"); }
              KMDebugLog_Close();
              return 0;
            }),
            0);
  const std::vector<std::string> l = lines(d.file("qemcdbg.log"));
  // Five lines come from the key-size call, one from the written text, one from the module mark
  // and two from scope A.
  ASSERT_EQ(l.size(), 9u);
  // This matches the start of a line: the letter m with two digits, the time, and the bars between
  // them. It ends with one blank, so blanks at the start of the patterns below are indentation.
  const std::string stamp = R"(m\d\d\|\d\d:\d\d:\d\d \| )";
  // Marks are indented by one blank for each open scope, and text by one more. Inside two scopes
  // the text therefore has three blanks, and outside them it has one. The brackets are escaped
  // because these strings are regular expressions.
  const char* want[] = {">NTXKM_GetMaxCryptoKeySize\\(NTXKM_CryptoAlgorithm alg\\)",
                        " >KMCMS_GetMaxCryptoKeySize\\(NTXKM_CryptoAlgorithm alg\\)",
                        "   alg=7, returnValue=4294967295",
                        " <KMCMS_GetMaxCryptoKeySize\\(NTXKM_CryptoAlgorithm alg\\)",
                        "<NTXKM_GetMaxCryptoKeySize\\(NTXKM_CryptoAlgorithm alg\\)",
                        " text %s %n %d",
                        " module=m+",
                        ">A",
                        "<A"};
  for (std::size_t i = 0; i < l.size(); ++i)
    EXPECT_TRUE(std::regex_match(l[i], std::regex(stamp + want[i]))) << i << ": " << l[i];
  // The pattern "m+" accepts a run of any length, so the full 3,000 letters are compared here to
  // show that nothing was cut.
  EXPECT_EQ(l[6].substr(l[6].find("module=")), "module=" + std::string(3000, 'm'));
}

TEST(KmDebugLog, OpenedInsideAScopeAndNeverThroughALink) {
  KitTempDir d;
  // The link will point at this file. Its content is compared at the end, to show that opening the
  // log through the link neither emptied nor extended it.
  const std::string victim = d.file("victim");
  ASSERT_TRUE(kitWriteFile(victim, "keep"));
  EXPECT_EQ(kmInChild([&] {
              if (chdir(d.path().c_str()) != 0) return 1;
              if (symlink("victim", "qemcdbg.log") != 0) return 2;
              // The link is not followed: the log stays off and writes nothing.
              KMDebugLog_Open("qemcdbg.log");
              if (KMDebugLog.on) return 3;
              // With the link gone, the same name can be opened as an ordinary file, which shows
              // that the link was the reason for the refusal.
              if (unlink("qemcdbg.log") != 0) return 4;
              {
                // The scope begins while the log is off, so its entry is neither written nor
                // counted. The log is opened inside it, and the destructor then writes an exit and
                // lowers the depth from 0 to -1.
                KMDebugScope a("Outer");
                KMDebugLog_Open("qemcdbg.log");
              }
              // The exit of the scope took depth below zero; no blanks are written.
              if (KMDebugLog.depth != -1) return 5;
              KMDebugLog_Close();
              return 0;
            }),
            0);
  EXPECT_EQ(kitReadFile(victim), "keep");
  const std::vector<std::string> l = lines(d.file("qemcdbg.log"));
  // Just the exit mark is there, at the left edge: the entry came too early, and a negative depth
  // must not be used as a number of blanks.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(m\d\d\|\d\d:\d\d:\d\d \| <Outer)"))) << l[0];
}

TEST(KmUtil, ReadFileAndWipedFree) {
  KitTempDir d;
  // Both outputs start with false values, so the checks show that a failed open sets them to null
  // and 0.
  unsigned char* buf = reinterpret_cast<unsigned char*>(1);
  unsigned long len = 9;
  EXPECT_EQ(KMUtil_ReadFile(d.file("none").c_str(), &buf, &len), NTXKM_ERR_FILE_OPEN_TO_READ);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 0u);
  ASSERT_TRUE(kitWriteFile(d.file("empty"), ""));
  // An empty file is a success without a buffer. Callers must judge by the return code and not by
  // the pointer.
  EXPECT_EQ(KMUtil_ReadFile(d.file("empty").c_str(), &buf, &len), 0);
  EXPECT_EQ(buf, nullptr);
  std::string big(3000, 'x');
  // Multiplying by 31 and keeping the low byte runs through the 256 byte values, zero included. A
  // reader that stopped at a zero byte or changed line ends would not give back the same content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(kitWriteFile(d.file("big"), big));
  ASSERT_EQ(KMUtil_ReadFile(d.file("big").c_str(), &buf, &len), 0);
  ASSERT_EQ(len, 3000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), big);
  // The length is passed along because the function needs to know how many bytes to wipe before it
  // frees them.
  KMUtil_FreeWiped(buf, len);
  EXPECT_EQ(KMUtil_ReadFile(d.file("big").c_str(), nullptr, &len), NTXKM_ERR_NULL_PARAMETER);
}

TEST(KmUtil, TimeFieldsAndTexts) {
  int year = 0, month = 0, day = 0;
  // The hour, minute and second are not wanted, and null is accepted for them.
  EXPECT_EQ(KMUtil_GetTimeFields(&year, &month, &day, nullptr, nullptr, nullptr, 0, true), 0);
  // The year counts from 1900, so 126 is 2026. A time of 0 must therefore mean now: read as the
  // start of 1970 it would give 70. The month runs from 1 to 12, unlike tm_mon in the C library.
  EXPECT_GE(year, 126);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  char y[200], m[200], wd[200], mi[200];
  // 365 days after the start of 1970 is 1 January 1971 at 00:00 UTC, since 1970 was not a leap
  // year. That gives the year "1971" and the minutes "00". The two null places are skipped.
  char* date = KMUtil_FormatTime(y, m, nullptr, wd, mi, nullptr, 86400L * 365, true);
  ASSERT_NE(date, nullptr);
  EXPECT_STREQ(y, "1971");
  EXPECT_STREQ(mi, "00");
  EXPECT_GT(std::strlen(m), 0u);
  EXPECT_GT(std::strlen(date), 0u);
  // The date text is returned in memory of its own, which the caller releases through the
  // library's free function.
  NTXKM_Free(date);
}

// The shared library exports exactly its version script's NTXKM_ functions, each one
// of the library's index of exports.
TEST(KmFrame, LibraryExports) {
  int status = 0;
  const std::string lib = std::string(ZOR_KIT_LIB_DIR) + "/libntx8km_64.so";
  // The filter keeps defined functions and data. The version node, which nm lists as an absolute
  // symbol with the letter A, is left out.
  std::string syms = kitRun("nm -D --defined-only '" + lib + "' | awk '$2 ~ /^[TDBRWV]$/ {print $3}'", &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> exported;
  std::istringstream in(syms);
  for (std::string s; std::getline(in, s);)
    if (!s.empty()) exported.insert(s);
  std::set<std::string> mapped;
  std::ifstream map(std::string(ZOR_KM_SOURCE_DIR) + "/libntx8km_64.map");
  // The name is taken from "NTXKM_" up to the semicolon, so the script is expected to hold one
  // export on a line. Lines without the prefix are passed over.
  for (std::string l; std::getline(map, l);) {
    const auto p = l.find("NTXKM_");
    if (p != std::string::npos) mapped.insert(l.substr(p, l.find(';') - p));
  }
  std::set<std::string> index;
  std::ifstream idx(std::string(ZOR_KM_TEST_DIR) + "/export_index.txt");
  for (std::string l; std::getline(idx, l);)
    if (!l.empty()) index.insert(l);
  // A new export has to be entered in the version script and in the index, and this number must be
  // raised with them.
  EXPECT_EQ(index.size(), 124u);
  EXPECT_EQ(exported, mapped);
  EXPECT_EQ(exported, index);
  std::string dyn = kitRun("readelf -dW '" + lib + "'", &status);
  // The library must depend on libntx8cms_64.so and must not name libcrypto itself. A direct link
  // to libcrypto would fail here even if the exports were right.
  EXPECT_NE(dyn.find("libntx8cms_64.so"), std::string::npos);
  EXPECT_EQ(dyn.find("libcrypto"), std::string::npos);
}

}  // namespace

namespace {

TEST(KmFrame, SetDEREncoding) {
  std::string der = kmSelfSignedDer();
  NTXASNx509Certificate cert;
  setDEREncoding(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()), cert);
  // Encoding the certificate again must give the same bytes. A field lost or rewritten while
  // reading would show up as a difference.
  const NTXBuffer again = NTXASNUtility::getDEREncoding(cert);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.getValue()), again.getLength()), der);
  NTXASNx509Certificate inPlace;
  // This passes the same bytes through a pointer that is not const. The string is declared before
  // the certificate and so outlives it.
  setDEREncoding(reinterpret_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size()), inPlace);
  NTXASNx509Certificate cut;
  try {
    // Half the bytes are missing while the outer length still announces the full certificate, so
    // the reader must throw. The line after it is reached just when no exception came.
    setDEREncoding(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size() / 2), cut);
    ADD_FAILURE() << "a cut certificate was read";
  } catch (const NTXASNException& e) {
    EXPECT_NE(e.getError(), 0);
    // The exception must also translate into the library's ASN.1 code, since that is the form in
    // which callers of the exported functions see it.
    EXPECT_EQ(KMCMS_GetErrorCode(e), NTXKM_ERR_ASN);
  }
}

}  // namespace

namespace {

// What the token and key-ring support will build answers 1 until then.
// The token, key-ring and chain-validator calls of the library check their arguments
// before any work; none of them is a placeholder.
TEST(KmFrame, PeripheryArgumentChecks) {
  kmInit();
  NTXKM_LabelList* labels = nullptr;
  // Tokens: a module that cannot be loaded, a description without a module.
  EXPECT_EQ(NTXKM_GetCryptoTokenLabelList("module.so", &labels), NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED);
  EXPECT_EQ(labels, nullptr);
  NTXKM_KeyDbInfo token{};
  // Type 2 stands for a token, and the other fields of the description stay zero. Both calls must
  // find the missing module name and give the null-parameter code.
  token.dbType = 2;
  int h = 0;
  EXPECT_EQ(NTXKM_ChangeKeyDbPwdX(&token), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_OpenKeyDbX(&token, &h), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(h, 0);
  // Key rings: a missing ring file is the key ring's 19, a missing database 101.
  EXPECT_EQ(NTXKM_Kyr2Kdb("/nonexistent/a.kyr", "p", "/nonexistent/b.kdb", "q"),
            NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
  EXPECT_EQ(NTXKM_Kdb2Kyr("/nonexistent/b.kdb", "q", "/nonexistent/a.kyr", "p"), NTXKM_ERR_KEYDB_NOT_EXIST);
  // Chain validators.
  QEMVALManager* validator = reinterpret_cast<QEMVALManager*>(&h);
  // A very large handle and 0 are both refused as invalid. The pointer starts with a false
  // address, so the null check after the first call shows that the output is cleared.
  EXPECT_EQ(NTXKM_CreateCertChainValidator(1 << 30, 3, &validator), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(validator, nullptr);
  EXPECT_EQ(NTXKM_CreateCertChainValidator(0, 3, &validator), NTXKM_ERR_INVALID_DB_HANDLE);
  NTXKM_LDAPConnInfo* info = nullptr;
  int failed = 5;
  EXPECT_EQ(NTXKM_CreateLDAPConnInfo(nullptr, 389, "u", "p", 30, &info, &failed), NTXKM_ERR_NULL_PARAMETER);
  // Both pointers are null here because the creates before were refused. The two free calls must
  // accept that, so a caller can clean up without asking first.
  NTXKM_FreeCertChainValidator(&validator);
  NTXKM_FreeLDAPConnInfo(&info);
  unsigned char* data = reinterpret_cast<unsigned char*>(&h);
  int length = 3;
  // A zeroed node is a list with one place and no certificate in it. It is refused like a null
  // list, and the data pointer, which started with a false address, is cleared.
  NTXKM_CertItemList node{};
  EXPECT_EQ(NTXKM_BuildPKCS7Data(&node, &data, &length), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(data, nullptr);
  // The length is set only with the data.
  EXPECT_EQ(length, 3);
  EXPECT_EQ(NTXKM_BuildPKCS7Data(nullptr, &data, &length), NTXKM_ERR_NULL_PARAMETER);
  NTXKM_CertItem* item = nullptr;
  EXPECT_EQ(NTXKM_AppendCertItem(nullptr, item), NTXKM_ERR_NULL_PARAMETER);
  // The start value 7 is neither of the usual answers 0 and 1, so an answer left alone can be told
  // from one that was set.
  unsigned char valid = 7;
  // A refused argument leaves the answer untouched; a refused item clears it.
  EXPECT_EQ(NTXKM_ValidateCertChainList(nullptr, &node, &valid), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(valid, 7);
  // The validator is only the address of an int. The missing certificate in the node has to be
  // found before the validator is used, or the call would read that int as an object.
  EXPECT_EQ(NTXKM_ValidateCertChainList(reinterpret_cast<QEMVALManager*>(&h), &node, &valid),
            NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(valid, 0);
}

}  // namespace
