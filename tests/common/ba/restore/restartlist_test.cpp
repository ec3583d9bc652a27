// Restartable restores: one entry decoded from hand-built option data (at and just past
// every field limit), and the list read from hand-built restore query answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/restore/restartlist.h"
#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/cu/scriptsess.h"

namespace {

// Checks how restartable-restore entries are decoded and collected. The helpers build the data
// from the inside out: length-prefixed strings go into the option data, and that goes into a
// complete response verb. The first test passes option data straight to fillRestartEntry. The
// fixture tests queue response verbs on a scripted session, and rmGetRestartList reads them into a
// list. A transaction end must be queued after the responses, because a script that runs out
// counts as a lost session.
Bytes operand(const std::string& s) {
  Bytes b(2 + s.size());
  SetTwo(b.data(), static_cast<unsigned short>(s.size()));
  std::copy(s.begin(), s.end(), b.begin() + 2);
  return b;
}

// Option data: preserve path, replace, subdirectory, source, destination, if-newer and
// optionally the sub-path.
Bytes optionData(const std::string& src, const std::string& dest, bool withSub, const std::string& sub) {
  // The source length sits at offset 3, right behind the three option bytes. With source "/a", an
  // empty destination and no sub-path the result is 10 bytes: 3 options, 2 + 2 for the source, 2 +
  // 0 for the destination and 1 for if-newer.
  Bytes d = {2, 4, 1};
  Bytes s = operand(src), t = operand(dest);
  d.insert(d.end(), s.begin(), s.end());
  d.insert(d.end(), t.begin(), t.end());
  d.push_back(1);
  if (withSub) {
    Bytes u = operand(sub);
    d.insert(d.end(), u.begin(), u.end());
  }
  return d;
}

// One decoding case: want is the code expected from fillRestartEntry, and name labels a failure.
struct EntryRow {
  const char* name;
  Bytes data;
  int want;
};

// The bounds are inclusive: a source of 2048 bytes and a sub-path of 1029 bytes still decode, and
// one byte more is refused.
TEST(RestartEntry, OptionDataAtAndPastTheFieldLimits) {
  RestartOpts_t o{};
  o.objType = 1;
  o.mountWait = 2;
  o.sessionNum = 77;
  o.minFileSize = 10;
  Bytes cut = optionData("/a/*", "", false, "");
  cut.pop_back();  // no if-newer byte
  // Three option bytes and then only one of the two bytes of the source length.
  Bytes halfLen = {0, 0, 0, 0x00};
  Bytes srcTooLong = optionData("/a", "", false, "");
  // Only 5 bytes follow the source length here: "/a", the destination length and if-newer.
  SetTwo(srcTooLong.data() + 3, 10);  // announces more than is there
  const EntryRow rows[] = {
      {"source and destination", optionData("/home/*", "/tmp/r/", false, ""), RESTART_ENTRY_OK},
      {"with a sub-path", optionData("/home/*", "", true, "sub/dir"), RESTART_ENTRY_OK},
      {"source of 2048 bytes", optionData(std::string(2048, 's'), "", false, ""), RESTART_ENTRY_OK},
      {"source of 2049 bytes", optionData(std::string(2049, 's'), "", false, ""), RESTART_ENTRY_BAD_DATA},
      {"destination of 2049 bytes", optionData("/a", std::string(2049, 'd'), false, ""), RESTART_ENTRY_BAD_DATA},
      {"sub-path of 1029 bytes", optionData("/a", "", true, std::string(1029, 'p')), RESTART_ENTRY_OK},
      {"sub-path of 1030 bytes", optionData("/a", "", true, std::string(1030, 'p')), RESTART_ENTRY_BAD_DATA},
      {"no if-newer byte", cut, RESTART_ENTRY_BAD_DATA},
      {"length cut in half", halfLen, RESTART_ENTRY_BAD_DATA},
      {"length past the data", srcTooLong, RESTART_ENTRY_BAD_DATA},
      {"two bytes only", Bytes{1, 2}, RESTART_ENTRY_BAD_DATA},
      {"sub-path length alone", [] {
         // A single byte after if-newer is too short for a sub-path length, and it must be refused
         // rather than taken as no sub-path.
         Bytes b = optionData("/a", "", false, "");
         b.push_back(0);
         return b;
       }(), RESTART_ENTRY_BAD_DATA},
  };
  for (const EntryRow& r : rows) {
    RestartEntry_t e;
    EXPECT_EQ(fillRestartEntry(&e, &o, r.data.data(), static_cast<unsigned>(r.data.size()), "NODE1", "root"),
              r.want)
        << r.name;
  }
  RestartEntry_t e;
  Bytes d = optionData("/home/*", "/tmp/r/", true, "sub");
  ASSERT_EQ(fillRestartEntry(&e, &o, d.data(), static_cast<unsigned>(d.size()), "NODE1", "root"), 0);
  EXPECT_STREQ(e.nodeName, "NODE1");
  EXPECT_STREQ(e.ownerName, "root");
  EXPECT_EQ(e.preservePath, 2);
  EXPECT_EQ(e.replace, 4);
  EXPECT_EQ(e.subdir, 1);
  EXPECT_EQ(e.ifNewer, 1);
  EXPECT_STREQ(e.source, "/home/*");
  EXPECT_STREQ(e.destination, "/tmp/r/");
  EXPECT_STREQ(e.subPath, "sub");
  // These two match objType and mountWait of the options structure, not the leading bytes of the
  // option data, which are 2 and 4.
  EXPECT_EQ(e.optBytes[0], 1);
  EXPECT_EQ(e.optBytes[1], 2);
  EXPECT_EQ(e.sessionNum, 77u);
  EXPECT_EQ(e.minFileSize, 10u);
}

// A RestoreQryResp: session number, the option bytes and the option data (plain form).
Bytes restResp(uint32_t session, const Bytes& data) {
  const unsigned start = CU_RESTOREQRYRESP_LEN;
  Bytes v(start, 0);
  const unsigned char when[7] = {0x07, 0xEA, 5, 6, 7, 8, 9};
  // The third of these bytes, 5, is what EntriesInOrder expects back as the start month.
  memcpy(v.data() + 17, when, 7);
  v[31] = 1;
  SetFour(v.data() + 53, session);
  // Writes a field's offset, counted from the end of the fixed part, and its length, then appends
  // its bytes. The offset must be taken before the insert, and v.data() is fetched on each call
  // because the insert may move the buffer. "N1" gets offset 0, "root" offset 2 and the option
  // data offset 6.
  auto field = [&](size_t off, const Bytes& f) {
    SetTwo(v.data() + off, static_cast<unsigned short>(v.size() - start));
    SetTwo(v.data() + off + 2, static_cast<unsigned short>(f.size()));
    v.insert(v.end(), f.begin(), f.end());
  };
  field(4, Bytes{'N', '1'});
  field(13, Bytes{'r', 'o', 'o', 't'});
  field(49, data);
  // Comes last because the header carries the total size, which each field increases.
  SetVerbHdr(v.data(), VB_RestoreQryResp, static_cast<unsigned>(v.size()));
  return v;
}

class RestartListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    s_ = new ScriptSess(&opts_);
    list_ = new_RestartList();
    ASSERT_NE(list_, nullptr);
  }
  // The session goes before the global state set up ahead of it, and before opts_, whose address
  // it was given.
  void TearDown() override {
    delete_RestartList(list_);
    delete s_;
    sessGlobalDestroy();
  }
  clientOptions opts_;
  ScriptSess* s_ = nullptr;
  RestartList_t* list_ = nullptr;
};

