// The listing of a backup set's contents over hand-built answers (the stand-in never
// sends a set's table of contents): members and table-of-contents entries as lines, the
// volume request and Confirm answered in the stream, a server error only traced, and the
// user's stop at the page prompt.
#include "clc_fixture.h"

#include <string>
#include <vector>

#include "client/clc/clctab.h"
#include "client/clc/zrcqbset.h"
#include "client/clc/zrcquery.h"
#include "common/com/wire/verbcodes.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/objset_verbs.h"

namespace clctest {
namespace {

using namespace objsetverbs;

// ObjectSetTOC (0x1200, data from 170) naming only a file space.
Bytes setToc(const std::string& fs) {
  Bytes v = fixed(0x1200, 170);
  v[12] = 1;
  v[13] = 2;
  // All four texts go into the one data area that starts at byte 170, and the second argument
  // tells the fields apart. A directory and a file name are filled in as well, yet the row that
  // uses this verb expects a line with "/nas" alone.
  text(&v, 14, 170, "NODE1");
  text(&v, 26, 170, fs);
  text(&v, 44, 170, "/dir/");
  text(&v, 48, 170, "file");
  return v;
}

// A member's line as the listing prints it.
std::string memberLine(uint64_t size, unsigned char client, const char* date, const char* time, char state,
                       const std::string& name) {
  // FormatNumberBuffer yields the text of the size and the width of its column, and the line pads
  // the text to that width. For 0x100000002 and client 1 the text is "4,294,967,298  B", 16
  // characters, so a width of 17 puts one blank before it.
  char sz[40], line[512];
  unsigned short width = 0;
  FormatNumberBuffer(size, client, sz, &width);
  snprintf(line, sizeof line, "%*s  %10s %-10s  %-10.10s  %c  %s\n", width, sz, date, time, "<Unknown>", state,
           name.c_str());
  return line;
}

class SetContents : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    zorcCB.cmd = CMD_QUERY;
    zorcCB.subCmd = SUB_BACKUPSETCONTENTS;
    spec_ = fmNewFileSpec("*", "*", "*");
    ASSERT_NE(spec_, nullptr);
  }
  void TearDown() override {
    fmDeleteFileSpec(spec_);
    Shell::TearDown();
  }
  int List(ScriptedSess* s, uint8_t deviceClass, std::string* out, const std::string& input = "") {
    int rc = -1;
    *out = capturedWithInput(input, [&] {
      rc = ZrcListBackupsetContents(s, "/vol/set1", deviceClass, "NODE1", "", spec_);
    });
    return rc;
  }
  fileSpec_t* spec_ = nullptr;
};

