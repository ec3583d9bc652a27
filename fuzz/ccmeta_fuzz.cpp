// Feeds arbitrary cache meta files and block signature files to their readers.  Byte 0
// chooses: 0 a meta file: a cached base's meta file is replaced by the rest of the input
// and checked (the entry's own check and the plain reader); 1 a round trip: signatures of
// a base, a block delta of a new file against them, the new file rebuilt from the base
// (byte 1 the block size in units of 16, byte 2 the base's share of the rest); 2 the
// same with the signature file replaced by the input's part.
//
// Properties: a meta file passes the check only when it holds the entry's hash, epoch
// and path; a path read ends inside its field; the rebuilt file is the new file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dc/dcobject.h"
#include "common/dc/dcpriv.h"
#include "common/unx/psdelta.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string gDir, gCache;

int options(dcOptionValues* out) {
  *out = dcOptionValues{};
  out->subfileBackup = 1;
  std::snprintf(out->cachePath, sizeof out->cachePath, "%s", gCache.c_str());
  out->cacheSize = 10485760;
  return 0;
}

std::string pseudoRandom(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

void metaFile(const uint8_t* data, size_t size) {
  const std::string f = gDir + "/base.dat";
  const std::string body = pseudoRandom(4000, 7);
  if (!zorfuzz::WriteFile(f, body.data(), body.size())) return;
  int rc = 0;
  dcObject* o = new_dcObject(nullptr, 9, &rc);
  if (o == nullptr) return;
  int32_t key = -1;
  uint32_t hash[8];
  if (o->ccShouldDeltaEncode(o, f.c_str(), 0, &key, &rc, hash, nullptr, 0, body.size(), 0) == 2 &&
      o->ccAddFile(o, f.c_str(), f.c_str(), "", 1, body.size(), 0x41, 7, key, hash) == 0) {
    char meta[DC_NAME_BUF];
    const ccHashEntry* e = o->ccGetHashEntry(o, key);
    if (e != nullptr && o->ccGetLocalName(o, key, 2, meta) == 0) {
      const std::string genuine = zorfuzz::ReadFile(meta);
      if (genuine.size() < CC_META_FIXED) __builtin_trap();
      const size_t wanted = genuine.size() - 3;  // magic, hash, epoch, length, path
      zorfuzz::WriteFile(meta, data, size);
      uint32_t check[8];
      if (o->ccVerifyMetaFile(o, e, check) == 0 &&
          (size < wanted || memcmp(data, genuine.data(), wanted) != 0))
        __builtin_trap();
      // The plain reader into a record of exactly its size: hash, epoch, length, path.
      std::vector<unsigned char> rec(40 + CC_META_MAX_PATH);
      if (CcGetMetaFileData(o, meta, rec.data()) == 0 && memchr(rec.data() + 40, 0, CC_META_MAX_PATH) == nullptr)
        __builtin_trap();
    }
  }
  destroy_dcObject(o);
}

void blocks(const uint8_t* data, size_t size, bool ownSignatures) {
  if (size < 2) return;
  const uint32_t blockSize = (data[0] + 1u) * 16u;
  const size_t rest = size - 2;
  const size_t baseLen = std::min<size_t>(rest, static_cast<size_t>(data[1]) * rest / 255);
  const uint8_t* p = data + 2;
  const std::string base = gDir + "/base", fresh = gDir + "/new", sig = gDir + "/sig", delta = gDir + "/delta",
                    out = gDir + "/out";
  // With its own signatures the input is base, new file and signature file in thirds.
  size_t newLen = rest - baseLen, sigLen = 0;
  if (ownSignatures) {
    sigLen = newLen / 2;
    newLen -= sigLen;
  }
  if (!zorfuzz::WriteFile(base, p, baseLen) || !zorfuzz::WriteFile(fresh, p + baseLen, newLen)) return;
  int rc = 0;
  dcObject* o = new_dcObject(nullptr, 9, &rc);
  if (o == nullptr) return;
  uint64_t bytes = 0;
  unlink(sig.c_str());
  unlink(delta.c_str());
  unlink(out.c_str());
  bool made = ownSignatures ? zorfuzz::WriteFile(sig, p + baseLen + newLen, sigLen)
                            : o->ccBlockCache(o, blockSize, base.c_str(), sig.c_str(), baseLen, &bytes) == 0;
  if (made && !ownSignatures && bytes != 4 + 32 * ((baseLen + blockSize - 1) / blockSize)) __builtin_trap();
  if (made && o->dcBlock2Delta(o, sig.c_str(), fresh.c_str(), delta.c_str(), newLen) == 0 && !ownSignatures) {
    uint64_t got = 0;
    if (dcReconstruct(base.c_str(), delta.c_str(), out.c_str(), &got) != 0 || got != newLen ||
        zorfuzz::ReadFile(out) != std::string(reinterpret_cast<const char*>(p + baseLen), newLen))
      __builtin_trap();
  }
  destroy_dcObject(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool ready = [] {
    gDir = zorfuzz::TempDir("ccmeta");
    gCache = gDir + "/cache";
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcSetOptionSource(options);
    dcSetInclExclCheck([](const char*, void*) { return 0; });
    return true;
  }();
  (void)ready;
  zorfuzz::EmptyDir(gDir);
  if (psDcMakeCachePath(gCache.c_str()) != 0) return 0;
  switch (data[0] % 3) {
    case 0: metaFile(data + 1, size - 1); break;
    case 1: blocks(data + 1, size - 1, false); break;
    default: blocks(data + 1, size - 1, true); break;
  }
  return 0;
}
