// Record tables: file layouts byte by byte against hand-built vectors, records through
// their life, hash index lookups, compaction, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "scanner/fsscan/fscommon/FsTable.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

using scannertest::W;
// Copies the value's bytes as they lie in memory, so the vectors below match the files on a
// little-endian host; 300 gives 2c 01 00 00.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Names are stored as four bytes per character with no terminator, so "bb" takes 8 bytes. Lengths
// written beside names count these bytes, not characters.
std::string wideBytes(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out += le32(static_cast<uint32_t>(c));
  return out;
}

// The lock store path is process-wide state, so the fixture points it at its own folder for each
// test and puts it back afterwards. TearDown runs before the members are destroyed, so the path is
// restored while the folder object still exists.
class TableTest : public testing::Test {
 protected:
  void SetUp() override {
    // The old path has to be copied before setStorePath replaces it, or TearDown would have
    // nothing to go back to.
    strcpy(saved_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(dir.path().c_str());
  }
  void TearDown() override { LinuxSharedMutex::setStorePath(saved_); }
  // Hands back a table that is declared but neither created nor opened. Fields are added here
  // because addField returns 0 once the table is open.
  std::unique_ptr<FS_Table> table(bool compressed, std::initializer_list<std::pair<const wchar_t*, unsigned>> fields,
                                  const wchar_t* name = L"t") {
    auto t = std::make_unique<FS_Table>(name, W(dir.path()).c_str(), compressed);
    for (const auto& f : fields) EXPECT_EQ(t->addField(f.first, f.second), 1);
    return t;
  }
  std::string file(const std::string& name) { return scannertest::ReadFile(dir / name); }
  TempDir dir{"fstable"};
  char saved_[1024];
};

// The casts are unchecked: the list must hold an Int32 field named "a" and a text field named
// "bb", as the two-column tables in these tests do.
void setRecord(Fields& f, uint32_t a, const wchar_t* bb) {
  static_cast<Int32Field*>(f.name(L"a"))->value(a);
  static_cast<TextField*>(f.name(L"bb"))->value(bb);
}

TEST_F(TableTest, HeaderRecordsAndPositionsByteExact) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  // 12 fixed bytes, then type, name length and name for each field: 12 + (8 + 4) + (8 + 8) = 40.
  EXPECT_EQ(t->headerSize(), 40u);
  EXPECT_EQ(t->addField(L"late", FT_INT8), 0);  // open
  Fields r = t->fields();
  setRecord(r, 300, L"h\u00e9");
  uint32_t id = 99;
  ASSERT_TRUE(t->insert(r, &id));
  EXPECT_EQ(id, 0u);
  static_cast<TextField*>(r.name(L"bb"))->value(nullptr);  // null text
  ASSERT_TRUE(t->insert(r, &id));
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(t->close());
  // The third word is the field count. Each descriptor follows as type (3 for FT_INT32, 4 for
  // FT_TEXT), name length in bytes, and name.
  const std::string header = le32(2) + le32(0) + le32(2) + le32(3) + le32(4) + wideBytes(L"a") + le32(5) + le32(8) +
                             wideBytes(L"bb");
  ASSERT_EQ(header.size(), 40u);
  const std::string rec0 = std::string("\x00", 1) + le32(300) + std::string("\x03\x00h\xc3\xa9", 5);
  // Bitmap bits run from the high end, so a null in field 1 sets 0x40. The null text still takes
  // up its two length bytes, as zeros.
  const std::string rec1 = std::string("\x40", 1) + le32(300) + std::string("\x00\x00", 2);
  EXPECT_EQ(file("t.dat"), header + rec0 + rec1);
  // The position file has one 32-bit offset into the data file for each record, in id order: 40
  // for the first, 40 + 10 = 50 for the second.
  EXPECT_EQ(file("t.pxx"), le32(40) + le32(40 + static_cast<uint32_t>(rec0.size())));
  struct stat st;
  EXPECT_NE(stat((dir / "t_idx.dat").c_str(), &st), 0);
}

