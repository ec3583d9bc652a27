#include "scanner/logging/kivo/src/CCgProps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

void SetFound(bool* found, bool value) {
  if (found) *found = value;
}

// The text of a typed value, stored when there is one.
void StoreParm(CCgStringToStringMap* map, const char* key, const CCgParm& p) {
  if (!map || !key) return;
  char* text = ccgParmToLocalStr(nullptr, &p);
  if (text) ccgIntlStringToStringMapPut(map, key, text);
  TosMemoryFree(text);
}

CCgParm Parm(int32_t type) {
  CCgParm p;
  memset(&p, 0, sizeof p);
  p.type = type;
  return p;
}

template <class T, class F>
T Typed(CCgStringToStringMap* map, const char* key, bool* found, F convert) {
  char* text = CCgGetMapProp(map, key, nullptr);
  T v = convert(text, found);
  TosMemoryFree(text);
  return v;
}

bool IsDelimiter(char c, const char* delimiters) { return strchr(delimiters, c) != nullptr; }

const char* SkipDelimiters(const char* p, const char* delimiters) {
  while (*p && IsDelimiter(*p, delimiters)) ++p;
  return p;
}

}  // namespace

char* CCgGetMapProp(CCgStringToStringMap* map, const char* key, bool* found) {
  char* v = ccgIntlStringToStringMapGet(map, key);
  SetFound(found, v != nullptr);
  return v;
}

bool CCgGetMapPropBool(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<bool>(map, key, found, ccgPropStrToBool);
}
char CCgGetMapPropChar(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<char>(map, key, found, ccgPropStrToChar);
}
int32_t CCgGetMapPropInt(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<int32_t>(map, key, found, ccgPropStrToInt32);
}
int64_t CCgGetMapPropLong(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<int64_t>(map, key, found, ccgPropStrToInt64);
}
float CCgGetMapPropFloat(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<float>(map, key, found, ccgPropStrToFloat32);
}
double CCgGetMapPropDouble(CCgStringToStringMap* map, const char* key, bool* found) {
  return Typed<double>(map, key, found, ccgPropStrToFloat64);
}

bool CCgSetMapProp(CCgStringToStringMap* map, const char* key, const char* value) {
  return ccgIntlStringToStringMapPut(map, key, value);
}

bool CCgSetMapPropBool(CCgStringToStringMap* map, const char* key, int flag) {
  return CCgSetMapProp(map, key, flag == 1 ? "true" : "false");
}

void CCgSetMapPropChar(CCgStringToStringMap* map, const char* key, char value) {
  CCgParm p = Parm(CCG_PARM_CHAR);
  p.v.b = (uint8_t)value;
  StoreParm(map, key, p);
}

void CCgSetMapPropInt(CCgStringToStringMap* map, const char* key, int32_t value) {
  CCgParm p = Parm(CCG_PARM_INT);
  p.v.l = value;
  StoreParm(map, key, p);
}

void CCgSetMapPropLong(CCgStringToStringMap* map, const char* key, int64_t value) {
  CCgParm p = Parm(CCG_PARM_LONG);
  p.v.l = (int32_t)(uint32_t)(uint64_t)value;
  StoreParm(map, key, p);
}

void CCgSetMapPropFloat(CCgStringToStringMap* map, const char* key, float value) {
  CCgParm p = Parm(CCG_PARM_FLOAT);
  p.v.f = value;
  StoreParm(map, key, p);
}

void CCgSetMapPropDouble(CCgStringToStringMap* map, const char* key, double value) {
  CCgParm p = Parm(CCG_PARM_DOUBLE);
  p.v.d = value;
  StoreParm(map, key, p);
}

bool ccgPropStrToBool(const char* text, bool* found) {
  bool t = text && strcasecmp(text, "true") == 0;
  bool f = text && strcasecmp(text, "false") == 0;
  SetFound(found, t || f);
  return t;
}

char ccgPropStrToChar(const char* text, bool* found) {
  SetFound(found, text != nullptr);
  return text ? text[0] : 0;
}

int32_t ccgPropStrToInt32(const char* text, bool* found) {
  int v = 0;
  bool ok = text && sscanf(text, "%d", &v) == 1;
  SetFound(found, ok);
  return ok ? (int32_t)v : 0;
}

int64_t ccgPropStrToInt64(const char* text, bool* found) {
  long long v = 0;
  bool ok = text && sscanf(text, "%lld", &v) == 1;
  SetFound(found, ok);
  return ok ? (int64_t)v : 0;
}

float ccgPropStrToFloat32(const char* text, bool* found) {
  float v = 0;
  bool ok = text && sscanf(text, "%f", &v) == 1;
  SetFound(found, ok);
  return ok ? v : 0.0f;
}

double ccgPropStrToFloat64(const char* text, bool* found) {
  double v = 0;
  bool ok = text && sscanf(text, "%lf", &v) == 1;
  SetFound(found, ok);
  return ok ? v : 0.0;
}

CCgStrTokIter CCgStrTokIterator(const char* text, const char* delimiters) { return CCgStrTokIter{text, delimiters}; }

bool CCgStrTokIterHasNext(CCgStrTokIter it) {
  if (!it.text || !*it.text) return false;
  if (!it.delimiters || !*it.delimiters) return true;
  return *SkipDelimiters(it.text, it.delimiters) != 0;
}

char* CCgStrTokIterGet(CCgStrTokIter it) {
  if (!it.text || !*it.text) return nullptr;
  if (!it.delimiters || !*it.delimiters) {
    char one[2] = {it.text[0], 0};
    return TosStringDup(one);
  }
  const char* start = SkipDelimiters(it.text, it.delimiters);
  const char* end = start;
  while (*end && !IsDelimiter(*end, it.delimiters)) ++end;
  if (end == start) return nullptr;
  char* token = static_cast<char*>(TosMemoryMalloc((size_t)(end - start) + 1));
  if (!token) return nullptr;
  memcpy(token, start, (size_t)(end - start));
  token[end - start] = 0;
  return token;
}

CCgStrTokIter CCgStrTokIterNext(CCgStrTokIter it) {
  if (!it.text || !*it.text) return it;
  if (!it.delimiters || !*it.delimiters) return CCgStrTokIter{it.text + 1, it.delimiters};
  const char* p = SkipDelimiters(it.text, it.delimiters);
  while (*p && !IsDelimiter(*p, it.delimiters)) ++p;
  return CCgStrTokIter{p, it.delimiters};
}
