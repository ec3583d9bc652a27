// The dictionary, the value records byte for byte, the printers and the table model.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <set>
#include <string>

#include "scanner/base/String.h"
#include "scanner/hardware/KelTable.h"
#include "table_text.h"

using hwtest::Printed;
using hwtest::RecordHex;
using hwtest::ValueText;

namespace {

// Little-endian 32-bit word as hex.
std::string W(unsigned long v) {
  // Eight hex digits and the terminator fill the nine bytes exactly. Masking each byte keeps %02lx
  // at two digits and drops bits above 32 where unsigned long is wider, so W(4) gives 04000000.
  char b[9];
  snprintf(b, sizeof b, "%02lx%02lx%02lx%02lx", v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) & 0xff);
  return b;
}

// Pins the process to UTC while a test runs, so that the expected date texts hold on a host in
// another time zone. TZ belongs to the whole process, hence the restore afterwards.
class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // The text is copied before setenv runs, because the pointer from getenv may be stale once the
    // variable changes.
    saved_ = tz ? tz : "";
    // An unset TZ and an empty one mean different things to the C library, so the flag is kept
    // apart from the text.
    had_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    // Makes the C library take the new TZ now; functions such as localtime_r need not read the
    // variable again by themselves.
    tzset();
  }
  void TearDown() override {
    // A variable that was absent is removed again rather than left behind as an empty text.
    if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST(Dictionary, GroupRowsInOrder) {
  // The order is that of the rows and not of the numbers: 51 stands between 6 and 10, and 7 comes
  // after 27. A change that sorts the group table by id fails here.
  const unsigned long ids[] = {1, 2, 3, 4, 5, 6, 51, 10, 15, 19, 20, 27, 7, 29, 44, 34, 46, 47, 49};
  const char* names[] = {"ComponentID", "Processor", "Memory", "Operating System", "Storage", "IP Address",
                         "IPv6 Address", "Keyboard", "Regional", "UNIX System Params", "Scan Info", "Partition",
                         "Network Adapter", "PCI Device", "PhysicalProcessor", "Lpar", "CpuMeter", "UnixCpuMeter",
                         "VirtualMachine"};
  int n = 0;
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g, ++n) {
    // Stops the test before ids[n] and names[n] are read past their 19 entries when the table has
    // grown.
    ASSERT_LT(n, 19);
    EXPECT_EQ(g->id, ids[n]);
    EXPECT_STREQ(g->name, names[n]);
    EXPECT_EQ(g->version, 1UL);
    EXPECT_EQ(g->debugMask, 0UL);
    // Ties the two key fields together: a row has a null key pointer exactly when its key count is
    // 0.
    EXPECT_EQ(g->keys == nullptr, g->keyCount == 0) << g->name;
  }
  // Without this count a table that ends too early would pass, since the loop compares only the
  // rows it meets.
  EXPECT_EQ(n, 19);
}

TEST(Dictionary, AttributeCountsAndKeys) {
  struct Case { unsigned long group; int attributes; std::vector<unsigned long> keys; };
  // Each case gives the group id, the number of attributes before the end row, and the key
  // attribute ids in their order. Group 27, for example, has 12 attributes and the keys 1, 7 and
  // 8.
  const Case cases[] = {{1, 14, {}},  {2, 45, {1, 2}}, {3, 9, {}},       {4, 21, {}},    {5, 11, {1, 2}},
                        {6, 11, {2}}, {51, 11, {2}},   {10, 6, {}},      {15, 6, {}},    {19, 4, {}},
                        {20, 9, {}},  {27, 12, {1, 7, 8}}, {7, 15, {2}}, {29, 3, {1, 2}}, {44, 14, {1}},
                        {34, 36, {}}, {46, 5, {}},     {47, 3, {}},      {49, 15, {3}}};
  for (const Case& c : cases) {
    const kelGroupDef* g = getGroupDefinitionFromId(c.group);
    // Must stop here on a missing group, as the loop below reads through the pointer.
    ASSERT_NE(g, nullptr) << c.group;
    int n = 0;
    for (const kelAttribDef* a = g->attributes; a->id != KEL_END_ID; ++a) {
      ++n;
      // A maximum length belongs to text attributes alone: it is nonzero for KEL_STRING and 0 for
      // the other types.
      EXPECT_EQ(a->length == 0, a->type != KEL_STRING) << g->name << " " << a->name;
    }
    EXPECT_EQ(n, c.attributes) << g->name;
    // Checked before the key loop, which indexes g->keys by the expected count and could otherwise
    // run past a shorter array.
    ASSERT_EQ(g->keyCount, c.keys.size()) << g->name;
    for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(g->keys[i], c.keys[i]) << g->name;
  }
}

