// The agent's readers of GUI verbs over arbitrary bytes.  The first input byte picks
// the reader family (identify and sign-on, verifier update, file-space / backup /
// directory queries, backup request, restore request, the answer to a question, the
// database, guest-scan, mail-server and virtual-machine requests and the volume answer); the
// rest is the verb as the session's receive hands it over (its header's length is
// the input's).  A reader answers 0 or its error code, and every text it accepted is
// terminated inside its buffer.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/com/sess.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "diagent/dicu/dicu.h"

namespace {

class VerbSession : public Sess_o {
 public:
  explicit VerbSession(const std::vector<unsigned char>& v) : buf_(v.size() + 16, 0) {
    if (!v.empty()) std::memcpy(buf_.data(), v.data(), v.size());
  }
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  // The verb again, once; then the connection is gone.
  int sessRecvVerb(unsigned char** v) override {
    if (given_++) return COMM_RC_CONN_FAILED;
    *v = buf_.data();
    return 0;
  }

 private:
  std::vector<unsigned char> buf_;
  int given_ = 0;
};

template <size_t N>
void terminated(const char (&t)[N]) {
  if (strnlen(t, N) == N) __builtin_trap();
}

void checkRc(int rc) {
  if (rc != 0 && rc != RC_PROTOCOL && rc != RC_NO_MEMORY && rc != RC_BAD_VERB && rc != DI_RC_LOST) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13 || size > 40000) return 0;
  std::vector<unsigned char> v(data + 1, data + size);
  v[2] = 8;  // the receive hands over an extended verb of exactly its length
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  VerbSession s(v);
  switch (data[0] % 9) {
    case 0: {
      char node[DI_NODENAME_MAX + 1] = "";
      int forceDES = 0, standAlone = 0;
      VerbSession server({});
      checkRc(dicuGetIdentifyRequest(&server, &s, node, sizeof node, &forceDES, &standAlone));
      terminated(node);
      break;
    }
    case 1: {
      unsigned char cert[DI_CREDENTIAL_MAX];
      unsigned len = sizeof cert;
      checkRc(dicuGetSignOnRequest(&s, cert, &len));
      if (len > sizeof cert) __builtin_trap();
      unsigned char a[DI_AUTHMSG_MAX], b[DI_AUTHMSG_MAX];
      unsigned al = sizeof a, bl = sizeof b;
      checkRc(dicuGetSignOnAuthExRequest(&s, a, &al, b, &bl));
      break;
    }
    case 2: {
      unsigned char o[DI_VERIFIER_MAX + 1], n[DI_VERIFIER_MAX + 1];
      unsigned ol = sizeof o, nl = sizeof n;
      checkRc(dicuGetVerUpdRequest(&s, o, &ol, n, &nl));
      if (ol > sizeof o || nl > sizeof n) __builtin_trap();
      break;
    }
    case 3: {
      auto q = std::make_unique<diGetCorrTableReq>();
      checkRc(dicuGetCorrTableRequest(&s, q.get()));
      terminated(q->fsName);
      terminated(q->node);
      auto d = std::make_unique<diGetDirEntriesReq>();
      checkRc(dicuGetDirEntriesRequest(&s, d.get()));
      terminated(d->fs);
      terminated(d->hl);
      terminated(d->ll);
      break;
    }
    case 4: {
      auto q = std::make_unique<diBackQryReq>();
      checkRc(dicuGetBackQryRequest(&s, q.get()));
      terminated(q->hl);
      terminated(q->ll);
      terminated(q->requestToken);
      break;
    }
    case 5: {
      auto q = std::make_unique<diBackupReq>();
      checkRc(dicuGetBackupRequest(&s, q.get()));
      terminated(q->fs);
      terminated(q->hl);
      terminated(q->ll);
      terminated(q->kvtMC);
      terminated(q->vmOptionStr);
      break;
    }
    case 6: {
      auto q = std::make_unique<diRestoreReq>();
      const int rc = dicuGetRestoreRequest(&s, q.get());
      checkRc(rc == DI_RC_TEXT_LONG ? 0 : rc);  // a destination over its limit, skipped
      terminated(q->fsName);
      terminated(q->destination);
      terminated(q->fromOwner);
      if (q->objInfoLen > sizeof q->objInfo || q->baseObjInfoLen > sizeof q->baseObjInfo) __builtin_trap();
      break;
    }
    case 8: {
      char config[256] = "", domain[256] = "", user[256], password[256], volume[1026] = "";
      unsigned char backupType = 0, copyType = 0, volumeType = 0;
      int preview = 0, a = 0, b = 0, c = 0, resp = 0;
      unsigned short userLen = 0, passwordLen = 0;
      checkRc(dicuGetBackupDbRequest(&s, config, sizeof config, &backupType, &copyType, &preview));
      terminated(config);
      checkRc(dicuGetStartGuestScanRequest(&s, domain, sizeof domain, user, sizeof user, password, sizeof password,
                                           &userLen, &passwordLen));
      terminated(domain);
      if (userLen > sizeof user || passwordLen > sizeof password) __builtin_trap();
      auto q = std::make_unique<diVrnQryReq>();
      checkRc(dicuGetVrnQryRequest(&s, q.get()));
      terminated(q->databaseName);
      terminated(q->vrnCfgPath);
      terminated(q->vrnServerName);
      checkRc(dicuQueryVMInfoRequest(&s, &a, &b, &c));
      checkRc(dicuQueryVappInfoRequest(&s, &a));
      char guest[256] = "";
      checkRc(dicuQueryGuestInfoRequest(&s, guest, sizeof guest));
      terminated(guest);
      checkRc(dicuGetVolumeInfoResp(&s, &volumeType, volume, sizeof volume, &resp));
      terminated(volume);
      break;
    }
    default: {
      unsigned short resp = 0;
      checkRc(dicuGetResponse(&s, &resp));
      break;
    }
  }
  return 0;
}
