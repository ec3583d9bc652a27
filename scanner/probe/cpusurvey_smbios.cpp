// Reading the SMBIOS structure table from physical memory.
#include "scanner/probe/cpusurvey_smbios.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/physmem/physmem.h"
#include "scanner/probe/cpusurvey_util.h"

namespace {

// Finds the SMBIOS entry point in a 64 KB area of physical memory, copies the structure table it
// points to and turns the system and processor structures into an SmbiosInfo. getSmbiosInfo drives
// the work: getSmbiosTableRaw returns the copy, parseSmbiosStructs walks it and hands structures
// of type 1 and 4 to their parsers, and the chips found are then added up. The version must be in
// info before the walk, because the parsers choose fields by it. While a walk runs, the file-wide
// tableEnd bounds the string reads, so walks must not overlap.
constexpr uint32_t kBiosArea = 0xF0000;
constexpr unsigned kBiosAreaSize = 0x10000;
// Largest SMBIOS 3 table read (its entry point gives only a maximum).
constexpr uint32_t kMaxTable3 = 1u << 20;

unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool sumIsZero(const unsigned char* p, unsigned n) {
  unsigned char s = 0;
  for (unsigned i = 0; i < n; ++i) s = static_cast<unsigned char>(s + p[i]);
  return s == 0;
}

std::string trimmed(const char* s) {
  // The unsigned char casts are needed because isspace is undefined for negative values, which
  // bytes above 127 can be as char. A text of blanks only gives an empty string.
  const char* b = s;
  while (*b && isspace(static_cast<unsigned char>(*b))) ++b;
  const char* e = b + strlen(b);
  while (e > b && isspace(static_cast<unsigned char>(e[-1]))) --e;
  return std::string(b, static_cast<size_t>(e - b));
}

bool atLeast(const SmbiosInfo& info, int major, int minor) {
  return info.smbiosMajor > major || (info.smbiosMajor == major && info.smbiosMinor >= minor);
}

// Where the walk of the table may read: the table and the two zero bytes after it (a
// string set without its end would otherwise be read past the copy).
const unsigned char* tableEnd = nullptr;

// getString within [structure, tableEnd) when a walk set tableEnd.
int stringAt(const unsigned char* s, int index, char* dest) {
  // dest needs room for 65 bytes and is emptied first, so each error leaves an empty text. The
  // result is the length, 0 for an index beyond the set and -1 for index 0 or less, by which a
  // field says it has no string.
  dest[0] = '\0';
  if (index <= 0) return -1;
  const unsigned char* end = tableEnd;
  // The strings start right after the formatted part, whose length is byte 1, and are numbered
  // from 1. In "AB\0CD\0\0" index 2 passes over AB and its NUL and returns CD; index 3 meets the
  // empty string that ends the set and returns 0.
  const unsigned char* p = s + s[1];
  int i = 1;
  for (;;) {
    if ((end && p >= end) || *p == 0) {
      CPUSURVEY_DEBUG("getString(): Error! String index %d greater than max of %d\n", index, i - 1);
      return 0;
    }
    if (i == index) break;
    while ((!end || p < end) && *p) ++p;
    if (end && p >= end) {
      CPUSURVEY_DEBUG("getString(): Error! String index %d greater than max of %d\n", index, i);
      return 0;
    }
    ++p;
    ++i;
  }
  size_t len = 0;
  while ((!end || p + len < end) && p[len]) ++len;
  if (len > 64) {
    CPUSURVEY_DEBUG("getString(): Warning! String too long (%d) to fit in dest, truncated.\n", static_cast<int>(len));
    len = 64;
  }
  memcpy(dest, p, len);
  dest[len] = '\0';
  return static_cast<int>(len);
}

// A field of the formatted part that the structure's length covers.  A structure shorter
// than its version's layout would otherwise give string-set bytes as a UUID or a status,
// and near the table's end reads would run past the copy.
bool has(const unsigned char* s, unsigned offset, unsigned size) { return offset + size <= s[1]; }

std::string fieldString(const unsigned char* s, unsigned offset) {
  char text[65] = "";
  // The byte in the structure is a string number, not text; a field beyond the structure's length
  // gives an empty string.
  if (has(s, offset, 1)) stringAt(s, s[offset], text);
  return text;
}

}  // namespace

