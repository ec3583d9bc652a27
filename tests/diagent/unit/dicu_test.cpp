// The agent's GUI verbs against hand-built bytes from the verb tables, and the
// pre-authentication rule of the state table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/com/sess.h"
#include "common/ut/base/rc.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/cu/curestor.h"
#include "common/enc/crypto.h"
#include "common/com/sessattrids.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/listclass.h"
#include "diagent/agent/distatus.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/dicu.h"

#include "diagent/agent/diie.h"
#include "fakegui.h"
#include "messages.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

using fakegui::Bytes;
using fakegui::FakeGui;
using fakegui::Verb;
using fakegui::ucs;

// The 5008 passed in is 0x1390, so it must appear as 13 90 in the two-byte reason and as 00 00 13
// 90 in the four-byte error code. With a null text the descriptor is four zero bytes, and the
// length in the header, 27, equals the data offset: nothing follows the fixed part.
TEST(GuiVerbs, EndOfTransactionCarriesTheCodeInBothFields) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendEndTxnResp(&g, 2, 5008, nullptr));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes want = {0, 0, 8, 0xA5, 0x00, 0x01, 0x0C, 0x00, 0, 0, 0, 27,  // header
                      0, 1, 0, 27,                                         // verbVersion, dataOffset
                      2, 0x13, 0x90, 0, 0, 0x13, 0x90,                     // vote, reason, errorCode
                      0, 0, 0, 0};                                         // errorMsg: none
  EXPECT_EQ(g.sent[0], want);
}

// 0x10190 does not fit the two-byte field and goes out as 0x0190, the same 400 that the second
// call passes directly. The two answers therefore differ in their data offset alone: 18 when the
// argument is left out, 0 when it is given as 0. The length in the header stays 18 in both.
TEST(GuiVerbs, TheAgentsResponseCarriesTheDataOffsetItIsGiven) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendResponse(&g, 0x10190));
  ASSERT_EQ(0, dicuSendResponse(&g, 400, 0));
  ASSERT_EQ(g.sent.size(), 2u);
  const Bytes head = {0, 0, 8, 0xA5, 0x00, 0x01, 0x20, 0x00, 0, 0, 0, 18};
  Bytes first = head, second = head;
  first.insert(first.end(), {0, 1, 0, 18, 0x01, 0x90});   // verbVersion, dataOffset 18, resp's low 16 bits
  second.insert(second.end(), {0, 1, 0, 0, 0x01, 0x90});  // the include-exclude answer: dataOffset 0
  EXPECT_EQ(g.sent[0], first);
  EXPECT_EQ(g.sent[1], second);
}

// The fixed part is 52 bytes and the three names add 2, 4 and 4 bytes in two-byte characters,
// which gives the 62 in the header. Offsets in the descriptors count from the data area and not
// from the start of the verb, hence 0, 2 and 6. The size 0x100000002 splits into the words 1 and
// 2, and 0x10004 is cut to 4.
TEST(GuiVerbs, BackupResponseLaysOutItsTextsInOrder) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendBackupResp(&g, "/", "/d", "/f", 0x100000002ull, 73, nullptr, 0x10004, 66, nullptr, nullptr));
  ASSERT_EQ(g.sent.size(), 1u);
  Bytes want = {0, 0, 8, 0xA5, 0x00, 0x01, 0x26, 0x00, 0, 0, 0, 62,
                0, 1, 0, 52,             // verbVersion, dataOffset
                0, 0, 0, 2,              // fs
                0, 2, 0, 4,              // hl
                0, 6, 0, 4,              // ll
                0, 0, 0, 1, 0, 0, 0, 2,  // fileSize high, low
                73,                      // type
                0, 4,                    // resultCode: the low 16 bits
                66,                      // msgType
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // reopenTime, errMsgId, genericString: none
  // The names must follow each other in the order of their descriptors with nothing between them,
  // or the offsets written above would no longer point at them.
  for (const char* t : {"/", "/d", "/f"}) {
    const Bytes u = ucs(t);
    want.insert(want.end(), u.begin(), u.end());
  }
  EXPECT_EQ(g.sent[0], want);
}

// A server session whose option store is the test's.
class BeginBackupServer : public FakeGui {
 public:
  // dicuSendBeginBackupResp takes its option values from the server session, so overriding this
  // getter is enough to decide what the answer carries.
  clientOptions* sessGetOptions() override { return &store; }
  // A test that points the domain member at memory of its own takes it out again right after the
  // call, because the store does not own that list.
  clientOptions store;
};

// Gives the local day in the text form that the begin-backup answer uses as its archive
// description. dateFmt fills a day and a time text; the time is dropped, so that two readings on
// one day agree.
std::string beginBackupDay() {
  nfDate now{};
  dateLocal(&now);
  char day[64] = "", time[64] = "";
  dateFmt(&now, day, time);
  return day;
}

// The begin-backup answer carries the server session's option values at their offsets;
// archSymLink is 1 unless ARCHSYMLINKASFILE holds 2 (NO).
TEST(GuiVerbs, BeginBackupResponseCarriesTheOptionValues) {
  // The value of the option and the byte expected for it: 1 gives 1, 2 gives 0, and 0, the option
  // not set to either, gives 1 again. A test for "equals 1" in the sender would pass the first two
  // rows and fail the third.
  struct Case {
    int32_t archSymlinkAsFile;
    unsigned char archSymLink;
  } cases[] = {{1, 1}, {2, 0}, {0, 1}};
  for (const Case& c : cases) {
    BeginBackupServer server;
    // Neighbouring options get different values here (1, 0, 1, 0 and so on), so that two fields
    // swapped in the verb show up in the byte comparison.
    server.store.compression = 1;
    server.store.compressAlways = 0;
    server.store.skipNtPermissions = 1;
    server.store.skipNtSecurityCrc = 0;
    server.store.memoryEfficientBackup = 1;
    server.store.tapePrompt = 1;
    server.store.backupRegistry = 0;
    server.store.archSymlinkAsFile = c.archSymlinkAsFile;
    server.store.snapshotProviderFs = 2;
    server.store.vmFullType = 2;
    // A list node whose name runs on past the declared structure. The eight extra bytes hold
    // "/home" and its terminator, six bytes, and the zeroed storage makes the next pointer null,
    // so the list ends after this one entry. The alignment is needed because the bytes are used as
    // a DomainEntryList.
    alignas(DomainEntryList) unsigned char node[sizeof(DomainEntryList) + 8] = {};
    auto* home = reinterpret_cast<DomainEntryList*>(node);
    strcpy(home->name, "/home");
    server.store.domain = home;
    FakeGui gui;
    // The day is read on both sides of the call, since the sender takes its own reading of the
    // clock in between.
    const std::string before = beginBackupDay();
    const int rc = dicuSendBeginBackupResp(&server, &gui, nullptr);
    const std::string after = beginBackupDay();
    // The node lives on this stack frame, so the store must let go of it before it is destroyed.
    // This stands before the assertion on the return code because a failing ASSERT leaves the
    // function at once.
    server.store.domain = nullptr;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(gui.sent.size(), 1u);
    const Bytes& v = gui.sent[0];
    // The next statement reads the bytes at 35 and 36, so the verb has to be at least 37 bytes
    // long before it can be looked at.
    ASSERT_GE(v.size(), 37u);
    // The bytes at 35 and 36 are the length of the description in bytes, two for a character.
    // Halved, it is compared with the day text read before the call; if the lengths differ, the
    // text read after the call is the expected one.
    const std::string day = (static_cast<unsigned>(v[35]) << 8 | v[36]) / 2 == before.size() ? before : after;
    // An entry is followed by a backslash and a slash as its separator, also when it is the last
    // one. "/home" thus becomes seven characters, 14 bytes.
    const Bytes domain = ucs("/home\\/");
    const Bytes date = ucs(day);
    // The fixed part is 53 bytes. With a day text of ten characters, for example, the total is 53
    // + 14 + 20 = 87.
    const unsigned total = static_cast<unsigned>(53 + domain.size() + date.size());
    // The length goes into the last two bytes of the header as high and low byte, since the day
    // text decides it and it cannot be written as a constant.
    Bytes want = {0, 0, 8, 0xA5, 0x00, 0x01, 0x24, 0x00, 0, 0, static_cast<unsigned char>(total >> 8),
                  static_cast<unsigned char>(total & 0xFF),
                  0, 1,                     // verbVersion
                  1, 0, 1, 0,               // compression, compressAlways, skipNTPermissions, skipNTSecurity
                  2,                        // incrSpeed: MEMORYEFFICIENTBACKUP set
                  1, 0,                     // tapePrompt, backupRegistry
                  0, 0, 0, static_cast<unsigned char>(domain.size()),  // domainList
                  0, 0, 0, 0, 0, 0, 0, 0,   // nothing forced
                  0, static_cast<unsigned char>(domain.size()), 0,
                  static_cast<unsigned char>(date.size()),  // archDescription, after the domains
                  c.archSymLink,
                  0,                        // backupImageTOC
                  2, 2};                    // snapProviderFs, vmFullType
    // The bytes spelled out above end at 41. The remaining twelve of the fixed part are expected
    // to be zero, and the texts start at 53, domains first, because the description's offset
    // equals the length of the domain list.
    want.resize(53, 0);
    want.insert(want.end(), domain.begin(), domain.end());
    want.insert(want.end(), date.begin(), date.end());
    EXPECT_EQ(v, want) << "ARCHSYMLINKASFILE " << c.archSymlinkAsFile;
  }
}

// A destination path over 1,024 characters keeps its first directory and its end; the
// directories between give way to "...".  Shorter paths go as they are.
TEST(GuiVerbs, RestoreResponseShortensALongDestinationPathInItsMiddle) {
  // Grows in steps of four characters from "/top" to 1,100 and ends at 1,105 with "/last", so it
  // is over the limit and has many directories that can be left out.
  std::string deep = "/top";
  while (deep.size() < 1100) deep += "/dir";
  deep += "/last";
  // Four characters and 1,020 more make 1,024, the longest path that is still sent whole. It
  // guards against an off-by-one in the comparison with the limit.
  const std::string exact = "/top" + std::string(1020, 'x');
  struct Case {
    std::string hl;
    bool shortened;
  } cases[] = {{"/top/a/last", false}, {exact, false}, {deep, true}};
  for (const Case& c : cases) {
    FakeGui g;
    ASSERT_EQ(0, dicuSendRestoreResp(&g, 0, 1, "/s", "/f", "/", c.hl.c_str(), "/f", 0, nullptr, 0, 0, 0, nullptr));
    ASSERT_EQ(g.sent.size(), 1u);
    const Bytes& v = g.sent[0];
    // The descriptor of the destination path: its offset at 32 counts from the data area at 63,
    // and its length at 34 is in bytes.
    const unsigned off = v[32] << 8 | v[33], len = v[34] << 8 | v[35];
    // Checked before the loop below reads the text, so that a wrong descriptor fails the test and
    // does not read past the verb.
    ASSERT_LE(63u + off + len, v.size());
    std::string got;
    // A character takes two bytes with the high byte first. The paths here are plain ASCII, so the
    // low byte at i + 1 is the character, and the condition i + 1 < len keeps an odd length from
    // reading one byte too many.
    for (unsigned i = 0; i + 1 < len; i += 2) got.push_back(static_cast<char>(v[63 + off + i + 1]));
    if (!c.shortened) {
      EXPECT_EQ(got, c.hl);
      continue;
    }
    // A shortened path may come out below the limit, so the test asks for at most 1,024 and not
    // for an exact length.
    EXPECT_LE(got.size(), 1024u);
    // The first directory survives, followed by a slash and the three dots: eight characters in
    // all, which is the 8 used in the check of the end below.
    EXPECT_EQ(got.rfind("/top/...", 0), 0u) << got;
    // Nine characters are "/dir" and "/last" together, so the cut must not have reached the last
    // directories.
    EXPECT_EQ(got.substr(got.size() - 9), "/dir/last") << got;
    // What stands behind the eight characters of "/top/..." must be exactly the tail of the
    // original path with the same length. This catches a cut that drops or doubles a character
    // where the two pieces meet.
    EXPECT_EQ(c.hl.substr(c.hl.size() - (got.size() - 8)), got.substr(8)) << "the end is kept whole";
  }
}

