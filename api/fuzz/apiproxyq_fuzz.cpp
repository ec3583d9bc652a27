// Runs a proxy query of a handle over its client-to-client link against arbitrary answers of
// the acceptor daemon and the remote agent: the link opens with the real exchange (an
// honest agent: the harness answers the first challenge message from the password it
// knows), the query starts as the library starts it and its answers are read with
// kvtProxyGetQueryResp (or its older-family form) up to the end.  The sessions of the link
// are real session objects over the input's bytes (fuzz/wire_sess.h).
//
// Input: byte 0: bits 0-3 the kind of the query (modulo 12: backup objects, shadow-copy
// components, shadow-copy backup, shadow-copy capacity, VM information, VM backup, guest
// information, instant-restore information, all VM information, protected-application
// backup, virtual-application information, file-level restore), bit 4 AES-128 (else
// DES-56), bit 5 the answers read through the older family's call.  The rest is what the
// acceptor and the agent send.
//
// Properties: an answer fills the caller's record no further than its kind's size; no
// session of the link outlives the handle.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiproxy.h"
#include "api/zorapi.h"
#include "api/zorapiproxy.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/icquery.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cupswdenc.h"
#include "common/cu/iccu.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;
using Bytes = std::vector<unsigned char>;

const char kNodePw[] = "NodeSecret1";
enum : size_t { GUARD = 64 };

struct Round {
  Bytes stream;
  unsigned char cipher = 1;
  std::atomic<bool> answered{false};
  std::vector<WireSess*> made;  // sessions of this input, still alive
  std::mutex lock;
};
Round* gRound = nullptr;

// The agent's answer to the first challenge message: R2 and a token, enciphered under R1.
void answerChallenge(WireSess& s, const Bytes& v) {
  if (v.size() < 12 || GetFour(v.data() + 4) != 0x14000 || gRound->answered.exchange(true)) return;
  unsigned char node[128], user[128];
  uint16_t nodeLen = sizeof node, userLen = sizeof user;
  if (iccuUnPackSignOnAuthEx(v.data(), node, &nodeLen, user, &userLen) != 0 || nodeLen == 0) return;
  unsigned char m[160];
  unsigned mLen = sizeof m;
  std::string pw = kNodePw;
  if (decryptBufferWithPswd(gRound->cipher, pw.data(), node, nodeLen, m, &mLen, 21) != 0) return;
  const unsigned k = Crypto::getKeySize(static_cast<char>(gRound->cipher));
  if (mLen != 2 * k) return;
  unsigned char key[32] = {};
  memcpy(key, m, k);
  unsigned char plain[64];
  memcpy(plain, m + k, k);
  for (unsigned i = 0; i < k; i++) plain[k + i] = static_cast<unsigned char>(0xA0 + i);
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(gRound->cipher), &rc);
  if (c == nullptr) return;
  unsigned char sealed[96];
  unsigned sealedLen = sizeof sealed;
  rc = c->cipherData(1, key, plain, 2 * k, sealed, &sealedLen);
  delete_Crypto(c);
  if (rc != 0) return;
  Bytes answer(512);
  if (iccuPackSignOnAuthEx(answer.data(), sealed, static_cast<uint16_t>(sealedLen), nullptr, 0) != 0) return;
  answer.resize(GetFour(answer.data() + 8));
  s.feedNext(answer);
}

Sess_o* newSession(clientOptions* o, int kind) {
  auto* s = new WireSess(o, kind);
  s->sessSetState(sUninit);
  s->feed(gRound->stream);
  s->onWrite = [](WireSess& w, const Bytes& v) { answerChallenge(w, v); };
  std::lock_guard<std::mutex> g(gRound->lock);
  gRound->made.push_back(s);
  return s;
}

void deleteSession(Sess_o*& s) {
  auto* w = static_cast<WireSess*>(s);
  {
    std::lock_guard<std::mutex> g(gRound->lock);
    for (size_t i = 0; i < gRound->made.size(); i++)
      if (gRound->made[i] == w) gRound->made.erase(gRound->made.begin() + static_cast<long>(i--));
  }
  delete w;
}