// Other programs find the library's functions by their plain names.
TEST(Dictionary, TheFunctionsAreExportedUnderTheirPlainNames) {
  const char* names[] = {"getGroupNameFromId", "getGroupIdFromName", "getDebugMaskFromName",
                         "getGroupDefinitionFromId", "getAttribNameFromId", "getAttribDefinitionFromId",
                         "getEnumAsciiValue", "getKelAttribTypeAsString", "SizeofKelString", "SizeAsKelString",
                         "StringToKelString", "TimeToKelDateTime", "PrintKelAttribValueToFile", "PrintKelFloat",
                         "PrintKelStringToFile", "PrintOctetStringToFile", "PrintKelTimeBlockToFile",
                         "PrintKelEnumToFile", "dmtf_escape", "PrintKelAttribValue"};
  // dlsym looks for the exact symbol text. A function compiled with C++ linkage has a mangled
  // symbol, so losing its C linkage makes the lookup return null here.
  for (const char* name : names) EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, name)) << name;
  // Finding a symbol is not enough; this shows that the plain name leads to the same function this
  // program calls directly.
  EXPECT_EQ(reinterpret_cast<void*>(&getGroupNameFromId), dlsym(RTLD_DEFAULT, "getGroupNameFromId"));
}

TEST(Dictionary, LookUps) {
  EXPECT_STREQ(getGroupNameFromId(51), "IPv6 Address");
  // No row has id 8. The name look-up then answers with a printable text while the definition
  // look-up answers null, so a caller that needs to detect a miss has to use the latter.
  EXPECT_STREQ(getGroupNameFromId(8), "Unknown");
  EXPECT_EQ(getGroupDefinitionFromId(8), nullptr);
  EXPECT_EQ(getGroupIdFromName(String("Operating System")), 4UL);
  // Group names are matched with their case, and 0 is the answer for no match, which works because
  // no group has id 0.
  EXPECT_EQ(getGroupIdFromName(String("operating system")), 0UL);
  EXPECT_EQ(getGroupIdFromName(String("")), 0UL);
  EXPECT_EQ(getDebugMaskFromName(nullptr), 0UL);
  EXPECT_EQ(getDebugMaskFromName("Lpar"), 0UL);
  const kelGroupDef* ip = getGroupDefinitionFromId(6);
  EXPECT_STREQ(getAttribNameFromId(ip, 9), "DHCP Enabled");
  // Attribute names have no "Unknown" fallback: a missing id or a null group gives null, and the
  // caller must test for it before printing.
  EXPECT_EQ(getAttribNameFromId(ip, 12), nullptr);
  EXPECT_EQ(getAttribNameFromId(nullptr, 1), nullptr);
  const kelGroupDef* lpar = getGroupDefinitionFromId(34);
  // Ids are not positions. Lpar has 36 attributes, yet id 1 is absent and id 37 is present, so the
  // look-up has to compare ids.
  EXPECT_EQ(getAttribNameFromId(lpar, 1), nullptr);
  EXPECT_STREQ(getAttribNameFromId(lpar, 37), "LdomIsControl");
  const kelAttribDef* a = getAttribDefinitionFromId(getGroupDefinitionFromId(2), 9);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, static_cast<unsigned long>(KEL_STRING));
  EXPECT_EQ(a->length, 32UL);
  const kelGroupDef* os = getGroupDefinitionFromId(4);
  EXPECT_STREQ(getEnumAsciiValue(os, 2, 37), "LINUX");
  EXPECT_STREQ(getEnumAsciiValue(os, 2, 31), "SunOS");
  EXPECT_STREQ(getEnumAsciiValue(os, 2, 72), "Windows 7");
  // One past the last value in use: a value without a row gives null, not a default text.
  EXPECT_EQ(getEnumAsciiValue(os, 2, 73), nullptr);
  EXPECT_EQ(getEnumAsciiValue(os, 1, 1), nullptr);  // no enumeration
  EXPECT_STREQ(getEnumAsciiValue(getGroupDefinitionFromId(5), 3, 57), "LTO Ultrium");
  EXPECT_EQ(getEnumAsciiValue(getGroupDefinitionFromId(5), 3, 68), nullptr);
  // Enumeration values are matched, not used as an index; 65535 lies far beyond the number of rows
  // in the tables counted below.
  EXPECT_STREQ(getEnumAsciiValue(getGroupDefinitionFromId(27), 6, 65535), "UNKNOWN");
  EXPECT_STREQ(getEnumAsciiValue(getGroupDefinitionFromId(7), 5, 19), "Loopback Adapter");
  // A gap inside a table, as 19 is known and 18 is not, behaves like a value past the end.
  EXPECT_EQ(getEnumAsciiValue(getGroupDefinitionFromId(7), 5, 18), nullptr);
}

TEST(Dictionary, EnumerationSizes) {
  struct Case { const kelEnumDef* table; int rows; };
  // The counts leave out the closing row with KEL_END_ID. A table without that row would send this
  // loop and the look-ups past its end.
  const Case cases[] = {{PROCESSOR_INTERFACE_ENUM_DEF, 18}, {OS_TYPE_ENUM_DEF, 72}, {STORAGE_TYPE_ENUM_DEF, 69},
                        {STORAGE_SECURITY_ENABLED_ENUM_DEF, 4}, {REGIONAL_TZ_PLUS_MINUS, 2},
                        {REGIONAL_TZ_DAYLIGHT, 2}, {PART_TYPE_ENUM_DEF, 4}, {PART_MEDIA_TYPE_ENUM_DEF, 7},
                        {FILE_SYSTEM_TYPE_ENUM_DEF, 105}, {ADAPTER_TYPE_ENUM_DEF, 18}};
  for (const Case& c : cases) {
    int n = 0;
    for (const kelEnumDef* e = c.table; e->value != KEL_END_ID; ++e) {
      ++n;
      EXPECT_NE(e->text, nullptr);
    }
    EXPECT_EQ(n, c.rows);
  }
}

