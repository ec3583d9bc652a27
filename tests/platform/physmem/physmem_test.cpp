// Physical memory from the firmware tables or /dev/mem.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/hostroot/hostroot.h"
#include "platform/physmem/physmem.h"
#include "scanner/probe/support/smbios_image.h"

namespace {

using namespace probetest;

// Reads physical memory either from the firmware table files, shown as if they lay at their legacy
// addresses, or from /dev/mem when the entry point file is not recognised. Each test writes such
// files below a temporary root, opens a PhysicalMemory and reads ranges back through readAt(). An
// empty root leaves nothing to open.
class PhysMem : public ::testing::Test {
 protected:
  void SetUp() override { hostroot::setRoot(dir.path().c_str()); }
  void TearDown() override { hostroot::setRoot(nullptr); }
  TempDir dir;
};

// The buffer starts as 0xcc, so bytes that a read left alone differ from the zeros it supplies for
// gaps. The buffer is returned after a failed read too; ok tells the two apart.
Bytes readAt(const PhysicalMemory& m, uint64_t address, size_t n, bool* ok = nullptr) {
  Bytes b(n, 0xcc);
  bool r = m.read(b.data(), address, n);
  if (ok) *ok = r;
  return b;
}

TEST_F(PhysMem, FirmwareTablesShownAsLegacyMemory) {
  Bytes table(300);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
  Bytes entry = entryPoint2(2, 8, 300, 0x7fff0000, 3);
  writeFirmwareTables(dir.path(), entry, table);
  PhysicalMemory m;
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.source(), "/sys/firmware/dmi/tables/smbios_entry_point");
  EXPECT_EQ(m.entryAddress(), 0xF0000u);
  bool ok;
  EXPECT_EQ(readAt(m, 0xF0000, entry.size(), &ok), entry);
  EXPECT_TRUE(ok);
  // The table at its address, zero bytes after it and elsewhere.
  Bytes t = readAt(m, 0x7fff0000, 302);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 300), table);
  EXPECT_EQ(t[300], 0);
  EXPECT_EQ(t[301], 0);
  // Starts four bytes before the table, so one read crosses the edge: four zeros for the gap, then
  // table bytes 0 to 3.
  Bytes partial = readAt(m, 0x7fff0000 - 4, 8);
  EXPECT_EQ(partial, (Bytes{0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(readAt(m, 0x1000, 4), Bytes(4, 0));
}

TEST_F(PhysMem, EntryPointAvoidsATableInTheBiosArea) {
  Bytes table(64, 0xab);
  writeFirmwareTables(dir.path(), entryPoint2(2, 4, 64, 0xF0000, 1), table);
  PhysicalMemory m;
  ASSERT_TRUE(m.open());
  // The table occupies the place where the entry point went in the test above. It must now start
  // at 0xF0042 or later and on a multiple of 16, so 0xF0050 is the first address that fits.
  EXPECT_GE(m.entryAddress(), 0xF0000u + 64 + 2);
  EXPECT_EQ(m.entryAddress() % 16, 0u);
  EXPECT_EQ(readAt(m, 0xF0000, 64), table);
}

TEST_F(PhysMem, TablesAboveFourGigabytesAreNotShown) {
  Bytes table(32, 0x55);
  // 0x100000000 is the first address that needs more than 32 bits. Opening still works and the
  // entry point stays readable; only the table range is refused.
  writeFirmwareTables(dir.path(), entryPoint3(3, 2, 0, 32, 0x100000000ULL), table);
  PhysicalMemory m;
  ASSERT_TRUE(m.open());
  bool ok = true;
  readAt(m, 0x100000000ULL, 32, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(readAt(m, m.entryAddress(), 5), Bytes({'_', 'S', 'M', '3', '_'}));
}

TEST_F(PhysMem, UnknownEntryPointFallsBackToDevMem) {
  // 31 bytes of 'x' carry no known entry point signature, so these files are passed over.
  writeFirmwareTables(dir.path(), Bytes(31, 'x'), Bytes(16, 0));
  writeDevMem(dir.path(), 0xF09F0, entryPoint2(2, 7, 16, 0xE0000, 1), 0xE0000, Bytes(16, 0x77));
  PhysicalMemory m;
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.source(), "/dev/mem");
  EXPECT_EQ(readAt(m, 0xE0000, 16), Bytes(16, 0x77));
  bool ok = true;
  // The range runs from 0xFFFF0 to 0x100010 and so crosses the end of the first megabyte at
  // 0x100000. The whole read fails instead of giving a part.
  readAt(m, 0xFFFF0, 0x20, &ok);  // past the low megabyte
  EXPECT_FALSE(ok);
}

TEST_F(PhysMem, NothingToOpen) {
  PhysicalMemory m;
  errno = 0;
  EXPECT_FALSE(m.open());
  EXPECT_NE(errno, 0);
  bool ok = true;
  // A read after a failed open must report failure too.
  readAt(m, 0xF0000, 16, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