int callerPassword(Sess_o* s) {
  s->sessSetPassword(kNodePw);
  return 0;
}

// The kinds a link answers, and the size of each one's record.
struct Kind {
  int32_t type;
  size_t size;
};
const Kind kKinds[] = {
    {qtProxyBackup, sizeof(kvtProxyBackupResp)},
    {qtProxyVssComponents, sizeof(kvtProxyVssComponentResp)},
    {qtProxyVssBackup, sizeof(kvtProxyBackupResp)},
    {qtProxyVssManagedCapacity, sizeof(kvtProxyVssCapacityResp)},
    {qtProxyVmInfo, sizeof(kvtProxyVmInfoResp)},
    {qtProxyVmBackup, sizeof(kvtProxyBackupResp)},
    {qtProxyGuestInfo, sizeof(kvtProxyGuestInfoResp)},
    {qtProxyVmInstantInfo, sizeof(kvtProxyVmInstantInfoResp)},
    {qtProxyVmInfoAll, sizeof(kvtProxyVmInfoResp)},
    {qtProxyVmAppProBackup, sizeof(kvtProxyBackupResp)},
    {qtProxyVappInfo, sizeof(kvtProxyVappInfoResp)},
    {qtProxyFileLevelRestore, sizeof(kvtProxyFileLevelRestoreResp)},
};

bool backupKind(int32_t k) {
  return k == qtProxyBackup || k == qtProxyVssBackup || k == qtProxyVmBackup || k == qtProxyVmAppProBackup;
}

// The query's start: the library's own, but a backup query of a file space (which asks the
// server for the handle's file-space table first) is sent as the library would send it.
int beginQuery(DSDATA* ds, kvtUint32_t handle, proxyEntry_t* e, int32_t k) {
  if (backupKind(k) && k != qtProxyVmAppProBackup) {
    backQryReq_t q;
    memset(&q, 0, sizeof q);
    q.node = ds->proxyTarget;
    q.fs = "/fs";
    q.hl = "/dir";
    q.ll = "/file";
    q.ordering = 1;
    q.vssType = k == qtProxyBackup ? 0 : k == qtProxyVssBackup ? 14 : 99;
    q.requestToken = "";
    e->queryType = k;
    e->queryDone = 0;
    return icBackQrySend(ds->proxyLink, static_cast<uint16_t>(e->linkHandle), &q);
  }
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/fs");
  snprintf(name.hl, sizeof name.hl, "/dir");
  snprintf(name.ll, sizeof name.ll, "/file");
  kvtProxyBeginQueryIn in;
  memset(&in, 0, sizeof in);
  in.stVersion = 2;
  in.kvtHandle = handle;
  in.proxyHandle = e->proxyHandle;
  in.queryType = k;
  in.objName = &name;
  snprintf(in.guestName, sizeof in.guestName, "guest1");
  snprintf(in.restoreType, sizeof in.restoreType, "IA");
  snprintf(in.vmName, sizeof in.vmName, "vm1");
  return kvtProxyBeginQuery(&in, nullptr);
}

