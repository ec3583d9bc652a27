// The readers of the agent's option, policy, node, access-rule, remote-operation,
// file-space deletion, include-exclude, backup-set and file-system verbs over arbitrary bytes, and the rule's
// file name made of what the set-node-access reader accepted.  The first input byte
// picks the reader; the rest is the verb as the session's receive hands it over (its
// header's length is the input's).  A reader answers 0 or its error code, and every
// text it accepted is terminated inside its buffer.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diie.h"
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
  int sessRecvVerb(unsigned char**) override { return COMM_RC_CONN_FAILED; }

 private:
  std::vector<unsigned char> buf_;
};

template <size_t N>
void terminated(const char (&t)[N]) {
  if (strnlen(t, N) == N) __builtin_trap();
}

// What each reader may answer: success, a malformed field, no memory, and the codes of its own checks.
constexpr std::initializer_list<int> kFieldCodes = {0, RC_PROTOCOL, RC_NO_MEMORY};
// The include-exclude reader also refuses a pattern with a zero character inside it.
constexpr std::initializer_list<int> kPatternCodes = {0, RC_PROTOCOL, RC_NO_MEMORY, RC_BAD_STATEMENT};
// The object-set description reader also answers for the set's location.
constexpr std::initializer_list<int> kObjSetDescCodes = {0, RC_PROTOCOL, RC_NO_MEMORY, RC_NOT_FOUND, 42};

void checkRc(int rc, std::initializer_list<int> allowed = kFieldCodes) {
  for (int a : allowed) {
    if (rc == a) return;
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13 || size > 40000) return 0;
  std::vector<unsigned char> v(data + 1, data + size);
  v[2] = 8;
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  VerbSession s(v);
  const unsigned char* verb = s.sessGetBufferP();
  switch (data[0] % 10) {
    case 0: {
      // The option request; its code is checked.
      SetFour(s.sessGetBufferP() + 4, diverb::SendOption);
      uint16_t type = 0;
      char key[DI_OPTION_TEXT], value[DI_OPTION_TEXT];
      const int rc = dicuGetOptionRequest(&s, &type, key, sizeof key, value, sizeof value);
      checkRc(rc);
      if (rc == 0) terminated(key), terminated(value);
      break;
    }
    case 1: {
      uint16_t confirms = 0;
      char node[65] = "";
      uint8_t type = 0;
      const int rc = dicuGetQryNodesRequest(&s, &confirms, node, sizeof node, &type);
      checkRc(rc);
      if (rc == 0) terminated(node);
      break;
    }
    case 2: {
      diSetNodeAccessReq q{};
      const int rc = dicuGetSetNodeAccess(verb, &q);
      checkRc(rc);
      if (rc == 0) {
        terminated(q.node), terminated(q.user), terminated(q.fileSpace), terminated(q.dirName),
            terminated(q.fileName), terminated(q.type);
        const std::string full = MakeFileString(q.fileSpace, q.dirName, q.fileName);
        if (full.size() > 1024 + 1 + 1024 + 1 + 255 + 2) __builtin_trap();
      }
      break;
    }
    case 3: {
      diFSDeleteReq q{};
      const int rc = dicuGetFSDelete(verb, &q);
      checkRc(rc);
      if (rc == 0) terminated(q.nodeName);
      break;
    }
    case 4: {
      diGetIEInfoReq q{};
      const int rc = dicuGetIEInfoRequest(verb, &q);
      checkRc(rc);
      if (rc == 0) terminated(q.fullName);
      break;
    }
    case 5: {
      uint8_t mode = 0, function = 0;
      static char pattern[DI_IE_PATTERN_SIZE];
      const int rc = dicuGetInclExclRequest(verb, &mode, &function, pattern, sizeof pattern);
      checkRc(rc, kPatternCodes);
      if (rc == 0) terminated(pattern);
      break;
    }
    case 6: {
      uint8_t token[33], mover = 0, op = 0;
      checkRc(dicuGetRemoteOpProgressRequest(&s, token, 32, &mover, &op));
      uint16_t confirms = 0;
      dicuGetMCQryRequest(&s, &confirms);
      dicuGetQryAuthNodesRequest(&s, &confirms);
      break;
    }
    case 7: {
      // A local set's location is looked at only for device type 1: the fuzzer's names
      // stay inside its own folder of nothing.
      static diObjSetDescQryReq q;
      q = diObjSetDescQryReq{};
      const int rc = dicuGetObjSetDescQryRequest(&s, &q);
      checkRc(rc, kObjSetDescCodes);
      terminated(q.node), terminated(q.descr), terminated(q.objsetLocation), terminated(q.owner);
      break;
    }
    case 8: {
      static diObjSetQryReq q;
      q = diObjSetQryReq{};
      const int rc = dicuGetObjSetQryRequest(&s, &q);
      checkRc(rc);
      if (rc == 0) terminated(q.node), terminated(q.objsetLocation), terminated(q.objectSetName);
      break;
    }
    case 9: {
      char name[1025] = "";
      unsigned short type = 0;
      checkRc(dicuQueryFSRequest(&s, &type));
      const int rc = dicuQueryFSInfoRequest(&s, name, sizeof name);
      checkRc(rc);
      if (rc == 0) terminated(name);
      break;
    }
  }
  return 0;
}
