// The disk records of a message catalogue (all integers 32-bit big-endian) and their
// byte-order converters.
#pragma once

#include <stdint.h>

struct MCHeaderT {
  char magic[8];     // "*nazgul*"
  int32_t major;     // 1
  int32_t reserved1;
  int32_t reserved2;
  int32_t numSets;   // above 0
  int32_t firstSet;  // file offset of the first set record
};

struct MCSetTDisk {
  int32_t setNumber;
  int32_t nextSet;     // file offset of the next set record
  int32_t msgOffset;   // file offset of the set's message records
  int32_t textOffset;  // file offset of the set's texts
  int32_t textLength;
  int32_t numMsgs;
  int32_t invalid;     // a non-zero record is skipped
};

struct MCMsgTDisk {
  int32_t msgNumber;
  int32_t textOffset;  // within the set's texts
  int32_t flag;
};

static_assert(sizeof(MCHeaderT) == 28, "catalogue header is 28 bytes");
static_assert(sizeof(MCSetTDisk) == 28, "set record is 28 bytes");
static_assert(sizeof(MCMsgTDisk) == 12, "message record is 12 bytes");

extern const char kMCMagic[8];

void hton_MCHeaderT(MCHeaderT* h);
void ntoh_MCHeaderT(MCHeaderT* h);
void hton_MCSetTDisk(MCSetTDisk* s);
void ntoh_MCSetTDisk(MCSetTDisk* s);
void hton_MCMsgTDisk(MCMsgTDisk* m);
void ntoh_MCMsgTDisk(MCMsgTDisk* m);