// Twelve entries go into the block, more than the eight the verb has room for, and their texts are
// filled to their full size. This is the largest progress data the sender can meet, and it must
// neither pass 32,768 bytes nor leave a descriptor that points outside the verb.
TEST(GuiVerbs, StatisticsWithEightFullProgressEntriesFitTheVerb) {
  ZccStatusBlock block(0, "backup");
  ASSERT_TRUE(block.constructed());
  for (int i = 0; i < 12; ++i) {
    ZccMiniStat* m = block.ccAddMiniStat();
    ASSERT_NE(m, nullptr);
    m->taskletId = i + 1;
    // sizeof less one leaves the last byte of each array unwritten; that is the place of the
    // terminator.
    std::memset(m->fsName, 'f', sizeof m->fsName - 1);
    std::memset(m->hlName, 'h', sizeof m->hlName - 1);
    std::memset(m->llName, 'l', sizeof m->llName - 1);
    std::memset(m->statusText, 's', sizeof m->statusText - 1);
  }
  block.doneCount = 7;
  FakeGui g;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 1, 0, 0));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_LE(v.size(), 32768u);
  // Reads a four-byte number with the high byte first, as numbers are laid out in the verb.
  auto u32 = [&](unsigned off) { return (v[off] << 24) | (v[off + 1] << 16) | (v[off + 2] << 8) | v[off + 3]; };
  EXPECT_EQ(u32(89), 8u) << "numMiniStat is cut to eight";
  EXPECT_EQ(u32(25), 7u);
  EXPECT_EQ(v[88], 1) << "completedFlag";
  // An entry takes 34 bytes and the first starts at 232, so the eighth starts at 470. Its id is 8
  // because the ids were given out from 1 in the order of adding; the first eight entries are
  // sent, not the last.
  EXPECT_EQ(u32(232 + 34 * 7), 8u) << "the eighth entry's id";
  // A ninth entry would start at 504, just where the count of encrypted objects lies. That count
  // is zero in this block, so a 9 here would mean that the entries ran over the fields behind
  // them.
  EXPECT_EQ(u32(232 + 34 * 8), 0u) << "no ninth entry";
  // Every text descriptor of the entries points inside the verb.
  for (unsigned i = 0; i < 8; ++i)
    for (unsigned f : {12u, 16u, 20u, 24u}) {
      // The four text descriptors lie 12, 16, 20 and 24 bytes into the entry. For the last entry
      // the last of them is at 232 + 238 + 24 = 494, still inside the fixed part of 512 bytes.
      const unsigned at = 232 + 34 * i + f;
      const unsigned off = (v[at] << 8) | v[at + 1], len = (v[at + 2] << 8) | v[at + 3];
      EXPECT_GT(len, 0u);
      // Offsets count from the data area at 512, so this sum is the end of the text measured from
      // the start of the verb.
      EXPECT_LE(512 + off + len, v.size());
    }
}

// The last error is the block's own: a failure the block lists without one leaves the
// field empty, the block's text goes as it is.
TEST(GuiVerbs, StatisticsCarryTheBlocksLastErrorOnly) {
  // The catalogue has to be loaded before ccAddFailure is called, or the listed failure would have
  // no text that could wrongly turn up as the last error.
  ASSERT_EQ(agentmsgs::startMessages(), 0) << "the failure's text comes from the catalogue";
  for (const char* last : {"", "QJS1076E the last one"}) {
    SCOPED_TRACE(last);
    ZccStatusBlock block(0, "backup");
    ASSERT_TRUE(block.constructed());
    // Puts a failure into the block's list without touching what the test sets as the last error.
    // For the empty case the sender then has a text at hand that it must not use.
    block.ccAddFailure(static_cast<cliFuncState_t>(0), 104, 1076, "/fs", "/d", "/f");
    ASSERT_EQ(block.failures->GetNumItems(), 1) << "the failure is listed with its text";
    block.lastErrMsg = last;
    FakeGui g;
    ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
    ASSERT_EQ(g.sent.size(), 1u);
    const Bytes& v = g.sent[0];
    // The descriptor of the last error: offset at 76 and length at 78, counted from the data area
    // at 512.
    const unsigned off = (v[76] << 8) | v[77], len = (v[78] << 8) | v[79];
    ASSERT_LE(512 + off + len, v.size());
    std::string text;
    for (unsigned i = 1; i < len; i += 2) text += static_cast<char>(v[512 + off + i]);
    EXPECT_EQ(text, last);
    if (!*last) {
      // An empty text has a zero offset as well as a zero length, not an offset that points to the
      // place where the text would have been.
      EXPECT_EQ(off, 0u);
    }
  }
}

// The client deduplication's flag and its two byte counts, byte for byte.
TEST(GuiVerbs, StatisticsCarryTheDeduplicationBytes) {
  ZccStatusBlock block(0, "backup");
  ASSERT_TRUE(block.constructed());
  block.dedupMode = 1;
  // Sixteen different byte values, so that a swapped half, a reversed byte order or a shift by one
  // byte would be visible in the comparison.
  block.dedupCounters[0] = 0x0102030405060708ull;
  block.dedupCounters[1] = 0x1112131415161718ull;
  FakeGui g;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_GE(v.size(), 512u);
  const Bytes want = {0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x00};
  // Eighteen bytes are compared although the flag and the counts take only 17. The last one, at
  // 232, belongs to the first progress entry, which is absent here, so it must still be zero: the
  // second count does not run over.
  EXPECT_EQ(Bytes(v.begin() + 215, v.begin() + 233), want) << "215: the flag, 216 and 224: the counts";
  // The same block is sent a second time with the mode switched off, which shows that the flag
  // follows the block at the time of the call. The counts stay set and do not turn the flag on by
  // themselves.
  block.dedupMode = 0;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
  EXPECT_EQ(g.sent[1][215], 0);
}

// The subfile, deduplicated-file and encryption values of the block, at their offsets.
TEST(GuiVerbs, StatisticsCarryTheSubfileDeduplicationAndEncryptionValues) {
  ZccStatusBlock block(0, "backup");
  ASSERT_TRUE(block.constructed());
  block.subfileCount = 0x01020304;
  block.subfileRatio = 75;
  // The two halves, 5 and 6, are different and both non-zero, so the checks at 207 and 211 can
  // tell the high half from the low one.
  block.dedupFileCount = 0x0000000500000006ull;
  block.highBitCount = 12;
  block.highBitMode = 2;
  FakeGui g;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_GE(v.size(), 512u);
  auto u32 = [&](unsigned off) {
    // The cast makes the result unsigned, so that it compares as the same type as the expected
    // constants.
    return static_cast<uint32_t>(v[off] << 24 | v[off + 1] << 16 | v[off + 2] << 8 | v[off + 3]);
  };
  EXPECT_EQ(u32(105), 0x01020304u) << "objectsSubfile";
  EXPECT_EQ(u32(129), 75u) << "subfileRatio";
  EXPECT_EQ(u32(207), 5u) << "files deduplicated, high half";
  EXPECT_EQ(u32(211), 6u) << "low half";
  // The two encryption values take the last eight bytes of the fixed part, 504 to 511, directly in
  // front of the data area.
  EXPECT_EQ(u32(504), 12u) << "objectsEncrypted";
  EXPECT_EQ(u32(508), 2u) << "dataEncryptionType";
}

// With verb-detail tracing every member of every progress entry sent is traced.
TEST(GuiVerbs, StatisticsTraceTheirProgressEntriesInDetail) {
  ZccStatusBlock block(0, "backup");
  ASSERT_TRUE(block.constructed());
  ZccMiniStat* m = block.ccAddMiniStat();
  ASSERT_NE(m, nullptr);
  m->taskletId = 3;
  m->size = 4096;
  // A percentage of -1 stands for progress that cannot be measured. The expected trace line shows
  // it twice, as progPercent -1 and as indeterminateProgress 1.
  m->percentage = -1;
  m->restoreKind = 2;
  std::strcpy(m->fsName, "/fs");
  std::strcpy(m->hlName, "/dir");
  std::strcpy(m->llName, "/file");
  std::strcpy(m->statusText, "sending");
  TestTempDir tmp("statsdetail");
  // Tracing has to be on before the verb is sent. The capture writes to a file in the temporary
  // directory, which is declared first and therefore outlives it.
  TraceCapture trace(tmp.file("trace.out"), "VERBDETAIL");
  FakeGui g;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
  // Ends the capture and hands back what was written, so the checks below work on a finished text.
  const std::string traced = trace.stop();
  // The whole line up to its line feed is looked for, so a member that is missing, renamed or in
  // another place makes the test fail. Other lines may surround it.
  EXPECT_NE(traced.find("dicuSendStatsNewVerb(): entry 0: idNum 3, fileSize 4096, filespace '/fs', pathName '/dir', "
                        "fileName '/file', statusMsg 'sending', progPercent -1, indeterminateProgress 1, tlType 2\n"),
            std::string::npos)
      << traced;
}

// A preview request, as a backup request, traces its reader's entry and, in detail, the verb.
TEST(GuiVerbs, PreviewRequestTracesItsEntryAndTheVerb) {
  Verb v(diverb::Preview, 69);
  // The texts are given with the offset of their descriptor and with 69, the start of the data
  // area that their offsets count from.
  v.text(14, 69, "NODE1").text(18, 69, "/").text(22, 69, "/home").text(26, 69, "/*").u8(30, 2).u8(42, 1);
  const Bytes req = v.done();
  // The two trace classes are tried one at a time, because each must bring its own output: "enter"
  // the line for the reader's entry, "VERBDETAIL" the dump of the verb.
  for (const char* classes : {"enter", "VERBDETAIL"}) {
    SCOPED_TRACE(classes);
    TestTempDir tmp("previewtrace");
    TraceCapture trace(tmp.file("trace.out"), classes);
    FakeGui g;
    // Requests are read from the session's receive buffer, where the state machine has already
    // placed the verb. The incoming queue of the fake GUI is for answers that the agent waits for
    // later.
    std::memcpy(g.sessGetBufferP(), req.data(), req.size());
    auto q = std::make_unique<diPreviewReq>();
    ASSERT_EQ(0, dicuGetPreviewRequest(&g, q.get()));
    EXPECT_STREQ(q->hl, "/home");
    const std::string traced = trace.stop();
    const bool entry = traced.find("=========> Entering dicuGetPreviewRequest()\n") != std::string::npos;
    // Compared as two truth values, so the entry line must be there with "enter" and must be
    // missing with "VERBDETAIL".
    EXPECT_EQ(entry, std::string(classes) == "enter") << traced;
    if (std::string(classes) == "VERBDETAIL") {
      EXPECT_FALSE(traced.empty()) << "the verb is dumped";
    }
  }
}

// A well-formed backup request that the tests below start from: fixed part of 218 bytes, version
// 1, four names and the kind 2. A test changes a field by writing it again at the same offset
// before it calls done(), and so differs from a good request in that field only.
Verb backupVerb() {
  Verb v(diverb::Backup, 218);
  v.u16(12, 1).u16(14, 218).u16(16, 30);
  v.text(18, 218, "NODE1").text(22, 218, "/").text(26, 218, "/home").text(30, 218, "/*");
  v.u8(34, 2).u8(35, 1).u8(36, 1).u8(37, 1).u8(71, 1);
  return v;
}

