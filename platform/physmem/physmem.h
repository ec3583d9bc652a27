// Reading physical memory for the SMBIOS tables.  The host's sources, in this order:
//
// 1. The firmware tables the kernel exports (root only): /sys/firmware/dmi/tables
//    "smbios_entry_point" and "DMI".  They are shown as physical memory of a legacy
//    BIOS: the entry point in the first free 16-byte slot of F0000h-FFFFFh, the table at
//    the address the entry point names, zero bytes everywhere else.  A table the entry
//    point places at or above 4 GB is not shown.
// 2. /dev/mem, where the kernel allows it: the low megabyte only.
//
// Without either, opening fails.
#pragma once

#include <cstdint>
#include <string>

class PhysicalMemory {
 public:
  PhysicalMemory() = default;
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // Opens the first source that is there; false with errno set when none is.
  bool open();

  // Copies length bytes of physical memory from address to dest; false when the open
  // source does not hold them.
  bool read(void* dest, uint64_t address, uint64_t length) const;

  // The open source's host path ("" when closed).
  const std::string& source() const { return source_; }

  // Where the firmware tables' entry point is shown (0 when the source is /dev/mem).
  uint32_t entryAddress() const { return entryAddress_; }

 private:
  bool openTables();
  void close();

  std::string source_;
  int fd_ = -1;                  // /dev/mem
  std::string entry_, table_;    // the firmware tables
  uint32_t entryAddress_ = 0;
  uint64_t tableAddress_ = 0;
  bool tableShown_ = false;
};