TEST_F(TableTest, CompressedIntegersAndWideBitmaps) {
  auto t = table(true, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  setRecord(r, 300, L"xy");
  ASSERT_TRUE(t->insert(r));
  setRecord(r, 0, L"");
  ASSERT_TRUE(t->insert(r));
  t->close();
  std::string data = file("t.dat").substr(40);
  // Compressed integers hold seven bits per byte, high group first, with the lowest bit set when
  // another byte follows. 300 is 2 x 128 + 44, giving (2 << 1) | 1 = 0x05 and 44 << 1 = 0x58. The
  // text length is packed the same way, so the record with 0 and an empty text shrinks to three
  // zero bytes.
  EXPECT_EQ(data, std::string("\x00\x05\x58\x04xy" "\x00\x00\x00", 9));  // 2 compressed is 0x04

  // Nine fields are one more than a single bitmap byte can describe, which forces the second byte.
  auto nine = table(false, {{L"f0", 1}, {L"f1", 1}, {L"f2", 1}, {L"f3", 1}, {L"f4", 1}, {L"f5", 1}, {L"f6", 1},
                            {L"f7", 1}, {L"f8", 1}},
                    L"nine");
  ASSERT_TRUE(nine->create());
  Fields n = nine->fields();
  for (size_t i = 0; i < 8; ++i) static_cast<Int8Field*>(n.at(i))->value(static_cast<uint8_t>(i));
  ASSERT_TRUE(nine->insert(n));  // field 8 null
  Fields back = nine->fields();
  ASSERT_TRUE(nine->read(0, back));
  EXPECT_TRUE(back.at(8)->isNull());
  EXPECT_FALSE(back.at(7)->isNull());
  EXPECT_EQ(static_cast<Int8Field*>(back.at(7))->value(), 7);
  nine->close();
  std::string nd = file("nine.dat");
  unsigned hs = 12 + 9 * (8 + 8);
  // The records start after 12 + 9 x 16 = 156 header bytes. Field 8 is the top bit of the second
  // bitmap byte, so its null shows as 00 80.
  EXPECT_EQ(nd.substr(hs, 2), std::string("\x00\x80", 2));
}

TEST_F(TableTest, RecordLifecycleAndCursor) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  for (uint32_t i = 0; i < 5; ++i) {
    setRecord(r, i, (L"v" + std::to_wstring(i)).c_str());
    ASSERT_TRUE(t->insert(r));
  }
  ASSERT_TRUE(t->remove(0));
  ASSERT_TRUE(t->remove(3));
  // Removing a record twice fails, as does an id that was never handed out; neither changes the
  // counts checked below.
  EXPECT_FALSE(t->remove(3));
  EXPECT_FALSE(t->remove(77));
  uint32_t stored, removed;
  // Selector 0 counts the records still stored and 1 the removed ones; any other selector, such as
  // 2 here, is refused.
  ASSERT_TRUE(t->count(0, &stored));
  ASSERT_TRUE(t->count(1, &removed));
  EXPECT_EQ(stored, 3u);
  EXPECT_EQ(removed, 2u);
  EXPECT_FALSE(t->count(2, &stored));
  uint32_t id;
  // The cursor is the id the caller passes in and gets back. Ids are not renumbered by a removal,
  // so the walk jumps from 2 to 4 over the removed 3.
  ASSERT_TRUE(t->moveFirst(&id));
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(t->moveNext(&id));
  EXPECT_EQ(id, 2u);
  ASSERT_TRUE(t->moveNext(&id));
  EXPECT_EQ(id, 4u);
  EXPECT_FALSE(t->moveNext(&id));
  uint32_t pos;
  ASSERT_TRUE(t->moveLast(&id, &pos));
  EXPECT_EQ(id, 4u);
  // The position counts only the remaining records from zero: with 1, 2 and 4 left, id 4 is at
  // position 2.
  EXPECT_EQ(pos, 2u);
  ASSERT_TRUE(t->movePrevious(&id));
  EXPECT_EQ(id, 2u);
  id = 4;
  t->remove(2);
  ASSERT_TRUE(t->movePrevious(&id));  // over the removed 3 and 2
  EXPECT_EQ(id, 1u);
  EXPECT_FALSE(t->movePrevious(&id));
  Fields back = t->fields();
  EXPECT_FALSE(t->read(0, back));
  ASSERT_TRUE(t->read(4, back));
  EXPECT_STREQ(static_cast<TextField*>(back.name(L"bb"))->value(), L"v4");

  // In place when the size stays; moved to a new id when it changes.
  setRecord(r, 44, L"w4");
  uint32_t nid;
  // "v4" and "w4" are both two bytes and the integer has a fixed size, so the record is
  // overwritten where it lies. The longer text below gets the next free id, 5, and id 4 can no
  // longer be read.
  ASSERT_TRUE(t->update(4, r, &nid));
  EXPECT_EQ(nid, 4u);
  setRecord(r, 44, L"longer");
  ASSERT_TRUE(t->update(4, r, &nid));
  EXPECT_EQ(nid, 5u);
  ASSERT_TRUE(t->read(5, back));
  EXPECT_STREQ(static_cast<TextField*>(back.name(L"bb"))->value(), L"longer");
  EXPECT_FALSE(t->read(4, back));
  // Texts whose two-byte length would wrap are refused.
  std::wstring huge(70000, L'x');
  // 70000 does not fit in the two-byte length, whose largest value is 65535; wrapped, it would
  // read as 4464 and leave the rest of the text to be taken for other data.
  setRecord(r, 1, huge.c_str());
  EXPECT_FALSE(t->insert(r));
  // A record of another shape is refused.
  Fields wrong;
  wrong.add(L"a", FT_INT32);
  EXPECT_FALSE(t->insert(wrong));
  t->close();
  // Closing lets the field list go; opening reads it back from the table.
  EXPECT_EQ(t->fields().count(), 0u);
  // A closed table accepts new fields again, but open() takes the stored layout over whatever was
  // declared: "c" is gone and the two fields of the file are back.
  EXPECT_EQ(t->addField(L"c", FT_INT8), 1);
  EXPECT_EQ(t->fields().count(), 1u);
  ASSERT_TRUE(t->open());
  ASSERT_EQ(t->fields().count(), 2u);
  EXPECT_STREQ(t->fields().at(1)->getName(), L"bb");
  t->close();

  auto one = table(false, {{L"a", FT_INT32}}, L"one");
  ASSERT_TRUE(one->create());
  Fields o = one->fields();
  ASSERT_TRUE(one->insert(o));
  // With its only record removed, the table still counts one removed record, yet neither end of
  // the cursor finds anything to stand on.
  ASSERT_TRUE(one->remove(0));
  one->count(0, &stored);
  one->count(1, &removed);
  EXPECT_EQ(stored, 0u);
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(one->moveFirst(&id));
  EXPECT_FALSE(one->moveLast(&id, &pos));
}