int getString(const unsigned char* structure, int index, char* dest) { return stringAt(structure, index, dest); }

int readMemoryChunk(void* dest, const void* physicalAddress, long length) {
  PhysicalMemory mem;
  if (!mem.open()) {
    CPUSURVEY_DEBUG("Failed to open memory (%d)\n", errno);
    return -1;
  }
  // The address is only converted to a number, never dereferenced. A negative length is turned
  // away before the cast would make it huge.
  if (length < 0 || !mem.read(dest, reinterpret_cast<uintptr_t>(physicalAddress), static_cast<uint64_t>(length)))
    return -2;
  return 0;
}

void dump(const unsigned char* bytes) {
  char line[128];
  int n = snprintf(line, sizeof line, "%05X ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes)));
  for (int i = 0; i < 16; ++i) n += snprintf(line + n, sizeof line - n, "%02x", bytes[i]);
  line[n++] = ' ';
  for (int i = 0; i < 16; ++i) {
    unsigned char c = bytes[i];
    line[n++] = (isalnum(c) || ispunct(c) || c == ' ') ? static_cast<char>(c) : '?';
  }
  line[n] = '\0';
  fprintf(stderr, "%s\n", line);
}

unsigned char* getSmbiosTableRaw(unsigned& length, unsigned& count, uint8_t version[3], bool* uncounted) {
  // The caller frees the returned copy. On null, length, count and version may still be set, when
  // an entry point was found but its table could not be read.
  length = count = 0;
  if (uncounted) *uncounted = false;
  version[0] = version[1] = version[2] = 0;
  unsigned char* area = static_cast<unsigned char*>(malloc(kBiosAreaSize));
  if (!area) {
    CPUSURVEY_DEBUG("getSmbiosTableRaw(): failed to alloc mem for the SMBIOS structure\n");
    CPUSURVEY_DEBUG("getSmbiosTableRaw(): ABORTED\n");
    return nullptr;
  }
  unsigned char* table = nullptr;
  CPUSURVEY_DEBUG("getSmbiosTableRaw(): reading memory chunk at %lx\n", static_cast<unsigned long>(kBiosArea));
  // An area that cannot be read holds no entry point: nothing is found.
  bool readable =
      readMemoryChunk(area, reinterpret_cast<const void*>(static_cast<uintptr_t>(kBiosArea)), kBiosAreaSize) == 0;
  if (!readable) CPUSURVEY_DEBUG("getSmbiosTableRaw(): unable to read the SMBIOS structure\n");
  bool found = false;
  uint64_t address = 0;
  // The SMBIOS 2 entry point: "_SM_", "_DMI_" 16 bytes on, 15 bytes from there summing
  // to zero.
  for (unsigned off = 0; readable && off + 0x1F <= kBiosAreaSize && !found; off += 16) {
    const unsigned char* e = area + off;
    if (memcmp(e, "_SM_", 4) != 0 || memcmp(e + 0x10, "_DMI_", 5) != 0) continue;
    if (!sumIsZero(e + 0x10, 15)) {
      CPUSURVEY_DEBUG("getSmbiosTableRaw(): wrong table checksum found, continue the search...\n");
      continue;
    }
    found = true;
    version[0] = e[6];
    version[1] = e[7];
    if (version[1] >= 10) {
      version[2] = static_cast<uint8_t>(version[1] % 10);
      version[1] = static_cast<uint8_t>(version[1] / 10);
    }
    length = le16(e + 0x16);
    address = le32(e + 0x18);
    count = le16(e + 0x1C);
  }
  // The SMBIOS 3 entry point (UEFI hosts have no other): "_SM3_", its length at 06h
  // summing to zero, version at 07h to 09h, the table's maximum size at 0Ch and its
  // 64-bit address at 10h; the structures are not counted.
  for (unsigned off = 0; readable && off + 0x18 <= kBiosAreaSize && !found; off += 16) {
    // Reached only when the first search found nothing, so the SMBIOS 2 entry point wins where
    // both exist.
    const unsigned char* e = area + off;
    if (memcmp(e, "_SM3_", 5) != 0) continue;
    unsigned n = e[6];
    // The length byte comes from the entry itself, so it must cover the fields up to 17h and stay
    // inside the area before the sum runs over it.
    if (n < 0x18 || off + n > kBiosAreaSize || !sumIsZero(e, n)) {
      CPUSURVEY_DEBUG("getSmbiosTableRaw(): wrong table checksum found, continue the search...\n");
      continue;
    }
    found = true;
    version[0] = e[7];
    version[1] = e[8];
    version[2] = e[9];
    uint32_t max = le32(e + 0x0C);
    length = max > kMaxTable3 ? kMaxTable3 : max;
    address = le32(e + 0x10) | (static_cast<uint64_t>(le32(e + 0x14)) << 32);
    count = 0;
    if (uncounted) *uncounted = true;
  }
  if (found) {
    CPUSURVEY_DEBUG("getSmbiosTableRaw(): SMBIOS ver. %d.%d%d found\n", version[0], version[1], version[2]);
    // Two bytes more than the table are allocated and read. The read is refused when the range
    // would end above 4 GB.
    table = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) + 2));
    if (!table) {
      CPUSURVEY_DEBUG("getSmbiosTableRaw(): failed to alloc mem for the SMBIOS tables\n");
    } else if (address + length + 2 > 0x100000000ULL ||
               readMemoryChunk(table, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                               static_cast<long>(length) + 2) != 0) {
      CPUSURVEY_DEBUG("getSmbiosTableRaw(): unable to read SMBIOS tables at 0x%lx %d bytes\n",
                      static_cast<unsigned long>(address), length);
      free(table);
      table = nullptr;
    } else {
      table[length] = 0;
      table[length + 1] = 0;
    }
  } else {
    CPUSURVEY_DEBUG("getSmbiosTableRaw(): ERROR! Failed to find SMBIOS\n");
  }
  free(area);
  CPUSURVEY_DEBUG("getSmbiosTableRaw(): FINISHED, structs_ptr=0x%p, structs_len=%d, structs_num=%d\n",
                  static_cast<void*>(table), length, count);
  return table;
}

