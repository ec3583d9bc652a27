// Runs the client-to-client exchange and the handle's worker against arbitrary answers of
// the acceptor daemon and the remote agent: connection request, identify, sign-on and the
// challenge exchange, then verbs the worker sends and receives for the caller.  The
// sessions the exchange makes are real session objects over the input's bytes
// (fuzz/wire_sess.h): the acceptor's answers and the agent's follow one another in one
// stream.
//
// Input: byte 0: bit 0 sign on as an administrator, bit 1 AES-128 (else DES-56), bit 2 an
// honest agent (the harness answers the first challenge message as the agent would, from
// the password it knows), bit 3 a VM-center password, bits 4-5 the number of worker
// exchanges less one, bit 6 the query mode: the handle is one of a per-handle link and,
// instead of the worker exchanges, runs a query whose kind bits 4-5 give (backup objects,
// VM information, guest information, file-level restore; with bit 7 the shadow-copy
// components, the shadow-copy managed capacity, the virtual-application information and
// the instant-restore information) and reads its answers up to the end.  The rest is what
// the acceptor and the agent send.
//
// Properties: the VM-center password and the passwords never go out in clear; an opened
// handle's buffer cipher uses the challenge's first key (an honest agent deciphers it);
// a handle that failed is refused afterwards; the texts of a query answer end inside their
// fields.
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

#include "common/com/ctl/sesscntl.h"
#include "common/ut/base/byteorder.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/icquery.h"
#include "common/com/commglobal.h"
#include "common/cu/cupswdenc.h"
#include "common/com/sessfuncs.h"
#include "common/cu/iccu.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;
using Bytes = std::vector<unsigned char>;

const char kNodePw[] = "NodeSecret1";
const char kAdminPw[] = "AdminSecret2";
const char kVmcPw[] = "VmcSecret3";

struct Round {
  Bytes stream;
  bool honest = false;
  bool admin = false;
  unsigned char cipher = 1;
  std::atomic<bool> answered{false};
  Bytes r1;                     // the challenge's first key, as the agent learnt it
  std::vector<WireSess*> made;  // sessions of this input, still alive
  std::mutex lock;
};
Round* gRound = nullptr;

// The agent's answer to the first challenge message: R2 and a token, enciphered under R1.
void answerChallenge(WireSess& s, const Bytes& v) {
  if (v.size() < 12 || GetFour(v.data() + 4) != 0x14000 || gRound->answered.exchange(true)) return;
  unsigned char node[128], user[128];
  uint16_t nodeLen = sizeof node, userLen = sizeof user;
  if (iccuUnPackSignOnAuthEx(v.data(), node, &nodeLen, user, &userLen) != 0) return;
  const bool inUser = userLen != 0;
  std::string pw = gRound->admin ? kAdminPw : kNodePw;
  unsigned char m[160];
  unsigned mLen = sizeof m;
  if (decryptBufferWithPswd(gRound->cipher, pw.data(), inUser ? user : node, inUser ? userLen : nodeLen, m, &mLen,
                            21) != 0)
    return;
  const unsigned k = Crypto::getKeySize(static_cast<char>(gRound->cipher));
  if (mLen != 2 * k) return;
  gRound->r1.assign(m, m + k);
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
  if ((inUser ? iccuPackSignOnAuthEx(answer.data(), nullptr, 0, sealed, static_cast<uint16_t>(sealedLen))
              : iccuPackSignOnAuthEx(answer.data(), sealed, static_cast<uint16_t>(sealedLen), nullptr, 0)) != 0)
    return;
  answer.resize(GetFour(answer.data() + 8));
  s.feedNext(answer);
}

Sess_o* newSession(clientOptions* o, int kind) {
  auto* s = new WireSess(o, kind);
  s->sessSetState(sUninit);
  s->feed(gRound->stream);
  s->onWrite = [](WireSess& w, const Bytes& v) {
    if (gRound->honest) answerChallenge(w, v);
  };
  std::lock_guard<std::mutex> g(gRound->lock);
  gRound->made.push_back(s);
  return s;
}

