// Feeds an outside verb to every client-to-client unpacker.  The input is the verb;
// the harness writes its length into the extended header (as the receive guarantees)
// and sizes the buffer to it.  Texts must end inside their buffers and a copied
// authentication message must stay within its buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cu/iccu.h"
#include "common/ut/base/byteorder.h"

namespace {

template <size_t N>
void ends(const char (&s)[N]) {
  if (memchr(s, 0, N) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  std::vector<unsigned char> v(data, data + size);
  if (v.size() < 12) v.resize(12, 0);
  v[0] = v[1] = 0;
  v[2] = 8;
  SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
  const unsigned char* p = v.data();

  uint16_t rc16 = 0;
  char text[64];
  memset(text, 'x', sizeof text);
  if (iccuUnpackConnectionResp(p, &rc16, text, sizeof text) == 0 && rc16 == 0) ends(text);
  auto id = std::make_unique<diIdentifyResp_t>();
  if (iccuUnpackIdentifyResp(p, id.get()) == 0) {
    ends(id->serverName);
    ends(id->replServerName);
  }
  diSignOnResp_t so;
  if (iccuUnpackSignOnResp(p, &so) == 0) ends(so.platform);
  unsigned char node[16], user[16];
  uint16_t nl = sizeof node, ul = sizeof user;
  if (iccuUnPackSignOnAuthEx(p, node, &nl, user, &ul) == 0 && (nl > sizeof node || ul > sizeof user)) __builtin_trap();
  diAuthResult_t ar;
  iccuUnpackAuthResultEx(p, &ar);
  uint8_t vote;
  uint32_t reason, code;
  iccuUnpackEndTxn(p, &vote, &reason);
  char msg[IC_ERRMSG_SIZE];
  if (iccuUnpackEndTxnError(p, &code, msg) == 0) ends(msg);
  auto br = std::make_unique<diBackupResp_t>();
  if (iccuUnpackDiBackupResp(p, br.get()) == 0) ends(br->hl);
  auto st = std::make_unique<diStatsNew_t>();
  if (iccuUnpackDiStatsNew(p, st.get()) == 0) {
    if (st->numMiniStat > IC_MINISTAT_MAX) __builtin_trap();
    for (uint32_t i = 0; i < st->numMiniStat; i++) ends(st->miniStatList[i].statusMsg);
  }
  auto bre = std::make_unique<diBeginRestoreResp_t>();
  iccuUnpackDiBeginRestoreResp(p, bre.get());
  auto rr = std::make_unique<diRestoreResp_t>();
  if (iccuUnpackDiRestoreResp(p, rr.get()) == 0) ends(rr->genericString);
  return 0;
}
