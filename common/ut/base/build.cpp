// Build table of the client.
#include "common/ut/base/build.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Translates between one-byte build numbers and version, release, level and product by scanning a
// table from the top. Each scan stops at the row with build 0, so that row must stay last and 0
// can serve as the answer for no match. Build numbers do not follow version order: build 23 is
// 6.1.1 while build 24 is 5.4.3. The start-up check runs the same kind of scan for the current
// version and ends the process when it finds no row.
const vrlmRow vrlmTable[] = {
    {1, 5, 1, 0, 3},  {2, 5, 1, 1, 3},  {3, 5, 1, 5, 3},  {4, 5, 1, 6, 3},  {5, 5, 2, 0, 4},
    {6, 5, 2, 2, 4},  {7, 5, 1, 7, 3},  {8, 5, 2, 3, 4},  {9, 5, 3, 0, 4},  {10, 5, 2, 4, 4},
    {11, 5, 3, 2, 4}, {12, 5, 3, 3, 4}, {13, 5, 2, 5, 4}, {14, 5, 3, 4, 4}, {15, 5, 4, 0, 4},
    {16, 5, 3, 5, 4}, {17, 5, 4, 1, 4}, {18, 5, 5, 0, 4}, {19, 5, 4, 2, 4}, {20, 5, 5, 1, 4},
    {21, 6, 1, 0, 4}, {22, 5, 5, 2, 4}, {23, 6, 1, 1, 4}, {24, 5, 4, 3, 4}, {25, 6, 2, 0, 4},
    {26, 6, 1, 2, 4}, {27, 5, 5, 3, 4}, {28, 6, 1, 3, 4}, {29, 6, 2, 1, 4}, {30, 6, 2, 2, 4},
    {33, 6, 3, 0, 4}, {34, 6, 1, 5, 4}, {35, 6, 2, 4, 4}, {36, 6, 3, 1, 4}, {37, 6, 4, 0, 4},
    {38, 7, 1, 0, 4}, {39, 6, 2, 5, 4}, {40, 6, 4, 1, 4}, {41, 7, 1, 1, 4}, {0, 0, 0, 0, 0},
};

const char* vrlmProductId(unsigned char product) {
  switch (product) {
    case 1: return "KVTZOR1";
    case 2: return "KVTZOR2";
    case 3: return "KVTZOR3";
    case 4: return "KVTZOR4";
    default: return "INVALID";
  }
}

unsigned char vrlmGetBuild(unsigned char version, unsigned char release, unsigned char level,
                           unsigned char product) {
  for (const vrlmRow* r = vrlmTable; r->build != 0; ++r)
    if (r->version == version && r->release == release && r->level == level &&
        r->product == product)
      return r->build;
  return 0;
}

void vrlmGetInfo(unsigned char build, unsigned char subLevel, vrlmInfo* info) {
  if (info == nullptr) return;
  // Cleared before the search, so an unknown build leaves zeros and an empty productId, not the
  // caller's old contents.
  memset(info, 0, sizeof *info);
  if (build == 0) return;
  for (const vrlmRow* r = vrlmTable; r->build != 0; ++r) {
    if (r->build != build) continue;
    info->version = r->version;
    info->release = r->release;
    info->level = r->level;
    // One byte carries two values: 0x83 gives sub-level 3 and test flag 1.
    info->subLevel = subLevel & 0x7F;
    info->testFlag = (subLevel & 0x80) ? 1 : 0;
    info->product = r->product;
    snprintf(info->productId, sizeof info->productId, "%s", vrlmProductId(r->product));
    return;
  }
}

// Compares the four version values, not VRLM_CURRENT_BUILD; in vrlmTable 7.1.1 with product 4 is
// found at build 41.
unsigned char vrlmFindCurrent(const vrlmRow* table) {
  if (table == nullptr) return 0;
  for (const vrlmRow* r = table; r->build != 0; ++r)
    if (r->version == VRLM_CURRENT_VERSION && r->release == VRLM_CURRENT_RELEASE &&
        r->level == VRLM_CURRENT_LEVEL && r->product == VRLM_CURRENT_PRODUCT)
      return r->build;
  return 0;
}

void vrlmVerify() { vrlmVerifyTable(vrlmTable); }

void vrlmVerifyTable(const vrlmRow* table) {
  int build = vrlmFindCurrent(table);
  // A null table also gives 0 and ends here. Being a plain test and not assert, it stays active
  // when NDEBUG is defined.
  if (!(build > 0)) {
    fprintf(stderr, "%s(%d): assertion failed: build > 0\n", __FILE_NAME__, __LINE__);
    abort();
  }
}