int parseSystemStruct(const unsigned char* s, SmbiosInfo& info) {
  // Decides by the version already in info; below 2.0 nothing is changed. A second system
  // structure would replace the values of the first.
  if (info.smbiosMajor < 2) {
    CPUSURVEY_DEBUG("parseSystemStruct(): SBIOS version %d.%d < 2.0, skipping System table.\n", info.smbiosMajor,
                    info.smbiosMinor);
    return -1;
  }
  info.manufacturer = trimmed(fieldString(s, 0x04).c_str());
  info.productName = trimmed(fieldString(s, 0x05).c_str());
  info.version = trimmed(fieldString(s, 0x06).c_str());
  info.serialNumber = trimmed(fieldString(s, 0x07).c_str());
  memset(info.uuidBytes, 0, sizeof info.uuidBytes);
  // Version 2.0 has no UUID, and a short structure may lack it; the bytes are then all zero and
  // the text stays as it was.
  if ((info.smbiosMajor > 2 || info.smbiosMinor != 0) && has(s, 0x08, 16)) {
    const unsigned char* u = s + 0x08;
    memcpy(info.uuidBytes, u, 16);
    char text[40];
    // From 2.6 the first three groups are little-endian numbers. Bytes 33 22 11 00 55 44 77 66
    // begin 00112233-4455-6677 there, and 33221100-5544-7766 in older versions.
    if (atLeast(info, 2, 6)) {
      snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", le32(u), le16(u + 4),
               le16(u + 6), u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    } else {
      snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0], u[1],
               u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    }
    info.uuid = text;
  }
  if (atLeast(info, 2, 4)) info.family = trimmed(fieldString(s, 0x1A).c_str());
  CPUSURVEY_DEBUG("SMBIOS found System table:\n");
  CPUSURVEY_DEBUG("\t vendor            = '%s'\n", info.manufacturer.c_str());
  CPUSURVEY_DEBUG("\t product           = '%s'\n", info.productName.c_str());
  CPUSURVEY_DEBUG("\t version           = '%s'\n", info.version.c_str());
  CPUSURVEY_DEBUG("\t serial            = '%s'\n", info.serialNumber.c_str());
  CPUSURVEY_DEBUG("\t uuid              = '%s'\n", info.uuid.c_str());
  CPUSURVEY_DEBUG("\t family            = '%s'\n", info.family.c_str());
  return 0;
}