// The plain case, in which fields of the common request and two added ones, the description at 43
// and the delete flag at 47, come back as they were written.
TEST(GuiVerbs, BackupRequestReadsItsFields) {
  FakeGui g;
  Verb v = backupVerb();
  v.text(43, 218, "set one").u8(47, 1);
  const Bytes b = v.done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  // The record starts out zeroed, so a field that the reader skips would show as 0 or as an empty
  // text and fail its check.
  diBackupReq q{};
  ASSERT_EQ(0, dicuGetBackupRequest(&g, &q));
  EXPECT_EQ(q.confirms, 30);
  EXPECT_STREQ(q.node, "NODE1");
  EXPECT_STREQ(q.fs, "/");
  EXPECT_STREQ(q.hl, "/home");
  EXPECT_STREQ(q.ll, "/*");
  EXPECT_EQ(q.backupType, 2);
  EXPECT_EQ(q.isSubdirsIncluded, 1);
  EXPECT_EQ(q.finished, 1);
  EXPECT_STREQ(q.archDescription, "set one");
  EXPECT_EQ(q.deleteAfterArchive, 1);
}

// The rest of the request: its own backup settings, the image's virtual names
// (image kinds only), the snapshot-writer request and the HFS names.
TEST(GuiVerbs, BackupRequestReadsItsOwnSettingsAndSnapshotWriterFields) {
  FakeGui g;
  Verb v = backupVerb();
  // Kind 3 is one of the image kinds, for which the virtual names written below are taken. The
  // next test sends the same names with the kinds 0, 2 and 4.
  v.u8(34, 3).u8(41, 1).u8(54, 2).u32(60, 7).u8(70, 1).u8(72, 1).u8(73, 1);
  v.text(74, 218, "/dev/dr").text(78, 218, "C").u32(82, 5).text(86, 218, "inst").u32(90, 1234).u8(94, 1);
  v.text(99, 218, "").text(103, 218, "/opt/file").text(107, 218, "/group").text(111, 218, "/virtual");
  // The parent group's id comes as two 32-bit words, the high one at 115. With 1 and 2 the reader
  // must put together 0x0000000100000002.
  v.u32(115, 1).u32(119, 2);
  v.text(136, 218, "req").text(140, 218, "xml").text(144, 218, "prov").u8(148, 2).u8(149, 1).u8(150, 3).u8(151, 1);
  v.u8(152, 1).text(157, 218, "LOCALMC").u32(169, 0x55).text(174, 218, "hfs").u8(178, 1).u8(179, 4);
  const Bytes b = v.done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diBackupReq>();
  ASSERT_EQ(0, dicuGetBackupRequest(&g, q.get()));
  EXPECT_EQ(q->journaled, 1);
  EXPECT_EQ(q->incrSpeed, 2);
  EXPECT_EQ(q->backHives, 7u);
  EXPECT_EQ(q->imageTOC, 1);
  EXPECT_EQ(q->dRecover, 1);
  EXPECT_EQ(q->txnFilesOnly, 1);
  EXPECT_STREQ(q->DRImageDestination, "/dev/dr");
  // The verb carries the drive as a text with a descriptor, while the record keeps a single
  // character.
  EXPECT_EQ(q->driveLetter, 'C');
  EXPECT_EQ(q->zylType, 5u);
  EXPECT_STREQ(q->zylInstanceName, "inst");
  EXPECT_EQ(q->nlsMsgId, 1234u);
  EXPECT_EQ(q->bumpSpecsCount, 1);
  EXPECT_STREQ(q->optFilePath, "/opt/file");
  EXPECT_STREQ(q->virtualFS, "/group");
  EXPECT_STREQ(q->virtualHL, "/virtual");
  EXPECT_EQ(q->parentGroupId, 0x0000000100000002ull);
  EXPECT_STREQ(q->vss.request, "req");
  EXPECT_STREQ(q->vss.backupXML, "xml");
  EXPECT_STREQ(q->vss.providerId, "prov");
  EXPECT_EQ(q->vss.backupType, 2);
  EXPECT_EQ(q->vss.isPartialFileSupport, 1);
  EXPECT_EQ(q->vss.backupDestination, 3);
  EXPECT_EQ(q->vss.isBackupPreview, 1);
  EXPECT_STREQ(q->localMC, "LOCALMC");
  EXPECT_EQ(q->vssBitMap, 0x55u);
  EXPECT_STREQ(q->macHfsFsName, "hfs");
  EXPECT_EQ(q->bIsMacHfsFS, 1);
  EXPECT_EQ(q->diffSnapshotType, 4);
}

// Other kinds than the image kinds never take the virtual names.
TEST(GuiVerbs, BackupRequestOfAFileKindLeavesTheVirtualNames) {
  for (unsigned kind : {0u, 2u, 4u}) {
    SCOPED_TRACE(kind);
    FakeGui g;
    Verb v = backupVerb();
    // The virtual names and a low id word of 9 are present in the request. The reader therefore
    // has something to take, and the empty values expected below can only come from its check of
    // the kind.
    v.u8(34, kind).text(107, 218, "/group").text(111, 218, "/virtual").u32(119, 9);
    const Bytes b = v.done();
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    // make_unique zeroes the record, which is what makes an empty text and an id of 0 mean "not
    // stored".
    auto q = std::make_unique<diBackupReq>();
    ASSERT_EQ(0, dicuGetBackupRequest(&g, q.get()));
    EXPECT_STREQ(q->virtualFS, "");
    EXPECT_STREQ(q->virtualHL, "");
    EXPECT_EQ(q->parentGroupId, 0u);
  }
}

// The option choices the request carries and the node another agent backs up for.
TEST(GuiVerbs, BackupRequestReadsItsOptionChoicesAndTheRemoteNode) {
  FakeGui g;
  Verb v = backupVerb();
  v.u8(50, 1).u8(51, 1).u8(52, 1).u8(53, 0).u8(55, 1).u8(64, 1).u8(69, 1).u8(123, 1);
  v.text(124, 218, "REMOTE1").text(128, 218, "10.1.2.3").text(132, 218, "1581");
  const Bytes b = v.done();
  // These two look at the bytes before they are read. If the request was built wrongly, the test
  // stops here and the reader is not blamed for it.
  ASSERT_EQ(b[52], 1);
  ASSERT_EQ(b[69], 1);
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  diBackupReq q{};
  // The request carries 0 for this field at 53. Starting from 7 shows that the 0 is really stored
  // and is not merely what the record held before.
  q.skipNTSecurity = 7;
  ASSERT_EQ(0, dicuGetBackupRequest(&g, &q));
  EXPECT_EQ(q.compression, 1);
  EXPECT_EQ(q.compressAlways, 1);
  EXPECT_EQ(q.skipNTPermissions, 1);
  EXPECT_EQ(q.skipNTSecurity, 0);
  EXPECT_EQ(q.tapePrompt, 1);
  EXPECT_EQ(q.backupRegistry, 1);
  EXPECT_EQ(q.archSymLink, 1);
  EXPECT_EQ(q.isRemoteNode, 1);
  EXPECT_STREQ(q.remoteNodeName, "REMOTE1");
  EXPECT_STREQ(q.remoteNodeHlAddress, "10.1.2.3");
  EXPECT_STREQ(q.remoteNodeLlAddress, "1581");
  // A port text over its seven characters is refused, not cut.
  Verb longPort = backupVerb();
  // Nine characters where seven are allowed. The rest of the request is valid, so the refusal can
  // only come from this text.
  longPort.text(132, 218, "123456789");
  const Bytes lb = longPort.done();
  std::memcpy(g.sessGetBufferP(), lb.data(), lb.size());
  // A fresh record, so that nothing from the successful read above is mixed into this one.
  diBackupReq r{};
  EXPECT_EQ(136, dicuGetBackupRequest(&g, &r));
}