// The tables of groups without a collector: well formed, exported, and out of reach of the
// group table and its look-ups.
TEST(Dictionary, TablesOfGroupsWithoutACollector) {
  // The symbol text stands beside the array so that the exported name can be compared with the
  // address. The key count is given here because the test reads no end mark in the key arrays.
  struct Case { const char* symbol; const kelAttribDef* attributes; const unsigned long* keys; size_t keyCount; };
  const Case cases[] = {
      {"MONITOR_ATTRS_DEF", MONITOR_ATTRS_DEF, MONITOR_KEYS_DEF, 1},
      {"MODEM_ATTRS_DEF", MODEM_ATTRS_DEF, MODEM_KEYS_DEF, 1},
      {"USB_DEVICE_ATTRS_DEF", USB_DEVICE_ATTRS_DEF, USB_DEVICE_KEYS_DEF, 3},
      {"PRINTER_ATTRS_DEF", PRINTER_ATTRS_DEF, PRINTER_KEYS_DEF, 1},
      {"VIDEO_ATTRS_DEF", VIDEO_ATTRS_DEF, VIDEO_KEYS_DEF, 1},
      {"POINTING_DEVICE_ATTRS_DEF", POINTING_DEVICE_ATTRS_DEF, POINTING_DEVICE_KEYS_DEF, 1},
      {"SMBIOS_ATTRS_DEF", SMBIOS_ATTRS_DEF, nullptr, 0},
      {"ENCLOSURE_ATTRS_DEF", ENCLOSURE_ATTRS_DEF, ENCLOSURE_KEYS_DEF, 1},
      {"SERIAL_PORT_ATTRS_DEF", SERIAL_PORT_ATTRS_DEF, SERIAL_PORT_KEYS_DEF, 1},
      {"PARALLEL_PORT_ATTRS_DEF", PARALLEL_PORT_ATTRS_DEF, PARALLEL_PORT_KEYS_DEF, 1},
      {"CLUSTER_ATTRS_DEF", CLUSTER_ATTRS_DEF, CLUSTER_KEYS_DEF, 1},
      {"CLUSTER_NODE_ATTRS_DEF", CLUSTER_NODE_ATTRS_DEF, CLUSTER_NODE_KEYS_DEF, 2},
      {"INSTALLED_PACKAGE_ATTRS_DEF", INSTALLED_PACKAGE_ATTRS_DEF, INSTALLED_PACKAGE_KEYS_DEF, 2},
      {"PATCH_ATTRS_DEF", PATCH_ATTRS_DEF, PATCH_KEYS_DEF, 1},
      {"USER_ACCOUNT_ATTRS_DEF", USER_ACCOUNT_ATTRS_DEF, USER_ACCOUNT_KEYS_DEF, 1},
      {"SERVICE_ATTRS_DEF", SERVICE_ATTRS_DEF, SERVICE_KEYS_DEF, 1},
      {"LOGICAL_DRIVE_ATTRS_DEF", LOGICAL_DRIVE_ATTRS_DEF, LOGICAL_DRIVE_KEYS_DEF, 1},
      {"SOUND_DEVICE_ATTRS_DEF", SOUND_DEVICE_ATTRS_DEF, SOUND_DEVICE_KEYS_DEF, 1},
      {"MEMORY_MODULE_ATTRS_DEF", MEMORY_MODULE_ATTRS_DEF, MEMORY_MODULE_KEYS_DEF, 1},
      {"SYSTEM_SLOT_ATTRS_DEF", SYSTEM_SLOT_ATTRS_DEF, SYSTEM_SLOT_KEYS_DEF, 1},
      {"SCSI_CONTROLLER_ATTRS_DEF", SCSI_CONTROLLER_ATTRS_DEF, SCSI_CONTROLLER_KEYS_DEF, 1},
      {"IDE_CONTROLLER_ATTRS_DEF", IDE_CONTROLLER_ATTRS_DEF, nullptr, 0},
      {"BATTERY_ATTRS_DEF", BATTERY_ATTRS_DEF, nullptr, 0},
      {"SYSTEM_BOARD_ATTRS_DEF", SYSTEM_BOARD_ATTRS_DEF, nullptr, 0},
      {"CACHE_MEMORY_ATTRS_DEF", CACHE_MEMORY_ATTRS_DEF, nullptr, 0},
      {"USB_CONTROLLER_ATTRS_DEF", USB_CONTROLLER_ATTRS_DEF, nullptr, 0},
      {"USER_GROUP_ATTRS_DEF", USER_GROUP_ATTRS_DEF, nullptr, 0},
      {"SHARED_FOLDER_ATTRS_DEF", SHARED_FOLDER_ATTRS_DEF, nullptr, 0},
      {"STARTUP_PROGRAM_ATTRS_DEF", STARTUP_PROGRAM_ATTRS_DEF, nullptr, 0},
  };
  // Guards the list itself, so that dropping a case does not quietly shrink the test.
  ASSERT_EQ(std::size(cases), 29u);
  int keyTables = 0;
  for (const Case& c : cases) {
    // A const array at namespace scope has internal linkage in C++ unless it is declared extern,
    // and dlsym would then not find it. Comparing addresses also catches a symbol paired with the
    // wrong table.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, c.symbol), static_cast<const void*>(c.attributes)) << c.symbol;
    std::set<unsigned long> ids;
    for (const kelAttribDef* a = c.attributes; a->id != KEL_END_ID; ++a) {
      // insert reports false for an id already seen, which would make the second row unreachable
      // for a look-up that stops at the first match.
      EXPECT_TRUE(ids.insert(a->id).second) << c.symbol << " " << a->id;
      ASSERT_NE(a->name, nullptr);
      // Types 1 to 11 are the ones that have a name, as TypeNames checks; 0 and 12 fall outside.
      EXPECT_GE(a->type, 1UL);
      EXPECT_LE(a->type, 11UL);
      EXPECT_EQ(a->length == 0, a->type != KEL_STRING) << c.symbol << " " << a->name;
      // The enumeration pointer may be null, for an attribute without one, so it is tested before
      // the first row is read.
      for (const kelEnumDef* e = a->enums; e && e->value != KEL_END_ID; ++e) EXPECT_NE(e->text, nullptr);
    }
    // A table holding nothing but its end row would pass the loop above without one check.
    EXPECT_FALSE(ids.empty()) << c.symbol;
    if (c.keys) ++keyTables;
    // A key has to name an attribute of its own table; the set built above answers that.
    for (size_t i = 0; i < c.keyCount; ++i) EXPECT_TRUE(ids.count(c.keys[i])) << c.symbol << " key " << c.keys[i];
    for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g) {
      EXPECT_NE(g->attributes, c.attributes) << c.symbol;
      // Null is skipped because groups without keys also hold null, and the comparison would then
      // fail for no reason.
      if (c.keys) {
        EXPECT_NE(g->keys, c.keys) << c.symbol;
      }
    }
  }
  // Of the 29 cases nine pass null for the keys, which leaves 20.
  EXPECT_EQ(keyTables, 20);
  // A monitor is no group of this library.
  EXPECT_EQ(getGroupIdFromName(String("Monitor")), 0UL);

  struct EnumCase { const kelEnumDef* table; unsigned long value; const char* text; };
  const EnumCase enums[] = {{ENCLOSURE_TYPE_ENUM_DEF, 3, "Desktop"}, {ENCLOSURE_TYPE_ENUM_DEF, 23, "Rack Mount Chassis"},
                            {PROCESSOR_FAMILY_ENUM_DEF, 2, "Unknown"}, {PROCESSOR_FAMILY_ENUM_DEF, 179, "Xeon"},
                            {PROCESSOR_FAMILY_ENUM_DEF, 198, "Core i7"}};
  for (const EnumCase& c : enums) {
    // Starts as null so that a value without a row fails the text comparison below instead of
    // reading an unset pointer.
    const char* found = nullptr;
    for (const kelEnumDef* e = c.table; e->value != KEL_END_ID; ++e)
      if (e->value == c.value) {
        found = e->text;
        break;
      }
    EXPECT_STREQ(found, c.text) << c.value;
  }
  EXPECT_EQ(getAttribDefinitionFromId(nullptr, 1), nullptr);
  // The index is a row position, here the third row. Moving rows in that table breaks this line
  // even when the ids stay the same.
  EXPECT_EQ(ENCLOSURE_ATTRS_DEF[2].enums, ENCLOSURE_TYPE_ENUM_DEF);
}

