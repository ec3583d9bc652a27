/*
 * Checks the helpers around image return codes, mostly with tables of input and expected result:
 * message texts, the mapping of snapshot and disk-mapper codes, the retry decision and file system
 * names. The message callback and the trace switch are checked as well. Two recorders store what
 * they are called with in file-level variables, which the tests reset before use. The util message
 * hook and the trace flags outlive a test, so the tests that set them put them back to null.
 */
#include "plugin/image/common/imgrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/image/common/imgtrace.h"

namespace {

// rc is what imgRCMsg returns and text what it writes. The two differ in meaning: for a code
// without a text the call returns 4100 and still fills the buffer.
struct TextCase {
  const char* name;
  int code;
  int16_t rc;
  const char* text;
};

class ImgCodeTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ImgCodeTexts, GiveTheirText) {
  const TextCase& c = GetParam();
  char text[IMG_MSG_LEN];
  EXPECT_EQ(imgRCMsg(c.code, text), c.rc);
  EXPECT_STREQ(text, c.text);
}

// Texts are compared to the letter, spacing included, so a change of wording has to be made here
// too. 4122 lies among known codes but has no text and is treated like an unknown one. The row
// names become test names and must stay unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, ImgCodeTexts,
    testing::Values(TextCase{"ok", 0, 0, "Image Utility OK."},
                    TextCase{"failed", -1, 0, "Image Utility failed."},
                    TextCase{"end_query_first", 4121, 0, "piImgEndQuery() is called before piImgBeginQuery()."},
                    TextCase{"begin_txn", 4124, 0, "zorBeginTxn() failed."},
                    TextCase{"struct_version", 4105, 0,
                             "Caller Struct version is higher than compiler time struct version."},
                    TextCase{"api_level", 4107, 0, "Run time API level is lower than compilie time API level."},
                    TextCase{"memory", 4169, 0, "new or malloc failed.  Not enough space ."},
                    TextCase{"read", 4161, 0, "psGetBuffer()  read system call failed."},
                    TextCase{"deadlock", 4156, 0, "A deadlock was detected"},
                    TextCase{"snapshot", 4191, 0, "Unable to access Snapshot plugin."},
                    TextCase{"unknown", 4999, 4100, "Invalid return code."},
                    TextCase{"without_text", 4122, 4100, "Invalid return code."}),
    [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// Code 0 has a text, so the 4101 comes from the missing buffer alone.
TEST(ImgCodeTexts, NoBufferGives4101) { EXPECT_EQ(imgRCMsg(0, nullptr), 4101); }

struct MapCase {
  int from;
  int16_t to;
};

// The last three rows (5, 32, -1) have no mapping of their own and fall to 4199. The util is null
// throughout, so an unmapped code must also be accepted when there is nowhere to record it.
TEST(ImgSnapshotCodes, MapByTheTable) {
  const MapCase cases[] = {{0, 0},      {9, 0},      {1, 4169},   {2, 4103},   {12, 4103},  {3, 4193},
                           {4, 4194},   {6, 4195},   {7, 4141},   {8, 4142},   {10, 4180},  {11, 4176},
                           {13, 4144},  {14, 4196},  {15, 4197},  {16, 4198},  {17, 4140},  {18, 4152},
                           {19, 4153},  {21, 4149},  {23, 4154},  {24, 4111},  {27, 4114},  {31, 4118},
                           {39, 4200},  {5, 4199},   {32, 4199},  {-1, 4199}};
  for (const MapCase& c : cases) EXPECT_EQ(imgMapSnapshotRc(c.from, nullptr), c.to) << "snapshot code " << c.from;
}

std::vector<std::pair<int, std::string>> gMessages;
// Copies the insert into a string, so the check does not depend on the caller's buffer after the
// call.
void recordMessage(SharedUtil*, int msgNum, const char* insert) { gMessages.emplace_back(msgNum, insert); }

TEST(ImgSnapshotCodes, AnUnmappedCodeIsRecordedAsMessage1259) {
  gMessages.clear();
  imgSetUtilMessage(recordMessage);
  // Only a non-null address is needed: recordMessage ignores the util it is given.
  SharedUtil* util = reinterpret_cast<SharedUtil*>(&gMessages);
  EXPECT_EQ(imgMapSnapshotRc(20, util), 4199);
  EXPECT_EQ(imgMapSnapshotRc(9, util), 0);
  // Unhooked before the ASSERT below, which could otherwise leave the test with the recorder still
  // installed.
  imgSetUtilMessage(nullptr);
  // Two calls, one message: code 9 maps to 0 and records nothing.
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].first, 1259);
  EXPECT_EQ(gMessages[0].second, "Unmapped Snapshot; snapRc = 20");
}

