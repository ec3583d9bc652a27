// Reading physical memory for the SMBIOS tables.
#include "platform/physmem/physmem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hostroot/hostroot.h"

namespace {

constexpr uint64_t kLowMegabyte = 0x100000;
constexpr uint32_t kBiosArea = 0xF0000;
constexpr const char* kEntryFile = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr const char* kTableFile = "/sys/firmware/dmi/tables/DMI";

uint32_t le32(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}

// Copies the part of [base, base+data.size()) that [address, address+length) covers.
void overlay(unsigned char* dest, uint64_t address, uint64_t length, uint64_t base, const std::string& data) {
  uint64_t lo = address > base ? address : base;
  uint64_t end = address + length;
  uint64_t dataEnd = base + data.size();
  uint64_t hi = end < dataEnd ? end : dataEnd;
  if (lo >= hi) return;
  memcpy(dest + (lo - address), data.data() + (lo - base), static_cast<size_t>(hi - lo));
}

}  // namespace

PhysicalMemory::~PhysicalMemory() { close(); }

void PhysicalMemory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  source_.clear();
  entry_.clear();
  table_.clear();
  entryAddress_ = 0;
  tableAddress_ = 0;
  tableShown_ = false;
}

bool PhysicalMemory::openTables() {
  std::string entry, table;
  if (!hostroot::readFile(kEntryFile, entry, 64) || entry.size() < 16) return false;
  if (!hostroot::readFile(kTableFile, table, 64u << 20)) return false;
  uint64_t address = 0;
  if (entry.compare(0, 5, "_SM3_") == 0 && entry.size() >= 0x18) {
    address = le32(entry, 0x10) | (static_cast<uint64_t>(le32(entry, 0x14)) << 32);
  } else if (entry.compare(0, 4, "_SM_") == 0 && entry.size() >= 0x1C) {
    address = le32(entry, 0x18);
  } else if (entry.compare(0, 5, "_DMI_") == 0 && entry.size() >= 0x0C) {
    address = le32(entry, 0x08);
  } else {
    return false;
  }
  entry_ = entry;
  table_ = table;
  tableAddress_ = address;
  tableShown_ = address + table.size() + 2 <= 0x100000000ULL;
  // The first 16-byte slot of the BIOS area that leaves the table (and the two bytes a
  // reader takes after it) alone.
  uint64_t tableEnd = address + table.size() + 2;
  for (uint64_t slot = kBiosArea; slot + entry.size() <= kLowMegabyte; slot += 16) {
    bool clear = !tableShown_ || slot + entry.size() <= address || slot >= tableEnd;
    if (clear) {
      entryAddress_ = static_cast<uint32_t>(slot);
      source_ = kEntryFile;
      return true;
    }
  }
  return false;
}

bool PhysicalMemory::open() {
  close();
  if (openTables()) return true;
  int err = errno;
  int fd = ::open(hostroot::path("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fd_ = fd;
    source_ = "/dev/mem";
    return true;
  }
  if (errno == ENOENT && err != 0) errno = err;
  return false;
}

bool PhysicalMemory::read(void* dest, uint64_t address, uint64_t length) const {
  if (!dest || address + length < address) return false;
  if (fd_ >= 0) {
    if (address + length > kLowMegabyte) return false;
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(dest);
    while (done < length) {
      ssize_t n = pread(fd_, out + done, static_cast<size_t>(length - done), static_cast<off_t>(address + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  if (source_.empty() || address + length > 0x100000000ULL) return false;
  auto* out = static_cast<unsigned char*>(dest);
  memset(out, 0, static_cast<size_t>(length));
  overlay(out, address, length, entryAddress_, entry_);
  if (tableShown_) overlay(out, address, length, tableAddress_, table_);
  return true;
}
