// Feeds arbitrary extended-attribute sub-streams to the restore side: entry version,
// magic, name and data lengths, names and values in pieces of any size.  The first byte
// chooses the piece size (1 to 255); the rest is the sub-stream.  The platform is a fake
// that keeps what it is asked to set.  The stream is consumed whole and in pieces: both
// must set the same attributes, and every piece must be taken whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fioxattr.h"

namespace {

std::vector<std::pair<std::string, std::string>> gSet;

int64_t noList(const char*, char*, uint64_t, int, uint32_t) { return 0; }
int64_t noData(const char*, const char*, void*, uint64_t, uint32_t, int, uint32_t) { return -1; }
int keep(const char*, const char* name, const void* data, uint64_t size, uint32_t, int, uint32_t) {
  if (!name) __builtin_trap();
  gSet.emplace_back(name, std::string(static_cast<const char*>(data), data ? size : 0));
  if (!data && size) __builtin_trap();
  return 0;
}
int noRemove(const char*, const char*, int, uint32_t) { return 0; }

std::vector<std::pair<std::string, std::string>> consume(const uint8_t* p, size_t n, size_t piece) {
  gSet.clear();
  fioObjHandle_t obj;
  std::memset(&obj, 0, sizeof obj);
  obj.magic = FIO_OBJ_MAGIC;
  obj.type = FIO_OPEN_REPLACE;
  obj.path = const_cast<char*>("/fuzz/f");
  Attrib a;
  std::memset(&a, 0, sizeof a);
  XattrHandle h;
  std::memset(&h, 0, sizeof h);
  h.objHandle = &obj;
  XattrHandle* hp = &h;
  if (psXattrOpen(nullptr, &a, nullptr, &hp, &obj) != 0) abort();
  for (size_t off = 0; off < n; off += piece) {
    uint32_t k = static_cast<uint32_t>(n - off < piece ? n - off : piece), used = 0;
    psXattrWrite(&h, p + off, k, &used);
    if (used != k) __builtin_trap();
  }
  psXattrClose(&h);
  // An entry kept for the object's close is set there: count it as set and free it.
  if (psXattrEntry* e = obj.pendingXattr) {
    gSet.emplace_back(e->name, std::string(reinterpret_cast<const char*>(e->data), e->data ? e->dataLength : 0));
    delete e;
    obj.pendingXattr = nullptr;
  }
  return gSet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    static const psXattrServices svc = {noList, noData, keep, noRemove};
    psXattrSetServices(&svc);
    return true;
  }();
  (void)ready;
  size_t piece = data[0] ? data[0] : 1;
  auto whole = consume(data + 1, size - 1, size);
  auto pieces = consume(data + 1, size - 1, piece);
  if (whole != pieces) __builtin_trap();
  return 0;
}
