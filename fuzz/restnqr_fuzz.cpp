// Feeds arbitrary no-query restore streams to the verb loop RestoreFiles over a real
// session (fuzz/wire_sess.h): object headers, data, ends, confirms, link text and the
// end verbs, restored below a private folder.
//
// Input: byte 0 the settings: bit 0 pooled verb buffers, bit 1 a session key
// (attribute 23), bit 2 the session runs under TLS (a secure description), bits 3-4 the
// replace mode (1 to 4), bit 5 a sub-file list (halves of sub-file pairs are rebuilt),
// bit 6 chunk digests compared (VERIFYSHAONRESTORE), bit 7 a system-object list.  The
// rest is the byte stream the server sends.
//
// Property: nothing is made beside the destination folder, whatever the names say.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/ba/restore/restnqr.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/dc/dcreslst.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/ut/testflag.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

int nqrAnswerContinue(int, rCallBackData*, void*, int, uint64_t, double, int) { return 140; }

void nqrEmptyDir(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const uint8_t cfg = data[0];
  const std::string& dir = zorfuzz::TempDir("restnqr");
  std::error_code ec;
  std::filesystem::create_directory(dir + "/out", ec);
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  {
    zorfuzz::WireSess s(&opts, 1, (cfg & 1) != 0);
    if (cfg & 2) {
      unsigned char key[32];
      for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x41 + i);
      s.sessSetSignOnKey(key);
      s.sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    }
    if (cfg & 4) s.sessSetString(SESS_ATTR_SECURE_DESC, "TLSv1.3");
    s.feed(data + 1, size - 1);
    RestorePrivObject_t* o = new_RestoreObj(&s, 0, nqrAnswerContinue, nullptr);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    if (!o || !req) abort();
    ZccRestoreGlobalData g;
    g.replaceMode = static_cast<uint8_t>(1 + ((cfg >> 3) & 3));
    rmSetRestGlobalData(o, &g);
    o->objectType = 255;
    fileSpec_t* src = fmNewFileSpec("/fs", "/v", "/*");
    fileSpec_t* dst = fmNewFileSpec((dir + "/out").c_str(), "/r", "");
    src->dirDelimiter = dst->dirDelimiter = '/';
    src->bIsFSCaseSensitive = dst->bIsFSCaseSensitive = 1;
    fmSetfsID(src, 1);
    if (rmSetFilespecs(req, src, dst) != 0) abort();
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    req->subdir = 1;
    req->wildcard = 1;
    req->preservePath = 1;
    req->noQuery = 1;
    dcListObj_t* list = (cfg & 0x20) ? new_dcListObj() : nullptr;
    if (list) {
      psSetDeltaPlatform(1);
      rmSetDcListObj(o, list);
    }
    ZccSystemObjectList sysObjs;
    if ((cfg & 0x80) && sysObjs.init() == 0) rmSetSystemObj(o, &sysObjs);
    TEST_VERIFYSHAONRESTORE.on = (cfg & 0x40) ? 1 : 0;
    timeval t;
    gettimeofday(&t, nullptr);
    (void)RestoreFiles(o, req, &t, nullptr);
    TEST_VERIFYSHAONRESTORE.on = 0;
    if (list) {
      rcDcStatusContext ctx{[](void*, const char*, int) {}, nullptr};
      list->cleanUp(&ctx, list);
      list->destroyMemPool(list);
      rmSetDcListObj(o, nullptr);
      delete_dcListObj(list);
      psSetDeltaPlatform(0);
    }
    rmSetSystemObj(o, nullptr);
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename() != "out") __builtin_trap();
  nqrEmptyDir(dir);
  return 0;
}