TEST(Dictionary, TypeNames) {
  // The index is the type number, so the first and last entries stand for 0 and 12, the values
  // just outside the valid range.
  const char* names[] = {"Undefined Attrib Type", "KEL_UCHAR", "KEL_USHORT", "KEL_ULONG", "KEL_UQUAD",
                         "KEL_FLOAT", "KEL_DOUBLE", "KEL_STRING", "KEL_OCTETSTRING", "KEL_DATETIME",
                         "KEL_ULONGLONG", "KEL_LONGLONG", "Undefined Attrib Type"};
  for (unsigned long t = 0; t <= 12; ++t) EXPECT_STREQ(getKelAttribTypeAsString(t), names[t]);
  EXPECT_STREQ(getKelAttribTypeAsString(0xFFFFFFFFUL), "Undefined Attrib Type");
}

// Every type's record, byte for byte, and its printed form.
TEST_F(LocalTime, RecordsByteForByte) {
  unsigned char octets[] = {0x0A, 0xFF};
  struct Case {
    // Each case owns its attribute through a plain pointer, released at the end of its round in
    // the loop.
    KelTableAttrib* attrib;
    unsigned long size;
    // Holds the bytes after the header as hex. Left empty, as for the date, it skips that
    // comparison and leaves the length and the printed text to check the value.
    std::string valueHex;
    std::string printed;
  };
  // A record is three 32-bit words (length, id, type) and then the value, so one byte gives 12 + 1
  // = 13. "abc" takes a count word and four wide characters with the terminator: 12 + 4 + 16 = 32.
  // The pair {1, 2} has its low word first: 2 * 4294967296 + 1 = 8589934593. Null text gives the
  // same record as an empty one.
  const Case cases[] = {
      {new KelTableAttrib(3, static_cast<unsigned char>(0xAB)), 13, "ab", "0xAB"},
      {new KelTableAttrib(3, static_cast<unsigned short>(0x1234)), 14, "3412", "4660"},
      {new KelTableAttrib(3, 4000000000UL), 16, W(4000000000UL), "4000000000"},
      {new KelTableAttrib(3, _uquad{1, 2}), 20, W(1) + W(2), "8589934593"},
      {new KelTableAttrib(3, 0.5f), 16, "0000003f", "0.500000"},
      {new KelTableAttrib(3, -2.25), 20, "00000000000002c0", "-2.250000"},
      {new KelTableAttrib(3, "abc"), 32, W(4) + W('a') + W('b') + W('c') + W(0), "abc"},
      {new KelTableAttrib(3, ""), 20, W(1) + W(0), ""},
      {new KelTableAttrib(3, static_cast<const char*>(nullptr)), 20, W(1) + W(0), ""},
      {new KelTableAttrib(3, octets, 2), 18, W(2) + "0aff", "\"0AFF\""},
      {new KelTableAttrib(3, 1131192430L), 38, "", "2005-11-05-12.07.10.000000"},
      {new KelTableAttrib(3, 0xFEDCBA9876543210ULL), 20, "1032547698badcfe", "18364758544493064720"},
      {new KelTableAttrib(3, -5LL), 20, "fbffffffffffffff", "-5"},
  };
  for (const Case& c : cases) {
    const _kel_attrib_value* v = c.attrib->getAttribPtr();
    SCOPED_TRACE(getKelAttribTypeAsString(v->kel_type));
    EXPECT_EQ(v->len, c.size);
    EXPECT_EQ(c.attrib->getId(), 3UL);
    std::string hex = RecordHex(v);
    // The first 24 hex digits are the 12 header bytes; the value starts right behind them, without
    // padding.
    EXPECT_EQ(hex.substr(0, 24), W(c.size) + W(3) + W(v->kel_type));
    if (!c.valueHex.empty()) {
      EXPECT_EQ(hex.substr(24), c.valueHex);
    }
    EXPECT_EQ(ValueText(v), c.printed);
    // Comes last because v points into what the attribute holds.
    delete c.attrib;
  }
}