// Each text must keep its own length for an in-place update, not only the record its size;
// a compressed table always moves the record.
TEST_F(TableTest, UpdateInPlaceOnlyWhenEveryTextKeepsItsLength) {
  auto t = table(false, {{L"x", FT_TEXT}, {L"y", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  auto set = [&](const wchar_t* x, const wchar_t* y) {
    static_cast<TextField*>(r.name(L"x"))->value(x);
    static_cast<TextField*>(r.name(L"y"))->value(y);
  };
  set(L"ab", L"cd");
  ASSERT_TRUE(t->insert(r));
  const struct {
    const wchar_t *x, *y;
    // Expected id after each update, which also shows whether the record moved. "abc"/"d" has the
    // same total as "ba"/"dc" but different single lengths, so it goes to id 1. "xyz"/"q" keeps 3
    // and 1 and stays there; "xy"/"qr" moves again, to 2.
    uint32_t id;
  } cases[] = {{L"ba", L"dc", 0}, {L"abc", L"d", 1}, {L"xyz", L"q", 1}, {L"xy", L"qr", 2}};
  uint32_t id = 0;
  for (const auto& c : cases) {
    set(c.x, c.y);
    uint32_t nid = 99;
    ASSERT_TRUE(t->update(id, r, &nid)) << c.x;
    EXPECT_EQ(nid, c.id) << c.x;
    Fields back = t->fields();
    ASSERT_TRUE(t->read(nid, back));
    EXPECT_STREQ(static_cast<TextField*>(back.name(L"x"))->value(), c.x);
    EXPECT_STREQ(static_cast<TextField*>(back.name(L"y"))->value(), c.y);
    // A moved record can only be reached by its new id, so the next update has to start from the
    // one just returned.
    id = nid;
  }
  auto z = table(true, {{L"a", FT_INT32}}, L"z");
  ASSERT_TRUE(z->create());
  Fields o = z->fields();
  ASSERT_TRUE(z->insert(o));
  uint32_t nid = 99;
  // The record is written back unchanged and still moves to id 1, leaving id 0 unreadable.
  ASSERT_TRUE(z->update(0, o, &nid));
  EXPECT_EQ(nid, 1u);
  EXPECT_FALSE(z->read(0, o));
}

// A hex value is keyed when its index is built, not by a later insert.
TEST_F(TableTest, InsertKeysNoHexValue) {
  auto t = table(false, {{L"h", FT_HEX}}, L"hx");
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  // The first byte is the number of data bytes after it, so this is the single byte 5.
  const unsigned char v[] = {1, 5};
  static_cast<HexField*>(r.name(L"h"))->value(v);
  ASSERT_TRUE(t->insert(r));
  ASSERT_TRUE(t->addHashIndex(L"hidx", L"h"));
  ASSERT_TRUE(t->insert(r));
  Index* ix = t->searchHashIndexForIndexName(L"hidx", false);
  ASSERT_NE(ix, nullptr);
  uint32_t rid = 7, next = 7;
  // Record 0 was there when the index was built and is found under key 5. The chain ends with it,
  // although record 1 holds the same value. The starting 7s are neither expected result, so an
  // output left unwritten would fail.
  ASSERT_TRUE(ix->read(5, &rid, &next));
  EXPECT_EQ(rid, 0u);
  EXPECT_EQ(next, static_cast<uint32_t>(FS_INDEX_NONE));
}

TEST_F(TableTest, HexFieldsRoundTrip) {
  auto t = table(true, {{L"h", FT_HEX}, {L"n", FT_INT64}}, L"hex");
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  const unsigned char v[] = {3, 1, 2, 3};
  static_cast<HexField*>(r.name(L"h"))->value(v);
  // Bit 50 lies beyond 32 bits, so a value cut to 32 bits on the way would come back as 0.
  static_cast<Int64Field*>(r.name(L"n"))->value(1ull << 50);
  ASSERT_TRUE(t->insert(r));
  Fields back = t->fields();
  ASSERT_TRUE(t->read(0, back));
  // Compares four bytes: the length byte 3 and the three data bytes.
  EXPECT_EQ(memcmp(static_cast<HexField*>(back.name(L"h"))->value(), v, 4), 0);
  EXPECT_EQ(static_cast<Int64Field*>(back.name(L"n"))->value(), 1ull << 50);
}

TEST_F(TableTest, HashIndexesAndTheirList) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  setRecord(r, 7, L"seven");
  t->insert(r);
  // The table already holds a record, and building the index takes it in: id 0 is found through it
  // further down.
  ASSERT_TRUE(t->addHashIndex(L"byname", L"bb"));
  // Index names are unique within a table, even for a different field, and the field must exist.
  EXPECT_FALSE(t->addHashIndex(L"byname", L"a"));
  EXPECT_FALSE(t->addHashIndex(L"other", L"missing"));
  ASSERT_TRUE(t->addHashIndex(L"bynum", L"a"));
  setRecord(r, 8, L"Seven");
  t->insert(r);
  setRecord(r, 9, L"nine");
  t->insert(r);
  // Each list entry is the word 110, index name length, index name, field name length and field
  // name. Lengths are in bytes: "byname" is 6 x 4 = 24 and "bynum" 5 x 4 = 20. The two refused
  // calls left no entry.
  EXPECT_EQ(file("t_idx.dat"), le32(110) + le32(24) + wideBytes(L"byname") + le32(8) + wideBytes(L"bb") + le32(110) +
                                   le32(20) + wideBytes(L"bynum") + le32(4) + wideBytes(L"a"));
  Index* byName = t->searchHashIndexForIndexName(L"byname", false);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(t->searchHashIndexForFieldName(L"a", false), t->searchHashIndexForIndexName(L"bynum", false));
  uint32_t id, next;
  ASSERT_TRUE(t->hashIndex_moveFirst(byName, L"SEVEN", &id, &next));
  EXPECT_EQ(id, 1u);  // newest first; both spellings share the upper-cased key
  // The walk is carried by next, which moveFirst fills in and moveNext reads and updates, so the
  // same variable must be passed through the whole chain.
  ASSERT_TRUE(t->hashIndex_moveNext(byName, &id, &next));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(t->hashIndex_moveNext(byName, &id, &next));
  EXPECT_FALSE(t->hashIndex_moveFirst(byName, L"NOTHERE", &id, &next));
  // A removed record is skipped.
  t->remove(1);
  ASSERT_TRUE(t->hashIndex_moveFirst(byName, L"SEVEN", &id, &next));
  EXPECT_EQ(id, 0u);
  // An in-place update teaches the index the new value.
  setRecord(r, 90, L"nine");
  ASSERT_TRUE(t->update(2, r));
  Index* byNum = t->searchHashIndexForIndexName(L"bynum", false);
  // Keys are given as text even for an integer field, so 90 is looked up as "90".
  ASSERT_TRUE(t->hashIndex_moveFirst(byNum, L"90", &id, &next));
  EXPECT_EQ(id, 2u);
  t->close();
  ASSERT_TRUE(t->open());
  EXPECT_NE(t->searchHashIndexForIndexName(L"byname", false), nullptr);
  // Returns 0 on success and deletes the index file along with the list entry.
  EXPECT_EQ(t->removeHashIndex(L"byname"), 0);
  EXPECT_EQ(t->searchHashIndexForIndexName(L"byname", false), nullptr);
  struct stat st;
  EXPECT_NE(stat((dir / "byname.idx").c_str(), &st), 0);
  t->close();
  // The table is closed before it is erased; the data, positions, index list and remaining index
  // file all go.
  ASSERT_TRUE(t->erase());
  for (const char* f : {"t.dat", "t.pxx", "t_idx.dat", "bynum.idx"}) EXPECT_NE(stat((dir / f).c_str(), &st), 0) << f;
}

TEST_F(TableTest, LoopingChainEnds) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  setRecord(r, 1, L"x");
  // Both records get the same key, so one entry sits in the main slots and the other has to go to
  // the overflow area.
  t->insert(r);
  t->insert(r);
  ASSERT_TRUE(t->addHashIndex(L"loop", L"a"));
  t->close();
  // Point the overflow entry back at itself.
  std::string idx = file("loop.idx");
  // 65536 main slots of 8 bytes each make 524288 bytes, followed by one 8-byte overflow entry.
  ASSERT_EQ(idx.size(), 524288u + 8u);
  // The second half of an entry is the link to the next one. Overflow entries are numbered on from
  // the main slots, so 65536 is this very entry.
  idx.replace(524288 + 4, 4, le32(65536));
  ASSERT_TRUE(scannertest::WriteFile(dir / "loop.idx", idx));
  ASSERT_TRUE(t->open());
  Index* loop = t->searchHashIndexForIndexName(L"loop", false);
  ASSERT_NE(loop, nullptr);
  uint32_t id, next;
  ASSERT_TRUE(t->hashIndex_moveFirst(loop, L"1", &id, &next));
  // The limit is only there so that an endless chain fails the test instead of hanging it.
  int seen = 1;
  while (t->hashIndex_moveNext(loop, &id, &next) && seen < 100000) ++seen;
  EXPECT_LT(seen, 100000);
}

TEST_F(TableTest, CompactSkipsOrRewrites) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  for (uint32_t i = 0; i < 15; ++i) {
    setRecord(r, i, L"x");
    t->insert(r);
  }
  ASSERT_TRUE(t->addHashIndex(L"bynum", L"a"));
  for (uint32_t i = 0; i < 5; ++i) t->remove(i);
  t->close();
  const std::string before = file("t.dat");
  // The table is compacted when the removed records outnumber the given percentage of the stored
  // ones. With 10 stored and 5 removed the file stays byte for byte as it was.
  ASSERT_TRUE(t->compact(50));  // 50 x 10 / 100 = 5 is not below 5
  EXPECT_EQ(file("t.dat"), before);
  ASSERT_TRUE(t->open());
  t->remove(5);
  t->close();
  // Now 9 are stored and 6 removed; 50 x 9 / 100 is below 6, so the files are rewritten. Both
  // compactions are run on a closed table.
  ASSERT_TRUE(t->compact(50));
  ASSERT_TRUE(t->open());
  uint32_t stored, removed;
  t->count(0, &stored);
  t->count(1, &removed);
  EXPECT_EQ(stored, 9u);
  EXPECT_EQ(removed, 0u);
  uint32_t id, next;
  Fields back = t->fields();
  ASSERT_TRUE(t->moveFirst(&id));
  // Compaction numbers the survivors anew from 0, so ids kept from before no longer fit. The first
  // survivor, with a = 6, becomes id 0.
  EXPECT_EQ(id, 0u);
  ASSERT_TRUE(t->read(id, back));
  EXPECT_EQ(static_cast<Int32Field*>(back.name(L"a"))->value(), 6u);
  Index* byNum = t->searchHashIndexForIndexName(L"bynum", false);
  ASSERT_NE(byNum, nullptr);
  ASSERT_TRUE(t->hashIndex_moveFirst(byNum, L"14", &id, &next));
  // The index follows the new numbering: a = 14 was id 14 and is now 14 - 6 = 8.
  EXPECT_EQ(id, 8u);
  t->close();
  struct stat st;
  for (const char* f : {"t_cpt.dat", "t_cpt.pxx", "t_cpt_idx.dat", "bynum_cpt.idx"})
    EXPECT_NE(stat((dir / f).c_str(), &st), 0) << f;
}