// The query's answers up to the end, each into a record with guard bytes behind it.
void readAnswers(kvtUint32_t handle, const Kind& kind, bool older) {
  std::vector<unsigned char> rec(kind.size + GUARD);
  for (int i = 0; i < 8; i++) {
    memset(rec.data(), 0x5A, rec.size());
    *reinterpret_cast<uint16_t*>(rec.data()) = backupKind(kind.type) ? 4 : 2;
    int16_t rc;
    if (older) {
      zorProxyQueryRespIn_t in = {1, handle, 1, kind.type};
      zorProxyQueryRespOut_t out;
      memset(&out, 0, sizeof out);
      out.stVersion = 1;
      out.respData = rec.data();
      out.respDataLen = static_cast<uint16_t>(kind.size);
      rc = zorProxyGetQueryResp(&in, &out);
    } else {
      kvtProxyQueryRespIn in = {1, handle, 1, kind.type};
      kvtProxyQueryRespOut out;
      memset(&out, 0, sizeof out);
      out.stVersion = 1;
      out.respData = rec.data();
      out.respDataLen = static_cast<uint16_t>(kind.size);
      rc = kvtProxyGetQueryResp(&in, &out);
      if (!memchr(out.errorMsg, 0, sizeof out.errorMsg)) __builtin_trap();
    }
    for (size_t j = kind.size; j < rec.size(); j++)
      if (rec[j] != 0x5A) __builtin_trap();
    if (rc != ZOR_RC_MORE_DATA) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static clientOptions opts;
  static SessionObject* caller = [] {
    if (sessGlobalInit() != 0) abort();
    anMutexInit();
    APISingleThread = 0;
    sessInstallSessionObject();
    sessLayerFuncs_t f = sessGetLayerFuncs();
    f.newSessionObject = newSession;
    f.deleteSessionObject = deleteSession;
    sessInstallLayerFuncs(&f);
    snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
    snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apiproxyq").c_str());
    auto* s = new SessionObject(&opts, 1);
    s->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    s->getPassword = callerPassword;
    return s;
  }();
  // One link serves many inputs (its sessions end with each): a new one now and then.
  static std::unique_ptr<C2C> link;
  static unsigned uses = 0;
  if (!link || ++uses % 64 == 0) {
    link.reset();
    link = std::make_unique<C2C>(0);
  }
  const uint8_t cfg = data[0];
  const Kind& kind = kKinds[(cfg & 0x0F) % (sizeof kKinds / sizeof kKinds[0])];
  Round round;
  round.stream.assign(data + 1, data + size);
  round.cipher = (cfg & 0x10) ? 2 : 1;
  gRound = &round;
  caller->sessSetUint8(SESS_ATTR_PSWD_CIPHER, round.cipher);

  S_DSANCHOR* a = nullptr;
  if (anCreateAnchor(&a) != 0) {
    gRound = nullptr;
    return 0;
  }
  DSDATA* ds = a->dsData;
  ds->state = ST_IDLE;
  ds->optP = &opts;
  ds->dirDelimiter = '/';
  const kvtUint32_t handle = static_cast<kvtUint32_t>(a->handle);
  ds->proxyList = new_LinkedList(StandardFreeDestructor, 0);
  ds->proxyLink = link.get();
  auto* e = static_cast<proxyEntry_t*>(ZORCALLOC(1, sizeof(proxyEntry_t)));
  if (ds->proxyList != nullptr && e != nullptr) {
    snprintf(ds->proxyTarget, sizeof ds->proxyTarget, "REMOTE1");
    uint16_t h = 0;
    unsigned char build = 0, mod = 0;
    const int rc = ds->proxyLink->C2CInitSession(&h, "NODE1", "", "REMOTE1", "127.0.0.1", "1581", &opts, caller,
                                                 "vc.example", "vcuser", nullptr, &build, &mod);
    e->proxyHandle = 1;
    e->linkHandle = static_cast<int16_t>(h);
    if (ds->proxyList->llInsertAtBottom(ds->proxyList, e) == nullptr) {
      ZORFREE(e);
    } else if (rc == 0) {
      if (beginQuery(ds, handle, e, kind.type) == 0) readAnswers(handle, kind, (cfg & 0x20) != 0);
      ds->proxyLink->C2CEndSession(h);
    }
  } else {
    ZORFREE(e);
  }
  // The link is this harness's: the handle releases its entries only.
  ds->proxyLink = nullptr;
  ds->optP = nullptr;
  anDeleteAnchor(handle);
  // The link ends its sessions as it goes: wait for that; a session still there after it is
  // a hang or a leak.
  for (int i = 0; i < 20000; i++) {
    {
      std::lock_guard<std::mutex> g(round.lock);
      if (round.made.empty()) break;
    }
    sched_yield();
    usleep(500);
  }
  {
    std::lock_guard<std::mutex> g(round.lock);
    if (!round.made.empty()) __builtin_trap();
  }
  gRound = nullptr;
  return 0;
}
