// The image plug-in's query answers: piImgBeginQuery, piImgGetQueryResp until the end and
// piImgEndQuery on a control object of the plug-in's table, the API's query calls answered
// by this harness (its definitions of kvtBeginQuery, kvtGetNextQObj, kvtEndQuery,
// kvtEndGetObj and kvtEndGetData take the place of the library's), so each backup record
// the plug-in reads (names, dates, the image's object information) comes from the input.
//
// Input: byte 0 the query type (modulo 5: image backups, type 5, a table of contents,
// file spaces, type 7), byte 1 the begin's answer (0, else an API code); then the answers,
// each a 2-byte big-endian code (0: one more object, 1: the end, else that code; the
// plug-in's own "one more" code 4123, which the API never answers, ends the answers) and a
// 2-byte big-endian length followed by that many bytes of the API's record (its version
// kept as the plug-in set it, cut to the plug-in's buffer).
//
// Properties: every answer handed on keeps its texts terminated inside their fields and
// its object information within its field; the query answers "more" once per record
// given and then its end (or the API's code); a query's end, also after a refused begin, is
// accepted once.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/zorapi.h"
#include "api/zorapirc.h"
#include "common/ut/piimage.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/unx/psvolume.h"

extern "C" int16_t piImgBeginQuery(piImgBeginQueryIn* in, piImgBeginQueryOut* out);
extern "C" int16_t piImgGetQueryResp(piImgGetQueryRespIn* in, piImgGetQueryRespOut* out);
extern "C" int16_t piImgEndQuery(piImgHandleIn_t* in, piImgShortOut_t* out);

namespace {

constexpr uint32_t kApiHandle = 9;
const int32_t kTypes[] = {1, 5, 3, 2, 7};

struct Answer {
  int16_t code;
  std::vector<uint8_t> bytes;
};
std::vector<Answer> gAnswers;
size_t gNext = 0;
int16_t gBeginRc = 0;

bool ended(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void check(const piImgGetQueryRespOut& r) {
  if (!ended(r.fsName, sizeof r.fsName) || !ended(r.hlName, sizeof r.hlName) || !ended(r.llName, sizeof r.llName) ||
      !ended(r.mgmtClass, sizeof r.mgmtClass) || !ended(r.owner, sizeof r.owner) ||
      !ended(r.fsTypeName, sizeof r.fsTypeName) || r.objInfoLen > sizeof r.objInfo)
    __builtin_trap();
}

void text(char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); }

uint32_t makeHandle() {
  piImgglobalObjP = new piImgGlobalObj;
  if (!piImgglobalObjP->valid()) __builtin_trap();
  CtrlSource s;
  std::memset(&s, 0, sizeof s);
  psInitFileHandle(&s.volHandle);
  s.apiHandle = kApiHandle;
  s.state = IMG_ST_OPENED;
  s.queryType = IMG_NO_QUERY;
  const int16_t idx = piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj);
  if (idx <= 0) {
    // Index 0 is the library's own object: take the next one.
    const int16_t next = piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj);
    if (next <= 0) __builtin_trap();
    return static_cast<uint32_t>(next);
  }
  return static_cast<uint32_t>(idx);
}

}  // namespace

// The API's query calls, as this harness answers them.
int16_t kvtBeginQuery(kvtUint32_t handle, kvtQueryType, void*) {
  if (handle != kApiHandle) __builtin_trap();
  return gBeginRc;
}

int16_t kvtGetNextQObj(kvtUint32_t handle, DataBlk* blk) {
  if (handle != kApiHandle || !blk) __builtin_trap();
  if (gNext >= gAnswers.size()) return ZOR_RC_FINISHED;
  const Answer& a = gAnswers[gNext++];
  if (blk->bufferPtr && blk->bufferLen > 2 && a.bytes.size() > 2) {
    const size_t n = a.bytes.size() < blk->bufferLen ? a.bytes.size() : blk->bufferLen;
    std::memcpy(blk->bufferPtr + 2, a.bytes.data() + 2, n - 2);
  }
  return a.code;
}

int16_t kvtEndQuery(kvtUint32_t handle) { return handle == kApiHandle ? 0 : 1; }
int16_t kvtEndGetObj(kvtUint32_t handle) { return handle == kApiHandle ? 0 : 1; }
int16_t kvtEndGetData(kvtUint32_t handle) { return handle == kApiHandle ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  static const uint32_t handle = makeHandle();
  const int32_t type = kTypes[data[0] % 5];
  gBeginRc = data[1] == 0 ? 0 : static_cast<int16_t>(data[1] | 0x800);
  gAnswers.clear();
  size_t at = 2;
  while (at + 4 <= size && gAnswers.size() < 64) {
    Answer a;
    const int code = (data[at] << 8) | data[at + 1];
    if (code == IMG_RC_MORE) break;  // the plug-in's own code, none of the API's
    a.code = static_cast<int16_t>(code == 0 ? ZOR_RC_MORE_DATA : code == 1 ? ZOR_RC_FINISHED : code);
    size_t n = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    at += 4;
    if (n > size - at) n = size - at;
    a.bytes.assign(data + at, data + at + n);
    at += n;
    gAnswers.push_back(std::move(a));
  }
  gNext = 0;

  piImgBeginQueryIn in{};
  in.structVersion = 3;
  in.handle = handle;
  in.queryType = type;
  text(in.fsName, sizeof in.fsName, "/dev/vg0/lv0");
  text(in.virtualFsName, sizeof in.virtualFsName, "/data");
  text(in.virtualHlName, sizeof in.virtualHlName, "/");
  text(in.owner, sizeof in.owner, "");
  in.objState = 1;
  piImgBeginQueryOut bout{};
  const int16_t begun = piImgBeginQuery(&in, &bout);
  piImgHandleIn_t h{1, handle};
  piImgShortOut_t sout{};
  if (begun != 0) {
    if (begun != gBeginRc) __builtin_trap();
    // A refused begin stays the handle's query: its end is no end before a begin, a second one is.
    if (piImgEndQuery(&h, &sout) == IMG_RC_QEND_BEFORE_BEGIN) __builtin_trap();
    if (piImgEndQuery(&h, &sout) != IMG_RC_QEND_BEFORE_BEGIN) __builtin_trap();
    return 0;
  }
  size_t more = 0;
  int16_t rc = 0;
  for (int i = 0; i < 80; ++i) {
    piImgGetQueryRespOut out;
    std::memset(&out, 0, sizeof out);
    rc = piImgGetQueryResp(&h, &out);
    if (rc != IMG_RC_MORE) break;
    if (out.queryType != type || out.handle != handle) __builtin_trap();
    check(out);
    ++more;
  }
  size_t given = 0;
  while (given < gAnswers.size() && gAnswers[given].code == ZOR_RC_MORE_DATA) ++given;
  if (more != given) __builtin_trap();
  const bool atEnd = given == gAnswers.size() || gAnswers[given].code == ZOR_RC_FINISHED;
  if (atEnd ? rc != IMG_RC_QUERY_DONE : rc != gAnswers[given].code) __builtin_trap();
  if (piImgEndQuery(&h, &sout) != 0) __builtin_trap();
  if (piImgEndQuery(&h, &sout) != IMG_RC_QEND_BEFORE_BEGIN) __builtin_trap();
  return 0;
}
