// Answer mappers of the queries.
#include "plugin/nas/nasmap.h"

#include <cstring>

#include "plugin/nas/nasglobal.h"

namespace {

void copyText(char* dst, size_t dstSize, const char* src, size_t srcSize, const char* what) {
  // nasCopyBounded also answers true for a source without a terminator, so the trace can appear
  // when every byte of the field was copied.
  if (nasCopyBounded(dst, dstSize, src, srcSize)) nasTraceOnly("piNasGetQueryResp(): the %s was cut to %zu characters", what, dstSize - 1);
}

// The 32-bit number at a byte of the answer's object-information field, whatever its length.
uint32_t at32(const char* info, size_t off) {
  uint32_t v = 0;
  // memcpy reads the number at any alignment, in the machine's own byte order. The caller must
  // keep off + 4 within the field.
  std::memcpy(&v, info + off, 4);
  return v;
}

void set64(piNasHiLo* dst, const dsStruct64_t& v) {
  dst->hi = v.hi;
  dst->lo = v.lo;
}

}  // namespace

void nasMapBackupResp(const kvtQryRespBackupData& r, piNasGetQueryRespOut* out) {
  uint8_t objType = 0;
  // The names pass through buffers of the API's maximum lengths first; a cut to the client's
  // smaller or equal fields is then found and traced by copyText.
  char fs[ZOR_MAX_FSNAME_LENGTH + 1], hl[ZOR_MAX_HL_LENGTH + 1], ll[ZOR_MAX_LL_LENGTH + 1];
  parseObjName(&r.objName, fs, hl, ll, &objType);
  copyText(out->fsName, sizeof out->fsName, fs, sizeof fs, "file-space name");
  copyText(out->hlName, sizeof out->hlName, hl, sizeof hl, "high-level name");
  copyText(out->llName, sizeof out->llName, ll, sizeof ll, "low-level name");
  out->objType = objType;
  out->imageKind = objType;
  out->objState = r.objState;
  out->copyGroup = r.copyGroup;
  copyText(out->mgmtClass, sizeof out->mgmtClass, r.mcName, sizeof r.mcName, "class name");
  copyText(out->owner, sizeof out->owner, r.owner, sizeof r.owner, "owner");
  set64(&out->objId, r.objId);
  out->mediaClass = r.mediaClass;
  std::memcpy(out->insDate, &r.insDate, sizeof r.insDate);
  std::memcpy(out->expDate, &r.expDate, sizeof r.expDate);
  // An image's backup date is the day it was stored.
  const zorDate& d = r.insDate;
  out->fullBackupDate = dsDate_t{d.year, d.month, d.day, d.hour, d.minute, d.second};
  // The length as given may exceed both the answer's field and ours.
  size_t len = r.objInfoLen;
  // Held to the API's field first, so that the copy never reads past it, then to the client's.
  // When both limits apply only the cut to the client's field is traced; the other message is for
  // a length that only the first limit shortened.
  if (len > sizeof r.objInfo) len = sizeof r.objInfo;
  if (len > sizeof out->objInfo) {
    nasTraceOnly("piNasGetQueryResp(): object information of %u bytes cut to %zu", r.objInfoLen, sizeof out->objInfo);
    len = sizeof out->objInfo;
  } else if (len < r.objInfoLen) {
    nasTraceOnly("piNasGetQueryResp(): object information length %u beyond its field", r.objInfoLen);
  }
  out->objInfoLen = static_cast<uint16_t>(len);
  std::memcpy(out->objInfo, r.objInfo, len);
  // Both numbers are read from the API's field and not from the copy, so they do not depend on
  // len. Bytes the API did not write are zero, since piNasGetQueryResp clears the record before
  // each read.
  out->objInfoAt28 = at32(r.objInfo, 28);
  out->objInfoAt4 = at32(r.objInfo, 4);
  set64(&out->sizeEstimate, r.sizeEstimate);
  set64(&out->baseObjId, r.baseObjId);
  out->baseObjInfoLen = r.baseObjInfoLen > sizeof r.baseObjInfo ? sizeof r.baseObjInfo : r.baseObjInfoLen;
  // The whole client field is filled whatever the length says, so the API's field must be at least
  // as large; baseObjInfoLen tells how much of it counts.
  std::memcpy(out->baseObjInfo, r.baseObjInfo, sizeof out->baseObjInfo);
  out->lastFlag = r.compressed;
  out->fsValue2 = r.fsID;
}

void psGetFsInfo(const kvtQryRespFSData& r, piNasGetQueryRespOut* out) {
  size_t len = r.fsInfoLength;
  if (len > sizeof r.fsInfo) {
    nasTraceOnly("piNasGetQueryResp(): file-space information length %u beyond its field", r.fsInfoLength);
    len = sizeof r.fsInfo;
  }
  // This is the length the API gave, held to its field, and not the length of the text. With
  // length 10 and a terminator at byte 4, fsInfoLen is 10 while fsInfo holds 4 characters.
  out->fsInfoLen = static_cast<uint16_t>(len);
  // A text: the bytes up to a terminator, at most one short of the field.
  const size_t n = strnlen(r.fsInfo, len);
  const size_t take = n < sizeof out->fsInfo - 1 ? n : sizeof out->fsInfo - 1;
  std::memcpy(out->fsInfo, r.fsInfo, take);
  out->fsInfo[take] = '\0';
  if (take < n) nasTraceOnly("piNasGetQueryResp(): the file-space information was cut to %zu characters", take);
}

void nasMapFsResp(const kvtQryRespFSData& r, piNasGetQueryRespOut* out) {
  copyText(out->fsName, sizeof out->fsName, r.fsName, sizeof r.fsName, "file-space name");
  char type[ZOR_MAX_FSTYPE_LENGTH + 1];
  // strstr needs a terminated text, so the type is copied before the search.
  nasCopyBounded(type, sizeof type, r.fsType, sizeof r.fsType);
  const char* api = std::strstr(type, "API:");
  // Skips the four characters of the prefix: in "X API:NAS" the match lies at 2 and the shown
  // text, "NAS", at 6. The source size passed below shrinks by the same 6 so that the copy stays
  // inside the local buffer. A type without the prefix is shown whole.
  const char* shown = api ? api + 4 : type;
  copyText(out->fsType, sizeof out->fsType, shown, sizeof type - static_cast<size_t>(shown - type), "file-space type");
  set64(&out->fsOccupancy, r.occupancy);
  set64(&out->fsCapacity, r.capacity);
  psGetFsInfo(r, out);
  // The order is fixed: backup start, backup completion, image date. The completion date is given
  // a second time below as fullBackupDate.
  std::memcpy(out->fsDates[0], &r.backStartDate, sizeof r.backStartDate);
  std::memcpy(out->fsDates[1], &r.backCompleteDate, sizeof r.backCompleteDate);
  std::memcpy(out->fsDates[2], &r.incrImageDate, sizeof r.incrImageDate);
  const zorDate& d = r.backCompleteDate;
  out->fullBackupDate = dsDate_t{d.year, d.month, d.day, d.hour, d.minute, d.second};
  out->fsValue1 = static_cast<uint32_t>(r.isUnicode);
  out->fsValue2 = r.fsID;
}

void nasMapOptionResp(const kvtQryRespOptionData& r, piNasGetQueryRespOut* out) {
  // Only the value is handed on; the option's name is not part of the client's answer.
  copyText(out->optionValue, sizeof out->optionValue, r.value, sizeof r.value, "option value");
}
