// Typed fields, field lists and hash index files (byte-exact against hand-built bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/fsscan/fscommon/Fields.h"
#include "scanner/fsscan/fscommon/Index.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

using scannertest::W;

// A hex field's size counts its length byte, also when it holds no data.
TEST(Fields, HexFieldSizeCountsTheLengthByte) {
  const unsigned char none[] = {0};
  const unsigned char three[] = {3, 1, 2, 3};
  struct Case {
    const unsigned char* bytes;
    bool assign;
    unsigned size;
  } const cases[] = {{nullptr, false, 1}, {nullptr, true, 1}, {none, true, 1}, {three, true, 4}};
  // A field never assigned, one assigned null and one given a zero length all come to size 1;
  // three data bytes make 4.
  for (const Case& c : cases) {
    HexField h(L"h");
    if (c.assign) h.value(c.bytes);
    EXPECT_EQ(h.size(), c.size) << (c.bytes ? c.bytes[0] : -1);
  }
  Fields fresh;
  // Types 1 to 6 are added in order, so the sum below reads as one size per type; an empty text
  // field counts 8 and an empty hex field 1.
  for (unsigned t = 1; t <= 6; ++t) fresh.add((L"f" + std::to_wstring(t)).c_str(), t);
  EXPECT_EQ(fresh.size(), 1u + 2 + 4 + 8 + 8 + 1);
}