// A field with the empty name is stored with name length 0 and the table opens again.
TEST_F(TableTest, AFieldWithTheEmptyNameOpensAgain) {
  auto t = table(false, {{L"", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  // The unnamed field's descriptor is only its type and a zero length, 8 bytes; "bb" takes 8 + 8.
  EXPECT_EQ(t->headerSize(), 12u + 8u + 16u);
  Fields r = t->fields();
  static_cast<Int32Field*>(r.at(0))->value(7);
  static_cast<TextField*>(r.name(L"bb"))->value(L"x");
  ASSERT_TRUE(t->insert(r));
  ASSERT_TRUE(t->close());
  EXPECT_EQ(file("t.dat").substr(12, 8), le32(3) + le32(0));
  // No fields are declared on this object, so what it knows of the layout comes from the file.
  FS_Table again(L"t", W(dir.path()).c_str(), false);
  ASSERT_TRUE(again.open());
  Fields back = again.fields();
  ASSERT_EQ(back.count(), 2u);
  EXPECT_STREQ(back.at(0)->getName(), L"");
  ASSERT_TRUE(again.read(0, back));
  EXPECT_EQ(static_cast<Int32Field*>(back.at(0))->value(), 7u);
  EXPECT_STREQ(static_cast<TextField*>(back.name(L"bb"))->value(), L"x");
}

TEST_F(TableTest, DamagedFilesGiveFalse) {
  auto t = table(false, {{L"a", FT_INT32}, {L"bb", FT_TEXT}});
  ASSERT_TRUE(t->create());
  Fields r = t->fields();
  setRecord(r, 1, L"abc");
  t->insert(r);
  t->close();
  const std::string good = file("t.dat");
  // Damage to the header makes open() fail. Damage to a record leaves the table open and shows
  // only when that record is read, which is what the opens flag separates.
  struct Damage {
    const char* what;
    std::string data;
    bool opens;
  } cases[] = {
      {"too many fields", le32(1) + le32(0) + le32(1000) + good.substr(12), false},
      {"descriptor past the end", good.substr(0, 20), false},
      {"odd name length", good.substr(0, 16) + le32(3) + good.substr(20), false},
      {"unknown type", good.substr(0, 12) + le32(9) + good.substr(16), false},
      {"text length past the record", good.substr(0, 45) + std::string("\xff\x7f", 2) + good.substr(47), true},
      {"cut record", good.substr(0, 43), true},
  };
  for (const Damage& d : cases) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "t.dat", d.data));
    FS_Table damaged(L"t", W(dir.path()).c_str(), false);
    damaged.addField(L"a", FT_INT32);
    damaged.addField(L"bb", FT_TEXT);
    ASSERT_EQ(damaged.open(), d.opens) << d.what;
    if (d.opens) {
      Fields back = damaged.fields();
      EXPECT_FALSE(damaged.read(0, back)) << d.what;
    }
  }
  // A position entry pointing outside the data.
  ASSERT_TRUE(scannertest::WriteFile(dir / "t.dat", good));
  // Offset 100000 is far past the end of the data and 5 falls in the 40-byte header. Opening does
  // not fail on either; the reads do.
  ASSERT_TRUE(scannertest::WriteFile(dir / "t.pxx", le32(100000) + le32(5)));
  FS_Table far(L"t", W(dir.path()).c_str(), false);
  ASSERT_TRUE(far.open());
  Fields back = far.fields();
  EXPECT_FALSE(far.read(0, back));
  EXPECT_FALSE(far.read(1, back));  // inside the header
  // A damaged index list is read up to the damage.
  ASSERT_TRUE(scannertest::WriteFile(dir / "t_idx.dat", le32(110) + le32(0x7fffffff)));
  far.close();
  EXPECT_TRUE(far.open());
  FS_Table noDir(L"t", W(dir / "missing").c_str(), false);
  // create() does not make the folder, so a missing one makes it fail.
  EXPECT_FALSE(noDir.create());
}

TEST_F(TableTest, LockExcludesAnotherTableObject) {
  auto a = table(false, {{L"a", FT_INT32}}, L"locked");
  FS_Table b(L"locked", W(dir.path()).c_str(), false);
  // Neither table was created: the lock needs no files of the table, and two objects with the same
  // name and folder compete for it.
  EXPECT_EQ(a->lock(), 0);
  // The second object gets -20 while the first holds the lock and can take it once that is
  // released.
  EXPECT_EQ(b.lock(100), -20);
  a->unlock();
  EXPECT_EQ(b.lock(100), 0);
  b.unlock();
}

}  // namespace
