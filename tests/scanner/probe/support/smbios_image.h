// SMBIOS images built from the standard structure layouts: structures
// with their string sets, the 2.x and 3.x entry points with their checksums, physical
// memory and firmware-table fixtures, and the file form that dmidecode --from-dump reads
// (the entry point at offset 0 naming the table at offset 32).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace probetest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t off, unsigned v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint8_t checksum(const Bytes& b, size_t off, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + b[off + i]);
  return static_cast<uint8_t>(-s);
}

// One structure: its formatted part (type, length, handle and fields) and strings.
struct Structure {
  Bytes formatted;
  std::vector<std::string> strings;

  Structure(uint8_t type, uint8_t length, uint16_t handle) : formatted(length, 0) {
    formatted[0] = type;
    formatted[1] = length;
    put16(formatted, 2, handle);
  }
  // Adds a string; its number (from 1).
  uint8_t str(const std::string& s) {
    strings.push_back(s);
    return static_cast<uint8_t>(strings.size());
  }
  Bytes bytes() const {
    Bytes b = formatted;
    for (const std::string& s : strings) {
      b.insert(b.end(), s.begin(), s.end());
      b.push_back(0);
    }
    if (strings.empty()) b.push_back(0);
    b.push_back(0);
    return b;
  }
};

struct SystemFields {
  std::string manufacturer = "Zor Fixture Works", product = "Probe Board 7", version = "Rev 2",
              serial = "SN-0042-XYZ", family = "Test Systems";
  uint8_t uuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
};

// System Information in the length of its version: 08h for 2.0, 19h from 2.1, 1Bh from 2.4.
inline Structure systemStructure(int major, int minor, const SystemFields& f, uint16_t handle = 0x0100) {
  uint8_t len = (major > 2 || (major == 2 && minor >= 4)) ? 0x1B : (major == 2 && minor >= 1) ? 0x19 : 0x08;
  Structure s(1, len, handle);
  s.formatted[4] = s.str(f.manufacturer);
  s.formatted[5] = s.str(f.product);
  s.formatted[6] = s.str(f.version);
  s.formatted[7] = s.str(f.serial);
  if (len >= 0x19) {
    for (int i = 0; i < 16; ++i) s.formatted[8 + i] = f.uuid[i];
    s.formatted[0x18] = 6;  // wake-up type: power switch
  }
  if (len >= 0x1B) s.formatted[0x1A] = s.str(f.family);
  return s;
}

struct ProcFields {
  std::string socket = "CPU0", maker = "GenuineIntel", version = "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz";
  uint8_t type = 3;  // central processor
  uint8_t status = 0x41;
  unsigned maxSpeed = 3200, currentSpeed = 3000, externalClock = 400;
  uint8_t cores = 4, enabled = 4, threads = 4;
  uint8_t length = 0x28;
};

inline Structure procStructure(const ProcFields& f, uint16_t handle) {
  Structure s(4, f.length, handle);
  s.formatted[4] = s.str(f.socket);
  s.formatted[5] = f.type;
  s.formatted[6] = 0xb3;  // family: Xeon
  s.formatted[7] = s.str(f.maker);
  s.formatted[0x10] = s.str(f.version);
  s.formatted[0x11] = 0x8c;  // voltage
  put16(s.formatted, 0x12, f.externalClock);
  put16(s.formatted, 0x14, f.maxSpeed);
  put16(s.formatted, 0x16, f.currentSpeed);
  s.formatted[0x18] = f.status;
  s.formatted[0x19] = 0x01;  // upgrade: other
  put16(s.formatted, 0x1A, 0xffff);
  put16(s.formatted, 0x1C, 0xffff);
  put16(s.formatted, 0x1E, 0xffff);
  if (f.length > 0x25) {
    s.formatted[0x23] = f.cores;
    s.formatted[0x24] = f.enabled;
    s.formatted[0x25] = f.threads;
  }
  if (f.length >= 0x28) put16(s.formatted, 0x26, 0x00fc);  // characteristics
  return s;
}

inline Structure endOfTable(uint16_t handle) { return Structure(127, 4, handle); }