TEST(Records, TypesAndSizesOfText) {
  KelTableAttrib word(1, "ComponentID");
  // Eleven characters: 12 for the header, 4 for the count and 12 * 4 for the characters with their
  // terminator make 64.
  EXPECT_EQ(word.getAttribPtr()->len, 64UL);
  EXPECT_EQ(word.getType(), static_cast<unsigned long>(KEL_STRING));
  unsigned char five[5] = {1, 2, 3, 4, 5};
  KelTableAttrib bytes(1, five, 5);
  // Here 12 + 4 + 5 = 21: octets are not rounded up to a multiple of four, so record lengths can
  // be odd.
  EXPECT_EQ(bytes.getAttribPtr()->len, 21UL);
  // Null is sized like an empty text: a count word and one terminator of four bytes.
  EXPECT_EQ(SizeAsKelString(nullptr), 8UL);
  EXPECT_EQ(SizeAsKelString(""), 8UL);
  EXPECT_EQ(SizeAsKelString("abc"), 20UL);
}

// A multibyte text gives fewer characters than bytes: len counts the reserved room, the
// count the real characters.
TEST(Records, MultibyteText) {
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  std::string old = setlocale(LC_CTYPE, nullptr);
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  KelTableAttrib a(1, "\xc3\xa9t\xc3\xa9");  // 5 bytes, 3 characters
  const _kel_attrib_value* v = a.getAttribPtr();
  // The room is reserved from the byte length, before the conversion shows how many characters
  // come out: 12 + 4 * 5 + 8 = 40.
  EXPECT_EQ(v->len, 12UL + 4 * 5 + 8);
  // Three characters and the terminator; the terminator is part of the count.
  EXPECT_EQ(v->value.str.count, 4UL);
  EXPECT_EQ(KelStringChars(&v->value.str)[0], L'\xe9');
  EXPECT_EQ(KelStringChars(&v->value.str)[3], 0);
  // Computed from the count, 4 + 4 * 4 = 20, while 28 bytes were reserved. The two sizes differ
  // for multibyte text, so len has to be used to step over the record.
  EXPECT_EQ(SizeofKelString(&v->value.str), 20UL);
  // A byte the locale cannot convert stands as '?'; the text goes on.
  KelTableAttrib bad(1, "a\xffz");
  EXPECT_EQ(bad.getAttribPtr()->value.str.count, 4UL);
  EXPECT_EQ(KelStringChars(&bad.getAttribPtr()->value.str)[1], L'?');
  setlocale(LC_CTYPE, old.c_str());
}

TEST(Records, StringToKelStringOffsets) {
  // The alignment lets the byte array be used as a kelString, whose members are 32 bits wide.
  alignas(4) unsigned char room[64];
  kelString* s = reinterpret_cast<kelString*>(room);
  // The call stores the old offset in previous and moves offset on by the size written: 100
  // becomes 116 after the 16 bytes of "ab". The starting value of 100 shows that the offset is
  // only counted and not applied to the target pointer.
  unsigned long offset = 100, previous = 0;
  EXPECT_EQ(StringToKelString("ab", s, SizeAsKelString("ab"), &offset, &previous), 16UL);
  EXPECT_EQ(previous, 100UL);
  EXPECT_EQ(offset, 116UL);
  EXPECT_EQ(s->count, 3UL);
  // Null writes an empty text with a count of 1, and previous now holds the 116 left by the first
  // call, so texts can be laid out one after another.
  EXPECT_EQ(StringToKelString(nullptr, s, 8, &offset, &previous), 8UL);
  EXPECT_EQ(previous, 116UL);
  EXPECT_EQ(s->count, 1UL);
}