// Code 2 sets an empty answer apart from 0, which means entries were read, and from the negative
// failure codes.
TEST_F(RestartListTest, NothingToRestartGivesTwoAndAnEmptyList) {
  s_->answers.push_back(endTxnVerb(1, 0));
  EXPECT_EQ(rmGetRestartList(s_, "N1", nullptr, list_), 2);
  EXPECT_EQ(list_->GetNumEntries(list_), 0);
  ASSERT_EQ(s_->sent.size(), 2u) << "begin transaction and the query";
  EXPECT_EQ(GetVerbCode(s_->sent[1].data()), static_cast<unsigned>(VB_RestoreQry));
}

TEST_F(RestartListTest, EntriesInOrder) {
  s_->answers.push_back(restResp(5, optionData("/home/*", "", false, "")));
  s_->answers.push_back(restResp(7, optionData("/data/*", "/r/", true, "s")));
  s_->answers.push_back(endTxnVerb(1, 0));
  ASSERT_EQ(rmGetRestartList(s_, "N1", "root", list_), 0);
  ASSERT_EQ(list_->GetNumEntries(list_), 2);
  EXPECT_EQ(list_->GetItemAt(list_, 0)->sessionNum, 5u);
  EXPECT_STREQ(list_->GetItemAt(list_, 0)->source, "/home/*");
  RestartEntry_t* e = list_->GetItemAt(list_, 1);
  EXPECT_EQ(e->sessionNum, 7u);
  EXPECT_STREQ(e->destination, "/r/");
  EXPECT_STREQ(e->subPath, "s");
  EXPECT_STREQ(e->nodeName, "N1");
  EXPECT_EQ(e->restStartTime.mon, 5);
  EXPECT_EQ(e->listHandle, list_);
  // An index just past the end gives null.
  EXPECT_EQ(list_->GetItemAt(list_, 2), nullptr);
}