TEST(Fields, TypesSizesAndNullFlags) {
  Fields f;
  for (unsigned t = 1; t <= 6; ++t) EXPECT_TRUE(f.add((L"f" + std::to_wstring(t)).c_str(), t));
  // Types outside 1 to 6 and a null name are refused and leave no field behind, which the count of
  // 6 confirms.
  EXPECT_FALSE(f.add(L"bad", 7));
  EXPECT_FALSE(f.add(L"bad", 0));
  EXPECT_FALSE(f.add(nullptr, 1));
  ASSERT_EQ(f.count(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(f.at(i)->isNull());
  // 200, 60000 and 4000000000 exceed the signed range of their widths, so they come back intact
  // only if the fields are unsigned.
  static_cast<Int8Field*>(f.at(0))->value(200);
  static_cast<Int16Field*>(f.at(1))->value(60000);
  static_cast<Int32Field*>(f.at(2))->value(4000000000u);
  static_cast<Int64Field*>(f.at(3))->value(1ull << 40);
  static_cast<TextField*>(f.at(4))->value(L"abc");
  const unsigned char hex[] = {3, 0xde, 0xad, 0xbe};
  static_cast<HexField*>(f.at(5))->value(hex);
  for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(f.at(i)->isNull()) << i;
  // Text takes 4 bytes a character plus 8, so "abc" is 20; the hex field is its length byte and 3
  // data bytes.
  EXPECT_EQ(f.size(), 1u + 2 + 4 + 8 + (4 * 3 + 8) + 4);
  Fields copy;
  copy = f;
  EXPECT_EQ(static_cast<Int64Field*>(copy.at(3))->value(), 1ull << 40);
  EXPECT_STREQ(static_cast<TextField*>(copy.at(4))->value(), L"abc");
  EXPECT_EQ(memcmp(static_cast<HexField*>(copy.at(5))->value(), hex, 4), 0);
  // Assignment copies the field objects themselves: the two lists share no text field, so changing
  // one list leaves the other alone.
  EXPECT_NE(copy.at(4), f.at(4));
  EXPECT_EQ(f.name(L"f5"), f.at(4));
  // Lookup by name is case-sensitive and answers null when nothing matches.
  EXPECT_EQ(f.name(L"F5"), nullptr);
  // Assigning a null string turns a field that held text back into a null field.
  static_cast<TextField*>(f.at(4))->value(nullptr);
  EXPECT_TRUE(f.at(4)->isNull());
  f.removeAll();
  EXPECT_EQ(f.count(), 0u);

  // A field without a name does not take a value: it stays null and reads as 0.
  Int32Field unnamed;
  unnamed.value(5);
  EXPECT_TRUE(unnamed.isNull());
  EXPECT_EQ(unnamed.value(), 0u);
  TextField longText(L"t"), shortText(L"s");
  // Texts of 127 and 128 characters must both come back whole.
  const std::wstring l128(128, L'x'), l127(127, L'y');
  longText.value(l128.c_str());
  shortText.value(l127.c_str());
  EXPECT_EQ(std::wstring(longText.value()), l128);
  EXPECT_EQ(std::wstring(shortText.value()), l127);
  Fields names;
  names.add(L"name", FT_TEXT);
  EXPECT_EQ(names.name(L"Name"), nullptr);
}

TEST(Index, NewFileAndChains) {
  TempDir dir("fsidx");
  Index idx(L"byname", L"name", W(dir.path()).c_str());
  EXPECT_STREQ(idx.getIndexFileName(), L"byname.idx");
  EXPECT_EQ(std::wstring(idx.getIndexFullPathName()), W(dir / "byname.idx"));
  ASSERT_TRUE(idx.create());
  ASSERT_TRUE(idx.close());
  // 65536 buckets of 8 bytes make 524288. An entry is a record id and the number of the next
  // entry, and all ones mean empty or end of chain.
  std::string bytes = scannertest::ReadFile(dir / "byname.idx");
  ASSERT_EQ(bytes.size(), 524288u);
  EXPECT_EQ(bytes, std::string(524288, '\xff'));

  ASSERT_TRUE(idx.open());
  // The bucket always holds the newest id. Each further write moves the old head to the end of the
  // file and links to it: 9 moves {5, end} to entry 65536, then 11 moves {9, 65536} to entry
  // 65537.
  ASSERT_TRUE(idx.write(7, 5));
  ASSERT_TRUE(idx.write(7, 9));
  ASSERT_TRUE(idx.write(7, 11));
  uint32_t id, next;
  ASSERT_TRUE(idx.read(7, &id, &next));
  EXPECT_EQ(id, 11u);
  EXPECT_EQ(next, 65537u);
  // Three writes appended two entries, 65536 and 65537, so 65538 lies past the end of the file.
  EXPECT_FALSE(idx.read(65538, &id, &next));
  EXPECT_FALSE(idx.write(65536, 1));  // not a bucket
  EXPECT_FALSE(idx.erase());          // open
  ASSERT_TRUE(idx.close());
  bytes = scannertest::ReadFile(dir / "byname.idx");
  ASSERT_EQ(bytes.size(), 524288u + 16u);
  // Entry n starts at byte 8 * n. The expected strings carry an explicit length because they
  // contain zero bytes.
  auto entry = [&](uint32_t n) { return bytes.substr(8 * n, 8); };
  EXPECT_EQ(entry(7), std::string("\x0b\0\0\0\x01\0\x01\0", 8));     // {11, 65537}
  EXPECT_EQ(entry(65536), std::string("\x05\0\0\0\xff\xff\xff\xff", 8));  // {5, end}
  EXPECT_EQ(entry(65537), std::string("\x09\0\0\0\0\0\x01\0", 8));   // {9, 65536}
  EXPECT_TRUE(idx.erase());

  // Two writes into bucket 7 as the example has them.
  Index two(L"two", L"f", W(dir.path() + "/").c_str());
  ASSERT_TRUE(two.create());
  two.write(7, 5);
  two.write(7, 9);
  two.close();
  bytes = scannertest::ReadFile(dir / "two.idx");
  // Bucket 7 starts at byte 7 * 8 = 56, and the first chained entry directly follows the bucket
  // table.
  EXPECT_EQ(bytes.substr(56, 8), std::string("\x09\0\0\0\0\0\x01\0", 8));
  EXPECT_EQ(bytes.substr(524288, 8), std::string("\x05\0\0\0\xff\xff\xff\xff", 8));

  // A short file is no index.
  ASSERT_TRUE(scannertest::WriteFile(dir / "short.idx", std::string(100, '\xff')));
  Index shortIdx(L"short", L"f", W(dir.path()).c_str());
  // Opening needs the full bucket table; 100 bytes are fewer than the 524288 of an empty index.
  EXPECT_FALSE(shortIdx.open());
  Index unnamed(nullptr, L"f", W(dir.path()).c_str());
  EXPECT_FALSE(unnamed.create());
}

}  // namespace
