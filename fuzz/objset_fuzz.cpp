// Feeds outside bytes to the object-set readers.  The first byte chooses the reader
// (modulo 5): 0 the description answers, 1 the object-set entries with their file-space
// lists, 2 the contents entries (ObjectSetTOC and ObjectInsNorm with their attribute
// blocks), 3 the file-space entries, 4 the volume request.  The rest is a list of verbs,
// each a 2-byte big-endian length and that many bytes; the harness writes the length
// into the verb's header, as the session's receive guarantees.  Every text a reader
// delivers ends inside its buffer, every list it allocates is the caller's to free, and
// fsInfo never exceeds the capacity given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cu/cuobjset.h"
#include "common/mem/zormem.h"
#include "fuzz/verb_stream.h"

using zorfuzz::StreamSess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 5;
  StreamSess s;
  zorfuzz::SplitVerbs(s, data + 1, size - 1);
  for (int i = 0; i < 64 && !s.in.empty(); i++) {
    int rc = 0;
    if (mode == 0) {
      char descr[32], owner[16];
      nfDate ins;
      uint8_t ver = 0, type = 0;
      rc = cuGetObjectDescQryResp(&s, descr, sizeof descr, owner, sizeof owner, &ins, &ver, &type);
      if (rc == 0) {
        zorfuzz::CheckName(descr, sizeof descr);
        zorfuzz::CheckName(owner, sizeof owner);
      }
    } else if (mode == 1) {
      char node[16], name[16], descr[32], server[16];
      char* list = nullptr;
      uint32_t ret = 0;
      uint64_t id = 0;
      rc = cuGetObjectSetQryResp(&s, node, sizeof node, nullptr, 0, nullptr, 0, name, sizeof name, nullptr, nullptr,
                                 &list, descr, sizeof descr, nullptr, 0, nullptr, 0, &ret, nullptr, &id, server,
                                 sizeof server, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      if (rc != 0 && list != nullptr) __builtin_trap();  // a failure leaves no list
      if (rc == 0) {
        if (list == nullptr) __builtin_trap();
        zorfuzz::CheckName(node, sizeof node);
        zorfuzz::CheckName(name, sizeof name);
        ZORFREE(list);
      }
    } else if (mode == 2) {
      char fs[32], hl[64], ll[32];
      Attrib a;
      ServerAttrib sa;
      rc = cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0);
      if (rc == 0 || rc == 122) {
        zorfuzz::CheckName(fs, sizeof fs);
        zorfuzz::CheckName(hl, sizeof hl);
        zorfuzz::CheckName(ll, sizeof ll);
        rc = 0;
      }
    } else if (mode == 3) {
      char fs[32], type[16], delim = 0;
      uint8_t info[20];
      uint16_t infoLen = sizeof info, cp = 0;
      uint32_t id = 0;
      uint8_t rename = 0;
      nfDate a, b, c;
      rc = cuGetFSObjSetQryResp(&s, fs, sizeof fs, &id, type, sizeof type, info, &infoLen, &delim, &cp, &a, &b, &c,
                                &rename);
      if (rc == 0) {
        zorfuzz::CheckName(fs, sizeof fs);
        zorfuzz::CheckName(type, sizeof type);
        if (infoLen > sizeof info) __builtin_trap();
      }
    } else {
      uint8_t order = 0, number = 0;
      rc = cuGetVolumeInfoRequest(&s, &order, &number);
    }
    // The volume and confirm codes ask the caller to answer and read on.
    if (rc != 0 && rc != 4200 && rc != 4201 && rc != 4202 && rc != 4219) break;
  }
  return 0;
}