TEST(GuiVerbs, BackupRequestFieldsOutsideTheVerbOrOverTheirLimitAreRefused) {
  struct Case {
    const char* name;
    // A function that spoils one field of a good request. The lambdas below capture nothing, which
    // is what lets them convert to a plain function pointer.
    void (*spoil)(Verb&);
  } cases[] = {
      {"a management class of 64 characters", [](Verb& v) { v.text(153, 218, std::string(64, 'M')); }},
      {"a file name of 256 characters", [](Verb& v) { v.text(30, 218, "/" + std::string(255, 'n')); }},
      {"a descriptor past the verb", [](Verb& v) { v.u16(26, 4000).u16(28, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Verb v = backupVerb();
    c.spoil(v);
    const Bytes b = v.done();
    FakeGui g;
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    diBackupReq q{};
    EXPECT_EQ(136, dicuGetBackupRequest(&g, &q));
  }
}

// A refused field stops the reading in the verb's field order: what comes before it is
// stored, what comes after is not; the HFS fields and the case sensitivity come last.
TEST(GuiVerbs, BackupRequestRefusedMidwayKeepsTheFieldsBeforeTheRefusal) {
  {
    // The description at 43 has 256 characters and is refused. The flag at 41 has been read by
    // then and stays in the record, while the speed at 54 has not been reached and is still 0.
    Verb v = backupVerb();
    v.u8(41, 1).u8(54, 2).text(43, 218, std::string(256, 'd'));
    const Bytes b = v.done();
    FakeGui g;
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    diBackupReq q{};
    EXPECT_EQ(136, dicuGetBackupRequest(&g, &q));
    EXPECT_EQ(q.journaled, 1) << "before the archive description";
    EXPECT_EQ(q.incrSpeed, 0) << "after it";
  }
  {
    Verb v = backupVerb();
    // The order of reading is not simply the order of the offsets: the type at 179 is read before
    // the HFS name at 174, and the case sensitivity at 173 only after it. A caller that gets 136
    // must therefore not judge by the offsets which fields are filled.
    v.u8(173, 1).u8(179, 3).text(174, 218, std::string(256, 'h'));
    const Bytes b = v.done();
    FakeGui g;
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    diBackupReq q{};
    EXPECT_EQ(136, dicuGetBackupRequest(&g, &q));
    EXPECT_EQ(q.diffSnapshotType, 3);
    EXPECT_EQ(q.bIsFSCaseSensitive, 0) << "read after the HFS name";
  }
}

// A restore request that names one stored version: the object id, both restore-order
// keys (first word most significant), both attribute blocks and the insert date.
Verb versionVerb(const Bytes& objInfo) {
  // The object information is a parameter, so that callers can pass none, a few bytes or too many.
  // The other fields hold values that differ from each other, which makes it visible when one is
  // read from the place of another.
  Verb v(diverb::Restore, 346);
  v.u16(12, 1).u16(14, 346);
  v.text(26, 346, "/home").text(30, 346, "/f");
  v.u8(38, 1).u32(39, 1).u8(43, 1).u32(44, 7);
  // The version's id in two halves, high word first. Read back it is 0x0102030405060708.
  v.u32(48, 0x01020304).u32(52, 0x05060708);
  // Five words of four bytes from 56 to 75, holding 0x10 to 0x14. The second key, from 147 on,
  // holds 0x20 to 0x24, so the two cannot be mistaken for each other.
  for (unsigned i = 0; i < 5; ++i) v.u32(56 + 4 * i, 0x10 + i);
  v.u8(76, 2).bin(77, 346, objInfo);
  v.u8(133, 9).u8(134, 1).u32(135, 0xA).u32(139, 0xB).bin(143, 346, Bytes{0xEE, 0xFF});
  for (unsigned i = 0; i < 5; ++i) v.u32(147 + 4 * i, 0x20 + i);
  // Seven single bytes that the reader has to hand on unchanged and in this order; the test that
  // reads them compares the raw memory.
  const unsigned char date[7] = {0x07, 0xEA, 0x0C, 0x1D, 0x14, 0x05, 0x06};
  for (unsigned i = 0; i < 7; ++i) v.u8(167 + i, date[i]);
  return v;
}

// A NAS restore names the table of contents it reads (the 32-bit token at 175) and the
// image's size (two 32-bit words at 111, high first).
TEST(GuiVerbs, RestoreRequestReadsTheTableOfContentsTokenAndTheImageSize) {
  FakeGui g;
  Verb v = versionVerb(Bytes{});
  // Overwrites the kind 1 from versionVerb with 22 and adds the two fields under test. The size
  // 0x11 and 0x22334455 becomes 0x0000001122334455.
  v.u8(38, 22).u32(175, 0x0A0B0C0D).u32(111, 0x11).u32(115, 0x22334455);
  const Bytes b = v.done();
  // The first and the last byte of the token are checked in the request itself, so that a mistake
  // in the byte order of the builder is told apart from one in the reader.
  ASSERT_EQ(b[175], 0x0A);
  ASSERT_EQ(b[178], 0x0D);
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->restoreType, 22);
  EXPECT_EQ(q->tocSetToken, 0x0A0B0C0Du);
  EXPECT_EQ(q->imageSize, 0x0000001122334455ull);
}

// An image restore names its group by the virtual file space (218) and path (222).
TEST(GuiVerbs, RestoreRequestReadsTheVirtualFileSpaceAndPath) {
  FakeGui g;
  Verb v = versionVerb(Bytes{});
  v.u8(38, 7).text(218, 346, "/GRP").text(222, 346, "/p");
  const Bytes b = v.done();
  // The two descriptors side by side, each an offset and a length of two bytes. "/GRP" must have
  // the length 8 and "/p" the length 4, as a character takes two bytes.
  const Bytes at218 = {b[218], b[219], b[220], b[221], b[222], b[223], b[224], b[225]};
  const unsigned fsAt = (b[218] << 8) | b[219];
  EXPECT_EQ(Bytes(at218.begin() + 2, at218.begin() + 4), (Bytes{0, 8}));
  EXPECT_EQ(Bytes(at218.begin() + 6, at218.end()), (Bytes{0, 4}));
  // Follows the offset into the data area at 346 to show that the request holds the text there.
  // After this, a wrong name in the record is the reader's doing.
  EXPECT_EQ(Bytes(b.begin() + 346 + fsAt, b.begin() + 346 + fsAt + 8), (Bytes{0, '/', 0, 'G', 0, 'R', 0, 'P'}));
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_STREQ(q->virtualFS, "/GRP");
  EXPECT_STREQ(q->virtualHL, "/p");
}

// The attribute blocks are binary and come with their lengths, 3 and 2 bytes here, so they are
// compared as bytes and not as texts.
TEST(GuiVerbs, RestoreRequestReadsTheVersionItNames) {
  FakeGui g;
  const Bytes b = versionVerb(Bytes{1, 2, 3}).done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->restoreType, 1);
  EXPECT_EQ(q->fsID, 7u);
  EXPECT_EQ(q->versId, 0x0102030405060708ull);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(q->restoreOrder[i], 0x10 + i);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(q->baseRestoreOrder[i], 0x20 + i);
  EXPECT_EQ(q->objState, 2);
  ASSERT_EQ(q->objInfoLen, 3u);
  EXPECT_EQ(Bytes(q->objInfo, q->objInfo + 3), (Bytes{1, 2, 3}));
  ASSERT_EQ(q->baseObjInfoLen, 2u);
  EXPECT_EQ(Bytes(q->baseObjInfo, q->baseObjInfo + 2), (Bytes{0xEE, 0xFF}));
  EXPECT_EQ(q->objType, 9);
  EXPECT_EQ(q->groupType, 1);
  EXPECT_EQ(q->groupObjId, 0x0000000A0000000Bull);
  const unsigned char date[7] = {0x07, 0xEA, 0x0C, 0x1D, 0x14, 0x05, 0x06};
  // Compares the stored date with the seven bytes of the request directly, which holds only while
  // the date's members lie in the order of the verb without gaps between them.
  EXPECT_EQ(0, std::memcmp(&q->insDate, date, 7));
  // An attribute block larger than the object-information buffer is a bad field.
  const Bytes big = versionVerb(Bytes(1537, 0x5A)).done();
  // The same record is used again on purpose: only the return code matters in this part.
  std::memcpy(g.sessGetBufferP(), big.data(), big.size());
  EXPECT_EQ(136, dicuGetRestoreRequest(&g, q.get()));
}

// The description, owner, image reconciliation, group leader, event and token fields.
TEST(GuiVerbs, RestoreRequestReadsTheRestOfItsFields) {
  FakeGui g;
  Verb v = versionVerb(Bytes{});
  v.u8(85, 1).u8(99, 1).u8(100, 1).text(102, 346, "weekly").u32(106, 0x55).u8(110, 1);
  v.u8(119, 1).u8(120, 1).u8(174, 1).u32(179, 0x1234).text(183, 346, "/grp").u32(214, 2).u8(226, 3);
  // The owner is given 255 characters, the longest text expected to be taken whole; the check
  // below compares all of them.
  v.text(227, 346, "tok").u32(231, 8).u8(257, 1).u8(258, 1).u8(260, 1).text(279, 346, std::string(255, 'o'));
  v.u8(283, 1);
  const unsigned char date[7] = {0x07, 0xEA, 0x01, 0x02, 0x03, 0x04, 0x05};
  // The same seven bytes go to 121 and to 243, the places of the image's insert date and of the
  // from date, so one expected value serves for both.
  for (unsigned i = 0; i < 7; ++i) v.u8(121 + i, date[i]).u8(243 + i, date[i]);
  const Bytes b = v.done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->restoreVolInfo, 1);
  EXPECT_EQ(q->skipNTPermissions, 1);
  EXPECT_EQ(q->skipNTSecurity, 1);
  EXPECT_STREQ(q->descr, "weekly");
  EXPECT_EQ(q->restHives, 0x55u);
  EXPECT_EQ(q->regActivate, 1);
  EXPECT_EQ(q->imageIncremental, 1);
  EXPECT_EQ(q->imageDeleteFiles, 1);
  EXPECT_EQ(0, std::memcmp(&q->imageInsertDate, date, 7));
  EXPECT_EQ(0, std::memcmp(&q->fromDate, date, 7));
  EXPECT_EQ(q->bIsGroupLeader, 1);
  EXPECT_EQ(q->nlsMsgId, 0x1234u);
  EXPECT_STREQ(q->groupPathName, "/grp");
  EXPECT_EQ(q->backDelType, 2u);
  EXPECT_EQ(q->eventType, 3);
  EXPECT_STREQ(q->requestToken, "tok");
  EXPECT_EQ(q->vssBitMap, 8u);
  EXPECT_EQ(q->isFromToSet, 1);
  EXPECT_EQ(q->bLockGroup, 1);
  EXPECT_EQ(q->bInplace, 1);
  EXPECT_EQ(std::string(q->fromOwner), std::string(255, 'o'));
  EXPECT_EQ(q->bInstantRestore, 1);
  // A description past its 255 characters is a bad field.
  Verb longer = versionVerb(Bytes{});
  // Writes the descriptor at 102 again, this time for 256 characters, one more than the field
  // takes.
  longer.text(102, 346, std::string(256, 'd'));
  const Bytes lb = longer.done();
  std::memcpy(g.sessGetBufferP(), lb.data(), lb.size());
  EXPECT_EQ(136, dicuGetRestoreRequest(&g, q.get()));
}

// The mail-server database fields between the group path and the configuration path.
TEST(GuiVerbs, RestoreRequestReadsTheDatabaseFields) {
  FakeGui g;
  Verb v = versionVerb(Bytes{});
  // The three flags in a row at 195 to 197 are all set to 1, so this test proves that they are
  // read but not which is which. The numbers and texts around them differ.
  v.u32(187, 0x0102).text(191, 346, "inst1").u8(195, 1).u8(196, 1).u8(197, 1).u32(198, 0x0304);
  v.text(202, 346, "/cfg");
  const Bytes b = v.done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->zylType, 0x0102u);
  EXPECT_STREQ(q->zylInstanceName, "inst1");
  EXPECT_EQ(q->bIsZylFile, 1);
  EXPECT_EQ(q->bActivatedb, 1);
  EXPECT_EQ(q->bApplyLogs, 1);
  EXPECT_EQ(q->actionType, 0x0304u);
  EXPECT_STREQ(q->vrnCfgPath, "/cfg");
}

// A backup set's restore: the set's name (descriptor at 128), the local flag (132) and
// the tape prompt (101); a name past its 1,279 characters is a bad field.
TEST(GuiVerbs, RestoreRequestReadsTheBackupSetItNames) {
  FakeGui g;
  // Builds the request from scratch and not from versionVerb, since a backup set is named by its
  // own text and no stored version takes part.
  auto verb = [](const std::string& set) {
    Verb v(diverb::Restore, 346);
    v.u16(12, 1).u16(14, 346);
    v.u8(38, 9).u8(101, 1).text(128, 346, set).u8(132, 1);
    return v.done();
  };
  const Bytes b = verb("/vol/P.001");
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  auto q = std::make_unique<diRestoreReq>();
  ASSERT_EQ(0, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->restoreType, 9);
  EXPECT_STREQ(q->objectSetName, "/vol/P.001");
  EXPECT_EQ(q->bsIsLocal, 1);
  EXPECT_EQ(q->tapePrompt, 1);
  // 1,280 characters are one more than the limit. The rest of the request is the same as in the
  // good case above.
  const Bytes longer = verb(std::string(1280, 's'));
  std::memcpy(g.sessGetBufferP(), longer.data(), longer.size());
  EXPECT_EQ(136, dicuGetRestoreRequest(&g, q.get()));
}

// The login question is always 452 bytes: the fixed part to 67, the node name and then
// the user id in the data area, zeros behind them.
TEST(GuiVerbs, LoginQuestionIsAlways452Bytes) {
  // The three rows cover both names, only the user id, and neither. A null name counts as an empty
  // text, and the verb keeps its length.
  struct Row {
    const char* node;
    const char* user;
  } rows[] = {{"NODE1", "ADM1"}, {nullptr, "ADM1"}, {nullptr, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.node ? row.node : "-") + " " + (row.user ? row.user : "-"));
    FakeGui g;
    ASSERT_EQ(0, dicuSendGetLoginInfo(&g, 9, row.node, 64, row.user, 63, 62, 255, 1, 0, 1));
    ASSERT_EQ(g.sent.size(), 1u);
    // Starts as 452 zero bytes, so every byte not set below is expected to be zero. The length in
    // the header, 01 C4, is the same 452.
    Bytes want(452, 0);
    const Bytes head = {0, 0, 8, 0xA5, 0x00, 0x01, 0x8B, 0x00, 0, 0, 0x01, 0xC4, 0, 1, 0, 9};
    std::copy(head.begin(), head.end(), want.begin());
    const Bytes node = ucs(row.node ? row.node : ""), user = ucs(row.user ? row.user : "");
    want[16] = 0, want[17] = 0, want[18] = 0, want[19] = static_cast<unsigned char>(node.size());
    want[20] = 0, want[21] = 64;
    // The user id starts where the node name ends. "NODE1" takes ten bytes, so "ADM1" has the
    // offset 10 and the length 8; without a node name its offset is 0.
    want[22] = 0, want[23] = static_cast<unsigned char>(node.size()), want[24] = 0;
    want[25] = static_cast<unsigned char>(user.size());
    // The limits passed in the call, 63, 62 and 255, each in two bytes; the 64 for the node name
    // stands further up, next to its descriptor. They tell the GUI how much may be typed and do
    // not cut the names sent here.
    want[26] = 0, want[27] = 63, want[28] = 0, want[29] = 62, want[30] = 0, want[31] = 255;
    want[32] = 1, want[33] = 0, want[34] = 1;
    std::copy(node.begin(), node.end(), want.begin() + 67);
    std::copy(user.begin(), user.end(), want.begin() + 67 + node.size());
    EXPECT_EQ(g.sent[0], want);
  }
}

