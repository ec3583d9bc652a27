// The MIF component's bytes from hand-built tables: head and end, the group and table
// blocks of keyed and unkeyed groups, definitions from a row or from the dictionary,
// default values, types and enumerations, quotes and escapes.
#include <gtest/gtest.h>

#include <string>

#include "engine_util.h"
#include "scanner/frontends/scanengine/mifUtil.h"

namespace enginetest {
namespace {

// Feeds small hand-built tables to the MIF printer and compares the whole text it produces. Mif
// prints one table and checks the return code, while Definition and kKindType build the attribute
// blocks the expected text is put together from. Most cases use a private dictionary of two groups
// that share one attribute list and differ in their keys, which decides whether rows go into a
// table block or into the attributes' values. The tests create the tables and delete them after
// printing.
const kelEnumDef kKinds[] = {{1, "one"}, {2, "two"}, {KEL_END_ID, nullptr}};
// One attribute for each type under test, closed by the KEL_END_ID entry. The fourth column is the
// string length: Label's 16 is printed as String(16), while types written as strings with a length
// of 0 are expected as String(64).
const kelAttribDef kMini[] = {
    {1, "Slot", KEL_ULONG, 0, nullptr},      {2, "Label", KEL_STRING, 16, nullptr},
    {3, "Kind", KEL_ULONG, 0, kKinds},       {4, "Rate", KEL_FLOAT, 0, nullptr},
    {5, "Big", KEL_ULONGLONG, 0, nullptr},   {6, "When", KEL_DATETIME, 0, nullptr},
    {7, "Bytes", KEL_OCTETSTRING, 0, nullptr}, {8, "Signed", KEL_LONGLONG, 0, nullptr},
    {9, "Tiny", KEL_UCHAR, 0, nullptr},      {10, "Short", KEL_USHORT, 0, nullptr},
    {KEL_END_ID, nullptr, 0, 0, nullptr},
};
// These are attribute ids, Slot and Kind, and are printed in this order as "Key = 1,3".
const unsigned long kMiniKeys[] = {1, 3};
const kelGroupDef kDict[] = {
    {9, "Mini", kMini, kMiniKeys, 2, 1, 0},
    {10, "Flat", kMini, nullptr, 0, 1, 0},
    {KEL_END_ID, nullptr, nullptr, nullptr, 0, 0, 0},
};

// The table still belongs to the caller, which deletes it after the comparison.
std::string Mif(KelTable* t) {
  return Printed([&](FILE* f) { EXPECT_EQ(printMif(f, t), 0); });
}

// Starts with a newline and ends without one, so that blocks can be joined directly. The value is
// inserted as given: a caller passes the quotes for a string and leaves them out for a number.
std::string Definition(const char* name, int id, const std::string& type, const std::string& value) {
  return std::string("\n\tStart Attribute\n\t\tName = \"") + name + "\"\n\t\tID = " + std::to_string(id) +
         "\n\t\tType = " + type + "\n\t\tValue = " + value + "\n\tEnd Attribute";
}

// The enumeration's name joins the group and attribute names, so this text fits group 9 only.
const std::string kKindType =
    "Start ENUM\n\t\tName = \"Mini-Kind\"\n\t\t1 = \"one\"\n\t\t2 = \"two\"\n\t\tEnd ENUM";

TEST(Mif, HeadAndEnd) {
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printMifHeader(f, "Vantor Hardware Inventory UNIX MIF Generator"), 0); }),
            "Start Component\nName = \"Vantor Hardware Inventory UNIX MIF Generator\"");
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printMifFooter(f), 0); }), "\nEnd Component\n");
}

TEST(Mif, KeyedGroupWithThreeRows) {
  // The rows carry attributes 1 to 3, so only those three are defined, with default values; the
  // real values appear in the table block. The dictionary's other seven attributes are absent.
  KelTable* t = new KelTable(kDict, 9, 1);
  t->addRow(Row({Ulong(1, 0), Text(2, "a"), Ulong(3, 1)}));
  t->addRow(Row({Ulong(1, 1), Text(2, "b\"q\\"), Ulong(3, 2)}));
  // The tab is expected as \x09. Kind 7 is not in the enumeration and is still written as its
  // number.
  t->addRow(Row({Ulong(1, 2), Text(2, "t\t"), Ulong(3, 7)}));
  EXPECT_EQ(Mif(t), "\nStart Group\n\tName = \"Mini\"\n\tClass = \"VANTOR|Mini|1\"" +
                        Definition("Slot", 1, "Integer", "-1") + Definition("Label", 2, "String(16)", "\"\"") +
                        Definition("Kind", 3, kKindType, "-1") +
                        "\nKey = 1,3\nEnd Group\n"
                        "\nStart Table\n\tName = \"Mini Table\"\n\tID = 9\n\tClass = \"VANTOR|Mini|1\""
                        "\n{0,\"a\",1}\n{1,\"b\\\"q\\\\\",2}\n{2,\"t\\x09\",7}"
                        "\nEnd Table\n");
  delete t;
}