// A structure table and the number of its structures.
struct Table {
  Bytes bytes;
  unsigned count = 0;
  Table& add(const Structure& s) {
    Bytes b = s.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
    ++count;
    return *this;
  }
};

// A table of exactly `length` bytes and `count` structures: System, one socket, OEM
// structures for the rest, the end-of-table structure.
inline Table paddedTable(unsigned length, unsigned count) {
  Table t;
  t.add(systemStructure(2, 7, SystemFields()));
  t.add(procStructure(ProcFields(), 0x400));
  unsigned oem = count - 3;
  unsigned used = static_cast<unsigned>(t.bytes.size()) + 6;  // end of table: 4 + 2
  for (unsigned i = 0; i < oem; ++i) {
    unsigned left = length - used;
    unsigned n = (i + 1 == oem) ? left : left / (oem - i);
    t.add(Structure(200, static_cast<uint8_t>(n - 2), static_cast<uint16_t>(0x900 + i)));
    used += n;
  }
  t.add(endOfTable(0xfeff));
  return t;
}

// The 31-byte SMBIOS 2.x entry point.
inline Bytes entryPoint2(uint8_t major, uint8_t minor, unsigned length, uint32_t address, unsigned count) {
  Bytes e(0x1F, 0);
  memcpy(e.data(), "_SM_", 4);
  e[5] = 0x1F;
  e[6] = major;
  e[7] = minor;
  put16(e, 8, 0x100);  // largest structure
  memcpy(e.data() + 0x10, "_DMI_", 5);
  put16(e, 0x16, length);
  put32(e, 0x18, address);
  put16(e, 0x1C, count);
  e[0x1E] = static_cast<uint8_t>(((major & 0xf) << 4) | (minor & 0xf));
  e[0x15] = checksum(e, 0x10, 15);
  e[4] = checksum(e, 0, 0x1F);
  return e;
}

// The 24-byte SMBIOS 3.x entry point.
inline Bytes entryPoint3(uint8_t major, uint8_t minor, uint8_t docrev, uint32_t maxSize, uint64_t address) {
  Bytes e(0x18, 0);
  memcpy(e.data(), "_SM3_", 5);
  e[6] = 0x18;
  e[7] = major;
  e[8] = minor;
  e[9] = docrev;
  e[0x0A] = 1;
  put32(e, 0x0C, maxSize);
  put32(e, 0x10, static_cast<uint32_t>(address));
  put32(e, 0x14, static_cast<uint32_t>(address >> 32));
  e[5] = checksum(e, 0, 0x18);
  return e;
}

// The low megabyte of physical memory with the entry point at entryAt and the table at
// tableAt, as root/dev/mem.
inline void writeDevMem(const std::string& root, uint32_t entryAt, const Bytes& entry, uint32_t tableAt,
                        const Bytes& table) {
  std::string mem(0x100000, '\0');
  memcpy(&mem[entryAt], entry.data(), entry.size());
  memcpy(&mem[tableAt], table.data(), table.size());
  writeFile(root + "/dev/mem", mem);
}

// The kernel's firmware tables below root.
inline void writeFirmwareTables(const std::string& root, const Bytes& entry, const Bytes& table) {
  writeFile(root + "/sys/firmware/dmi/tables/smbios_entry_point", std::string(entry.begin(), entry.end()));
  writeFile(root + "/sys/firmware/dmi/tables/DMI", std::string(table.begin(), table.end()));
}

// The image as dmidecode --from-dump reads it: the entry point (its table address set to
// 32, checksums made again) padded to 32 bytes, then the table.
inline Bytes dumpImage(Bytes entry, const Bytes& table) {
  if (memcmp(entry.data(), "_SM3_", 5) == 0) {
    put32(entry, 0x10, 32);
    put32(entry, 0x14, 0);
    entry[5] = 0;
    entry[5] = checksum(entry, 0, 0x18);
  } else {
    put32(entry, 0x18, 32);
    entry[0x15] = 0;
    entry[0x15] = checksum(entry, 0x10, 15);
    entry[4] = 0;
    entry[4] = checksum(entry, 0, 0x1F);
  }
  Bytes out = entry;
  out.resize(32, 0);
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

}  // namespace probetest