// A name longer than 64 characters goes whole while both fit the 385 bytes of the data
// area; names that do not fit are refused with 136 and nothing is sent.
TEST(GuiVerbs, LoginQuestionNamesFillTheDataAreaAndNoMore) {
  FakeGui g;
  // 150 and 42 characters make 300 and 84 bytes, 384 of the 385 available. Two bytes a character
  // leave one byte over, so this is the fullest the area can get.
  const std::string node(150, 'N'), user(42, 'U');
  ASSERT_EQ(0, dicuSendGetLoginInfo(&g, 9, node.c_str(), 64, user.c_str(), 63, 62, 255, 1, 0, 1));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_EQ(v.size(), 452u);
  const Bytes n = ucs(node.c_str()), u = ucs(user.c_str());
  // 300 is 1 * 256 + 44, which is why the length of the node name shows as 1, 44. The same pair is
  // the offset of the user id in the next check.
  EXPECT_EQ(Bytes(v.begin() + 16, v.begin() + 20), (Bytes{0, 0, 1, 44}));
  EXPECT_EQ(Bytes(v.begin() + 22, v.begin() + 26), (Bytes{1, 44, 0, 84}));
  EXPECT_EQ(Bytes(v.begin() + 67, v.begin() + 367), n);
  EXPECT_EQ(Bytes(v.begin() + 367, v.begin() + 451), u);
  // The one byte left over behind the two names stays zero.
  EXPECT_EQ(v[451], 0);
  // One character more makes 86 bytes and a sum of 386, one past the area.
  const std::string longer(43, 'U');
  EXPECT_EQ(136, dicuSendGetLoginInfo(&g, 9, node.c_str(), 64, longer.c_str(), 63, 62, 255, 1, 0, 1));
  EXPECT_EQ(g.sent.size(), 1u) << "nothing more sent";
}

// A request of another version is refused and nothing of it is stored; a destination
// over 9,212 bytes is skipped with 128 while every other field is read.
TEST(GuiVerbs, RestoreRequestVersionAndDestinationLimit) {
  FakeGui g;
  auto verb = [](unsigned version, const std::string& dest) {
    Verb v(diverb::Restore, 346);
    v.u16(12, version).u16(14, 346);
    v.text(30, 346, "/f").text(34, 346, dest).u8(38, 3).u8(43, 1);
    return v.done();
  };
  auto q = std::make_unique<diRestoreReq>();
  const Bytes other = verb(2, "/back/");
  std::memcpy(g.sessGetBufferP(), other.data(), other.size());
  // A value that the request does not hold (it carries 3), so an early store would be noticed.
  q->restoreType = 77;
  // The version is checked before anything is stored: the kind keeps its 77 and the low-level name
  // stays empty.
  EXPECT_EQ(113, dicuGetRestoreRequest(&g, q.get()));
  EXPECT_EQ(q->restoreType, 77) << "nothing stored";
  EXPECT_STREQ(q->ll, "");
  struct Row {
    size_t chars;
    int rc;
  } rows[] = {{4606, 0}, {4607, 128}};
  for (const Row& row : rows) {
    q = std::make_unique<diRestoreReq>();
    // Filled beforehand to show that a destination that is too long leaves the old text alone and
    // is neither cut nor cleared.
    std::strcpy(q->destination, "kept");
    const std::string dest = "/" + std::string(row.chars - 1, 'd');
    const Bytes b = verb(1, dest);
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    EXPECT_EQ(row.rc, dicuGetRestoreRequest(&g, q.get())) << row.chars;
    EXPECT_EQ(std::string(q->destination), row.rc == 0 ? dest : std::string("kept")) << row.chars;
    // These fields are read although the destination was skipped. The code 128 thus reports a
    // skipped text with the rest of the record filled, unlike 136, which stops the reading.
    EXPECT_STREQ(q->ll, "/f");
    EXPECT_EQ(q->restoreType, 3);
    EXPECT_EQ(q->finished, 1);
  }
}

// The virtual-machine fields: texts up to 9,212 or 260 bytes are read; one past its limit
// is skipped with 128 while the fields after it are still read.
TEST(GuiVerbs, RestoreRequestReadsTheVirtualMachineFieldsWithinTheirLimits) {
  // Finds the member that belongs to the offset of a row, so that one loop can check the four
  // texts.
  auto field = [](diRestoreReq& q, unsigned off) -> const char* {
    switch (off) {
      case 284: return q.vmName;
      case 313: return q.vmTmpDataStore;
      case 318: return q.veBackupNode;
      case 338: return q.vmMountTag;
      default: return nullptr;
    }
  };
  const struct {
    const char* what;
    unsigned off;
    size_t chars;
    // The limits are in bytes: 4,606 characters are 9,212 and 130 characters are 260. Each text is
    // tried at its limit and one character beyond.
    int rc;
  } rows[] = {
      {"vmName at its limit", 284, 4606, 0},        {"vmName past it", 284, 4607, 128},
      {"vmTmpDataStore at its limit", 313, 4606, 0}, {"vmTmpDataStore past it", 313, 4607, 128},
      {"veBackupNode at its limit", 318, 130, 0},    {"veBackupNode past it", 318, 131, 128},
      {"vmMountTag at its limit", 338, 130, 0},      {"vmMountTag past it", 338, 131, 128},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeGui g;
    Verb v(diverb::Restore, 346);
    v.u16(12, 1).u16(14, 346).u8(38, 3).u8(43, 1);
    const std::string text(row.chars, 'v');
    v.text(row.off, 346, text).u8(300, 1).u32(301, 3260).u8(317, 2).u32(342, 0x0A0B);
    // The mount tag is written here only when it is not itself the text under test, since this
    // would replace it. It lies behind the other three texts and shows that reading went on after
    // a skipped one.
    if (row.off != 338) v.text(338, 346, "tag");
    const Bytes b = v.done();
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    auto q = std::make_unique<diRestoreReq>();
    EXPECT_EQ(row.rc, dicuGetRestoreRequest(&g, q.get()));
    // The record was zeroed, so a skipped text reads as empty.
    EXPECT_EQ(std::string(field(*q, row.off)), row.rc == 0 ? text : std::string());
    EXPECT_EQ(q->vmAutoStart, 1);
    EXPECT_EQ(q->vmIscsiPort, 3260u);
    EXPECT_EQ(q->vmDiskProvision, 2);
    EXPECT_EQ(q->vmMountId, 0x0A0Bu);
    if (row.off != 338) {
      EXPECT_STREQ(q->vmMountTag, "tag");
    }
  }
}

// The media-mount question: its names in their order behind the 63-byte fixed part
// and the skip flag; the GUI's answer becomes the engine's.  A wait reported again
// after its objects failed asks nothing.
TEST(GuiVerbs, MediaMountAsksWithTheVolumeAndTakesTheAnswer) {
  FakeGui g;
  // The GUI's answer is queued before the question is asked, because ccMsgWait sends the question
  // and then waits for the answer within one call.
  g.incoming.push_back(Verb(diverb::Response, 18).u16(12, 1).u16(14, 18).u16(16, 909).done());
  ZdiBStatusOutput out(nullptr, &g);
  ZccTaskletMsgWait m(nullptr, ZCC_MSG_WAIT);
  ASSERT_EQ(0, m.ccSetFullName("/fs", "/dir", "/f"));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("VOL1", &m.volume));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("TAPEDEV", &m.text2));
  m.waitType = 1;
  // The return value tells the engine to go on; what the user chose comes back in the message's
  // reply, here the 909 of the queued answer.
  EXPECT_EQ(RC_CONTINUE, out.ccMsgWait(nullptr, &m));
  EXPECT_EQ(m.reply, 909);
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_EQ(diVerbCode(v.data()), static_cast<uint32_t>(diverb::MediaMount));
  Bytes want;
  // The order of the texts in the data area: the second text, the volume, then the three parts of
  // the object's name.
  for (const char* t : {"TAPEDEV", "VOL1", "/fs", "/dir", "/f"}) {
    const Bytes u = ucs(t);
    want.insert(want.end(), u.begin(), u.end());
  }
  ASSERT_EQ(v.size(), 63 + want.size());
  EXPECT_EQ(Bytes(v.begin() + 63, v.end()), want);
  const unsigned offsets[] = {14, 18, 22, 26, 30, 34, 38, 42};
  // The lengths in bytes of the eight descriptors. The last three texts are not set in the message
  // and have none.
  const unsigned lengths[] = {14, 8, 6, 8, 4, 0, 0, 0};
  unsigned at = 0;
  for (unsigned i = 0; i < 8; ++i) {
    // The expected offsets are 0, 14, 22, 28 and 36. An empty text has the offset 0, not the 40
    // that has been reached by then.
    EXPECT_EQ((v[offsets[i]] << 8 | v[offsets[i] + 1]), static_cast<int>(lengths[i] ? at : 0)) << i;
    EXPECT_EQ((v[offsets[i] + 2] << 8 | v[offsets[i] + 3]), static_cast<int>(lengths[i])) << i;
    at += lengths[i];
  }
  EXPECT_EQ(v[46], 1) << "skip supported";
  ZccTaskletMsgWait again(nullptr, ZCC_MSG_WAIT);
  // Marks the wait as a repeated report after a failure. No answer is queued for it, and the count
  // of sent verbs must stay at one.
  again.subCode = WAIT_SUB_FAILED;
  EXPECT_EQ(RC_CONTINUE, out.ccMsgWait(nullptr, &again));
  EXPECT_EQ(g.sent.size(), 1u);
}

// The final statistics: for the functions whose bytes are counted after compression
// the compressed count goes out as the bytes sent and the block keeps its own; the
// other functions send the block as it is.
TEST(GuiVerbs, FinalStatisticsSendTheCompressedBytesOfTheirFunctions) {
  struct Row {
    unsigned func;
    uint64_t compressed;
    uint64_t sent;  // bytes-transferred field of the verb
  } rows[] = {{14, 500, 500}, {15, 500, 500}, {21, 500, 500}, {43, 500, 500}, {14, 0, 1000}, {1, 500, 1000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.func);
    FakeGui g;
    ZdiBStatusOutput out(nullptr, &g);
    ZccStatusBlock block(r.func, "backup");
    block.transferBytes = 1000;
    block.compressedBytes = r.compressed;
    out.ccActionComplete(&block);
    ASSERT_EQ(g.sent.size(), 1u);
    const Bytes& v = g.sent[0];
    ASSERT_GE(v.size(), 89u);
    uint64_t bytes = 0;
    // Puts the eight bytes from 68 on together, high byte first.
    for (int i = 0; i < 8; ++i) bytes = bytes << 8 | v[68 + i];
    EXPECT_EQ(bytes, r.sent);
    EXPECT_EQ(v[88], 1) << "completed";
    // The sender changes the block for the time of the call. Had it left the compressed count in
    // place, a later reader of the same block would see 500 instead of 1,000.
    EXPECT_EQ(block.transferBytes, 1000u) << "the block's own count is put back";
  }
}

