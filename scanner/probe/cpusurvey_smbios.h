// The firmware's SMBIOS structure table, read from physical memory: the system's
// identity (structure type 1) and every processor socket (type 4) with its totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SmbiosInfo {
  struct Chip {
    std::string name;          // Processor Version
    std::string manufacturer;  // Processor Manufacturer
    std::string socketType;    // Socket Designation
    int status = 0;
    int maxSpeedMHz = 0;
    int bootCpuClockMHz = 0;
    int busClockMHz = 0;
    int totalCores = 0;
    int activeCores = 0;
    int totalProcs = 0;
    int activeProcs = 0;
  };
  std::string manufacturer, productName, version, serialNumber;
  unsigned char uuidBytes[16] = {};
  std::string uuid;
  std::string family;
  uint8_t smbiosMajor = 0, smbiosMinor = 0, smbiosRevision = 0;
  std::vector<Chip> chips;
  int numTotalProcessors = -1, numTotalPackages = -1, numTotalCores = -1;
  int numActiveProcessors = -1, numActivePackages = -1, numActiveCores = -1;
  int cpuClockMHz = -1, busClockMHz = -1;
};

// Reads and parses the table: 1 when one was found, else 0.
int getSmbiosInfo(SmbiosInfo& info);

// A copy of the structure table with two zero bytes after it (free() it), or null; the
// table's length, structure count (0 for an SMBIOS 3 table, which has none) and version
// bytes are reported also when the copy fails.  *uncounted tells a table found through
// the SMBIOS 3 entry point.
unsigned char* getSmbiosTableRaw(unsigned& length, unsigned& count, uint8_t version[3], bool* uncounted = nullptr);

// Walks count structures (all that fit when count is 0) of the length bytes at table;
// 1, or 0 at the first structure that does not fit.  A table of the SMBIOS 3 entry point
// (endsAtEndOfTable) ends at its end-of-table structure; elsewhere that one is stepped over.
int parseSmbiosStructs(const unsigned char* table, unsigned count, unsigned length, SmbiosInfo& info,
                       bool endsAtEndOfTable = false);
// System Information: 0, or -1 below version 2.0.
int parseSystemStruct(const unsigned char* structure, SmbiosInfo& info);
// Processor Information: 0, or -1 for a processor that is not a central processor.
int parseProcStruct(const unsigned char* structure, SmbiosInfo& info);
// String index (from 1) of the structure's string set into dest (65 characters): its
// length; an empty dest and -1 for an index of 0 or less, 0 past the last string.
int getString(const unsigned char* structure, int index, char* dest);
// Copies length bytes of physical memory: 0, -1 when memory cannot be opened, -2 when
// the range cannot be read.
int readMemoryChunk(void* dest, const void* physicalAddress, long length);
// Debug aid: one line of 16 bytes.
void dump(const unsigned char* bytes);
