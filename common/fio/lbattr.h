// Local-backup attribute block: the platform part of the attributes of an
// object of a local (snapshot-group) backup, dependent-attribute version 201
// or 202, and its 28-byte big-endian network form.
#pragma once

#include <cstdint>

struct localBkupDepAttrib_t {
  uint8_t version;     // 201 or 202
  uint8_t bytes[7];    // carried unchanged
  uint64_t value64;
  uint8_t byte1;
  uint8_t byte2;
  uint16_t value16;
  uint32_t value32;
  uint32_t value32b;   // meaningful from version 202 on
};

constexpr uint8_t LB_DEPATTR_V1 = 201;
constexpr uint8_t LB_DEPATTR_V2 = 202;
constexpr int LB_DEPATTR_NET_LEN = 28;

// Writes the network form of record into out (at least 28 bytes); 28.  The
// last four bytes carry value32b from version 202 on, else zeros.
int lbDepAttibToNet(unsigned char* out, const localBkupDepAttrib_t* record);

// Reads the network form in (28 bytes) into record: 0, or 109 for a version
// other than 201 and 202 or a missing argument (record unchanged then).
// value32b is read only when the block's own version byte is 202 or higher.
int lbNetToDepAttib(localBkupDepAttrib_t* record, const unsigned char* in, int version);