TEST_F(LocalTime, DateTimeBlock) {
  // One byte more than the 26 that are written; the fill character in it reveals an overrun.
  char block[27];
  memset(block, 'x', sizeof block);
  TimeToKelDateTime(1131192430L, block);
  // The length is given because the block has no terminator for a string constructor to stop at.
  EXPECT_EQ(std::string(block, 26), "2005-11-05-12.07.10.000000");
  EXPECT_EQ(block[26], 'x');  // no terminator
  TimeToKelDateTime(0, block);
  EXPECT_EQ(std::string(block, 26), "1970-01-01-00.00.00.000000");
}

TEST(Printers, Escape) {
  struct Case { const wchar_t* in; const wchar_t* out; };
  // Quotes and backslashes get a backslash in front, and characters below 0x20 become \x with two
  // hex digits, so a tab turns into \x09. 0x7f lies above that range and stays as it is.
  const Case cases[] = {{L"a\"b\\\t", L"a\\\"b\\\\\\x09"}, {L"plain", L"plain"}, {L"\x1f", L"\\x1f"},
                        {L"\x7f", L"\x7f"}};
  for (const Case& c : cases) {
    wchar_t* e = dmtf_escape(c.in);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, c.in);  // a new array the caller frees
    EXPECT_STREQ(e, c.out);
    free(e);
  }
  const wchar_t* empty = L"";
  // A caller must compare the result with its argument before calling free, since an empty input
  // is handed back without a new array.
  EXPECT_EQ(dmtf_escape(empty), empty);  // the text itself: nothing to free
}

TEST(Printers, TextThroughTheEscape) {
  KelTableAttrib a(1, "a\"b\\\t");
  EXPECT_EQ(ValueText(a.getAttribPtr()), "a\\\"b\\\\\\x09");
}

// Numbers and texts go to one stream, as the scanner's output files hold them.
TEST(Printers, TextAfterNumbersOnOneStream) {
  std::string old = setlocale(LC_CTYPE, nullptr);
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  // A C stream becomes byte or wide oriented with its first output, and the other kind of call
  // fails after that. A text between two numbers shows that both kinds of value reach the file.
  KelTableAttrib n(1, 7UL), t(2, "\xc3\xa9t\xc3\xa9"), m(3, 8UL);
  // The expected literal is split before the 8, as a hex escape would otherwise take that digit as
  // its own.
  EXPECT_EQ(Printed([&](FILE* f) {
              PrintKelAttribValueToFile(f, n.getAttribPtr());
              PrintKelAttribValueToFile(f, t.getAttribPtr());
              PrintKelAttribValueToFile(f, m.getAttribPtr());
            }),
            "7\xc3\xa9t\xc3\xa9" "8");
  setlocale(LC_CTYPE, old.c_str());
}

TEST(Printers, FloatUnderACommaLocale) {
  std::string old = setlocale(LC_NUMERIC, nullptr);
  ASSERT_TRUE(setlocale(LC_NUMERIC, "de_DE.utf8")) << "locale de_DE.utf8 missing";
  // Proves that the locale really writes a comma; without this the test could pass with the
  // printer doing nothing about it.
  char check[16];
  snprintf(check, sizeof check, "%.1f", 0.5);
  EXPECT_STREQ(check, "0,5");
  EXPECT_EQ(Printed([](FILE* f) { PrintKelFloat(f, 0.5); }), "0.500000");
  KelTableAttrib a(1, 0.5f);
  EXPECT_EQ(ValueText(a.getAttribPtr()), "0.500000");
  // LC_NUMERIC is shared by the process, so a printer that changes it has to leave it as it was
  // found.
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "de_DE.utf8");  // put back
  setlocale(LC_NUMERIC, old.c_str());
}

TEST(Printers, OctetsEnumsAndUnknownTypes) {
  const unsigned char b[] = {0x0A, 0xFF};
  EXPECT_EQ(Printed([&](FILE* f) { PrintOctetStringToFile(f, b, 2); }), "\"0AFF\"");
  // Called directly, the octet printer writes its quotes even for a length of 0; the value printer
  // checked further down writes nothing for such a record.
  EXPECT_EQ(Printed([&](FILE* f) { PrintOctetStringToFile(f, b, 0); }), "\"\"");
  const kelAttribDef* daylight = getAttribDefinitionFromId(getGroupDefinitionFromId(15), 4);
  // Each enumeration row prints on a line of its own, with the line break in front of it and none
  // at the end.
  EXPECT_EQ(Printed([&](FILE* f) { PrintKelEnumToFile(f, daylight); }), "\n\t\t1 = \"T\"\n\t\t2 = \"F\"");
  const kelAttribDef* name = getAttribDefinitionFromId(getGroupDefinitionFromId(15), 1);
  // An attribute without an enumeration prints nothing, and a null definition is treated the same
  // way.
  EXPECT_EQ(Printed([&](FILE* f) { PrintKelEnumToFile(f, name); }), "");
  EXPECT_EQ(Printed([&](FILE* f) { PrintKelEnumToFile(f, nullptr); }), "");
  // An empty octet string prints nothing as a value; type 0 and 12 nothing at all.
  KelTableAttrib empty(1, const_cast<unsigned char*>(b), 0);
  EXPECT_EQ(ValueText(empty.getAttribPtr()), "");
  // Built by hand because the constructors of KelTableAttrib pick the type from their argument and
  // cannot produce an invalid one. The 16 bytes are the 12-byte header and a zero value word.
  alignas(4) unsigned char raw[16] = {};
  _kel_attrib_value* v = reinterpret_cast<_kel_attrib_value*>(raw);
  v->len = 16;
  for (unsigned long t : {0UL, 12UL}) {
    v->kel_type = t;
    EXPECT_EQ(ValueText(v), "");
  }
}

