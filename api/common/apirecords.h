// Conversions of the public records and the name checks several calls share.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct nfDate;
struct S_DSANCHOR;

// 0, or 109 for a null source (the target is cleared first in either case).
int16_t objName2kvtObjName(kvtObjName* out, const S_zorObjName* in);
int16_t kvtObjName2objName(S_zorObjName* out, const kvtObjName* in);
// The current attributes (version 4, overrides 0) from the older record: owner, size
// estimate, compressed flag and object information; the class name copied into mcName
// (room for ZOR_MAX_MC_LENGTH characters and the terminator) when not empty; the
// deduplication switch only when takeDedup and the older record is of version 3 or later.
void zorObjAttr2kvtObjAttr(kvtObjAttr* out, char* mcName, const zorObjAttr* in, bool takeDedup);
// Wire date to library date and back; the special values pass through unchanged.
void Date2ZorDate(zorDate* out, const nfDate* in);
void ZorDate2Date(nfDate* out, const zorDate* in);
// 0, 2016 (filespace), 2028 (high-level part) or 2018 (low-level part).
int16_t checkDirDel(const kvtObjName* name);
// The joined name into out (room for 2304 characters and the terminator): 0, 109
// (null output or name) or 2017 (empty, or not beginning with the delimiter).
int16_t getFullPath(char* out, const kvtObjName* name, S_DSANCHOR* anchor, int keepDoubles);
