// The SMBIOS images again, read by a second reader (Debian's dmidecode from the same
// bytes), the host's own tables where they can be read, and the dump files of
// --dumpsmbios.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "scanner/probe/cpusurvey_smbios.h"
#include "scanner/probe/support/probe_run.h"
#include "scanner/probe/support/smbios_image.h"

namespace {

using namespace probetest;
using scannertest::Shell;

// Builds SMBIOS images in memory and gives each one to two readers: getSmbiosInfo, through
// firmware table files below a temporary host root, and dmidecode, through a dump file.
// decodeWith() boils dmidecode's text down to a Decoded, which the tests compare with the
// SmbiosInfo field by field. It makes a string of dmidecode()'s result, so a test must first
// assert that this is not null. The host root is shared state that stays set until it is reset.
// The last test runs the whole probe in a child and rebuilds the expected dump files byte for
// byte.
const char* dmidecode() {
  for (const char* p : {"/usr/sbin/dmidecode", "/sbin/dmidecode", "/usr/bin/dmidecode"})
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}

// Used on both UUIDs, since the two readers may print hex digits in different case. The cast keeps
// bytes above 7Fh from reaching tolower as negative values, which it does not accept.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// What dmidecode makes of a source ("--from-dump FILE", or "" for the host's tables).
struct Decoded {
  std::string manufacturer, product, serial, uuid, version;
  // sockets counts central processors whatever their status; populated and active are counted from
  // their "Status:" lines.
  int sockets = 0, populated = 0, active = 0;
};

// Runs dmidecode once for each string and once for the type 4 structures. An empty source just
// leaves two blanks in the command, which the shell ignores.
Decoded decodeWith(const std::string& source) {
  Decoded d;
  std::string base = std::string(dmidecode()) + " " + source + " ";
  d.manufacturer = trimmed(Shell(base + "-s system-manufacturer 2>/dev/null"));
  d.product = trimmed(Shell(base + "-s system-product-name 2>/dev/null"));
  d.serial = trimmed(Shell(base + "-s system-serial-number 2>/dev/null"));
  d.uuid = trimmed(Shell(base + "-s system-uuid 2>/dev/null"));
  d.version = trimmed(Shell(base + "-s system-version 2>/dev/null"));
  std::string t4 = Shell(base + "-t 4 2>/dev/null");
  // True while the lines belong to a central processor. Each "Processor Information" heading
  // clears it, so the status of a coprocessor is not counted.
  bool cpu = false;
  size_t pos = 0;
  while (pos < t4.size()) {
    size_t e = t4.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then lands one past it and the
    // loop stops.
    if (e == std::string::npos) e = t4.size();
    std::string line = trimmed(t4.substr(pos, e - pos));
    pos = e + 1;
    if (line == "Processor Information") cpu = false;
    if (line == "Type: Central Processor") {
      cpu = true;
      ++d.sockets;
    }
    if (cpu && line.compare(0, 7, "Status:") == 0) {
      // "Status: Populated, Idle" raises both counts, "Status: Populated, Disabled By User" only
      // the first, "Status: Unpopulated" neither.
      if (line.find("Populated") != std::string::npos && line.find("Unpopulated") == std::string::npos) ++d.populated;
      if (line.find("Enabled") != std::string::npos || line.find("Idle") != std::string::npos) ++d.active;
    }
  }
  return d;
}

struct Image {
  std::string name;
  // Made with table address 0; the comparing test patches the address in a copy for our reader.
  Bytes entry;
  Table table;
};

std::vector<Image> images() {
  std::vector<Image> out;
  // Sets the four fields the cases vary; the rest keep the ProcFields defaults.
  auto socket = [](uint8_t status, uint8_t cores, uint8_t enabled, uint8_t threads) {
    ProcFields p;
    p.status = status;
    p.cores = cores;
    p.enabled = enabled;
    p.threads = threads;
    return p;
  };
  {
    Table t;
    t.add(systemStructure(2, 6, SystemFields()));
    uint16_t h = 0x400;
    // Enabled, idle, disabled and empty: four sockets, of which three are populated (bit 40h) and
    // two active (41h and 44h).
    for (uint8_t st : {0x41, 0x44, 0x42, 0x01}) t.add(procStructure(socket(st, 4, 2, 8), h++));
    t.add(endOfTable(0xffff));
    out.push_back({"2.6 socket statuses", entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    Table t;
    // Below 2.6 the UUID's first three fields are printed as stored, without a byte swap, so both
    // readers must switch order at the same version.
    t.add(systemStructure(2, 5, SystemFields())).add(procStructure(socket(0x41, 2, 2, 4), 0x400)).add(endOfTable(1));
    out.push_back({"2.5 uuid in stored order", entryPoint2(2, 5, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    Table t;
    // The count bytes are filled in although 2.4 does not define them yet; the package totals come
    // from the status alone.
    t.add(systemStructure(2, 4, SystemFields())).add(procStructure(socket(0x41, 4, 2, 8), 0x400));
    t.add(procStructure(socket(0x41, 4, 4, 8), 0x401)).add(endOfTable(1));
    out.push_back({"2.4 without counts", entryPoint2(2, 4, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    Table t;
    t.add(systemStructure(2, 3, SystemFields())).add(procStructure(socket(0x44, 1, 1, 1), 0x400)).add(endOfTable(1));
    // A minor byte of 31 has to be read as 2.3, not as a version above 2.6, or the UUID would come
    // out swapped.
    out.push_back({"version bytes 2 and 31", entryPoint2(2, 31, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    SystemFields f;
    // Six characters more than our reader keeps, which is why the test cuts dmidecode's
    // manufacturer to 64 before comparing.
    f.manufacturer = std::string(70, 'M');
    f.serial = "   padded serial   ";
    ProcFields p = socket(0x41, 8, 8, 16);
    p.version = std::string(90, 'v');
    Table t;
    t.add(systemStructure(2, 8, f)).add(procStructure(p, 0x400)).add(endOfTable(1));
    out.push_back({"strings over 64 characters", entryPoint2(2, 8, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    // The size and count written into the entry point must be those paddedTable was asked for.
    Table t = paddedTable(1200, 40);
    out.push_back({"2.7, 40 structures in 1200 bytes", entryPoint2(2, 7, 1200, 0, 40), t});
  }
  {
    // The last socket's formatted part runs past the table's end.
    Table t;
    t.add(systemStructure(2, 6, SystemFields())).add(procStructure(socket(0x41, 2, 2, 2), 0x400));
    Bytes cut = procStructure(socket(0x41, 2, 2, 2), 0x401).bytes();
    // Twenty bytes are less than the socket's formatted part. The length and the raised count both
    // include the fragment, so a reader has to notice by itself that it does not fit, and still
    // report the first socket.
    t.bytes.insert(t.bytes.end(), cut.begin(), cut.begin() + 20);
    t.count += 1;
    out.push_back({"a structure that does not fit", entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0, t.count), t});
  }
  {
    Table t;
    t.add(systemStructure(3, 3, SystemFields())).add(procStructure(socket(0x41, 16, 16, 32), 0x400));
    t.add(procStructure(socket(0x41, 16, 16, 32), 0x401)).add(endOfTable(0xfeff));
    // This entry point carries a size but no structure count, so the end-of-table structure is
    // what ends the walk.
    out.push_back({"SMBIOS 3 entry point", entryPoint3(3, 3, 0, static_cast<uint32_t>(t.bytes.size()), 0), t});
  }
  return out;
}

class SmbiosPeer : public ::testing::Test {
 protected:
  // Also covers a test that a failed ASSERT leaves while the root is still set.
  void TearDown() override { hostroot::setRoot(nullptr); }
};

TEST_F(SmbiosPeer, DmidecodeReadsTheSameSystemAndSockets) {
  ASSERT_NE(dmidecode(), nullptr) << "dmidecode is missing (Debian dmidecode, in scripts/deps.txt)";
  for (const Image& img : images()) {
    TempDir dir;
    // Our reader: the image as the kernel's firmware tables.
    Bytes entry = img.entry;
    // The anchor tells the two layouts apart: here the table address is at 10h and one checksum at
    // byte 5 covers all 18h bytes.
    if (memcmp(entry.data(), "_SM3_", 5) == 0) {
      put32(entry, 0x10, 0x7ff00000);
      entry[5] = 0;
      entry[5] = checksum(entry, 0, 0x18);
    } else {
      // The address lies in the inner part that starts at 10h, whose checksum is byte 15h. Those
      // 15 bytes sum to zero before and after the change, so the outer checksum still holds
      // without being redone.
      put32(entry, 0x18, 0x7ff00000);
      // Cleared first because the sum runs over the checksum byte too.
      entry[0x15] = 0;
      entry[0x15] = checksum(entry, 0x10, 15);
    }
    writeFirmwareTables(dir.path(), entry, img.table.bytes);
    hostroot::setRoot(dir.path().c_str());
    SmbiosInfo info;
    ASSERT_EQ(getSmbiosInfo(info), 1) << img.name;
    hostroot::setRoot(nullptr);

    // Takes the unpatched entry point, not the copy changed above.
    Bytes dump = dumpImage(img.entry, img.table.bytes);
    writeFile(dir / "dump.bin", std::string(dump.begin(), dump.end()));
    Decoded d = decodeWith("--from-dump " + dir / "dump.bin");
    EXPECT_EQ(info.manufacturer, trimmed(d.manufacturer.substr(0, 64))) << img.name;
    EXPECT_EQ(info.productName, d.product) << img.name;
    EXPECT_EQ(info.serialNumber, d.serial) << img.name;
    EXPECT_EQ(info.version, d.version) << img.name;
    EXPECT_EQ(lower(info.uuid), lower(d.uuid)) << img.name;
    EXPECT_EQ(static_cast<int>(info.chips.size()), d.sockets) << img.name;
    int populated = 0, active = 0;
    for (const SmbiosInfo::Chip& c : info.chips) {
      if (c.status & 0x40) ++populated;
      // Mask 47h keeps the populated bit and the three status bits: 42h stays 42h, populated but
      // not active.
      if ((c.status & 0x47) == 0x41 || (c.status & 0x47) == 0x44) ++active;
    }
    EXPECT_EQ(populated, d.populated) << img.name;
    EXPECT_EQ(active, d.active) << img.name;
    // Keeps the comparisons from passing on 0 == 0 when dmidecode printed no socket.
    EXPECT_GT(d.sockets, 0) << img.name;
    // A negative total means it is not known, so there is nothing to compare.
    if (info.numTotalPackages >= 0) {
      EXPECT_EQ(info.numTotalPackages, d.populated) << img.name;
    }
  }
}

TEST_F(SmbiosPeer, TheHostsOwnTables) {
  ASSERT_NE(dmidecode(), nullptr) << "dmidecode is missing (Debian dmidecode, in scripts/deps.txt)";
  SmbiosInfo info;
  // No root is set here, so this reads the real machine.
  if (getSmbiosInfo(info) != 1)
    GTEST_SKIP() << "the host's SMBIOS tables cannot be read here (no /sys/firmware/dmi/tables "
                    "readable to this user, no /dev/mem): the probe reports no SMBIOS";
  Decoded d = decodeWith("");
  // Real firmware strings can have any length, so each is cut to the 64 characters our reader
  // keeps.
  EXPECT_EQ(info.manufacturer, trimmed(d.manufacturer.substr(0, 64)));
  EXPECT_EQ(info.productName, trimmed(d.product.substr(0, 64)));
  EXPECT_EQ(info.serialNumber, trimmed(d.serial.substr(0, 64)));
  EXPECT_EQ(lower(info.uuid), lower(d.uuid));
  EXPECT_EQ(static_cast<int>(info.chips.size()), d.sockets);
}

TEST_F(SmbiosPeer, DumpFilesOfTheWholeProbe) {
  TempDir dir;
  std::string root = dir / "root";
  Table t;
  t.add(systemStructure(2, 6, SystemFields()));
  t.add(procStructure(ProcFields(), 0x400)).add(procStructure(ProcFields(), 0x401)).add(endOfTable(0xffff));
  writeFirmwareTables(root, entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0x7ff00000, t.count), t.bytes);
  Machine m = machineOf(x5472(), {{0, -1, 0, 0}, {1, 1, 0, 1}}, {0, 1});
  std::filesystem::create_directories(dir / "work");
  ChildResult r = runProbe(root, m, {"--dumpsmbios"}, dir / "work");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The first line is 14 characters long; what follows it is not checked here.
  EXPECT_EQ(r.out.compare(0, 14, "1.0 0 Success\n"), 0) << r.out;
  std::string raw = readFile(dir / "work/smbios_0.raw");
  // The raw file holds the structure table alone, without the entry point.
  EXPECT_EQ(raw, std::string(t.bytes.begin(), t.bytes.end()));
  // The text file: one line of 16 bytes per offset, offsets from 0.
  std::string text;
  for (size_t off = 0; off < t.bytes.size(); off += 16) {
    // The longest line takes 59 characters: 8 digits and a blank, 32 hex digits, a blank, 16
    // characters and the newline.
    char line[80];
    int n = snprintf(line, sizeof line, "%08lX ", static_cast<unsigned long>(off));
    // Bytes missing from the last line become two blanks each, so the text column stays in place;
    // the text itself is not padded.
    for (size_t i = 0; i < 16; ++i)
      n += off + i < t.bytes.size() ? snprintf(line + n, sizeof line - n, "%02x", t.bytes[off + i])
                                    : snprintf(line + n, sizeof line - n, "  ");
    line[n++] = ' ';
    for (size_t i = 0; i < 16 && off + i < t.bytes.size(); ++i) {
      uint8_t c = t.bytes[off + i];
      line[n++] = c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '?';
    }
    line[n++] = '\n';
    text.append(line, static_cast<size_t>(n));
  }
  EXPECT_EQ(readFile(dir / "work/smbios_0.txt"), text);
  // Without the switch no file is written.
  std::filesystem::remove(dir / "work/smbios_0.raw");
  // The raw file was removed first, so finding it again would mean this run wrote it. The text
  // file is still there from the first run and proves nothing.
  r = runProbe(root, m, {}, dir / "work");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(access((dir / "work/smbios_0.raw").c_str(), F_OK), -1);
}

}  // namespace