TEST(Printers, DebugDump) {
  KelTableAttrib a(0x2A, 7UL);
  testing::internal::CaptureStdout();
  a.toString();
  // Pushes the buffered output into the capture before it is read.
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n\t\t---len      : 16\n\t\t   attribId : x0000002A\n\t\t   kel_type : 3 (KEL_ULONG)"
            "\n\t\t   value    : 7 (0x00000007)");
}

// ---- the table model

namespace {

// The smallest concrete group: it gives no table, so the tests can reach the base class without
// collecting anything.
class TestGroup : public KelGroup {
 public:
  TestGroup() : KelGroup(20, 1) {}
  KelTable* getTable() override { return nullptr; }
};

// Builds a row whose attributes have the ids 1 up to the given number in the order they were
// added, which lets the tests recognise an attribute by its id.
KelTableRow* Row(int values) {
  KelTableRow* r = new KelTableRow();
  for (int i = 1; i <= values; ++i) EXPECT_EQ(r->addAttrib(new KelTableAttrib(i, "x")), 1);
  return r;
}

}  // namespace

TEST(Table, IterationAndCounts) {
  KelTable t(20, 1);
  EXPECT_STREQ(t.getGroupName(), "Scan Info");
  // The member takes no id because it uses the one the table was built with; the free function of
  // the same name must give the same row.
  EXPECT_EQ(t.getGroupDefinitionFromId(), getGroupDefinitionFromId(20));
  EXPECT_LE(t.getTimeStamp(), static_cast<unsigned long>(time(nullptr)));
  // Allows five seconds between construction and check. The margin is added on the left, which
  // avoids an unsigned subtraction.
  EXPECT_GE(t.getTimeStamp() + 5, static_cast<unsigned long>(time(nullptr)));
  EXPECT_EQ(t.reset(), 1);
  // This call on the empty table already moves it to its end, and that is why the row added below
  // stays hidden until reset.
  EXPECT_EQ(t.getNext(), nullptr);
  // A null row is refused with 0 and does not count.
  EXPECT_EQ(t.addRow(nullptr), 0);
  EXPECT_EQ(t.getRowCount(), 0UL);
  KelTableRow* first = Row(3);
  EXPECT_EQ(t.addRow(first), 1);
  EXPECT_EQ(t.getNext(), nullptr);  // stays at the end until reset
  t.reset();
  EXPECT_EQ(t.getNext(), first);
  EXPECT_EQ(t.getNext(), nullptr);
  EXPECT_EQ(t.getNext(), nullptr);
  KelTableRow* second = Row(3);
  t.addRow(second);
  EXPECT_EQ(t.getRowCount(), 2UL);
  t.reset();
  EXPECT_EQ(t.getNext(), first);
  EXPECT_EQ(t.getNext(), second);
  EXPECT_EQ(t.getNext(), nullptr);
  EXPECT_EQ(second->getNumAttribs(), 3UL);
  second->reset();
  // Attributes come back in the order they were added, which for Row is ascending by id.
  for (unsigned long i = 1; i <= 3; ++i) EXPECT_EQ(second->getNext()->getId(), i);
  EXPECT_EQ(second->getNext(), nullptr);
  EXPECT_EQ(second->getNext(), nullptr);
}

TEST(Table, NewTableGivesItsFirstRow) {
  KelTable t(2, 1);
  KelTableRow* r = Row(2);
  t.addRow(r);
  // Unlike the table above, this one was not read while empty, so its first row is given without a
  // reset.
  EXPECT_EQ(t.getNext(), r);
  EXPECT_EQ(t.getNext(), nullptr);
}

// A table holds its version, id, group table, first, last and current row, count and time
// stamp; a row its count, first, last and current attribute; nothing else beside the
// pointer of the virtual destructor.
// Nothing before the listed members: no table of virtual functions either.
TEST(Table, HoldsOnlyItsListedMembers) {
  // With longs and pointers of 8 bytes this is 64 bytes, the eight listed members. Adding a field
  // changes the size and fails here.
  EXPECT_EQ(sizeof(KelTable), 3 * sizeof(unsigned long) + 5 * sizeof(void*));
  EXPECT_EQ(sizeof(KelTableRow), sizeof(unsigned long) + 3 * sizeof(void*));
  EXPECT_EQ(sizeof(KelTableAttrib), sizeof(void*));
}

