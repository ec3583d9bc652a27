// The agent's readers of the GUI's query, restart, table-of-contents, preview, sign-on,
// login, key, volume and remote-operation verbs over arbitrary bytes.  The first input
// byte picks the reader (modulo 18); the rest is the verb as the session's receive hands
// it over: an extended header whose length is the input's, in a buffer of exactly that
// length (the two readers that also answer in it get room for their answer).
//
// Properties: a reader answers 0 or an error code of its own; every text it accepted is
// terminated inside its buffer; a length it hands back stays within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/curestor.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "diagent/dicu/dicu.h"

namespace {

// A session whose buffer is the verb and whose receive gives it once; sends succeed.
class VerbSession : public Sess_o {
 public:
  VerbSession(const std::vector<unsigned char>& v, size_t room) : buf_(v.size() > room ? v.size() : room, 0) {
    if (!v.empty()) std::memcpy(buf_.data(), v.data(), v.size());
  }
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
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

// The codes the readers answer with: their own, the GUI's result codes passed on
// (dicuGetGetLoginInfoResp), a lost connection, and the server's code of a cancel.
void checkRc(int rc, bool anyResult = false) {
  if (anyResult) return;
  if (rc != 0 && rc != RC_PROTOCOL && rc != RC_NO_MEMORY && rc != RC_BAD_VERB && rc != DI_RC_LOST && rc != RC_UNEXPECTED &&
      rc != COMM_RC_CONN_FAILED)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13 || size > 40000) return 0;
  std::vector<unsigned char> v(data + 1, data + size);
  v[2] = 8;  // the receive hands over an extended verb of exactly its length
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  const unsigned which = data[0] % 18;
  // The cancel answers in the verb's own buffer, 40 bytes; the volume question is 36.
  VerbSession s(v, which == 17 ? 40 : which == 7 ? 36 : 0);
  switch (which) {
    case 0: {
      auto q = std::make_unique<diArchQryReq>();
      checkRc(dicuGetArchQryRequest(&s, q.get()));
      terminated(q->node);
      terminated(q->hl);
      terminated(q->ll);
      terminated(q->owner);
      terminated(q->descr);
      break;
    }
    case 1: {
      auto q = std::make_unique<diArchDescQryReq>();
      checkRc(dicuGetArchDescQryRequest(&s, q.get()));
      terminated(q->node);
      terminated(q->descr);
      terminated(q->owner);
      break;
    }
    case 2: {
      uint16_t confirms = 0;
      unsigned char info[256];
      checkRc(dicuGetObjInfoQryRequest(&s, &confirms, info, sizeof info));
      break;
    }
    case 3: checkRc(dicuGetVrnNodeQryRequest(&s)); break;
    case 4: checkRc(dicuGetBeginVerUpdRequest(&s)); break;
    case 5: {
      char node[65] = "", user[65] = "", password[65] = "", newPassword[65] = "", contact[256] = "";
      const int rc = dicuGetGetLoginInfoResp(&s, node, user, password, newPassword, contact);
      checkRc(rc, rc > 0 && rc != RC_PROTOCOL && rc != DI_RC_LOST);
      terminated(node);
      terminated(user);
      terminated(password);
      terminated(newPassword);
      terminated(contact);
      break;
    }
    case 6: {
      char key[DI_KEY_BUFFER] = "";
      unsigned short resp = 0;
      const int rc = dicuGetEncKeyResp(&s, key, &resp);
      // An enciphered key the session's cipher cannot take back answers with the cipher's code.
      checkRc(rc, v.size() > 16 && v[16] != 0);
      if (rc == 0 && resp == DI_KEY_GIVEN) terminated(key);
      break;
    }
    case 7: {
      const unsigned char order = v.size() > 12 ? v[12] : 0, number = v.size() > 13 ? v[13] : 0;
      checkRc(dicuGetVolumeInfoReq(&s, order, number));
      break;
    }
    case 8: checkRc(dicuGetPolicyInfoQryRequest(&s)); break;
    case 9: checkRc(dicuGetNodeAccessQryRequest(&s)); break;
    case 10: checkRc(dicuGetRemoteOpQryRequest(&s)); break;
    case 11: {
      char node[65] = "", owner[65] = "";
      checkRc(dicuGetRestartListRequest(&s, node, sizeof node, owner, sizeof owner));
      terminated(node);
      terminated(owner);
      break;
    }
    case 12: {
      auto e = std::make_unique<RestartEntry_t>();
      unsigned short confirms = 0;
      int cancel = 0, restart = 0;
      checkRc(dicuGetRestartEntry(&s, e.get(), &confirms, &cancel, &restart));
      terminated(e->nodeName);
      terminated(e->ownerName);
      terminated(e->source);
      terminated(e->destination);
      break;
    }
    case 13: {
      unsigned char action = 0;
      LinkedList_t* ids = nullptr;
      unsigned token = 0;
      int merge = 0;
      checkRc(dicuGetLoadTocRequest(&s, &action, &ids, &token, &merge));
      delete_LinkedList(ids);  // the caller's, also after a failure
      break;
    }
    case 14: {
      auto q = std::make_unique<diPreviewReq>();
      checkRc(dicuGetPreviewRequest(&s, q.get()));
      terminated(q->node);
      terminated(q->fs);
      terminated(q->hl);
      terminated(q->ll);
      terminated(q->driveLetter);
      terminated(q->prevFileName);
      break;
    }
    case 15: checkRc(dicuGetSignOnThruApiRequest(&s)); break;
    case 16: {
      unsigned char msg[DI_AUTHMSG_MAX];
      unsigned len = sizeof msg;
      checkRc(dicuGetSignOnAuthRequest(&s, msg, &len));
      if (len > sizeof msg) __builtin_trap();
      break;
    }
    default: {
      // The server side of the cancel: a session that answers nothing.
      std::vector<unsigned char> none;
      VerbSession server(none, 4096);
      checkRc(dicuRemoteOpCancel(&server, &s, 1234), true);
      break;
    }
  }
  return 0;
}
