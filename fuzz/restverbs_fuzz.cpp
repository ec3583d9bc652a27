// Feeds arbitrary retrieve streams to the classic restore loop's receiving side over a
// real session (fuzz/wire_sess.h): a batch of three list entries (ids 1 to 3, a file,
// a directory and an empty file) restored below a private folder.
//
// Input: byte 0 the settings: bit 0 pooled verb buffers, bit 1 a session key
// (attribute 23), bit 2 the session runs under TLS (a secure description), bit 3
// VERIFYSHAONRESTORE.  The rest is the byte stream the server sends.
//
// Properties: success only once the server's EndTxn arrived; the batch index handed back
// lies inside the batch; nothing is left in the folder under a name that the stream did
// not complete.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/filem/fmname.h"
#include "common/ut/testflag.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;

int answerContinue(int, rCallBackData*, void*, int, uint64_t, double, int) { return 140; }

void emptyDir(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const uint8_t cfg = data[0];
  const std::string& dir = zorfuzz::TempDir("restverbs");
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  opts.tapePrompt = 1;
  TEST_VERIFYSHAONRESTORE.on = (cfg & 8) ? 1 : 0;
  {
    WireSess s(&opts, 1, (cfg & 1) != 0);
    if (cfg & 2) {
      unsigned char key[32];
      for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x41 + i);
      s.sessSetSignOnKey(key);
      s.sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    }
    if (cfg & 4) s.sessSetString(SESS_ATTR_SECURE_DESC, "TLSv1.3");
    s.feed(data + 1, size - 1);
    RestorePrivObject_t* o = new_RestoreObj(&s, 0, answerContinue, nullptr);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    if (!o || !req) abort();
    req->srcFileSpec = fmNewFileSpec("/fs", "/a", "/*");
    const struct {
      const char* ll;
      uint16_t type;
      uint64_t size;
    } rows[] = {{"/f", ATTR_TYPE_NORMAL | ATTR_KIND_FILE, 5}, {"/d", ATTR_TYPE_NORMAL | ATTR_KIND_DIR, 0},
                {"/e", ATTR_TYPE_NORMAL | ATTR_KIND_FILE, 0}};
    uint64_t id = 1;
    for (const auto& r : rows) {
      Attrib a;
      memset(&a, 0, sizeof a);
      a.type = r.type;
      a.size = r.size;
      a.dep.mode = (r.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 040755 : 0100644;
      ServerAttrib sa;
      memset(&sa, 0, sizeof sa);
      sa.objId = id++;
      sa.objState = 1;
      if (rpAdd(o, req, 1, "/fs", "/a", r.ll, nullptr, 0, 0, dir.c_str(), "/out", r.ll, &a, &sa, 0) != 0) abort();
    }
    {
      RestoreData_t rd;
      rcSetupRestData(o, req, &rd);
      uint32_t index = 0;
      rpRecvOutcome seen{false, 0};
      const int rc = rpReceiveVerbs(o, req, &rd, o->restList, o->restListCount, &index, &seen);
      if (rc == 0 && !seen.endTxnSeen) __builtin_trap();
      if (index >= o->restListCount) __builtin_trap();
      if (rc != 0) {
        // A failed transaction leaves no partial file under an object's own name.
        for (uint32_t i = 0; i < o->restListCount; ++i) {
          const RestEntry_t* e = o->restList[i];
          if (e->done || (e->attrib.type & ATTR_KIND_MASK) != ATTR_KIND_FILE || e->attrib.size == 0) continue;
          std::error_code ec;
          const std::string p = dir + "/out" + e->destLl;
          if (std::filesystem::is_regular_file(p, ec) &&
              std::filesystem::file_size(p, ec) != 0 && std::filesystem::file_size(p, ec) < e->attrib.size)
            __builtin_trap();
        }
      }
    }
    fmDeleteFileSpec(req->srcFileSpec);
    req->srcFileSpec = nullptr;
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
  }
  emptyDir(dir);
  TEST_VERIFYSHAONRESTORE.on = 0;
  return 0;
}