// Past the end getNext stays null until reset, also when rows or attributes come later.
TEST(Table, StaysAtTheEndWhenRowsComeLater) {
  KelTable t(2, 1);
  KelTableRow* first = Row(1);
  t.addRow(first);
  EXPECT_EQ(t.getNext(), first);
  EXPECT_EQ(t.getNext(), nullptr);
  KelTableRow* second = Row(2);
  t.addRow(second);
  EXPECT_EQ(t.getNext(), nullptr);
  // The position inside a row is its own: the table standing at its end does not affect it.
  EXPECT_EQ(second->getNext()->getId(), 1UL);
  EXPECT_EQ(second->getNext()->getId(), 2UL);
  EXPECT_EQ(second->getNext(), nullptr);
  // The cast picks the constructor. A plain 3 is an int, which converts equally well to several of
  // the numeric overloads, and the call would not compile.
  second->addAttrib(new KelTableAttrib(3, static_cast<unsigned long>(3)));
  EXPECT_EQ(second->getNext(), nullptr);
  t.reset();
  EXPECT_EQ(t.getNext(), first);
  EXPECT_EQ(t.getNext(), second);
  EXPECT_EQ(t.getNext(), nullptr);
  second->reset();
  for (unsigned long i = 1; i <= 3; ++i) EXPECT_EQ(second->getNext()->getId(), i);
  EXPECT_EQ(second->getNext(), nullptr);
}

TEST(Table, NamesOverAnotherGroupTable) {
  KelTable unknown(8, 1);
  EXPECT_STREQ(unknown.getGroupName(), "Unknown");
  EXPECT_EQ(unknown.getGroupDefinitionFromId(), nullptr);
  // The last row with KEL_END_ID is needed in a table passed in as well, since its length is given
  // nowhere else. Id 8 is absent from the built-in table, so the name can only come from this one.
  static const kelGroupDef own[] = {{8, "Eight", nullptr, nullptr, 0, 1, 0}, {KEL_END_ID, nullptr, nullptr, nullptr, 0, 0, 0}};
  KelTable mine(own, 8, 1);
  EXPECT_STREQ(mine.getGroupName(), "Eight");
  // A table with nothing but its end row behaves like a miss and not like an error.
  static const kelGroupDef none[] = {{KEL_END_ID, nullptr, nullptr, nullptr, 0, 0, 0}};
  KelTable empty(none, 8, 1);
  EXPECT_STREQ(empty.getGroupName(), "Unknown");
}

TEST(Table, DumpNamesGroupAndRows) {
  KelTable t(34, 1);
  t.addRow(Row(1));
  testing::internal::CaptureStdout();
  t.toString();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 matches only at the beginning, so this tests how the dump starts and
  // leaves the rest free. The id is printed in hex: 34 is 00000022.
  EXPECT_EQ(out.rfind("\n--------Table Lpar (00000022) ver=1\nRows=1\n\t Attribs=1", 0), 0U) << out;
}

TEST(Group, ExtraTablesAndAttributes) {
  TestGroup g;
  EXPECT_EQ(g.getGroupVersion(), 1UL);
  EXPECT_EQ(String("Scan Info").compareTo(g.getGroupName(), 0), 0);
  // TestGroup gives null from getTable, and generateTable passes that on.
  EXPECT_EQ(g.generateTable(), nullptr);
  EXPECT_EQ(g.getExtraTableCount(), 0);
  EXPECT_EQ(g.getExtraTable(0), nullptr);
  // Both tables are local objects, so the test relies on the group not deleting the extra tables
  // it is handed.
  KelTable a(20, 1), b(20, 1);
  g.addExtraTable(&a);
  g.addExtraTable(&b);
  EXPECT_EQ(g.getExtraTableCount(), 2);
  // Indexes below 0 and from the count upwards give null rather than reading outside the list.
  EXPECT_EQ(g.getExtraTable(-1), nullptr);
  EXPECT_EQ(g.getExtraTable(1), &b);
  EXPECT_EQ(g.getExtraTable(2), nullptr);
  g.setMobilityFlag(3);
  EXPECT_EQ(g.getMobilityFlag(), 3);
  // Before any lists are set, both look-ups have to cope with having none.
  EXPECT_EQ(g.getGroupAttr(L"skipRemote"), nullptr);
  EXPECT_EQ(g.getGlobalAttr(L"skipRemote"), nullptr);
  // The key "skip" appears twice on purpose: the look-up returns the value of the first entry.
  KelAttrList global{{String(L"version"), String(L"1")}, {String(L"skip"), String(L"a")}, {String(L"skip"), String(L"b")}};
  KelAttrList own{{String(L"skipRemote"), String(L"yes")}};
  g.setAttributeLists(&global, &own);
  EXPECT_STREQ(g.getGlobalAttr(L"skip"), L"a");
  // Keys are compared with their case.
  EXPECT_EQ(g.getGlobalAttr(L"Skip"), nullptr);
  EXPECT_STREQ(g.getGroupAttr(L"skipRemote"), L"yes");
  // The two lists are kept apart: "version" exists only in the global one, and the group look-up
  // does not fall back to it.
  EXPECT_EQ(g.getGroupAttr(L"version"), nullptr);
}