// A password in any form it could travel in clear: as given, upper-cased, as wire text.
bool leaks(const WireSess& w, const char* pw) {
  std::string up(pw);
  Bytes wide;
  for (char& ch : up) {
    wide.push_back(0);
    wide.push_back(static_cast<unsigned char>(ch));
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return w.wrote(pw) || w.wrote(up.c_str()) || w.wrote(wide.data(), wide.size());
}

void deleteSession(Sess_o*& s) {
  auto* w = static_cast<WireSess*>(s);
  bool leaked = leaks(*w, kNodePw) || leaks(*w, kAdminPw) || leaks(*w, kVmcPw);
  {
    std::lock_guard<std::mutex> g(gRound->lock);
    for (size_t i = 0; i < gRound->made.size(); i++)
      if (gRound->made[i] == w) gRound->made.erase(gRound->made.begin() + static_cast<long>(i--));
  }
  delete w;
  if (leaked) __builtin_trap();
}

int callerPassword(Sess_o* s) {
  s->sessSetPassword(kNodePw);
  return 0;
}

// The buffer cipher under the session key, checked against the key the agent learnt.
void checkCipher(C2C& c, uint16_t h) {
  unsigned char text[] = "a request of the caller";
  unsigned char* sealed = nullptr;
  unsigned sealedLen = 0;
  if (c.C2CCipherBuffer(h, 1, text, sizeof text, &sealed, &sealedLen) != 0) return;
  if (!gRound->r1.empty()) {
    int rc = 0;
    Crypto* x = new_Crypto(static_cast<char>(gRound->cipher), &rc);
    if (x != nullptr) {
      unsigned char key[32] = {}, back[64];
      memcpy(key, gRound->r1.data(), gRound->r1.size());
      unsigned backLen = sizeof back;
      if (sealedLen + 16 > sizeof back || x->cipherData(0, key, sealed, sealedLen, back, &backLen) != 0 ||
          backLen != sizeof text || memcmp(back, text, sizeof text) != 0)
        __builtin_trap();
      delete_Crypto(x);
    }
  }
  ZORFREE(sealed);
}

template <size_t N>
void ends(const char (&text)[N]) {
  if (memchr(text, 0, N) == nullptr) __builtin_trap();
}

// One query on the handle: its request, then answers until one is not an answer.
void runQuery(C2C& c, uint16_t h, int kind) {
  proxyGetQueryRespOut err;
  memset(&err, 0, sizeof err);
  int rc = 0;
  for (int i = 0; i < 8 && rc == 0; i++) {
    switch (kind) {
      case 0: {
        if (i == 0) {
          auto q = std::make_unique<backQryReq_t>();
          memset(q.get(), 0, sizeof *q);
          if ((rc = icBackQrySend(&c, h, q.get())) != 0) return;
        }
        auto r = std::make_unique<backQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icBackQryResp(&c, h, r.get());
        ends(r->node);
        ends(r->hl);
        break;
      }
      case 1: {
        if (i == 0) {
          auto q = std::make_unique<vmInfoQryReq_t>();
          memset(q.get(), 0, sizeof *q);
          if ((rc = icVmInfoQrySend(&c, h, q.get())) != 0) return;
        }
        auto r = std::make_unique<vmInfoQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icVmInfoQryResp(&c, h, r.get(), &err);
        ends(r->vmID);
        break;
      }
      case 2: {
        if (i == 0) {
          auto q = std::make_unique<guestInfoQryReq_t>();
          memset(q.get(), 0, sizeof *q);
          if ((rc = icGuestInfoQrySend(&c, h, q.get())) != 0) return;
        }
        auto r = std::make_unique<guestInfoQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icGuestInfoQryResp(&c, h, r.get(), &err);
        break;
      }
      case 4: {
        if (i == 0) {
          vssQryComponentsReq_t q = {1};
          if ((rc = icVssQryComponentsSend(&c, h, &q)) != 0) return;
        }
        auto r = std::make_unique<vssQryComponentsResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icVssQryComponentsResp(&c, h, r.get());
        ends(r->writerName);
        ends(r->componentName);
        ends(r->componentCaption);
        ends(r->componentLogicalPath);
        ends(r->componentFullPath);
        ends(r->request);
        break;
      }
      case 5: {
        if (i == 0) {
          vssQryManagedCapacityReq_t q = {1};
          if ((rc = icVssQryManagedCapacitySend(&c, h, &q)) != 0) return;
        }
        auto r = std::make_unique<vssQryManagedCapacityResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icVssQryManagedCapacityResp(&c, h, r.get());
        ends(r->volumeName);
        break;
      }
      case 6: {
        if (i == 0) {
          vappInfoQryReq_t q = {1, 0};
          if ((rc = icVappInfoQrySend(&c, h, &q)) != 0) return;
        }
        auto r = std::make_unique<vappInfoQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icVappInfoQryResp(&c, h, r.get(), &err);
        ends(r->vappName);
        break;
      }
      case 7: {
        if (i == 0) {
          auto q = std::make_unique<vmInstantInfoQryReq_t>();
          memset(q.get(), 0, sizeof *q);
          q->stVersion = 1;
          snprintf(q->restoreType, sizeof q->restoreType, "%s", "IA");
          snprintf(q->vmName, sizeof q->vmName, "%s", "vm1");
          if ((rc = icVmInstantInfoQrySend(&c, h, q.get())) != 0) return;
        }
        auto r = std::make_unique<vmInstantInfoQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icVmInstantInfoQryResp(&c, h, r.get(), &err);
        ends(r->vmName);
        ends(r->vmDisplayName);
        ends(r->vmHostName);
        ends(r->restoreType);
        ends(r->restStartDate);
        ends(r->vMotionTaskStatus);
        ends(r->diskInfo);
        break;
      }
      default: {
        if (i == 0) {
          auto q = std::make_unique<fileLevelRestoreQryReq_t>();
          memset(q.get(), 0, sizeof *q);
          if ((rc = icFileLevelRestoreQrySend(&c, h, q.get())) != 0) return;
        }
        auto r = std::make_unique<fileLevelRestoreQryResp_t>();
        memset(r.get(), 0, sizeof *r);
        rc = icFileLevelRestoreQryResp(&c, h, r.get(), &err);
        break;
      }
    }
    ends(err.errorMsg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static clientOptions opts;
  static SessionObject* caller = [] {
    if (sessGlobalInit() != 0) abort();
    sessInstallSessionObject();
    sessLayerFuncs_t f = sessGetLayerFuncs();
    f.newSessionObject = newSession;
    f.deleteSessionObject = deleteSession;
    sessInstallLayerFuncs(&f);
    snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("c2c").c_str());
    auto* s = new SessionObject(&opts, 1);
    s->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    s->getPassword = callerPassword;
    return s;
  }();
  // One object serves many inputs: its monitor starts once, and its records go with it.
  static std::unique_ptr<C2C> c2c;
  static unsigned uses = 0;
  static std::unique_ptr<C2C> perHandle;
  if (!c2c || ++uses % 64 == 0) {
    c2c.reset();
    c2c = std::make_unique<C2C>();
    perHandle.reset();
    perHandle = std::make_unique<C2C>(0);
  }
  const uint8_t cfg = data[0];
  const bool queryMode = (cfg & 0x40) != 0;
  C2C& link = queryMode ? *perHandle : *c2c;
  Round round;
  round.stream.assign(data + 1, data + size);
  round.honest = (cfg & 4) != 0;
  round.admin = (cfg & 1) != 0;
  round.cipher = (cfg & 2) ? 2 : 1;
  gRound = &round;
  caller->sessSetUint8(SESS_ATTR_PSWD_CIPHER, round.cipher);
  if (round.admin) link.C2CSetAdminCredentials("admin1", kAdminPw);
  else link.C2CSetAdminCredentials("", "");
  uint16_t h = 0;
  unsigned char build = 0, mod = 0;
  int rc = link.C2CInitSession(&h, "NODE1", "", "REMOTE1", "127.0.0.1", "1581", &opts, caller, "vc.example",
                               "vcuser", (cfg & 8) ? kVmcPw : nullptr, &build, &mod);
  if (rc == 0 && queryMode) {
    checkCipher(link, h);
    runQuery(link, h, ((cfg >> 4) & 3) | ((cfg & 0x80) ? 4 : 0));
    link.C2CEndSession(h);
  } else if (rc == 0) {
    checkCipher(*c2c, h);
    const int rounds = ((cfg >> 4) & 3) + 1;
    for (int i = 0; i < rounds; i++) {
      unsigned char* buf = c2c->C2CGetVerbBuffer(h);
      if (buf == nullptr || iccuPackPing(buf) != 0 || c2c->C2CSendVerbBuffer(h) != 0) break;
      if (c2c->C2CPutSessInRecvState(h) != 0) break;
      uint16_t got = 0, res = 0;
      do {
        if (c2c->C2CRecvVerbBuffer(&got, &res) != 0) __builtin_trap();
      } while (got != h);
      if (res != 0) {
        // The worker ended with its receive: the handle is closed.
        if (c2c->C2CSendVerbBuffer(h) == 0) __builtin_trap();
        break;
      }
    }
    c2c->C2CEndSession(h);
  }
  // A worker that ended on its own deletes its session as it goes: wait for that; a
  // session still there after it is a hang or a leak.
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