// Unlike the snapshot mapping, a code outside this table (6216) gives -1.
TEST(ImgDiskMapperCodes, MapByTheTable) {
  const MapCase cases[] = {{0, 0},       {6201, 4135}, {6207, 4135}, {6213, 4135}, {6202, 4102},
                           {6203, 4136}, {6208, 4136}, {6211, 4136}, {6204, 4181}, {6206, 4181},
                           {6205, 4158}, {6212, 4137}, {6214, 4138}, {6215, 4145}, {6216, -1}};
  for (const MapCase& c : cases) EXPECT_EQ(imgMapDMRc(c.from), c.to) << "disk-mapper code " << c.from;
}

// The default is to retry: a code that is not listed as final, such as 2200, may be tried again.
// 4194 and 4200 sit on either side of the final run 4195 to 4199. 0 answers true as well, so the
// result means something only for a failure.
TEST(ImgRetry, OnlyTheListedCodesAreFinal) {
  const int final[] = {1, 3, 10, 11, 12, 14, 16, 17, 18, 29, 38, 41, 131, 150, 241,
                       4103, 4152, 4161, 4195, 4196, 4197, 4198, 4199};
  for (int c : final) EXPECT_FALSE(retryPossible(c)) << c;
  const int retry[] = {0, 2, 13, 2200, 4106, 4162, 4194, 4200, 972};
  for (int c : retry) EXPECT_TRUE(retryPossible(c)) << c;
}

// 0 and 47 share the name RAW, and numbers outside the table, negative ones included, give
// UNKNOWN.
TEST(ImgFsTypes, HaveTheirNames) {
  const std::pair<int, const char*> cases[] = {{0, "RAW"},   {2, "NFS"},    {31, "UFS"},   {32, "VXFS"},
                                               {37, "EXT3"}, {43, "UDFS"},  {47, "RAW"},   {52, "EXT4"},
                                               {61, "BTRFS"}, {28, "FAT"},  {99, "UNKNOWN"}, {-5, "UNKNOWN"}};
  for (auto& c : cases) EXPECT_STREQ(imgFsTypeToString(c.first), c.second) << c.first;
  // These four must have some name of their own; which one is left open.
  for (int own : {1, 3, 36, 44}) EXPECT_STRNE(imgFsTypeToString(own), "UNKNOWN") << own;
}

struct Seen {
  int calls = 0;
  piImgCallBackIn in{};
  std::string text;
};
Seen gSeen;
// Copies the record and, separately, its text, because the data pointer inside the copied record
// need not stay valid after the callback returns.
void recordCallback(piImgCallBackIn* in, piImgCallBackOut*) {
  gSeen.calls++;
  gSeen.in = *in;
  gSeen.text = static_cast<const char*>(in->data);
}

TEST(ImgUIMessage, CallsTheCallbackOnceWithKind13) {
  gSeen = Seen{};
  int user = 0;
  piImgUIMessage(recordCallback, 3, 0, &user, "volume text", 4162, 1112);
  ASSERT_EQ(gSeen.calls, 1);
  EXPECT_EQ(gSeen.in.structVersion, 1);
  EXPECT_EQ(gSeen.in.kind, static_cast<uint32_t>(cbMsg_StatusText));
  EXPECT_EQ(gSeen.text, "volume text");
  EXPECT_EQ(gSeen.in.imgP, &user);
  EXPECT_EQ(gSeen.in.rc, 4162);
  EXPECT_EQ(gSeen.in.msgNum, 1112);
  // Without a callback the call must simply return; the count stays at 1.
  piImgUIMessage(nullptr, 3, 0, &user, "none", 0, 1112);
  EXPECT_EQ(gSeen.calls, 1);
}

TEST(ImgTrace, WritesOnlyUnderAFlagThatIsOn) {
  // Without flags, and with only the detail flag, index 0 writes nothing (and never crashes
  // without an API set-up).
  imgSetTraceFlags(nullptr);
  imgTrace(0, "nothing", IMG_TR_APPL);
  const uint8_t detailOnly[4] = {0, 0, 0, 1};
  imgSetTraceFlags(detailOnly);
  imgTrace(0, "nothing", IMG_TR_APPL);
  imgTrace(0, "nothing", 4);
  imgTrace(0, nullptr, IMG_TR_IMAGE_DETAIL);
  imgTraceOnFlags();
  imgSetTraceFlags(nullptr);
  // There is no check on output: the test passes when none of the calls above crashes, the null
  // text included.
  SUCCEED();
}

}  // namespace