TEST_F(SetContents, AnswerStreams) {
  const Bytes block = attrblock::newBlock(attrblock::Hdr{});
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  nfDate d{};
  SetTwo(d.year, 2025);
  d.mon = 3;
  d.day = 4;
  d.hour = 10;
  d.min = 20;
  d.sec = 30;
  dateFmt(&d, date, time);
  char none[DATE_TEXT_SIZE], noneTime[DATE_TEXT_SIZE];
  nfDate zero{};
  dateFmt(&zero, none, noneTime);
  // Size, date and time must equal what attrblock::newBlock puts into a default header, since the
  // block is the source of these columns. The state letter goes with the insert verb: the member
  // built with the extra argument 2 is expected with I, the other with A.
  const std::string a = memberLine(0x100000002ull, 1, date, time, 'A', "/home/u/a");
  const std::string b = memberLine(0x100000002ull, 1, date, time, 'I', "/home/u/b");
  struct Row {
    const char* name;
    std::vector<Bytes> answers;
    uint8_t deviceClass;
    std::string lines;
    std::vector<unsigned> replies;  // verbs sent after the query
    int code = 0;                   // 1: the listing failed, and a message follows its lines
  };
  // endTxn(2, 2) and endTxn(2, 106) differ in the last value alone: the first is an empty result
  // with code 0, the second a failure with code 1. Lines printed before a failure or a broken-off
  // answer stay in the output.
  const Row rows[] = {
      {"two members, then the end",
       {objectInsNorm("/home", "/u/", "a", block), objectInsNorm("/home", "/u/", "b", block, 2), endTxn(1, 0)}, 1,
       a + b, {}},
      {"a table-of-contents entry names its file space",
       {setToc("/nas"), endTxn(1, 0)}, 1, memberLine(0, 0, none, noneTime, 'I', "/nas"), {}},
      {"a volume request and a Confirm are answered",
       {getVolumeInfo(3), confirm(), objectInsNorm("/home", "/u/", "a", block), endTxn(1, 0)}, 2, a,
       {VB_GetVolumeInfoResp, VB_ConfirmRespNum}},
      {"a server error ends the listing as a failure", {objectInsNorm("/home", "/u/", "a", block), endTxn(2, 106)}, 1,
       a, {}, 1},
      {"nothing in the set", {endTxn(2, 2)}, 1, "", {}},
      {"the answer breaks off", {objectInsNorm("/home", "/u/", "a", block)}, 1, a, {}, 1},
  };
  for (const Row& row : rows) {
    ScriptedSess s;
    s.answers.assign(row.answers.begin(), row.answers.end());
    std::string out;
    EXPECT_EQ(List(&s, row.deviceClass, &out), row.code) << row.name;
    // The listing's page header comes with its first line.
    const std::string listing = row.lines.empty() ? "" : Msg(11017) + Msg(11018) + row.lines;
    if (row.code == 0) {
      EXPECT_EQ(out, listing) << row.name;
    } else {
      // The text of the failure message is left open here: the output has to begin with the
      // listing and be longer than it.
      EXPECT_EQ(out.substr(0, listing.size()), listing) << row.name;
      EXPECT_GT(out.size(), listing.size()) << row.name << ": a message says the listing failed";
    }
    std::vector<unsigned> codes = s.sentCodes();
    ASSERT_GE(codes.size(), 2u) << row.name;
    EXPECT_EQ(codes[0], static_cast<unsigned>(VB_BeginTxn)) << row.name;
    EXPECT_EQ(codes[1], static_cast<unsigned>(VB_ObjectSetContentsQuery)) << row.name;
    EXPECT_EQ(std::vector<unsigned>(codes.begin() + 2, codes.end()), row.replies) << row.name;
    for (size_t i = 2; i < s.sent.size(); ++i) {
      if (codes[i] != VB_GetVolumeInfoResp) continue;
      const Bytes& v = s.sent[i];
      EXPECT_EQ(v[13], row.deviceClass) << row.name;
      // The volume name is found by an offset and a length at bytes 14 and 16, the offset counted
      // from byte 38. The end is checked against the size of the verb before the name is read, so
      // a bad length fails the test and does not read past the buffer.
      const unsigned off = GetTwo(v.data() + 14), len = GetTwo(v.data() + 16);
      ASSERT_LE(38u + off + len, v.size()) << row.name;
      EXPECT_EQ(std::string(v.begin() + 38 + off, v.begin() + 38 + off + len), "/vol/set1") << row.name;
    }
  }
}

TEST_F(SetContents, QuittingAtThePagePromptDiscardsTheRest) {
  // Sets up paging: the output is not taken as redirected although it is captured, the prompt is
  // switched on, and a page is one line long, so that the prompt comes after the first member.
  zorcCB.stdoutRedirected = 0;
  optionsP->scrollPrompt = 1;
  optionsP->scrollLines = 1;
  const Bytes block = attrblock::newBlock(attrblock::Hdr{});
  ScriptedSess s;
  s.answers = {objectInsNorm("/home", "/u/", "a", block), objectInsNorm("/home", "/u/", "b", block),
               objectInsNorm("/home", "/u/", "c", block), endTxn(1, 0)};
  std::string out;
  EXPECT_EQ(List(&s, 1, &out, "q\n"), 121);
  // Put back before the checks, so that an ASSERT that ends the test early does not leave the
  // prompt on.
  optionsP->scrollPrompt = 0;
  EXPECT_NE(out.find("/home/u/a"), std::string::npos) << out;
  EXPECT_EQ(out.find("/home/u/b"), std::string::npos) << out;
  const size_t first = out.find(Msg(11323)), second = out.find(Msg(11324));
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second) << out;
  // The rest of the answer was read off the session before the listing ended.
  EXPECT_TRUE(s.answers.empty());
}

}  // namespace
}  // namespace clctest
