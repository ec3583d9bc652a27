// SMBIOS system information: fixture images in the firmware tables of fixture machines
// compared with what dmidecode makes of the same images, the entry point search, the
// structure walk over broken tables, the machine-type rules, and this host's own tables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/hostroot/hostroot.h"
#include "scanner/hardware/Smbios.h"
#include "smbios_image.h"

namespace {

using namespace probetest;

struct Info {
  // The starting value is neither 0 nor -1, the two results the tests expect, so an Info that was
  // not filled in cannot pass for an answer.
  int result = -2;
  std::string manufacturer, product, type, version, serial;
};

// Takes over a malloc'd string: the text is copied first and the pointer freed after. A null
// pointer becomes "(null)", which keeps it apart from an empty string in the comparisons; freeing
// null does nothing.
std::string Take(char* p) {
  std::string s = p ? p : "(null)";
  free(p);
  return s;
}

Info GetInfo() {
  Info i;
  // The pointers start as null because a failing call leaves its arguments alone, as
  // EntryPointSearch checks; Take then yields "(null)" instead of freeing a stray address.
  char *m = nullptr, *p = nullptr, *t = nullptr, *v = nullptr, *s = nullptr;
  i.result = SMBIOS_GetSystemInfo(&m, &p, &t, &v, &s);
  i.manufacturer = Take(m);
  i.product = Take(p);
  i.type = Take(t);
  i.version = Take(v);
  i.serial = Take(s);
  return i;
}

std::string Dmidecode(const std::string& source, const char* keyword) {
  // An empty source makes dmidecode read the running host's tables. The answer is trimmed, so
  // callers must trim their own side before comparing, and error text is dropped so that it cannot
  // mix with the value.
  return trimmed(scannertest::Shell(std::string(DMIDECODE_PATH) + " " + source + " -s " + keyword + " 2>/dev/null"));
}

class Smbios : public testing::Test {
 protected:
  // The root set by Machine would otherwise outlast the test and point a later one at this
  // fixture's directory.
  void TearDown() override { hostroot::setRoot(nullptr); }
  // A fixture machine whose firmware tables hold the entry point and table.
  void Machine(const Bytes& entry, const Bytes& table) {
    writeFirmwareTables(dir / "root", entry, table);
    hostroot::setRoot((dir / "root").c_str());
  }
  // Members are destroyed after TearDown has run, so the root has been moved off this directory by
  // the time it goes.
  TempDir dir;
};

TEST_F(Smbios, FixtureImagesAgreeWithDmidecode) {
  struct Case { const char* name; bool three; int major, minor; SystemFields fields; };
  SystemFields plain;
  SystemFields other;
  other.manufacturer = "Other Inc.";
  other.product = "Model -[1234AB5]-";
  other.version = "1.0";
  // The blanks around this serial are checked from two sides: the dmidecode comparison trims them,
  // while the comparison with c.fields.serial needs them kept as they are.
  other.serial = "  padded serial ";
  SystemFields qrn;
  qrn.manufacturer = "QRN";
  qrn.product = "Server -[8841AB5]-";
  qrn.version = "01";
  const Case cases[] = {{"2.7", false, 2, 7, plain}, {"2.4 other", false, 2, 4, other}, {"2.0", false, 2, 0, qrn},
                        {"3.2 only", true, 3, 2, plain}, {"3.0 qrn", true, 3, 0, qrn}};
  for (const Case& c : cases) {
    Table t;
    t.add(systemStructure(c.major, c.minor, c.fields)).add(procStructure(ProcFields(), 0x400)).add(endOfTable(0xfeff));
    unsigned len = static_cast<unsigned>(t.bytes.size());
    Bytes entry = c.three ? entryPoint3(static_cast<uint8_t>(c.major), static_cast<uint8_t>(c.minor), 0, len, 0x7ff00000)
                          : entryPoint2(static_cast<uint8_t>(c.major), static_cast<uint8_t>(c.minor), len, 0x7ff00000,
                                        t.count);
    Machine(entry, t.bytes);
    if (c.three) {
      // Only the newer entry point: no table is found.
      SmbiosTableInfo none;
      EXPECT_EQ(find_SMBIOS(&none), -1) << c.name;
      continue;
    }
    Info i = GetInfo();
    ASSERT_EQ(i.result, 0) << c.name;
    Bytes image = dumpImage(entry, t.bytes);
    // dmidecode gets the same entry point and table bytes as the fixture machine, joined in one
    // dump file, so a difference can only come from the decoding.
    writeFile(dir / "dump.bin", std::string(image.begin(), image.end()));
    std::string src = "--from-dump " + dir / "dump.bin";
    EXPECT_EQ(trimmed(i.manufacturer), Dmidecode(src, "system-manufacturer")) << c.name;
    EXPECT_EQ(trimmed(i.product), Dmidecode(src, "system-product-name")) << c.name;
    EXPECT_EQ(trimmed(i.version), Dmidecode(src, "system-version")) << c.name;
    EXPECT_EQ(trimmed(i.serial), Dmidecode(src, "system-serial-number")) << c.name;
    EXPECT_EQ(i.serial, c.fields.serial);
    // For QRN the type is cut from the product, "Server -[8841AB5]-" giving 8841. The other
    // manufacturer has a product of the same form, yet its type is the version, "1.0".
    EXPECT_EQ(i.type, c.fields.manufacturer == "QRN" ? "8841" : c.fields.version) << c.name;
    SmbiosTableInfo info;
    ASSERT_EQ(find_SMBIOS(&info), 0);
    EXPECT_EQ(info.smbiosMajor, c.major);
    EXPECT_EQ(info.smbiosMinor, c.minor);
    EXPECT_EQ(info.tableAddress, 0x7ff00000U);
    // A successful search hands the table over to the caller, who has to free it.
    free(info.table);
  }
}

TEST_F(Smbios, EntryPointSearch) {
  Table t;
  t.add(systemStructure(2, 6, SystemFields())).add(endOfTable(0xfeff));
  unsigned len = static_cast<unsigned>(t.bytes.size());
  Bytes good = entryPoint2(2, 6, len, 0x7ff00000, t.count);
  // "_SM_" with a bad checksum before a valid "_DMI_": version 0.0, the table found.
  Bytes badSm = good;
  // Byte 4 is the checksum of the "_SM_" part. The "_DMI_" part has a checksum of its own at 0x15,
  // which stays right, so 2.6 still arrives in dmiMajor and dmiMinor.
  badSm[4] ^= 0x55;
  Machine(badSm, t.bytes);
  SmbiosTableInfo info;
  ASSERT_EQ(find_SMBIOS(&info), 0);
  EXPECT_EQ(info.smbiosMajor, 0);
  EXPECT_EQ(info.smbiosMinor, 0);
  EXPECT_EQ(info.dmiMajor, 2);
  EXPECT_EQ(info.dmiMinor, 6);
  EXPECT_EQ(info.tableLength, static_cast<int>(len));
  EXPECT_EQ(info.structureCount, 2);
  ASSERT_NE(info.table, nullptr);
  EXPECT_EQ(memcmp(info.table, t.bytes.data(), len), 0);
  free(info.table);
  // The length byte alone says what the checksum covers: a length of 0 sums to 0, so the
  // version bytes are taken.
  Bytes zeroLength = good;
  zeroLength[5] = 0;
  Machine(zeroLength, t.bytes);
  ASSERT_EQ(find_SMBIOS(&info), 0);
  EXPECT_EQ(info.smbiosMajor, 2);
  EXPECT_EQ(info.smbiosMinor, 6);
  free(info.table);
  // A "_DMI_" whose checksum fails: nothing found, nothing set.
  Bytes badDmi = good;
  badDmi[0x15] ^= 0x55;
  Machine(badDmi, t.bytes);
  // info still holds the pointer freed just above, so the null check below shows that a failed
  // search clears the field and leaves no dangling address.
  EXPECT_EQ(find_SMBIOS(&info), -1);
  EXPECT_EQ(info.table, nullptr);
  // The address 1 is a marker that is not dereferenced: it tells an argument left untouched from
  // one set to null.
  char* m = reinterpret_cast<char*>(1);
  EXPECT_EQ(SMBIOS_GetSystemInfo(&m, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(m, reinterpret_cast<char*>(1));
  // No tables at all.
  hostroot::setRoot((dir / "empty").c_str());
  EXPECT_EQ(find_SMBIOS(&info), -1);
  EXPECT_EQ(GetInfo().result, -1);
}

SystemFields Named(const std::string& product) {
  SystemFields f;
  f.product = product;
  return f;
}

TEST_F(Smbios, WalkOverTables) {
  // lengthCut is the number of bytes taken off the end of the table; count goes into the entry
  // point as it stands, whether or not it fits the structures present.
  struct Case { const char* name; Table table; int lengthCut; int count; std::string product; };
  Table two;
  two.add(systemStructure(2, 6, Named("first"))).add(systemStructure(2, 6, Named("second"))).add(endOfTable(1));
  Table none;
  none.add(procStructure(ProcFields(), 0x400)).add(endOfTable(1));
  Table shortSystem;
  // Six bytes hold the four-byte header and the text numbers at offsets 4 and 5. The third text is
  // in the set but no number refers to it, so it must not turn up as the version.
  Structure s(1, 6, 0x100);  // formatted area ends before version and serial numbers
  s.formatted[4] = s.str("Maker");
  s.formatted[5] = s.str("Board");
  s.strings.push_back("version-not-named");
  shortSystem.add(s).add(endOfTable(1));
  Table beyond;
  Structure b(1, 8, 0x100);
  b.formatted[4] = b.str("Maker");
  b.formatted[5] = 9;  // no such text
  beyond.add(b).add(endOfTable(1));
  // A structure whose length byte is below 4 is walked over like any other (its set is
  // the two zero bytes of its handle).
  Table tiny = two;
  const Bytes header = {0x80, 0x02, 0x00, 0x00};
  // With a length of 2 the set begins at offset 2, where the two zero bytes end it, and the walk
  // goes on at offset 4 with the first real structure. The count rises from 3 to 4 to match.
  tiny.bytes.insert(tiny.bytes.begin(), header.begin(), header.end());
  ++tiny.count;
  const Case cases[] = {
      {"length byte below 4", tiny, 0, 4, "second"},
      {"second wins", two, 0, 3, "second"},
      {"count beyond the table", two, 0, 500, "second"},
      {"count stops early", two, 0, 1, "first"},
      // The last structure's set is not ended inside the table: no callback for it.
      {"unended set", two, 14, 3, "first"},
      {"no system structure", none, 0, 2, ""},
      {"short formatted area", shortSystem, 0, 2, "Board"},
      {"text beyond the set", beyond, 0, 2, ""},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.table.bytes;
    if (c.lengthCut) bytes.resize(bytes.size() - static_cast<size_t>(c.lengthCut));
    // The entry point gets the length after the cut, so the walk's bound is the end of the bytes
    // that are there.
    Machine(entryPoint2(2, 6, static_cast<unsigned>(bytes.size()), 0x7ff00000, static_cast<unsigned>(c.count)), bytes);
    Info i = GetInfo();
    ASSERT_EQ(i.result, 0) << c.name;
    // A table without a system structure still gives result 0 and an empty product, not a null
    // one, which Take would show as "(null)".
    EXPECT_EQ(i.product, c.product) << c.name;
    if (std::string(c.name) == "short formatted area") {
      EXPECT_EQ(i.manufacturer, "Maker");
      EXPECT_EQ(i.version, "");
      EXPECT_EQ(i.serial, "");
    }
  }
  SmbiosTableInfo info = {};
  EXPECT_EQ(scan_SMBIOS(&info, nullptr, nullptr), -1);
}

TEST_F(Smbios, Strings) {
  const unsigned char set[] = "one\0two\0\0";
  EXPECT_STREQ(getString_SMBIOS(set, 0), "");
  EXPECT_STREQ(getString_SMBIOS(set, -1), "");
  EXPECT_STREQ(getString_SMBIOS(set, 1), "one");
  EXPECT_STREQ(getString_SMBIOS(set, 2), "two");
  EXPECT_STREQ(getString_SMBIOS(set, 3), "");
  // A number past the last text ends at the empty text that closes the set: "one" takes bytes 0 to
  // 3, "two" 4 to 7, and the closing zero is byte 8.
  EXPECT_EQ(getString_SMBIOS(set, 200), reinterpret_cast<const char*>(set) + 8);
  const unsigned char empty[] = "\0\0";
  EXPECT_STREQ(getString_SMBIOS(empty, 1), "");
  EXPECT_EQ(getString_SMBIOS(empty, 5), reinterpret_cast<const char*>(empty));
  // Values are little-endian: 0x34 0x12 reads as 0x1234. The trailing 0xff would show up in the
  // result if more than four bytes were used.
  const unsigned char n[] = {0x34, 0x12, 0x78, 0x56, 0xff};
  EXPECT_EQ(getInt16_SMBIOS(n), 0x1234);
  EXPECT_EQ(getInt32_SMBIOS(n), 0x56781234);
}

TEST_F(Smbios, MachineTypes) {
  struct Case { const char* manufacturer; const char* product; const char* version; const char* type; };
  // QRN takes four characters after the bracket, or from the start of the product, and gives an
  // empty type if there are none. "QRN Corp." needs the "-[" form and otherwise falls back to the
  // version.
  const Case cases[] = {
      {"QRN", "Server -[1234AB5]-", "01", "1234"},    {"QRN Corp.", "Server -[1234AB5]-", "01", "1234"},
      {"QRN", "Server [8841XYZ]", "01", "8841"},      {"QRN", "Server -[12345]-", "01", "1234"},
      {"QRN", "8841ABC", "01", "8841"},               {"QRN", "Server [12", "01", ""},
      {"QRN", "Server", "01", ""},                    {"QRN Corp.", "Server [8841XYZ]", "01", "01"},
      {"Other Inc.", "Model -[1234AB5]-", "1.0", "1.0"},
  };
  for (const Case& c : cases) {
    SystemFields f;
    f.manufacturer = c.manufacturer;
    f.product = c.product;
    f.version = c.version;
    Table t;
    t.add(systemStructure(2, 6, f)).add(endOfTable(1));
    Machine(entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0x7ff00000, t.count), t.bytes);
    Info i = GetInfo();
    ASSERT_EQ(i.result, 0);
    EXPECT_EQ(i.type, c.type) << c.manufacturer << " / " << c.product;
  }
  // Four characters and the terminator fill the buffer. A product without a type leaves the old
  // content in place, so callers must initialise it.
  char buf[5] = "keep";
  EXPECT_STREQ(getTypeFromProd("Server", buf), "keep");
  EXPECT_EQ(getTypeFromProd_Quorvel("Other", "x-[1234567]-", buf), 0);
}

TEST_F(Smbios, ThisHostsTables) {
  hostroot::setRoot(nullptr);
  Info i = GetInfo();
  if (i.result != 0)
    GTEST_SKIP() << "the host's SMBIOS tables cannot be read here (no readable /sys/firmware/dmi/tables, no /dev/mem)";
  EXPECT_EQ(trimmed(i.manufacturer), Dmidecode("", "system-manufacturer"));
  EXPECT_EQ(trimmed(i.product), Dmidecode("", "system-product-name"));
  EXPECT_EQ(trimmed(i.version), Dmidecode("", "system-version"));
  EXPECT_EQ(trimmed(i.serial), Dmidecode("", "system-serial-number"));
}

}  // namespace