// An entry that cannot be added ends the list with -1; the list keeps what came before.
TEST_F(RestartListTest, AnEntryThatCannotBeAddedEndsTheList) {
  s_->answers.push_back(restResp(5, optionData("/home/*", "", false, "")));
  s_->answers.push_back(restResp(6, optionData(std::string(2049, 'x'), "", false, "")));
  // This valid answer shows that reading stops at the bad one instead of skipping it: session 7
  // must not appear.
  s_->answers.push_back(restResp(7, optionData("/data/*", "/r/", true, "s")));
  s_->answers.push_back(endTxnVerb(1, 0));
  EXPECT_EQ(rmGetRestartList(s_, "N1", "root", list_), -1);
  ASSERT_EQ(list_->GetNumEntries(list_), 1);
  EXPECT_EQ(list_->GetItemAt(list_, 0)->sessionNum, 5u);
}

// No transaction end is queued, so the reading runs out of answers and returns -50, with or
// without an entry before it. A failed send returns its own code, here -53.
TEST_F(RestartListTest, ALostSessionIsNoEmptyList) {
  EXPECT_EQ(rmGetRestartList(s_, "N1", nullptr, list_), -50) << "first answer lost";
  s_->answers.push_back(restResp(5, optionData("/a", "", false, "")));
  EXPECT_EQ(rmGetRestartList(s_, "N1", nullptr, list_), -50) << "lost after one entry";
  EXPECT_EQ(list_->GetNumEntries(list_), 1) << "the list keeps what was read";
  s_->sendRc = -53;
  EXPECT_EQ(rmGetRestartList(s_, "N1", nullptr, list_), -53);
}

// A refused item returns null and leaves the count unchanged.
TEST_F(RestartListTest, AddRestartItemAppendsOrRefuses) {
  RestartOpts_t o{};
  Bytes good = optionData("/a", "", false, "");
  Bytes bad = optionData("/a", "", true, std::string(1030, 'p'));
  EXPECT_NE(list_->AddRestartItem(list_, &o, good.data(), static_cast<unsigned short>(good.size()), "n", "o"),
            nullptr);
  EXPECT_EQ(list_->AddRestartItem(list_, &o, bad.data(), static_cast<unsigned short>(bad.size()), "n", "o"),
            nullptr);
  EXPECT_EQ(list_->GetNumEntries(list_), 1);
}

}  // namespace
