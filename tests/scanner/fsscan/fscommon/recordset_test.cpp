// Cursors over record tables, with and without criteria and hash indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FsTable.h"
#include "scanner/fsscan/fscommon/Walk.h"
#include "scanner/scanner_testutil.h"

namespace {

class RecordSetTest : public testing::Test {
 protected:
  void SetUp() override {
    strcpy(saved_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(dir.path().c_str());
    std::wstring d(dir.path().begin(), dir.path().end());
    table = std::make_unique<FS_Table>(L"files", d.c_str(), true);
    table->addField(L"PATHID", FT_INT32);
    table->addField(L"FILENAME", FT_TEXT);
    ASSERT_TRUE(table->create());
    ASSERT_TRUE(table->addHashIndex(L"byname", L"FILENAME"));
    const std::pair<uint32_t, const wchar_t*> rows[] = {{1, L"a.txt"}, {1, L"B.txt"}, {2, L"b.txt"}, {2, L"c"}, {3, L"b.TXT"}};
    Fields r = table->fields();
    for (const auto& row : rows) {
      static_cast<Int32Field*>(r.name(L"PATHID"))->value(row.first);
      static_cast<TextField*>(r.name(L"FILENAME"))->value(row.second);
      ASSERT_TRUE(table->insert(r));
    }
    table->remove(3);
  }
  void TearDown() override {
    table.reset();
    LinuxSharedMutex::setStorePath(saved_);
  }
  std::vector<uint32_t> visit(RecordSet& rs) {
    std::vector<uint32_t> ids;
    for (bool m = rs.moveFirst(); m; m = rs.moveNext()) ids.push_back(rs.id());
    return ids;
  }
  scannertest::TempDir dir{"fsrset"};
  std::unique_ptr<FS_Table> table;
  char saved_[1024];
};

TEST_F(RecordSetTest, WalksLiveRecordsWithAndWithoutCriteria) {
  RecordSet all = table->openRecordSet();
  EXPECT_EQ(visit(all), (std::vector<uint32_t>{0, 1, 2, 4}));
  EXPECT_EQ(all.count(), 4);
  ASSERT_TRUE(all.moveLast());
  EXPECT_EQ(all.id(), 4u);
  ASSERT_TRUE(all.movePrevious());
  EXPECT_EQ(all.id(), 2u);
  EXPECT_STREQ(all.getFieldAsString(L"FILENAME"), L"b.txt");
  EXPECT_EQ(all.getFieldAsInt32(L"PATHID"), 2u);

  // Indexed: the chain of the upper-cased key offers every spelling; the criteria decide.
  CriteriaEvaluator exact(L"[FILENAME]==\"b.txt\" && [PATHID]>=1");
  RecordSet byName = table->openRecordSet();
  ASSERT_TRUE(byName.setCriteria(&exact, 1));
  EXPECT_EQ(visit(byName), (std::vector<uint32_t>{2}));
  CriteriaEvaluator folded(L"[FILENAME]==\"b.txt\"");
  RecordSet anyCase = table->openRecordSet();
  ASSERT_TRUE(anyCase.setCriteria(&folded, 0));
  EXPECT_EQ(visit(anyCase), (std::vector<uint32_t>{4, 2, 1}));  // newest first along the chain
  EXPECT_FALSE(byName.moveLast());  // not along a chain
  CriteriaEvaluator path(L"[PATHID]==1");
  RecordSet byPath = table->openRecordSet();
  byPath.setCriteria(&path, 1);
  EXPECT_EQ(visit(byPath), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(byPath.count(), 2);

  // Editing through the cursor.
  ASSERT_TRUE(all.moveFirst());
  ASSERT_TRUE(all.setFieldAsString(L"FILENAME", L"renamed"));
  EXPECT_FALSE(all.setFieldAsInt8(L"PATHID", 1));  // another type
  ASSERT_TRUE(all.update());
  ASSERT_TRUE(all.read());
  EXPECT_STREQ(all.getFieldAsString(L"FILENAME"), L"renamed");
  all.printFields();
  table->closeRecordSet(byPath);
  EXPECT_TRUE(byPath.empty());
  EXPECT_FALSE(byPath.moveFirst());
  table->close();
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(all.moveFirst());
  EXPECT_EQ(all.lock(10), -21);
}

// With the text on the left of "==" the pattern is the record's value: a stored name that
// holds a wildcard matches texts it does not equal, so the cursor visits what a walk over
// every record accepts, not only the key's chain.
TEST_F(RecordSetTest, AConstantOnTheLeftAnswersAsAWalkOverEveryRecord) {
  Fields r = table->fields();
  static_cast<Int32Field*>(r.name(L"PATHID"))->value(4);
  static_cast<TextField*>(r.name(L"FILENAME"))->value(L"b?txt");
  uint32_t wild = 0;
  ASSERT_TRUE(table->insert(r, &wild));
  CriteriaEvaluator left(L"\"b.txt\"==[FILENAME]");
  RecordSet rs = table->openRecordSet();
  ASSERT_TRUE(rs.setCriteria(&left, 1));
  std::vector<uint32_t> ids = visit(rs);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, wild}));
  CriteriaEvaluator number(L"1==[PATHID]");
  RecordSet byNumber = table->openRecordSet();
  ASSERT_TRUE(byNumber.setCriteria(&number, 1));
  EXPECT_EQ(visit(byNumber), (std::vector<uint32_t>{0, 1}));
}

