// Verb dumper: writes a verb into the trace field by field from the verb table.
#pragma once

#include <cstdint>

// Field types of a verb's field table.
enum verbFieldType : uint32_t {
  VF_END = 0,
  VF_UINT8 = 1,
  VF_UINT16 = 2,
  VF_UINT32 = 3,
  VF_UINT64 = 4,
  VF_DATE = 5,
  VF_TEXT = 6,      // nfVchar
  VF_BINARY = 7,    // nfVchar
  VF_UNICODE = 8,   // nfVchar of 2-byte characters
  VF_BYTES16 = 9,
  VF_BYTES = 10,    // fixed array of size bytes
  VF_LIST = 11,     // nfVchar
  VF_UINT32B = 12,
};

struct verbFieldDesc {
  uint32_t type;
  const char* name;
  uint16_t size;  // VF_BYTES only
};

struct verbTableEntry {
  uint32_t code;
  uint32_t varOffset;  // variable area from the verb start (0: right after the header)
  const char* name;
  const verbFieldDesc* fields;  // null: no fields listed
};

extern const verbTableEntry verbTable[];
extern const unsigned verbTableSize;

// Dumps one verb into the trace; callers test their verb trace classes first.
// Every field is read only where it lies inside the verb's own length.
void trPrintVerb(const char* sourceFile, unsigned line, const unsigned char* verb);
// The verb's name, or "Unknown".
const char* trVerbType(unsigned code);
// Does nothing on this platform.
void trLogVerb(const char* sourceFile, unsigned line, int direction, const unsigned char* verb);
