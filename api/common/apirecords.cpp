// Public records: object names, dates, versions and the two name checks.
#include "api/common/apirecords.h"

#include <cstdio>
#include <cstring>

#include "api/zorapi.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"

namespace {
// The three parts and the type from one name record into the other; each text is
// copied within its width, so a caller's text without a terminator is cut at the width,
// never read past it.
template <typename Out, typename In>
int16_t copyName(Out* out, const In* in) {
  // The lengths below are measured against the source's widths alone; equal widths are what makes
  // the copied texts fit the target too.
  static_assert(sizeof out->fs == sizeof in->fs && sizeof out->hl == sizeof in->hl && sizeof out->ll == sizeof in->ll,
                "both name records have the same parts");
  if (!out) return ZOR_RC_NULL_PARM;
  // Clearing comes before the test of in, so a call without a source leaves an empty name and not
  // old text. The zero bytes also terminate the three texts, since at most the width minus one is
  // copied. Fields not set below, such as a kvtObjName's dirDelimiter, stay zero until the caller
  // fills them.
  memset(out, 0, sizeof *out);
  if (!in) return ZOR_RC_NULL_PARM;
  memcpy(out->fs, in->fs, strnlen(in->fs, sizeof in->fs - 1));
  memcpy(out->hl, in->hl, strnlen(in->hl, sizeof in->hl - 1));
  memcpy(out->ll, in->ll, strnlen(in->ll, sizeof in->ll - 1));
  out->objType = in->objType;
  return 0;
}
}  // namespace

int16_t objName2kvtObjName(kvtObjName* out, const S_zorObjName* in) { return copyName(out, in); }

int16_t kvtObjName2objName(S_zorObjName* out, const kvtObjName* in) { return copyName(out, in); }

void zorObjAttr2kvtObjAttr(kvtObjAttr* out, char* mcName, const zorObjAttr* in, bool takeDedup) {
  memset(out, 0, sizeof *out);
  out->stVersion = kvtObjAttrVersion;
  mcName[0] = '\0';
  memcpy(out->owner, in->owner, strnlen(in->owner, sizeof in->owner - 1));
  out->sizeEst = in->sizeEst;
  out->objCompressed = in->objCompressed;
  out->objInfoLen = in->objInfoLen;
  out->objInfo = in->objInfo;
  // The result points into the caller's mcName, so that buffer has to live as long as out is used.
  if (in->mcnameP && in->mcnameP[0]) {
    snprintf(mcName, ZOR_MAX_MC_LENGTH + 1, "%.*s", ZOR_MAX_MC_LENGTH, in->mcnameP);
    out->mcnameP = mcName;
  }
  // The version is tested first, so the switch is not read from a record that declares version 1
  // or 2.
  if (takeDedup && in->stVersion > 2) out->disableDeduplication = in->disableDeduplication;
}

void Date2ZorDate(zorDate* out, const nfDate* in) {
  out->year = GetTwo(in->year);
  out->month = in->mon;
  out->day = in->day;
  out->hour = in->hour;
  out->minute = in->min;
  out->second = in->sec;
}

void ZorDate2Date(nfDate* out, const zorDate* in) {
  SetTwo(out->year, in->year);
  out->mon = in->month;
  out->day = in->day;
  out->hour = in->hour;
  out->min = in->minute;
  out->sec = in->second;
}

int16_t checkDirDel(const kvtObjName* n) {
  if (!n) return ZOR_RC_NULL_PARM;
  const char d = n->dirDelimiter;
  // The filespace is held to this rule only when the delimiter is '/'; with another delimiter its
  // text is not looked at here.
  if (d == '/' && (n->fs[0] == '\0' || n->fs[0] != d)) return ZOR_RC_INVALID_FSNAME;
  if (n->hl[0] != '\0' && n->hl[0] != d && n->hl[0] != '*' && n->hl[0] != '?') return ZOR_RC_INVALID_HLNAME;
  if (n->ll[0] == '\0' || n->ll[0] != d) return ZOR_RC_INVALID_LLNAME;
  return 0;
}

int16_t getFullPath(char* out, const kvtObjName* n, S_DSANCHOR*, int keepDoubles) {
  if (!out || !n) return ZOR_RC_NULL_PARM;
  out[0] = '\0';
  const char d = n->dirDelimiter;
  char path[ZOR_MAX_FULLPATH_LENGTH + 8];
  size_t len = 0;
  const struct {
    const char* text;
    size_t width;
  } parts[] = {{n->fs, ZOR_MAX_FSNAME_LENGTH}, {n->hl, ZOR_MAX_HL_LENGTH}, {n->ll, ZOR_MAX_LL_LENGTH}};
  for (const auto& part : parts) {
    const size_t l = strnlen(part.text, part.width);
    memcpy(path + len, part.text, l);
    len += l;
  }
  path[len] = '\0';
  if (len == 0 || path[0] != d) return ZOR_RC_INVALID_FULLPATH;
  // One trailing delimiter is dropped; a path that is just the delimiter keeps it.
  if (len > 1 && path[len - 1] == d) path[--len] = '\0';
  if (keepDoubles == 1) {
    memcpy(out, path, len + 1);
    return 0;
  }
  size_t o = 0;
  for (size_t i = 0; i < len; ++i) {
    // The comparison is with the last character written, so a run of delimiters shrinks to one:
    // "/", "/home" and "/a" join to "//home/a" and come out as "/home/a".
    if (path[i] == d && o > 0 && out[o - 1] == d) continue;
    out[o++] = path[i];
  }
  out[o] = '\0';
  return 0;
}

extern "C" {

void zorQueryApiVersion(zorApiVersion* v) {
  if (!v) return;
  v->version = ZOR_API_VERSION;
  v->release = ZOR_API_RELEASE;
  v->level = ZOR_API_LEVEL;
}

void kvtQueryApiVersionEx(kvtApiVersionEx* v) {
  if (!v) return;
  v->version = ZOR_API_VERSION;
  v->release = ZOR_API_RELEASE;
  v->level = ZOR_API_LEVEL;
  v->subLevel = ZOR_API_SUBLEVEL;
  // The caller sets stVersion before the call; a structure that declares version 1 gets nothing
  // written to extFlag.
  if (v->stVersion >= 2) v->extFlag = 0;
}

void zorQueryApiVersionEx(zorApiVersionEx* v) { kvtQueryApiVersionEx(v); }

}  // extern "C"
