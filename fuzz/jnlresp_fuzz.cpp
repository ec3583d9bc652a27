// Feeds arbitrary answers to the journal client's answer check, as jnlRead hands it a
// whole verb: the header's length equals the bytes read and lies within 8 to 2,351.  An
// accepted answer must have the length of its kind and a terminated name inside it.  An
// accepted object answer then goes, as the response thread queues it, to the reader of
// the next changed object: a file name comes back only for an object's action.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ba/journal/jnlcomm.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/ut/fifo.h"

namespace {

void nextObject(const std::vector<unsigned char>& v) {
  static fifoObject* queue = new fifoObject;
  if (!queue->valid) return;
  auto* e = static_cast<jnlQueryRespEntry*>(ZORMALLOC(sizeof(jnlQueryRespEntry) + v.size()));
  if (!e) return;
  e->event = JF_IGNORE_EVENT;
  e->rc = 0;
  e->dataLen = static_cast<uint32_t>(v.size());
  memcpy(e->data, v.data(), v.size());
  if (queue->fifoQinsert(e) != 0) {
    ZORFREE(e);
    return;
  }
  int64_t objTime = 0;
  int objType = 0, action = 0;
  uint32_t hits = 0;
  fileSpec_t* f = jnlNextQueryResp(nullptr, nullptr, &objTime, &objType, &hits, &action, nullptr, queue);
  if (f) {
    if (action != JF_RENAME_DIR_OLD && action != JF_RENAME_DIR_NEW && action != JF_EXPIRE_OBJECT &&
        action != JF_BACKUP_OBJECT && action != JF_ATTRIB_CHANGE)
      __builtin_trap();
    if (objType != 1 && objType != 2) __builtin_trap();
    fmDeleteFileSpec(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < JNL_HDR_LEN || size > JNL_MAX_VERB) return 0;
  std::vector<unsigned char> v(data, data + size);
  const uint32_t len = static_cast<uint32_t>(size);
  memcpy(v.data(), &len, 4);
  if (!isValidVerb(v[4], nullptr)) return 0;
  if (!validateResponseVerb(v.data())) return 0;
  switch (v[4]) {
    case JV_FILE_SPACE_ID_RESP:
    case JV_LOCK_JOURNAL_RESP:
      if (len != 12) __builtin_trap();
      break;
    case JV_PING_RESP:
      if (len != 8) __builtin_trap();
      break;
    case JV_SIGNON_RESP:
      if (len != 268) __builtin_trap();
      break;
    case JV_QUERY_OBJ_RESP:
      if (len < 47 || v[len - 7] != 0) __builtin_trap();
      nextObject(v);
      break;
    case JV_QUERY_INC_NEEDED_RESP:
      if (len < 15 || v[len - 3] != 0) __builtin_trap();
      break;
    default: __builtin_trap();
  }
  return 0;
}