// A set on the right of "==" matches any of its members: the cursor visits every record
// the set accepts, not the chain of the set's own text.
TEST_F(RecordSetTest, ASetOfNamesAnswersAsAWalkOverEveryRecord) {
  CriteriaEvaluator members(L"[FILENAME]=={\"a.txt\" \"b.txt\"}");
  RecordSet rs = table->openRecordSet();
  ASSERT_TRUE(rs.setCriteria(&members, 1));
  EXPECT_EQ(visit(rs), (std::vector<uint32_t>{0, 2}));
}

// Each typed accessor reaches its field by position as well as by name, and answers only for
// a field of its own type.
TEST_F(RecordSetTest, TypedAccessorsByIndexAndByName) {
  std::wstring d(dir.path().begin(), dir.path().end());
  FS_Table typedTable(L"typed", d.c_str(), true);
  const std::pair<const wchar_t*, int> schema[] = {{L"I8", FT_INT8},   {L"I16", FT_INT16}, {L"I32", FT_INT32},
                                                   {L"I64", FT_INT64}, {L"TXT", FT_TEXT},  {L"HEX", FT_HEX}};
  for (const auto& f : schema) ASSERT_EQ(typedTable.addField(f.first, f.second), 1);
  ASSERT_TRUE(typedTable.create());
  RecordSet rs = typedTable.openRecordSet();
  const unsigned char hex[] = {2, 0xAB, 0xCD};
  const unsigned char hex2[] = {1, 0x7F};
  EXPECT_TRUE(rs.setFieldAsInt8(size_t{0}, 0xFE));
  EXPECT_TRUE(rs.setFieldAsInt16(L"I16", 0xFEDC));
  EXPECT_TRUE(rs.setFieldAsInt32(size_t{2}, 0xFEDCBA98u));
  EXPECT_TRUE(rs.setFieldAsInt64(L"I64", 0xFEDCBA9876543210ull));
  EXPECT_TRUE(rs.setFieldAsString(size_t{4}, L"text"));
  EXPECT_TRUE(rs.setFieldAsHex(size_t{5}, hex));
  ASSERT_TRUE(rs.insert());
  ASSERT_TRUE(rs.moveFirst());
  EXPECT_EQ(rs.getFieldAsInt8(size_t{0}), 0xFE);
  EXPECT_EQ(rs.getFieldAsInt8(L"I8"), 0xFE);
  EXPECT_EQ(rs.getFieldAsInt16(size_t{1}), 0xFEDC);
  EXPECT_EQ(rs.getFieldAsInt16(L"I16"), 0xFEDC);
  EXPECT_EQ(rs.getFieldAsInt32(size_t{2}), 0xFEDCBA98u);
  EXPECT_EQ(rs.getFieldAsInt32(L"I32"), 0xFEDCBA98u);
  EXPECT_EQ(rs.getFieldAsInt64(size_t{3}), 0xFEDCBA9876543210ull);
  EXPECT_EQ(rs.getFieldAsInt64(L"I64"), 0xFEDCBA9876543210ull);
  EXPECT_STREQ(rs.getFieldAsString(size_t{4}), L"text");
  EXPECT_STREQ(rs.getFieldAsString(L"TXT"), L"text");
  ASSERT_NE(rs.getFieldAsHex(size_t{5}), nullptr);
  EXPECT_EQ(std::memcmp(rs.getFieldAsHex(size_t{5}), hex, sizeof hex), 0);
  EXPECT_EQ(std::memcmp(rs.getFieldAsHex(L"HEX"), hex, sizeof hex), 0);

  // Another type, or no such field, answers nothing and changes nothing.
  EXPECT_EQ(rs.getFieldAsInt32(size_t{3}), 0u);
  EXPECT_EQ(rs.getFieldAsInt64(L"I32"), 0u);
  EXPECT_EQ(rs.getFieldAsInt8(L"I16"), 0);
  EXPECT_EQ(rs.getFieldAsString(size_t{6}), nullptr);
  EXPECT_EQ(rs.getFieldAsHex(L"TXT"), nullptr);
  EXPECT_FALSE(rs.setFieldAsInt16(size_t{0}, 1));
  EXPECT_FALSE(rs.setFieldAsInt64(size_t{6}, 1));
  EXPECT_FALSE(rs.setFieldAsString(L"HEX", L"x"));
  EXPECT_TRUE(rs.setFieldAsHex(L"HEX", hex2));
  EXPECT_EQ(std::memcmp(rs.getFieldAsHex(size_t{5}), hex2, sizeof hex2), 0);
  EXPECT_EQ(rs.getFieldAsInt8(L"I8"), 0xFE);
  typedTable.close();
}

}  // namespace