TEST(Mif, KeyedTableWithoutRowsTakesTheDictionary) {
  // With no row to take attributes from, all ten come from the dictionary in its order. Rate's
  // default is a quoted zero because floats are declared as strings, whereas Bytes has an unquoted
  // -1.
  KelTable* t = new KelTable(kDict, 9, 1);
  EXPECT_EQ(Mif(t), "\nStart Group\n\tName = \"Mini\"\n\tClass = \"VANTOR|Mini|1\"" +
                        Definition("Slot", 1, "Integer", "-1") + Definition("Label", 2, "String(16)", "\"\"") +
                        Definition("Kind", 3, kKindType, "-1") + Definition("Rate", 4, "String(64)", "\"0.000000\"") +
                        Definition("Big", 5, "Integer64", "-1") + Definition("When", 6, "String(64)", "\"\"") +
                        Definition("Bytes", 7, "String(64)", "-1") + Definition("Signed", 8, "Integer", "-1") +
                        Definition("Tiny", 9, "String(64)", "\"\"") + Definition("Short", 10, "Integer", "-1") +
                        "\nKey = 1,3\nEnd Group\n"
                        "\nStart Table\n\tName = \"Mini Table\"\n\tID = 9\n\tClass = \"VANTOR|Mini|1\""
                        "\nEnd Table\n");
  delete t;
}

TEST(Mif, UnkeyedGroupWritesTheFirstRowsValues) {
  KelTable* t = new KelTable(kDict, 10, 1);
  // Octets are expected as two upper-case hexadecimal digits each, with the leading zero kept: 0F
  // and A0 make "0FA0".
  unsigned char bytes[] = {0x0f, 0xa0};
  t->addRow(Row({Ulong(1, 4), Text(2, "x"), new KelTableAttrib(4, 2.5f), new KelTableAttrib(5, 12345678901ULL),
                 new KelTableAttrib(7, bytes, 2), new KelTableAttrib(8, -3LL),
                 new KelTableAttrib(9, static_cast<unsigned char>(0x41)),
                 new KelTableAttrib(10, static_cast<unsigned short>(7)), Ulong(99, 1)}));
  // This second row must leave no trace: Slot is expected as 4, from the first row, and not as 5.
  // An unkeyed group has no table block, and its ID line stands in the group instead.
  t->addRow(Row({Ulong(1, 5)}));
  EXPECT_EQ(Mif(t), "\nStart Group\n\tName = \"Flat\"\n\tClass = \"VANTOR|Flat|1\"\n\tID = 10" +
                        Definition("Slot", 1, "Integer", "4") + Definition("Label", 2, "String(16)", "\"x\"") +
                        Definition("Rate", 4, "String(64)", "\"2.500000\"") +
                        Definition("Big", 5, "Integer64", "12345678901") +
                        Definition("Bytes", 7, "String(64)", "\"0FA0\"") + Definition("Signed", 8, "Integer", "-3") +
                        Definition("Tiny", 9, "String(64)", "\"0x41\"") + Definition("Short", 10, "Integer", "7") +
                        "\nEnd Group\n")
      << "an attribute the dictionary does not name (99) is left out";
  delete t;
}

TEST(Mif, EnumeratedDictionaryAttribute) {
  // The real dictionary: Partition Media Type (3) is enumerated, Physical Size (5) is not.
  const kelGroupDef* partition = getGroupDefinitionFromId(27);
  std::string type = Printed([&](FILE* f) { printDMTFType(f, partition, 3); });
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text.
  EXPECT_EQ(type.rfind("Start ENUM\n\t\tName = \"Partition-Media Type\"\n\t\t0 = \"Unknown\"", 0), 0U) << type;
  EXPECT_NE(type.find("\n\t\t3 = \"Local Disk\""), std::string::npos);
  // The ending is 11 characters: a newline, two tabs and the eight of "End ENUM".
  EXPECT_EQ(type.substr(type.size() - 11), "\n\t\tEnd ENUM");
  EXPECT_EQ(Printed([&](FILE* f) { printDMTFType(f, partition, 5); }), "Integer64");
  // An attribute id the group does not define prints nothing.
  EXPECT_EQ(Printed([&](FILE* f) { printDMTFType(f, partition, 999); }), "");
}

TEST(Mif, NullStreamAndEmptyDefinitions) {
  KelTable* t = new KelTable(kDict, 9, 1);
  // A missing stream is reported as 11, and the table is still the test's to delete.
  EXPECT_EQ(printMif(nullptr, t), 11);
  delete t;
  EXPECT_EQ(Printed([](FILE* f) { printFromGroupDef(f, nullptr); }), "");
  // A list holding only the end marker has no attributes, so nothing is printed, just as for a
  // null definition.
  const kelAttribDef none[] = {{KEL_END_ID, nullptr, 0, 0, nullptr}};
  const kelGroupDef empty = {3, "Empty", none, nullptr, 0, 1, 0};
  EXPECT_EQ(Printed([&](FILE* f) { printFromGroupDef(f, &empty); }), "");
}

}  // namespace
}  // namespace enginetest
