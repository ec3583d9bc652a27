// The answer mappers of the NAS plug-in fed arbitrary API answers (the queries' answers
// and the remote-begin answer): the first byte picks the kind, the rest fills its record.  Every text of the client's answer must come
// out terminated within its field and the lengths within theirs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/nas/nasmap.h"
#include "plugin/nas/nasremote.h"

namespace {

template <typename T>
void fill(T* r, const uint8_t* data, size_t size) {
  std::memset(r, 0, sizeof *r);
  std::memcpy(r, data, size < sizeof *r ? size : sizeof *r);
}

void check(const piNasGetQueryRespOut& o) {
  if (!memchr(o.fsName, 0, sizeof o.fsName) || !memchr(o.hlName, 0, sizeof o.hlName) ||
      !memchr(o.llName, 0, sizeof o.llName) || !memchr(o.fsType, 0, sizeof o.fsType) ||
      !memchr(o.optionValue, 0, sizeof o.optionValue) || !memchr(o.mgmtClass, 0, sizeof o.mgmtClass) ||
      !memchr(o.owner, 0, sizeof o.owner) || !memchr(o.fsInfo, 0, sizeof o.fsInfo) ||
      o.objInfoLen > sizeof o.objInfo)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static piNasGetQueryRespOut out;
  std::memset(&out, 0, sizeof out);
  const uint8_t kind = data[0] % 6;
  ++data;
  --size;
  switch (kind) {
    case 0: {
      static kvtQryRespBackupData r;
      fill(&r, data, size);
      nasMapBackupResp(r, &out);
      break;
    }
    case 1: {
      static kvtQryRespFSData r;
      fill(&r, data, size);
      nasMapFsResp(r, &out);
      break;
    }
    case 2: {
      static kvtQryRespOptionData r;
      fill(&r, data, size);
      nasMapOptionResp(r, &out);
      break;
    }
    case 3: {
      static nasRemoteFsAnswer r;
      fill(&r, data, size);
      nasMapRemoteFsResp(r, &out);
      break;
    }
    case 4: {
      static kvtRemoteBeginOut_t r;
      static piNasSendOut_t send;
      fill(&r, data, size);
      if (nasMapRemoteBeginSend(r, &send) == 0 &&
          (!memchr(send.head.fsName, 0, sizeof send.head.fsName) || !memchr(send.nodeName, 0, sizeof send.nodeName)))
        __builtin_trap();
      break;
    }
    default: {
      static kvtRemoteBeginOut_t r;
      static piNasGetOut_t get;
      fill(&r, data, size);
      if (nasMapRemoteBeginGet(r, &get) == 0 &&
          (!memchr(get.dstLlName, 0, sizeof get.dstLlName) || !memchr(get.adminName, 0, sizeof get.adminName)))
        __builtin_trap();
      break;
    }
  }
  check(out);
  return 0;
}
