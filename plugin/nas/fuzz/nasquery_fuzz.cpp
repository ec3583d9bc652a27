// The NAS plug-in's query answers: piNasBeginQuery, piNasGetQueryResp until the end and
// piNasEndQuery on a session slot of the plug-in's table, the API's query calls answered
// by this harness (its definitions of kvtBeginQuery, kvtGetNextQObj and kvtEndQuery take
// the place of the library's), so each answer record the plug-in maps comes from the
// input.
//
// Input: byte 0 the query type (modulo 8: images, file spaces, tables of contents, local
// volumes, a filer's file systems, an option, images of a table of contents, an unknown
// type), byte 1 the begin's answer (0, else an API code); then the answers, each a 2-byte
// big-endian code (0: one more object, 1: the end, else that code; the plug-in's own "one
// more" code 4123, which the API never answers, ends the answers) and a 2-byte big-endian
// length followed by that many bytes of the API's record (cut to the caller's buffer).
//
// Properties: every answer handed on keeps its texts terminated inside their fields and
// its object information within its field; a query answers "more" once per record given
// and then its end (or the API's code); the end of a begun query is accepted once.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/zorapi.h"
#include "api/zorapirc.h"
#include "common/ut/pinas.h"
#include "plugin/nas/nasglobal.h"
#include "plugin/nas/nasrc.h"

extern "C" uint16_t piNasBeginQuery(piNasBeginQueryIn_t* in, piNasStatusOut_t* out);
extern "C" uint16_t piNasGetQueryResp(piNasHandleIn_t* in, piNasGetQueryRespOut* out);
extern "C" uint16_t piNasEndQuery(piNasHandleIn_t* in, piNasStatusOut_t* out);

namespace {

constexpr uint32_t kApiHandle = 5;
const uint32_t kTypes[] = {1, 2, 3, 4, 7, 8, 9, 5};

struct Answer {
  int16_t code;
  std::vector<uint8_t> bytes;
};
std::vector<Answer> gAnswers;
size_t gNext = 0;
int16_t gBeginRc = 0;
int gBegun = 0, gEnded = 0;

void check(const piNasGetQueryRespOut& o) {
  if (!memchr(o.fsName, 0, sizeof o.fsName) || !memchr(o.hlName, 0, sizeof o.hlName) ||
      !memchr(o.llName, 0, sizeof o.llName) || !memchr(o.fsType, 0, sizeof o.fsType) ||
      !memchr(o.optionValue, 0, sizeof o.optionValue) || !memchr(o.mgmtClass, 0, sizeof o.mgmtClass) ||
      !memchr(o.owner, 0, sizeof o.owner) || !memchr(o.fsInfo, 0, sizeof o.fsInfo) ||
      o.objInfoLen > sizeof o.objInfo)
    __builtin_trap();
}

void text(char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); }

}  // namespace

// The API's query calls, as this harness answers them.
int16_t kvtBeginQuery(kvtUint32_t handle, kvtQueryType, void*) {
  if (handle != kApiHandle) __builtin_trap();
  ++gBegun;
  return gBeginRc;
}

int16_t kvtGetNextQObj(kvtUint32_t handle, DataBlk* blk) {
  if (handle != kApiHandle || !blk || !blk->bufferPtr) __builtin_trap();
  if (gNext >= gAnswers.size()) return ZOR_RC_FINISHED;
  const Answer& a = gAnswers[gNext++];
  // The record's version stays as the caller set it.
  if (blk->bufferLen > 2 && a.bytes.size() > 2) {
    const size_t n = a.bytes.size() < blk->bufferLen ? a.bytes.size() : blk->bufferLen;
    std::memcpy(blk->bufferPtr + 2, a.bytes.data() + 2, n - 2);
  }
  return a.code;
}

int16_t kvtEndQuery(kvtUint32_t handle) {
  if (handle != kApiHandle) __builtin_trap();
  ++gEnded;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  static uint32_t handle = [] {
    // Slot 0 is the plug-in's own (as its initialisation makes it); the session's follows.
    uint32_t zero = 0, h = 0;
    if (nasMakeGlobal() != 0 || nasInsertSlot(CtrlObject{0, 0, NAS_STATE_SETUP, NAS_NO_QUERY}, &zero) != 0 ||
        nasInsertSlot(CtrlObject{0, kApiHandle, NAS_STATE_OPEN, NAS_NO_QUERY}, &h) != 0 || h == 0)
      __builtin_trap();
    return h;
  }();
  if (nasUpdateSlot(handle, kApiHandle, NAS_STATE_OPEN, NAS_NO_QUERY) != 0) __builtin_trap();
  const uint32_t type = kTypes[data[0] % 8];
  gBeginRc = data[1] == 0 ? 0 : static_cast<int16_t>(data[1] | 0x800);
  gAnswers.clear();
  size_t at = 2;
  while (at + 4 <= size && gAnswers.size() < 64) {
    Answer a;
    const int code = (data[at] << 8) | data[at + 1];
    if (code == PINAS_RC_QUERY_MORE) break;  // the plug-in's own code, none of the API's
    a.code = static_cast<int16_t>(code == 0 ? ZOR_RC_MORE_DATA : code == 1 ? ZOR_RC_FINISHED : code);
    size_t n = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    at += 4;
    if (n > size - at) n = size - at;
    a.bytes.assign(data + at, data + at + n);
    at += n;
    gAnswers.push_back(std::move(a));
  }
  gNext = 0;
  gBegun = gEnded = 0;

  piNasBeginQueryIn_t in{};
  in.structVersion = 1;
  in.handle = handle;
  in.queryType = type;
  text(in.optionName, sizeof in.optionName, "NASNODENAME");
  text(in.nodeName, sizeof in.nodeName, "FILER1");
  text(in.fsName, sizeof in.fsName, "/vol/vol0");
  text(in.hlName, sizeof in.hlName, "/NAS");
  text(in.llName, sizeof in.llName, "/IMAGE");
  text(in.owner, sizeof in.owner, "");
  in.objState = 1;
  piNasStatusOut_t status{};
  const uint16_t begun = piNasBeginQuery(&in, &status);
  if (begun != 0) {
    if (gBegun && begun != static_cast<uint16_t>(gBeginRc)) __builtin_trap();
  } else {
    const bool asksApi = type != 3 && type != 4;
    piNasHandleIn_t h{1, handle};
    size_t more = 0;
    uint16_t rc = 0;
    for (int i = 0; i < 80; ++i) {
      piNasGetQueryRespOut out;
      std::memset(&out, 0, sizeof out);
      rc = piNasGetQueryResp(&h, &out);
      if (rc != PINAS_RC_QUERY_MORE) break;
      if (out.queryType != type || out.handle != handle) __builtin_trap();
      check(out);
      ++more;
    }
    if (asksApi) {
      size_t given = 0;
      while (given < gAnswers.size() && gAnswers[given].code == ZOR_RC_MORE_DATA) ++given;
      if (more != given) __builtin_trap();
      const bool ended = given == gAnswers.size() || gAnswers[given].code == ZOR_RC_FINISHED;
      if (ended ? rc != PINAS_RC_QUERY_DONE : rc != static_cast<uint16_t>(gAnswers[given].code)) __builtin_trap();
    }
    // A table-of-contents query ends through the library's object and data ends.
    if (piNasEndQuery(&h, &status) != 0 && type != 3) __builtin_trap();
    if (piNasEndQuery(&h, &status) == 0) __builtin_trap();
  }
  return 0;
}