// The file-space rename question names the file space; the GUI's answer becomes the
// engine's, and a GUI that does not answer leaves the file space unrenamed.
TEST(GuiVerbs, FileSpaceRenameQuestionTakesTheAnswer) {
  FakeGui g;
  // The answer "yes to all" is a value that differs from the "no" a silent GUI leads to, so the
  // reply must have come from this verb.
  g.incoming.push_back(Verb(diverb::Response, 18).u16(12, 1).u16(14, 18).u16(16, RC_ANS_RENAME_YES_ALL).done());
  ZdiBStatusOutput out(nullptr, &g);
  ZccTaskletMsgNamePrompt m(nullptr, ZCC_MSG_FSRENAME);
  ASSERT_EQ(0, m.ccSetFullName("/home", "", ""));
  EXPECT_EQ(RC_CONTINUE, out.ccMsgFsRenamePrompt(nullptr, &m));
  EXPECT_EQ(m.reply, RC_ANS_RENAME_YES_ALL);
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_EQ(diVerbCode(v.data()), static_cast<uint32_t>(diverb::AutoFsRename));
  const Bytes name = ucs("/home");
  // The fixed part has 34 bytes and "/home" adds ten.
  ASSERT_EQ(v.size(), 34 + name.size());
  EXPECT_EQ(Bytes(v.begin() + 34, v.end()), name);

  // The queue is empty now, so waiting for an answer fails. The call must report that, and the
  // reply must be the choice that changes nothing on the server.
  ZccTaskletMsgNamePrompt unanswered(nullptr, ZCC_MSG_FSRENAME);
  ASSERT_EQ(0, unanswered.ccSetFullName("/data", "", ""));
  EXPECT_NE(RC_CONTINUE, out.ccMsgFsRenamePrompt(nullptr, &unanswered));
  EXPECT_EQ(unanswered.reply, RC_ANS_RENAME_NO);
}

// The backup-set volume question (36 bytes: order and number) and its answer: the
// volume type gives the record's medium (1 tape, else a file) and the name its volume,
// resp is the result; an answer of another version changes nothing.
TEST(GuiVerbs, BackupSetVolumeQuestionFillsTheVolumeRecord) {
  FakeGui g;
  // Builds an answer with the type at 14, the name's descriptor at 15 and the result at 19; the
  // version is a parameter so that a wrong one can be sent too.
  auto answer = [](unsigned version, unsigned type, const std::string& name, unsigned resp) {
    return Verb(diverb::GetVolumeInfoResp, 41).u16(12, version).u8(14, type).text(15, 41, name).u16(19, resp).done();
  };
  // Both answers are queued up front and used in turn: the first call takes the one of version 1,
  // the second call the one of version 2.
  g.incoming.push_back(answer(1, 1, "/vol/set.001", 0));
  g.incoming.push_back(answer(2, 1, "other", 0));
  ZdiBStatusOutput out(nullptr, &g);
  ZccTaskletMsgBackupset m(nullptr, ZCC_MSG_BACKUPSET_VOLUME);
  ASSERT_NE(m.volume, nullptr);
  m.volume->requestKind = ZCC_BSVOL_NEXT;
  m.volume->secondWord = 3;
  // The 0 returned is the result from the answer, not just a sign that the exchange worked.
  EXPECT_EQ(0, out.ccMsgBackupSetGetVolume(nullptr, &m));
  ASSERT_EQ(g.sent.size(), 1u);
  Bytes q = g.sent[0];
  ASSERT_EQ(q.size(), 36u);
  EXPECT_EQ(diVerbCode(q.data()), static_cast<uint32_t>(diverb::GetVolumeInfo));
  EXPECT_EQ(q[12], 0);
  EXPECT_EQ(q[13], 1);
  // The question's version, then the order at 14 and the number at 15, each in one byte, taken
  // from the record's requestKind and secondWord.
  EXPECT_EQ(q[14], ZCC_BSVOL_NEXT);
  EXPECT_EQ(q[15], 3);
  for (size_t i = 16; i < 36; ++i) EXPECT_EQ(q[i], 0) << i;
  EXPECT_EQ(m.volume->requestKind, ZCC_BSVOL_NEXT) << "the question's kind stays";
  // The medium goes into a member of its own and does not overwrite the kind of the question, so
  // the record can be used for the next question.
  EXPECT_EQ(m.volume->answer, 1) << "a tape";
  EXPECT_STREQ(m.volume->volumeText, "/vol/set.001");
  // The wrong version is refused before the record is touched: the name from the first answer is
  // still there and "other" is not.
  EXPECT_EQ(113, out.ccMsgQueryBackupSetGetVolume(nullptr, &m));
  EXPECT_STREQ(m.volume->volumeText, "/vol/set.001") << "nothing stored";
}

// The database backup's answer: 23 bytes, the total as two 32-bit halves.  The guest
// scan's request: its text counts from dataOffset, its user and password from 28 even
// when dataOffset says otherwise; its answer carries the code and the fixed token.
TEST(GuiVerbs, DatabaseAndGuestScanVerbsByTheirTables) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendBackupDbResp(&g, 1ull << 32));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& d = g.sent[0];
  ASSERT_EQ(d.size(), 23u);
  EXPECT_EQ(diVerbCode(d.data()), static_cast<uint32_t>(diverb::BackupDbResp));
  // Version 1, then the high word 1 and the low word 0 for a total of 2 to the power of 32, then
  // one zero byte. A sender that kept only 32 bits would show 0 in both words.
  EXPECT_EQ(Bytes(d.begin() + 12, d.end()), (Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}));

  Verb v(diverb::StartGuestScan, 40);
  v.u16(12, 1).u16(14, 40);
  // The two offsets, 0 and 4, count from 28, which lies inside the 40 bytes that the verb declares
  // as its fixed part. The domain, in contrast, is a two-byte text behind those 40 bytes.
  v.u16(20, 0).u16(22, 4).u16(24, 4).u16(26, 3);  // user "abcd" at 28, password "xyz" at 32
  const char bytes[] = "abcdxyz";
  for (unsigned i = 0; i < 7; ++i) v.u8(28 + i, static_cast<unsigned char>(bytes[i]));
  v.text(16, 40, "DOM");
  const Bytes req = v.done();
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  char domain[256] = "", user[256] = "", password[256] = "";
  unsigned short userLen = 0, passwordLen = 0;
  ASSERT_EQ(0, dicuGetStartGuestScanRequest(&g, domain, sizeof domain, user, sizeof user, password, sizeof password,
                                            &userLen, &passwordLen));
  EXPECT_STREQ(domain, "DOM");
  // The user is taken with the length that the reader returned and not up to a terminator, as the
  // bytes may hold zeros of their own.
  EXPECT_EQ(std::string(user, userLen), "abcd");
  EXPECT_EQ(std::string(password, passwordLen), "xyz");

  ASSERT_EQ(0, dicuSendStartGuestScanResp(&g, 906));
  const Bytes& a = g.sent.back();
  const Bytes token = ucs("NO-SCAN-TOKEN");
  ASSERT_EQ(a.size(), 24 + token.size());
  // 906 is 0x038A. The last four bytes are the token's descriptor with offset 0 and length 26,
  // thirteen characters of two bytes each.
  EXPECT_EQ(Bytes(a.begin() + 12, a.begin() + 24), (Bytes{0, 1, 0, 24, 0, 0, 3, 0x8A, 0, 0, 0, 26}));
  EXPECT_EQ(Bytes(a.begin() + 24, a.end()), token);
}

