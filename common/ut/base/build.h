// Build table: the one-byte build numbers kept in stored attributes and exchanged
// between clients, mapped to version, release, level and product code.
#pragma once

#include <cstdint>

// Build number of this client and its row.
enum : unsigned char {
  VRLM_CURRENT_BUILD = 41,
  VRLM_CURRENT_VERSION = 7,
  VRLM_CURRENT_RELEASE = 1,
  VRLM_CURRENT_LEVEL = 1,
  VRLM_CURRENT_PRODUCT = 4,
};

struct vrlmRow {
  unsigned char build;  // 0 ends the table
  unsigned char version;
  unsigned char release;
  unsigned char level;
  unsigned char product;
};
static_assert(sizeof(vrlmRow) == 5, "a build row is five bytes");

extern const vrlmRow vrlmTable[];

struct vrlmInfo {
  unsigned char version;
  unsigned char release;
  unsigned char level;
  unsigned char subLevel;
  unsigned char product;
  char productId[11];  // terminated
  uint32_t testFlag;   // 0 or 1
};

// Build number of the first row with these values; 0 when none.
unsigned char vrlmGetBuild(unsigned char version, unsigned char release, unsigned char level,
                           unsigned char product);
// Zeroes *info and fills it for a known build: sub-level from the low 7 bits of
// subLevel, test flag from its top bit.
void vrlmGetInfo(unsigned char build, unsigned char subLevel, vrlmInfo* info);
// Identity text of a product code ("INVALID" for an unknown code).
const char* vrlmProductId(unsigned char product);
// Build number of the current build's row in table; 0 when missing.
unsigned char vrlmFindCurrent(const vrlmRow* table);
// Start-up check: the table holds the current build's row; stops the program otherwise.
void vrlmVerify();
void vrlmVerifyTable(const vrlmRow* table);
