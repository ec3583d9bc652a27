// The SMBIOS structure table: finding the entry point, walking the structures, the
// system identity and the socket totals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hostroot/hostroot.h"
#include "scanner/probe/cpusurvey_smbios.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/support/smbios_image.h"

namespace {

using namespace probetest;

// Feeds hand-built SMBIOS tables to the reader and checks the decoded values. Tests on the fixture
// first place a table below a private host root, as a /dev/mem image or as firmware table files,
// and then call read(), which runs getSmbiosInfo and leaves its return value in result. The
// SmbiosWalk tests call parseSmbiosStructs on a buffer directly, so they set the version
// themselves and mostly append the two zero bytes that getSmbiosTableRaw puts behind its copy. The
// others check string lookup, raw memory reads and the debug output.
class Smbios : public ::testing::Test {
 protected:
  void SetUp() override { hostroot::setRoot(dir.path().c_str()); }
  // A root left set would send later tests to a folder that is removed with the fixture.
  void TearDown() override { hostroot::setRoot(nullptr); }

  // The table in legacy memory: the entry point at F0000h + entryOffset, the table at
  // E0000h.
  void placeLegacy(uint8_t major, uint8_t minor, const Table& t, uint32_t entryOffset = 0x9F0) {
    // The default offset puts the entry point at F09F0h, inside the F0000h area and on a 16-byte
    // boundary, where the anchor is searched for.
    writeDevMem(dir.path(), 0xF0000 + entryOffset, entryPoint2(major, minor, static_cast<unsigned>(t.bytes.size()), 0xE0000, t.count),
                0xE0000, t.bytes);
  }
  SmbiosInfo read() {
    SmbiosInfo info;
    result = getSmbiosInfo(info);
    return info;
  }
  TempDir dir;
  // Stays -1 until read() has run, so it cannot be mistaken for the 0 or 1 of getSmbiosInfo.
  int result = -1;
};

TEST_F(Smbios, EntryPointAtF09F0) {
  Table t = paddedTable(1200, 40);
  // The numbers written out below rest on this size and count.
  ASSERT_EQ(t.bytes.size(), 1200u);
  ASSERT_EQ(t.count, 40u);
  placeLegacy(2, 7, t);
  unsigned length = 0, count = 0;
  uint8_t version[3];
  // The caller owns the returned copy and releases it with free(). version receives major, minor
  // and revision.
  unsigned char* copy = getSmbiosTableRaw(length, count, version);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(length, 1200u);
  EXPECT_EQ(count, 40u);
  EXPECT_EQ(version[0], 2);
  EXPECT_EQ(version[1], 7);
  EXPECT_EQ(version[2], 0);
  EXPECT_EQ(memcmp(copy, t.bytes.data(), 1200), 0);
  // Two zero bytes follow the 1200 of the table, so a string search at its very end still meets a
  // terminator.
  EXPECT_EQ(copy[1200], 0);
  EXPECT_EQ(copy[1201], 0);
  free(copy);
  SmbiosInfo info = read();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(info.manufacturer, "Zor Fixture Works");
  EXPECT_EQ(info.chips.size(), 1u);
}

TEST_F(Smbios, TwoDigitMinorVersion) {
  Table t;
  t.add(systemStructure(2, 3, SystemFields())).add(endOfTable(1));
  // Minor byte 31 is split into its decimal digits, minor 3 and revision 1. Offset 0 also tries
  // the first address of the searched area.
  placeLegacy(2, 31, t, 0);
  SmbiosInfo info = read();
  EXPECT_EQ(info.smbiosMajor, 2);
  EXPECT_EQ(info.smbiosMinor, 3);
  EXPECT_EQ(info.smbiosRevision, 1);
}

TEST_F(Smbios, BadChecksumsAndHalfAnchorsAreSkipped) {
  Table t;
  t.add(systemStructure(2, 4, SystemFields())).add(endOfTable(1));
  // One megabyte of zeros with three candidates in rising order, so the search meets both false
  // ones before the good one.
  std::string mem(0x100000, '\0');
  Bytes bad = entryPoint2(2, 4, static_cast<unsigned>(t.bytes.size()), 0xD0000, t.count);
  // One flipped bit spoils the sum. This entry point names D0000h, where there are only zeros, so
  // accepting it would lose the product name.
  bad[0x15] ^= 1;
  memcpy(&mem[0xF0000], bad.data(), bad.size());
  memcpy(&mem[0xF0100], "_SM_", 4);  // no "_DMI_" 16 bytes on
  Bytes good = entryPoint2(2, 4, static_cast<unsigned>(t.bytes.size()), 0xE0000, t.count);
  memcpy(&mem[0xF0200], good.data(), good.size());
  memcpy(&mem[0xE0000], t.bytes.data(), t.bytes.size());
  writeFile(dir / "dev/mem", mem);
  SmbiosInfo info = read();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(info.productName, "Probe Board 7");
  EXPECT_EQ(info.smbiosMinor, 4);
}

TEST_F(Smbios, CountsFromVersion25) {
  ProcFields p;
  p.cores = 4;
  p.enabled = 2;
  p.threads = 8;
  // The same structure is read under both versions; only the version decides whether its count
  // bytes are believed.
  for (int minor : {6, 4}) {
    Table t;
    t.add(systemStructure(2, minor, SystemFields())).add(procStructure(p, 0x400)).add(endOfTable(0xffff));
    placeLegacy(2, static_cast<uint8_t>(minor), t);
    SmbiosInfo info = read();
    ASSERT_EQ(info.chips.size(), 1u) << minor;
    const SmbiosInfo::Chip& c = info.chips[0];
    if (minor == 6) {
      EXPECT_EQ(c.totalCores, 4);
      EXPECT_EQ(c.activeCores, 2);
      EXPECT_EQ(c.totalProcs, 8);
      // The structure has no field for active threads: 8 threads on 4 cores are 2 a core, times 2
      // enabled cores gives 4.
      EXPECT_EQ(c.activeProcs, 4);
      EXPECT_EQ(info.numTotalCores, 4);
      EXPECT_EQ(info.numActiveCores, 2);
      EXPECT_EQ(info.numTotalProcessors, 8);
      EXPECT_EQ(info.numActiveProcessors, 4);
    } else {
      // Below 2.5 a chip's counts stay 0, while the totals stay -1 for "not known".
      EXPECT_EQ(c.totalCores, 0);
      EXPECT_EQ(c.activeProcs, 0);
      EXPECT_EQ(info.numTotalCores, -1);
      EXPECT_EQ(info.numActiveCores, -1);
      EXPECT_EQ(info.numTotalProcessors, -1);
    }
    // Packages are counted from the status byte, so they are known in both versions.
    EXPECT_EQ(info.numTotalPackages, 1) << minor;
    EXPECT_EQ(info.numActivePackages, 1) << minor;
    EXPECT_EQ(c.name, "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz");
    EXPECT_EQ(c.socketType, "CPU0");
    EXPECT_EQ(c.manufacturer, "GenuineIntel");
    EXPECT_EQ(c.maxSpeedMHz, 3200);
  }
}

TEST_F(Smbios, SocketStatusesAndClocks) {
  struct Socket {
    uint8_t status;
    unsigned speed, bus;
  };
  // The highest speed and the highest bus clock of the active sockets sit in different sockets,
  // and the disabled and empty ones are faster still. Taking both from one socket, or counting an
  // inactive one, would show.
  const Socket sockets[] = {{0x41, 2400, 200}, {0x44, 2600, 166}, {0x42, 3000, 400}, {0x01, 3400, 533}};
  Table t;
  t.add(systemStructure(2, 6, SystemFields()));
  uint16_t h = 0x400;
  for (const Socket& s : sockets) {
    ProcFields p;
    p.status = s.status;
    p.currentSpeed = s.speed;
    p.externalClock = s.bus;
    t.add(procStructure(p, h++));
  }
  ProcFields coprocessor;
  // Were it counted as a socket, chips would hold five entries.
  coprocessor.type = 4;  // math processor: not a socket
  t.add(procStructure(coprocessor, h++)).add(endOfTable(0xffff));
  placeLegacy(2, 6, t);
  SmbiosInfo info = read();
  EXPECT_EQ(info.chips.size(), 4u);
  EXPECT_EQ(info.numTotalPackages, 3);   // 41h, 44h and 42h are populated
  EXPECT_EQ(info.numActivePackages, 2);  // 41h and 44h
  // The maximum of 2400 and 2600; the 3000 and 3400 of the inactive sockets do not count.
  EXPECT_EQ(info.cpuClockMHz, 2600);
  EXPECT_EQ(info.busClockMHz, 200);
  // Four cores in each of the two active sockets; the total below adds the disabled one, 3 x 4 =
  // 12.
  EXPECT_EQ(info.numActiveCores, 8);
  EXPECT_EQ(info.numTotalCores, 12);
}

TEST_F(Smbios, UuidByteOrder) {
  struct Case {
    uint8_t minor;
    const char* uuid;
  };
  // The stored bytes run 00h, 11h, 22h and so on. From 2.6 the first three fields are
  // little-endian, so 00 11 22 33 prints as 33221100; the last eight bytes never swap.
  for (Case c : {Case{6, "33221100-5544-7766-8899-AABBCCDDEEFF"}, Case{5, "00112233-4455-6677-8899-AABBCCDDEEFF"},
                 Case{1, "00112233-4455-6677-8899-AABBCCDDEEFF"}}) {
    Table t;
    t.add(systemStructure(2, c.minor, SystemFields())).add(endOfTable(1));
    placeLegacy(2, c.minor, t);
    SmbiosInfo info = read();
    EXPECT_EQ(info.uuid, c.uuid) << static_cast<int>(c.minor);
    // uuidBytes keeps the stored order in every version; only the text is swapped.
    EXPECT_EQ(info.uuidBytes[4], 0x44);
    // The family string exists from 2.4 on.
    EXPECT_EQ(info.family, c.minor >= 4 ? "Test Systems" : "") << static_cast<int>(c.minor);
  }
  // 2.0: no UUID field.
  Table t;
  // The shorter 2.0 structure still has its four strings, so the manufacturer is read although the
  // UUID is not there.
  t.add(systemStructure(2, 0, SystemFields())).add(endOfTable(1));
  placeLegacy(2, 0, t);
  SmbiosInfo info = read();
  EXPECT_EQ(info.uuid, "");
  EXPECT_EQ(info.manufacturer, "Zor Fixture Works");
}

TEST_F(Smbios, SystemStringsBelowVersion2AreLeftEmpty) {
  Table t;
  t.add(systemStructure(1, 9, SystemFields())).add(endOfTable(1));
  placeLegacy(1, 9, t);
  SmbiosInfo info = read();
  // The table itself is found and walked, so the call succeeds; only the system strings are passed
  // over.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(info.manufacturer, "");
  EXPECT_EQ(info.serialNumber, "");
}

TEST_F(Smbios, StringsAreTrimmedAndCut) {
  SystemFields f;
  f.manufacturer = "   Spaced Maker   ";
  // Sixteen characters over the limit of 64. The processor name below, with 70, meets the same
  // limit.
  f.product = std::string(80, 'P');
  Table t;
  ProcFields p;
  p.version = std::string(70, 'V');
  t.add(systemStructure(2, 6, f)).add(procStructure(p, 0x400)).add(endOfTable(1));
  placeLegacy(2, 6, t);
  SmbiosInfo info = read();
  EXPECT_EQ(info.manufacturer, "Spaced Maker");
  EXPECT_EQ(info.productName, std::string(64, 'P'));
  ASSERT_EQ(info.chips.size(), 1u);
  EXPECT_EQ(info.chips[0].name, std::string(64, 'V'));
}

// getString returns the length it stored, 0 when there is no string of that number, and -1 for
// numbers below 1, since strings are numbered from 1.
TEST(SmbiosStrings, Lookup) {
  Structure s(1, 8, 1);
  s.str("one");
  s.str(std::string(65, 'x'));
  Bytes b = s.bytes();
  // Room for 64 characters and the terminator.
  char dest[65];
  EXPECT_EQ(getString(b.data(), 1, dest), 3);
  EXPECT_STREQ(dest, "one");
  EXPECT_EQ(getString(b.data(), 2, dest), 64);
  EXPECT_EQ(getString(b.data(), 3, dest), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(getString(b.data(), 0, dest), -1);
  EXPECT_EQ(getString(b.data(), -2, dest), -1);
  Structure none(1, 8, 1);
  Bytes nb = none.bytes();
  // A structure without strings ends in just two zero bytes, which must read as "no such string"
  // and not run on.
  EXPECT_EQ(getString(nb.data(), 1, dest), 0);
}

TEST(SmbiosWalk, AStructureThatDoesNotFitEndsTheWalk) {
  Table t;
  t.add(systemStructure(2, 6, SystemFields()));
  t.add(procStructure(ProcFields(), 0x400));
  Bytes b = t.bytes;
  // The end of the last whole structure; the lengths passed below are counted from here.
  unsigned goodLength = static_cast<unsigned>(b.size());
  // A socket whose formatted part runs past the table's end.
  Bytes tail = procStructure(ProcFields(), 0x401).bytes();
  b.insert(b.end(), tail.begin(), tail.begin() + 20);
  b.push_back(0);
  b.push_back(0);
  SmbiosInfo info;
  info.smbiosMajor = 2;
  info.smbiosMinor = 6;
  // Count 0 means the number of structures is unknown, so the length alone limits the walk. The
  // result 0 reports the misfit, while everything decoded before it is kept.
  EXPECT_EQ(parseSmbiosStructs(b.data(), 0, goodLength + 20, info), 0);
  EXPECT_EQ(info.chips.size(), 1u);
  EXPECT_EQ(info.manufacturer, "Zor Fixture Works");
  // A header that does not fit.
  SmbiosInfo again;
  again.smbiosMajor = 2;
  // Three bytes remain, one less than a structure header needs.
  EXPECT_EQ(parseSmbiosStructs(b.data(), 0, goodLength + 3, again), 0);
}

// Without a structure count a table of the older entry point is walked to its end, past
// its end-of-table structure; one of the SMBIOS 3 entry point ends there.
TEST(SmbiosWalk, TheEndOfTableStructureEndsOnlyATableOfTheNewerEntryPoint) {
  Table t;
  // The socket stands behind the end-of-table structure, so the number of chips tells whether the
  // walk went on.
  t.add(systemStructure(2, 6, SystemFields())).add(endOfTable(1)).add(procStructure(ProcFields(), 0x400));
  const unsigned length = static_cast<unsigned>(t.bytes.size());
  // Added after length was taken, so these bytes lie outside the table the walk is told about.
  t.bytes.push_back(0);
  t.bytes.push_back(0);
  SmbiosInfo older;
  older.smbiosMajor = 2;
  older.smbiosMinor = 6;
  EXPECT_EQ(parseSmbiosStructs(t.bytes.data(), 0, length, older), 1);
  EXPECT_EQ(older.chips.size(), 1u);
  SmbiosInfo newer;
  newer.smbiosMajor = 3;
  newer.smbiosMinor = 2;
  // The last argument makes the end-of-table structure final. Both ways of ending count as
  // success.
  EXPECT_EQ(parseSmbiosStructs(t.bytes.data(), 0, length, newer, true), 1);
  EXPECT_EQ(newer.chips.size(), 0u);
}

TEST(SmbiosWalk, ShortStructuresAreReadOnlyWithinTheirLength) {
  // A System structure of 2.0's length in a 2.6 table and a socket shorter than its
  // status field: nothing is read past their formatted parts.
  Structure sys(1, 8, 1);
  // str() returns the number of the string it adds, and the byte at offset 4 refers to the
  // manufacturer by that number.
  sys.formatted[4] = sys.str("Maker");
  Structure proc(4, 0x10, 2);
  // Type 3 is a central processor, so the structure is still listed as a chip, with its missing
  // fields left at 0.
  proc.formatted[5] = 3;
  Table t;
  t.add(sys).add(proc).add(endOfTable(3));
  t.bytes.push_back(0);
  t.bytes.push_back(0);
  SmbiosInfo info;
  info.smbiosMajor = 2;
  info.smbiosMinor = 6;
  // Here the count is given, and the length leaves out the two zero bytes just added.
  EXPECT_EQ(parseSmbiosStructs(t.bytes.data(), t.count, static_cast<unsigned>(t.bytes.size() - 2), info), 1);
  EXPECT_EQ(info.manufacturer, "Maker");
  EXPECT_EQ(info.uuid, "");
  ASSERT_EQ(info.chips.size(), 1u);
  EXPECT_EQ(info.chips[0].status, 0);
  EXPECT_EQ(info.chips[0].bootCpuClockMHz, 0);
}

TEST_F(Smbios, Version3EntryPointFromTheFirmwareTables) {
  Table t;
  t.add(systemStructure(3, 2, SystemFields())).add(procStructure(ProcFields(), 0x400)).add(endOfTable(0xfeff));
  Bytes table = t.bytes;
  // Past the end-of-table structure (the entry point gives only a maximum size): ignored.
  Bytes junk = procStructure(ProcFields(), 0x401).bytes();
  table.insert(table.end(), junk.begin(), junk.end());
  // The stated size includes the extra socket, so only the end-of-table structure keeps it out;
  // one chip shows that it did.
  writeFirmwareTables(dir.path(), entryPoint3(3, 2, 1, static_cast<uint32_t>(table.size()), 0x7ff00000), table);
  SmbiosInfo info = read();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(info.smbiosMajor, 3);
  EXPECT_EQ(info.smbiosMinor, 2);
  EXPECT_EQ(info.smbiosRevision, 1);
  EXPECT_EQ(info.serialNumber, "SN-0042-XYZ");
  EXPECT_EQ(info.uuid, "33221100-5544-7766-8899-AABBCCDDEEFF");
  EXPECT_EQ(info.chips.size(), 1u);
}

TEST_F(Smbios, Version2FromTheFirmwareTables) {
  Table t;
  t.add(systemStructure(2, 8, SystemFields())).add(endOfTable(1));
  // There is no dev/mem image below this root, so a result of 1 means the table came from the
  // firmware files and not from the address in the entry point.
  writeFirmwareTables(dir.path(), entryPoint2(2, 8, static_cast<unsigned>(t.bytes.size()), 0xBFF00000, t.count), t.bytes);
  SmbiosInfo info = read();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(info.version, "Rev 2");
}

TEST_F(Smbios, NoTablesLeaveTheDefaults) {
  SmbiosInfo info;
  // A marker: a failed call must not touch what the caller's structure holds.
  info.manufacturer = "kept";
  EXPECT_EQ(getSmbiosInfo(info), 0);
  EXPECT_EQ(info.manufacturer, "kept");
  EXPECT_EQ(info.numTotalPackages, -1);
  EXPECT_EQ(info.cpuClockMHz, -1);
  EXPECT_EQ(info.smbiosMajor, 0);
  EXPECT_TRUE(info.chips.empty());
  char buf[4];
  // The pointer stands for a physical address and is not memory of this process. -1 means /dev/mem
  // could not be opened, 0 that the bytes were read, -2 that the address could not be read.
  EXPECT_EQ(readMemoryChunk(buf, reinterpret_cast<const void*>(0xF0000), 4), -1);
  // /dev/mem holds only the low megabyte.
  writeFile(dir / "dev/mem", std::string(0x100000, '\0'));
  EXPECT_EQ(readMemoryChunk(buf, reinterpret_cast<const void*>(0xF0000), 4), 0);
  EXPECT_EQ(readMemoryChunk(buf, reinterpret_cast<const void*>(0x200000), 4), -2);
}

TEST_F(Smbios, AnUnreadableAreaIsReportedAsNotFound) {
  // The messages appear only with debugging on. It is a global, so it is cleared again below
  // before any ASSERT can leave the test.
  debug_on = 1;
  testing::internal::CaptureStderr();
  // Nonzero starting values, so that the zeros expected afterwards must have been written by the
  // call.
  unsigned length = 7, count = 7;
  uint8_t version[3] = {9, 9, 9};
  unsigned char* copy = getSmbiosTableRaw(length, count, version);
  std::string err = testing::internal::GetCapturedStderr();
  debug_on = 0;
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(count, 0u);
  size_t unreadable = err.find("getSmbiosTableRaw(): unable to read the SMBIOS structure\n");
  size_t notFound = err.find("getSmbiosTableRaw(): ERROR! Failed to find SMBIOS\n");
  size_t finished = err.find("getSmbiosTableRaw(): FINISHED, structs_ptr=");
  ASSERT_NE(unreadable, std::string::npos) << err;
  ASSERT_NE(notFound, std::string::npos) << err;
  ASSERT_NE(finished, std::string::npos) << err;
  EXPECT_LT(unreadable, notFound);
  EXPECT_LT(notFound, finished);
}

TEST(SmbiosDump, OneLineWithTheFullAddress) {
  unsigned char bytes[16];
  // One letter, one blank, then 2 to 15: the blank counts as printable and shows as itself, the 14
  // control codes as '?'.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i == 0 ? 'Z' : i == 1 ? ' ' : i);
  char address[32];
  // At least five hex digits, more when the address needs them; the cast keeps the low 32 bits.
  snprintf(address, sizeof address, "%05X ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes)));
  testing::internal::CaptureStderr();
  dump(bytes);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, std::string(address) + "5a2002030405060708090a0b0c0d0e0f Z ??????????????\n");
}

}  // namespace