int parseProcStruct(const unsigned char* s, SmbiosInfo& info) {
  int type = has(s, 0x05, 1) ? s[0x05] : 0;
  if (type != 3) {
    CPUSURVEY_DEBUG("parseProcStruct(): Proc type %d is not CPU, skipped.\n", type);
    return -1;
  }
  SmbiosInfo::Chip chip;
  chip.name = fieldString(s, 0x10);
  chip.manufacturer = fieldString(s, 0x07);
  chip.socketType = fieldString(s, 0x04);
  // A missing status becomes 0, which getSmbiosInfo later treats as an empty socket.
  chip.status = has(s, 0x18, 1) ? s[0x18] : 0;
  chip.maxSpeedMHz = has(s, 0x14, 2) ? static_cast<int>(le16(s + 0x14)) : 0;
  chip.bootCpuClockMHz = has(s, 0x16, 2) ? static_cast<int>(le16(s + 0x16)) : 0;
  chip.busClockMHz = has(s, 0x12, 2) ? static_cast<int>(le16(s + 0x12)) : 0;
  // The length must exceed 25h because the last of the three count bytes is at offset 25h.
  if (s[1] > 0x25 && atLeast(info, 2, 5)) {
    chip.totalCores = s[0x23];
    chip.activeCores = s[0x24];
    chip.totalProcs = s[0x25];
  }
  // Not stored in the table but derived: 16 logical processors on 8 cores with 6 active give 16 /
  // 8 * 6 = 12. Zero total cores gives 0 and avoids the division.
  chip.activeProcs = chip.totalCores ? chip.totalProcs / chip.totalCores * chip.activeCores : 0;
  info.chips.push_back(chip);
  CPUSURVEY_DEBUG("SMBIOS found physical processor entry #%d:\n", static_cast<int>(info.chips.size()));
  CPUSURVEY_DEBUG("\t name              = %s\n", chip.name.c_str());
  CPUSURVEY_DEBUG("\t manufacturer      = %s\n", chip.manufacturer.c_str());
  CPUSURVEY_DEBUG("\t status            = %02Xh\n", chip.status);
  CPUSURVEY_DEBUG("\t boot cpu clock    = %d MHz\n", chip.bootCpuClockMHz);
  CPUSURVEY_DEBUG("\t bus clock         = %d MHz\n", chip.busClockMHz);
  CPUSURVEY_DEBUG("\t socket type       = %s\n", chip.socketType.c_str());
  CPUSURVEY_DEBUG("\t totalCores        = %d\n", chip.totalCores);
  CPUSURVEY_DEBUG("\t activeCores       = %d\n", chip.activeCores);
  CPUSURVEY_DEBUG("\t totalProcs        = %d\n", chip.totalProcs);
  CPUSURVEY_DEBUG("\t activeProcs       = %d\n", chip.activeProcs);
  return 0;
}