// The domain user and password are copied as the bytes sent, zeros included, with their
// lengths.
TEST(GuiVerbs, AGuestScanUserAndPasswordAreCopiedAsTheBytesSent) {
  struct Case {
    const char* what;
    std::string user, password;
  } cases[] = {
      {"plain texts", "abcd", "xyz"},
      {"a zero inside the user", std::string("ab\0d", 4), "xyz"},
      {"a zero inside the password", "abcd", std::string("x\0z", 3)},
      {"a zero ending the password", "abcd", std::string("xy\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGui g;
    Verb v(diverb::StartGuestScan, 40);
    const unsigned ul = static_cast<unsigned>(c.user.size()), pl = static_cast<unsigned>(c.password.size());
    v.u16(12, 1).u16(14, 40);
    // The password follows the user directly, so the user's length is also the password's offset:
    // 0 and 4, then 4 and 3 for the first case.
    v.u16(20, 0).u16(22, ul).u16(24, ul).u16(26, pl);
    const std::string bytes = c.user + c.password;
    // At most seven bytes are written, 28 to 34, so they stay clear of the domain's text, which
    // starts at 40.
    for (unsigned i = 0; i < bytes.size(); ++i) v.u8(28 + i, static_cast<unsigned char>(bytes[i]));
    v.text(16, 40, "DOM");
    const Bytes req = v.done();
    std::memcpy(g.sessGetBufferP(), req.data(), req.size());
    char domain[256] = "", user[256] = "", password[256] = "";
    unsigned short userLen = 0, passwordLen = 0;
    ASSERT_EQ(0, dicuGetStartGuestScanRequest(&g, domain, sizeof domain, user, sizeof user, password,
                                              sizeof password, &userLen, &passwordLen));
    // Comparing as strings with a length takes in the zeros. A reader that stopped at the first
    // one would return "ab" for the second case, or a length that is too short.
    EXPECT_EQ(std::string(user, userLen), c.user);
    EXPECT_EQ(std::string(password, passwordLen), c.password);
  }
}

// Each DOMAIN entry with its separator is cut to 1,024 characters on its own; the list
// as a whole is not cut.
TEST(GuiVerbs, BeginBackupResponseCutsEachDomainOnItsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {"none", {}, ""},
      {"two short ones", {"/a", "/b"}, "/a\\//b\\/"},
      {"three that pass 1,024 together", {"/" + std::string(600, 'x'), "/" + std::string(600, 'y'), "/z"},
       "/" + std::string(600, 'x') + "\\//" + std::string(600, 'y') + "\\//z\\/"},
      {"one past its limit, then another", {"/" + std::string(1100, 'l'), "/s"},
       "/" + std::string(1023, 'l') + "/s\\/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BeginBackupServer server;
    // The nodes are held as byte vectors, as their names have different lengths. The list points
    // into the inner buffers, which stay where they are when the outer vector grows, because
    // moving a vector hands over its buffer.
    std::vector<std::vector<unsigned char>> nodes;
    DomainEntryList* head = nullptr;
    // Points to the link that the next node has to go into, at first the head and then the next
    // member of the last node. The list so keeps the order of the names and stays null when there
    // are none.
    DomainEntryList** tail = &head;
    for (const std::string& n : c.names) {
      // Room for the structure, the name and its terminator. The bytes are zero, so the last node
      // ends the list without being told to.
      nodes.emplace_back(sizeof(DomainEntryList) + n.size() + 8, 0);
      auto* e = reinterpret_cast<DomainEntryList*>(nodes.back().data());
      std::memcpy(e->name, n.c_str(), n.size() + 1);
      *tail = e;
      tail = &e->next;
    }
    server.store.domain = head;
    FakeGui gui;
    const int rc = dicuSendBeginBackupResp(&server, &gui, nullptr);
    // The nodes belong to the local vector and not to the store, so the list is taken out before
    // an assertion can leave the function.
    server.store.domain = nullptr;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(gui.sent.size(), 1u);
    const Bytes& v = gui.sent[0];
    const Bytes want = ucs(c.want);
    EXPECT_EQ((v[21] << 8 | v[22]), 0);
    // The list has no common limit: the third case has 603 + 603 + 4 = 1,210 characters, 2,420
    // bytes. In the fourth, the long entry is cut after 1,024 characters and loses its separator,
    // so "/s" follows it directly.
    ASSERT_EQ(static_cast<size_t>(v[23] << 8 | v[24]), want.size());
    EXPECT_EQ(Bytes(v.begin() + 53, v.begin() + 53 + static_cast<long>(want.size())), want);
  }
}

// While the agent waits for an answer, the GUI may send pings to keep the connection alive. They
// are answered and passed over until the response comes.
TEST(GuiVerbs, AnswerIsReadAfterPingsAndAShortOneIsRefused) {
  FakeGui g;
  g.incoming.push_back(Verb(diverb::Ping, 16).u16(12, 1).u16(14, 16).done());
  g.incoming.push_back(Verb(diverb::Response, 18).u16(12, 1).u16(14, 18).u16(16, 141).done());
  unsigned short resp = 0;
  ASSERT_EQ(0, dicuGetResponse(&g, &resp));
  EXPECT_EQ(resp, 141);
  EXPECT_EQ(g.sent.size(), 1u) << "the ping was answered";
  // This response ends at 16, where the result would start. It is refused with 113, and no result
  // is read from beyond its end.
  g.incoming.push_back(Verb(diverb::Response, 16).u16(12, 1).u16(14, 16).done());
  EXPECT_EQ(113, dicuGetResponse(&g, &resp));
}

// Builds the GUI's answer to the question for an encryption key. The key goes behind the 37 bytes
// of the fixed part as single bytes and not as two-byte text, since it may be enciphered; its
// length therefore counts bytes.
Bytes keyAnswer(unsigned resp, unsigned encrypted, const std::string& key) {
  Verb v(diverb::EncryptKeyResp, 37);
  v.u16(12, 1).u16(14, resp).u8(16, encrypted);
  v.u16(17, 0).u16(19, static_cast<unsigned>(key.size()));
  for (char ch : key) v.b.push_back(static_cast<unsigned char>(ch));
  return v.done();
}

TEST(GuiVerbs, EncryptionKeyAnswerTakesAKeyThatFitsItsBuffer) {
  struct Case {
    const char* name;
    unsigned resp;
    std::string key;
    int rc;
    // A null pointer here means that the key sent is expected in the buffer.
    const char* want;  // the key buffer afterwards
  } cases[] = {
      {"63 characters", 140, std::string(63, 'k'), 0, nullptr},
      {"64 characters", 140, std::string(64, 'k'), 136, "untouched"},
      {"over the 80-byte field", 140, std::string(81, 'k'), 136, "untouched"},
      {"no key given", 141, "secret", 0, "untouched"},
      {"a zero inside", 140, std::string("ab\0cd", 5), 136, "untouched"},
      {"a zero first", 140, std::string("\0abcd", 5), 136, "untouched"},
      {"zeros after the key", 140, std::string("abc\0\0", 5), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGui g;
    g.incoming.push_back(keyAnswer(c.resp, 0, c.key));
    char key[DI_KEY_BUFFER];
    // The old content shows whether a refused key has been partly copied, which a buffer that
    // starts empty could hide.
    std::strcpy(key, "untouched");
    unsigned short resp = 0;
    EXPECT_EQ(c.rc, dicuGetEncKeyResp(&g, key, &resp));
    // The result is handed over even when the key is refused, so a caller has to look at the
    // return code before it uses the key.
    EXPECT_EQ(resp, c.resp);
    // For the key with zeros behind it, c_str() gives "abc", which is also what the reader must
    // leave. Zeros at the end are harmless, while a zero in front of another character is refused.
    EXPECT_STREQ(key, c.want ? c.want : c.key.c_str());
  }
}

// The key and volume answers are read whatever their verb code: only the version is
// checked (another version is 113).
TEST(GuiVerbs, KeyAndVolumeAnswersCheckTheVersionNotTheCode) {
  for (uint32_t code : {static_cast<uint32_t>(diverb::EncryptKeyResp), static_cast<uint32_t>(diverb::Ping)}) {
    SCOPED_TRACE(code);
    FakeGui g;
    Bytes k = keyAnswer(140, 0, "key1");
    // Replaces the four bytes of the code in the header by hand, as keyAnswer writes its own code.
    k[4] = static_cast<unsigned char>(code >> 24);
    k[5] = static_cast<unsigned char>(code >> 16);
    k[6] = static_cast<unsigned char>(code >> 8);
    k[7] = static_cast<unsigned char>(code);
    g.incoming.push_back(k);
    char key[DI_KEY_BUFFER] = "";
    unsigned short resp = 0;
    EXPECT_EQ(0, dicuGetEncKeyResp(&g, key, &resp));
    EXPECT_STREQ(key, "key1");
    // The volume answer goes through the same two cases: once with its own code and once with that
    // of a ping.
    const uint32_t volCode = code == diverb::Ping ? code : static_cast<uint32_t>(diverb::GetVolumeInfoResp);
    for (unsigned version : {1u, 2u}) {
      Verb v(volCode, 41);
      v.u16(12, version).u8(14, 3).text(15, 41, "VOL1").u16(19, 7);
      g.incoming.push_back(v.done());
      unsigned char type = 0;
      char name[64] = "";
      int answer = 0;
      EXPECT_EQ(version == 1 ? 0 : 113, dicuGetVolumeInfoResp(&g, &type, name, sizeof name, &answer)) << version;
      // The refused version has only its return code checked, and the fields are compared for
      // version 1.
      if (version != 1) continue;
      EXPECT_EQ(type, 3);
      EXPECT_STREQ(name, "VOL1");
      EXPECT_EQ(answer, 7);
    }
  }
}

// A GUI session holding the key and cipher agreed at sign-on.
class KeyedGui : public FakeGui {
 public:
  // Reports the cipher for the one attribute that names it and 0 for others, which together with
  // the key below is what the reader needs to decipher an answer.
  uint8_t sessGetUint8(int attribute) override { return attribute == SESS_ATTR_PSWD_CIPHER ? CRYPTO_DES56 : 0; }
  const unsigned char* sessGetSignOnKey() override { return key; }
  unsigned char key[32] = {7, 1, 2, 3, 4, 5, 6, 9};
};

// The key enciphered under the session's key (as the GUI sends it).
std::string enciphered(unsigned char* sessionKey, const std::string& clear) {
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_DES56, &rc);
  if (!c) return "";
  unsigned char out[96];
  // Goes in as the room in the buffer and comes back as the number of bytes written, which can be
  // more than the clear text has.
  unsigned outLen = sizeof out;
  // A copy, because cipherData takes a pointer to bytes that are not const.
  std::string in = clear;
  rc = c->cipherData(1, sessionKey, reinterpret_cast<unsigned char*>(in.data()), static_cast<unsigned>(in.size()),
                     out, &outLen);
  delete_Crypto(c);
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), outLen) : "";
}

TEST(GuiVerbs, EncryptionKeyAnswerUnderTheSessionKeyIsDeciphered) {
  KeyedGui g;
  const std::string sent = enciphered(g.key, "file key 42");
  ASSERT_FALSE(sent.empty());
  // Makes sure that the bytes really were changed. If they still started with the clear text, the
  // test would pass without any deciphering.
  ASSERT_NE(sent.find("file key"), 0u);
  // The 1 marks the key as enciphered; the tests above send 0 and have the key taken as it is.
  g.incoming.push_back(keyAnswer(140, 1, sent));
  char key[DI_KEY_BUFFER];
  std::strcpy(key, "untouched");
  unsigned short resp = 0;
  EXPECT_EQ(0, dicuGetEncKeyResp(&g, key, &resp));
  EXPECT_EQ(resp, 140);
  EXPECT_STREQ(key, "file key 42");
}

TEST(GuiVerbs, EncipheredKeyOverItsBufferIsRefused) {
  KeyedGui g;
  // The limit applies to the key after deciphering: 64 characters leave no room for a terminator,
  // just as in the test with a clear key.
  g.incoming.push_back(keyAnswer(140, 1, enciphered(g.key, std::string(64, 'k'))));
  char key[DI_KEY_BUFFER];
  std::strcpy(key, "untouched");
  unsigned short resp = 0;
  EXPECT_EQ(136, dicuGetEncKeyResp(&g, key, &resp));
  EXPECT_STREQ(key, "untouched");
}

TEST(GuiVerbs, EncryptionKeyQuestionEndsOneBytePastItsData) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendEncKey(&g, "/", "/d", "/f"));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  // The three names take 2 + 4 + 4 = 10 bytes. The length in the header is the same 53, so the
  // zero byte at the end counts as part of the verb.
  ASSERT_EQ(v.size(), 43u + 10u);
  EXPECT_EQ(v[v.size() - 1], 0);
  const Bytes head = {0, 0, 8, 0xA5, 0x00, 0x01, 0x53, 0x00, 0, 0, 0, 53, 0, 1, 0, 0, 0, 2, 0, 2, 0, 4, 0, 6, 0, 4};
  EXPECT_EQ(Bytes(v.begin(), v.begin() + head.size()), head);
}

// Before authentication only identify, sign-on, ping, the date-format query, the
// preference reading and the set-up request (both in smSignon) and disconnect are
// taken; any other verb ends the connection with 113 and no answer.
TEST(StateTable, VerbsBeforeAuthenticationOutsideTheListEndTheConnection) {
  const uint32_t refused[] = {diverb::GetPref, diverb::SetPref, diverb::SetupAction, diverb::ShutdownAgent,
                              diverb::BeginTxn, diverb::Backup, diverb::BeginRestore, diverb::KillProcess};
  for (int state : {smStart, smSignon, smSignonAuth}) {
    for (uint32_t code : refused) {
      // These two verbs are allowed in this one state, so the pair is left out here and still
      // tried in the other two.
      if (state == smSignon && (code == diverb::GetPref || code == diverb::SetupAction)) continue;
      SCOPED_TRACE(std::string(stateStr[state]) + " verb " + std::to_string(code));
      FakeGui g;
      // The verbs have a valid version and length. The refusal must come from the state table and
      // not from the form of the verb.
      const Bytes b = Verb(code, 16).u16(12, 1).u16(14, 16).done();
      std::memcpy(g.sessGetBufferP(), b.data(), b.size());
      // diStateStep gets the address of the state and may change it, so it works on a copy and the
      // loop variable stays as it is.
      int s = state;
      void* data = nullptr;
      EXPECT_EQ(113, diStateStep(nullptr, &g, &s, &data));
      EXPECT_TRUE(g.sent.empty());
    }
  }
}

// Reads the table itself instead of sending verbs, so a new row or entry is covered without a
// change here. From the two states in front of sign-on, an entry may lead to smReady only if its
// verb is the sign-on.
TEST(StateTable, SmReadyIsReachedOnlyThroughSignOn) {
  for (int s = 0; s < DI_STATE_ROWS; ++s) {
    const stateRow_t& r = stateTab[s];
    for (unsigned i = 0; i < r.count; ++i) {
      const stateEntry_t& e = r.entries[i];
      if (s == smStart || s == smSignon) {
        // Read as: if the entry leads to smReady, then its verb must be SignOn. Entries that lead
        // elsewhere pass.
        EXPECT_TRUE(e.next != smReady || e.verb == diverb::SignOn) << stateStr[s] << " verb " << e.verb;
      }
    }
  }
}

}  // namespace

namespace {

// The format answer: no dataOffset field, the text behind two zero words at 29, one
// zero byte after it; the header counts 30 bytes plus the text.
TEST(GuiVerbs, FormatAnswerCarriesTheLanguageBehindItsFixedPart) {
  // The total is 29 bytes, the text and one zero byte: 36 for "enu" with its six bytes, 30 for an
  // empty text.
  struct Row {
    const char* lang;
    Bytes want;
  } rows[] = {
      {"enu", {0, 0, 8, 0xA5, 0x00, 0x01, 0x90, 0x00, 0, 0, 0, 36,  // header
               0, 1,                                                // verbVersion
               0, 0, 0, 6,                                          // langAbbrev
               3, 2, 4,                                             // date, time, number
               0, 0, 0, 0, 0, 0, 0, 0,                              // two zero words and padding
               0, 'e', 0, 'n', 0, 'u',                              // the text at 29
               0}},
      {"", {0, 0, 8, 0xA5, 0x00, 0x01, 0x90, 0x00, 0, 0, 0, 30, 0, 1, 0, 0, 0, 0, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0,
            0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lang);
    FakeGui g;
    ASSERT_EQ(0, dicuSendQueryDTNFormatResp(&g, row.lang, 3, 2, 4));
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0], row.want);
  }
}

}  // namespace

namespace {

// The snapshot-writer and drive queries: the type at its offset whatever the verb's
// code (the state table chose the verb), 136 for one too short for the field.
TEST(GuiVerbs, SnapshotQueriesReadTheirTypeWhateverTheCode) {
  struct Row {
    uint32_t code;
    // The offset of the type, which is 14 in the first query and 16 in the other two.
    unsigned off;
    int (*get)(Sess_o*, unsigned short*);
  } rows[] = {{diverb::VSSQry, 14, dicuGetVSSQryRequest},
              {diverb::VSSQryComponents, 16, dicuGetVSSQryComponentsRequest},
              {diverb::VSSQryManagedCapacity, 16, dicuGetVSSQryManagedCapacityRequest}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    FakeGui g;
    // The shortest verb that still holds the field, ending right behind it.
    Bytes b = Verb(row.code, row.off + 2).u16(row.off, 0x0102).done();
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    unsigned short type = 0;
    EXPECT_EQ(0, row.get(&g, &type));
    EXPECT_EQ(type, 0x0102);
    // Ends exactly where the field would start, so reading it would go past the verb.
    b = Verb(row.code, row.off).done();
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    EXPECT_EQ(RC_PROTOCOL, row.get(&g, &type));
    // The code of a ping and a new value: the reader must take the type again and must not refuse
    // the verb for its code.
    b = Verb(diverb::Ping, row.off + 2).u16(row.off, 0x0304).done();
    std::memcpy(g.sessGetBufferP(), b.data(), b.size());
    EXPECT_EQ(0, row.get(&g, &type));
    EXPECT_EQ(type, 0x0304);
  }
  FakeGui g;
  // This query has no fields, so the bare header of 12 bytes is enough, and here too the code
  // makes no difference.
  Bytes b = Verb(diverb::CRemovableDrQry, 12).done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  EXPECT_EQ(0, dicuGetCRemovableDrRequest(&g));
  b = Verb(diverb::Ping, 12).done();
  std::memcpy(g.sessGetBufferP(), b.data(), b.size());
  EXPECT_EQ(0, dicuGetCRemovableDrRequest(&g));
}

}  // namespace

namespace {

// Every request that carries a path, a name or an option text refuses one holding a zero
// character before its last one (the verb's code: 136, 400 for an include-exclude
// statement); zeros after the last character only end the text.
struct ZeroRow {
  const char* verb;
  // Puts the text into the one field under test and fills the rest of the request so that it would
  // be accepted.
  Bytes (*build)(const std::string& text);
  // Reads the request and hands back the text that was stored together with the reader's code. It
  // does so after a refusal as well; the caller then ignores the text.
  int (*unpack)(FakeGui& g, std::string* got);
  int refused;
};

// One row for each field under test. A reader that takes a new path, name or option text can be
// covered by adding a row; the loop below runs it through the five texts.
const ZeroRow kZeroRows[] = {
    {"diRestore destination",
     [](const std::string& t) {
       Verb v(diverb::Restore, 346);
       v.u16(12, 1).u16(14, 346).text(30, 346, "/f").text(34, 346, t).u8(38, 3).u8(43, 1);
       return v.done();
     },
     [](FakeGui& g, std::string* got) {
       auto q = std::make_unique<diRestoreReq>();
       const int rc = dicuGetRestoreRequest(&g, q.get());
       *got = q->destination;
       return rc;
     },
     136},
    {"diRestore low-level name",
     [](const std::string& t) {
       Verb v(diverb::Restore, 346);
       v.u16(12, 1).u16(14, 346).text(26, 346, "/home").text(30, 346, t).u8(38, 3).u8(43, 1);
       return v.done();
     },
     [](FakeGui& g, std::string* got) {
       auto q = std::make_unique<diRestoreReq>();
       const int rc = dicuGetRestoreRequest(&g, q.get());
       *got = q->ll;
       return rc;
     },
     136},
    {"diPreview file name",
     [](const std::string& t) {
       Verb v(diverb::Preview, 69);
       v.text(22, 69, "/home").text(26, 69, "/*").u8(30, 2).u8(42, 1).u8(48, 1).text(49, 69, t);
       return v.done();
     },
     [](FakeGui& g, std::string* got) {
       auto q = std::make_unique<diPreviewReq>();
       const int rc = dicuGetPreviewRequest(&g, q.get());
       *got = q->prevFileName;
       return rc;
     },
     136},
    {"diBackup high-level name",
     [](const std::string& t) {
       Verb v = backupVerb();
       v.text(26, 218, t);
       return v.done();
     },
     [](FakeGui& g, std::string* got) {
       diBackupReq q{};
       const int rc = dicuGetBackupRequest(&g, &q);
       *got = q.hl;
       return rc;
     },
     136},
    {"diSendOption value",
     [](const std::string& t) {
       return Verb(diverb::SendOption, 40).u16(12, 1).u16(14, 1).text(16, 40, "k1").text(20, 40, t).done();
     },
     [](FakeGui& g, std::string* got) {
       uint16_t type = 0;
       // The value starts out empty so that it can be copied after a refusal too. The key is not
       // looked at.
       char key[DI_OPTION_TEXT], value[DI_OPTION_TEXT] = "";
       const int rc = dicuGetOptionRequest(&g, &type, key, sizeof key, value, sizeof value);
       *got = value;
       return rc;
     },
     136},
    {"diGetIEInfo name",
     [](const std::string& t) { return Verb(diverb::GetIEInfo, 38).u8(14, 1).text(18, 38, t).done(); },
     [](FakeGui& g, std::string* got) {
       // This reader takes the verb's bytes directly and not the session, as does the one for the
       // include-exclude statement.
       diGetIEInfoReq q{};
       const int rc = dicuGetIEInfoRequest(g.sessGetBufferP(), &q);
       *got = q.fullName;
       return rc;
     },
     136},
    {"diInclExcl pattern",
     [](const std::string& t) { return Verb(diverb::InclExcl, 36).u8(14, 1).u8(15, 1).text(16, 36, t).done(); },
     [](FakeGui& g, std::string* got) {
       uint8_t mode = 0, function = 0;
       char pattern[DI_IE_PATTERN_SIZE] = "";
       const int rc = dicuGetInclExclRequest(g.sessGetBufferP(), &mode, &function, pattern, sizeof pattern);
       *got = pattern;
       return rc;
     },
     RC_BAD_STATEMENT},
    {"diRestartEntry destination",
     [](const std::string& t) {
       return Verb(diverb::RestartEntry, 85).u16(12, 1).text(59, 85, "/home/*").text(63, 85, t).done();
     },
     [](FakeGui& g, std::string* got) {
       auto e = std::make_unique<RestartEntry_t>();
       unsigned short confirms = 0;
       int cancel = 0, restart = 0;
       const int rc = dicuGetRestartEntry(&g, e.get(), &confirms, &cancel, &restart);
       *got = e->destination;
       return rc;
     },
     136},
    {"diGetDirEntries high-level name",
     [](const std::string& t) {
       return Verb(diverb::GetDirEntries, 50).text(16, 50, "/").text(20, 50, t).text(24, 50, "/*").done();
     },
     [](FakeGui& g, std::string* got) {
       auto q = std::make_unique<diGetDirEntriesReq>();
       const int rc = dicuGetDirEntriesRequest(&g, q.get());
       *got = q->hl;
       return rc;
     },
     136},
    {"diGetCorrTable file space",
     [](const std::string& t) { return Verb(diverb::GetCorrTable, 47).text(14, 47, t).text(23, 47, "NODE1").done(); },
     [](FakeGui& g, std::string* got) {
       auto q = std::make_unique<diGetCorrTableReq>();
       const int rc = dicuGetCorrTableRequest(&g, q.get());
       *got = q->fsName;
       return rc;
     },
     136},
};

// Each text is tried in each of the ten rows. What is refused depends on the place of the zero:
// "pv.tx", a zero and "t" is refused, while a path with two zeros behind its last slash is taken
// as "/tmp/rd_n/".
TEST(GuiTexts, AZeroInsideAPathOrOptionTextRefusesTheRequest) {
  struct Text {
    const char* what;
    std::string text;
    bool refused;
    const char* got;  // the native text when taken
  } texts[] = {
      {"a zero inside", std::string("/tmp/rd_n\0/zz/", 14), true, nullptr},
      {"a zero first", std::string("\0pv.txt", 7), true, nullptr},
      {"a zero before the last character", std::string("pv.tx\0t", 7), true, nullptr},
      {"zeros after the last character", std::string("/tmp/rd_n/\0\0", 12), false, "/tmp/rd_n/"},
      {"no zero", "/tmp/rd_n/", false, "/tmp/rd_n/"},
  };
  for (const ZeroRow& row : kZeroRows) {
    for (const Text& t : texts) {
      SCOPED_TRACE(std::string(row.verb) + ": " + t.what);
      FakeGui g;
      // The texts carry their length, so the zeros in them reach the verb and are not lost on the
      // way.
      const Bytes b = row.build(t.text);
      std::memcpy(g.sessGetBufferP(), b.data(), b.size());
      std::string got;
      const int rc = row.unpack(g, &got);
      EXPECT_EQ(rc, t.refused ? row.refused : 0);
      if (!t.refused) {
        // The stored text is compared only when the request was taken; after a refusal its content
        // is left open.
        EXPECT_EQ(got, t.got);
      }
    }
  }
}

// The one place where the GUI's UCS-2 becomes a native text, at its edges.
TEST(GuiTexts, TheReaderRefusesAZeroOnlyBeforeAnotherCharacter) {
  // A character counts as zero only when both of its bytes are. In 01 00 and 20 28 one byte or
  // none is zero, so they are ordinary characters, and a single byte left at the end is not looked
  // at as a character.
  struct Case {
    const char* what;
    Bytes ucs;
    bool holds;
  } cases[] = {
      {"empty", {}, false},
      {"one zero", {0, 0}, false},
      {"a character then zeros", {0, 'a', 0, 0, 0, 0}, false},
      {"a zero then a character", {0, 0, 0, 'a'}, true},
      {"a zero high byte only is no zero", {0, 'a', 0x01, 0x00, 0, 'b'}, false},
      {"a zero low byte only is no zero", {0x20, 0x28, 0, 'b'}, false},
      {"an odd last byte is not a character", {0, 'a', 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(diTextHoldsZero(c.ucs.data(), static_cast<unsigned>(c.ucs.size())), c.holds) << c.what;
  // Texts in one-byte units (passwords, keys) by the same rule.
  const Case bytes[] = {
      {"empty", {}, false},
      {"one zero", {0}, false},
      {"a text then zeros", {'a', 'b', 0, 0}, false},
      {"a zero then a byte", {'a', 0, 'b'}, true},
      {"a zero first", {0, 'a'}, true},
  };
  for (const Case& c : bytes)
    EXPECT_EQ(diBytesHoldZero(c.ucs.data(), static_cast<unsigned>(c.ucs.size())), c.holds) << c.what;
  // A refused field tells why: the reader says the zero refused it.
  const Bytes v = Verb(diverb::InclExcl, 36).text(16, 36, std::string("a\0b", 3)).done();
  diReader r(v.data(), 36);
  char out[16];
  int code = 0;
  // The reader reports a bad field by throwing the code as an int. It is caught here so that the
  // reader can still be asked for the reason afterwards.
  try {
    r.text(16, out, sizeof out, "pattern");
  } catch (int c) {
    code = c;
  }
  EXPECT_EQ(code, 136);
  // 136 is also the code for a text that is too long or lies outside the verb, so the reader's own
  // flag is what tells a refused zero from those.
  EXPECT_TRUE(r.zeroRefused());
}

}  // namespace