int parseSmbiosStructs(const unsigned char* table, unsigned count, unsigned length, SmbiosInfo& info,
                       bool endsAtEndOfTable) {
  // A count of 0 means the number of structures is unknown, and only the length or the end mark
  // stops the walk. The result is 0 when a structure does not fit; what was parsed before it stays
  // in info.
  const unsigned char* p = table;
  long remaining = length;
  unsigned handled = 0;
  // Reads stay within the table and the two zero bytes after it.
  tableEnd = table + length + 2;
  int result = 1;
  while (remaining > 0 && (count == 0 || handled < count)) {
    unsigned long address = static_cast<unsigned long>(p - table);
    if (remaining < 4) {
      CPUSURVEY_DEBUG("Warning! Structure header at %08lX is too long (%d) to fit in %d bytes\n", address, 4,
                      static_cast<int>(remaining));
      CPUSURVEY_DEBUG("parseSmbiosStructs(): invalid structure\n");
      result = 0;
      break;
    }
    unsigned len = p[1];
    // Besides its formatted part a structure has at least the two zeros that end its string set,
    // even with no strings in it.
    if (remaining < static_cast<long>(len) + 2) {
      CPUSURVEY_DEBUG("Warning! Structure at %08lX is too long (%d) to fit in %d bytes\n", address,
                      static_cast<int>(len), static_cast<int>(remaining));
      CPUSURVEY_DEBUG("parseSmbiosStructs(): invalid structure\n");
      result = 0;
      break;
    }
    unsigned type = p[0];
    CPUSURVEY_DEBUG("parseSmbiosStructs: entry %d of %d: type=%d,length=%d,handle=0x%X\n", static_cast<int>(handled),
                    static_cast<int>(count), static_cast<int>(type), static_cast<int>(len), le16(p + 2));
    if (type == 1)
      parseSystemStruct(p, info);
    else if (type == 4)
      parseProcStruct(p, info);
    ++handled;
    // The next structure follows the formatted part and the string set's two zeros.
    const unsigned char* q = p + len;
    remaining -= len;
    // With one byte remaining, q[1] is the first of the two added zeros, so looking ahead stays in
    // the copy. After a 4-byte part and "AB\0CD\0\0" q stops at offset 9 and the next structure
    // starts at 11.
    while (remaining > 0 && !(q[0] == 0 && q[1] == 0)) {
      ++q;
      --remaining;
    }
    q += 2;
    remaining -= 2;
    p = q;
    // Type 127 is the end-of-table mark. It is obeyed when the length is only a maximum, since the
    // bytes after it need not be structures.
    if (type == 127 && endsAtEndOfTable) break;
  }
  // Later getString calls must not be bounded by a table the caller is about to free.
  tableEnd = nullptr;
  return result;
}

int getSmbiosInfo(SmbiosInfo& info) {
  info.chips.clear();
  // Cleared before anything can fail, so a run without a table reports unknown totals, not those
  // of an earlier call.
  info.numTotalProcessors = info.numTotalPackages = info.numTotalCores = -1;
  info.numActiveProcessors = info.numActivePackages = info.numActiveCores = -1;
  info.cpuClockMHz = info.busClockMHz = -1;
  info.smbiosMajor = info.smbiosMinor = info.smbiosRevision = 0;
  unsigned length = 0, count = 0;
  uint8_t version[3];
  bool uncounted = false;
  unsigned char* table = getSmbiosTableRaw(length, count, version, &uncounted);
  if (!table) {
    CPUSURVEY_DEBUG("ERROR! Failed to get SMBIOS table\n");
    return 0;
  }
  info.smbiosMajor = version[0];
  info.smbiosMinor = version[1];
  info.smbiosRevision = version[2];
  if (debug_dump_smbios) dump_smbios(0, table, 0, length);
  // The version set above steers the parsers. The walk's result is not used: chips read before a
  // bad structure still count.
  parseSmbiosStructs(table, count & 0xffff, length, info, uncounted);
  free(table);

  int totalPackages = 0, totalCores = 0, totalProcs = 0;
  int activePackages = 0, activeCores = 0, activeProcs = 0;
  for (size_t i = 0; i < info.chips.size(); ++i) {
    const SmbiosInfo::Chip& c = info.chips[i];
    // Bit 6 says the socket is populated.
    if (!(c.status & 0x40)) {
      CPUSURVEY_DEBUG("SMBIOS skipped empty socket\n");
      continue;
    }
    ++totalPackages;
    totalCores += c.totalCores;
    totalProcs += c.totalProcs;
    // Keeps the populated bit and the three status bits: 41h is enabled and 44h idle, both active.
    // 42h, disabled by the user, adds to the totals but not to the active counts.
    int state = c.status & 0x47;
    if (state == 0x41 || state == 0x44) {
      ++activePackages;
      activeCores += c.activeCores;
      activeProcs += c.activeProcs;
      CPUSURVEY_DEBUG("SMBIOS found active physical processor #%d:\n", static_cast<int>(i));
      CPUSURVEY_DEBUG("\t chip->bootCpuClockMHz = %d\n", c.bootCpuClockMHz);
      // Takes the highest clock among the active packages; a clock of 0, given for a missing
      // field, never replaces the unknown value.
      if (c.bootCpuClockMHz > 0 && c.bootCpuClockMHz > info.cpuClockMHz) info.cpuClockMHz = c.bootCpuClockMHz;
      CPUSURVEY_DEBUG("\t updated cpuClockMHz = %d\n", info.cpuClockMHz);
      CPUSURVEY_DEBUG("\t chip->busClockMHz = %d\n", c.busClockMHz);
      if (c.busClockMHz > 0 && c.busClockMHz > info.busClockMHz) info.busClockMHz = c.busClockMHz;
      CPUSURVEY_DEBUG("\t updated busClockMHz = %d\n", info.busClockMHz);
    } else {
      CPUSURVEY_DEBUG("SMBIOS found disabled physical processor\n");
    }
  }
  if (atLeast(info, 2, 4)) {
    // Zero packages is left as -1, unknown, not reported as a count.
    if (totalPackages > 0) info.numTotalPackages = totalPackages;
    if (activePackages > 0) info.numActivePackages = activePackages;
  }
  // If no active package gave a core count, all four figures stay unknown, so no processor total
  // appears without cores to go with it.
  if (activeCores > 0) {
    info.numActiveCores = activeCores;
    if (totalCores > 0) info.numTotalCores = totalCores;
    if (totalProcs > 0) info.numTotalProcessors = totalProcs;
    if (activeProcs > 0) info.numActiveProcessors = activeProcs;
  }
  CPUSURVEY_DEBUG("SMBIOS SUMMARY:\n");
  CPUSURVEY_DEBUG("\t numTotalPackages = %d\n", info.numTotalPackages);
  CPUSURVEY_DEBUG("\t numActivePackages = %d\n", info.numActivePackages);
  CPUSURVEY_DEBUG("\t numTotalCores = %d\n", info.numTotalCores);
  CPUSURVEY_DEBUG("\t numActiveCores = %d\n", info.numActiveCores);
  CPUSURVEY_DEBUG("\t numTotalProcessors = %d\n", info.numTotalProcessors);
  CPUSURVEY_DEBUG("\t numActiveProcessors = %d\n", info.numActiveProcessors);
  CPUSURVEY_DEBUG("\t cpuClockMHz = %d\n", info.cpuClockMHz);
  CPUSURVEY_DEBUG("\t busClockMHz = %d\n", info.busClockMHz);
  CPUSURVEY_DEBUG("getSmbiosInfo(): FINISHED, result=%d\n\n", 1);
  return 1;
}
