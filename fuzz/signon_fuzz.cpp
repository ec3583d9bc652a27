// Runs the whole sign-on sequence of a session against arbitrary server replies: the
// identify chain, the enhanced and plain sign-on answers, the authentication exchange
// and its results, read one verb after another through the real frame reader.
// The first byte chooses: bit 0 a user id (user-id authentication requested), bit 1
// the API client, bit 2 password access GENERATE, bit 3 SSLREQUIRED NO, bit 4 a session
// through a storage agent.  Properties: the sequence ends (no verb is read past the
// input), and without the simple exchange no sent verb carries the password in clear.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/sessfeat.h"
#include "common/cu/cucommon.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "tests/common/cu/streamsess.h"

namespace {

bool contains(const std::vector<unsigned char>& v, const char* text) {
  size_t n = strlen(text);
  if (v.size() < n) return false;
  for (size_t i = 0; i + n <= v.size(); i++)
    if (memcmp(v.data() + i, text, n) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const uint8_t cfg = data[0];
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.serverName, sizeof opts.serverName, "SRV1");
  // No system options file in this folder: the replication list is never written out.
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("signon").c_str());
  opts.clientType = (cfg & 2) ? ctCLAPI : ctCLBackup;
  opts.passwordAccess = (cfg & 4) ? 1 : 0;
  opts.sslRequired = (cfg & 8) ? 3 : 1;
  {
    StreamSess s(&opts);
    s.feed(data + 1, size - 1);
    s.sessSetPassword("Secret1x");
    if (cfg & 1) {
      s.sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
      s.sessSetString(SESS_ATTR_USERID, "user1");
    }
    if (cfg & 16) s.sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_STORAGE_AGENT);
    NegotiateSession(&s);
    bool simple = false;
    for (const auto& v : s.sent) simple = simple || GetVerbCode(v.data()) == VB_SignOnSimpleAuth;
    if (!simple)
      for (const auto& v : s.sent)
        if (contains(v, "SECRET1X") || contains(v, "Secret1x")) __builtin_trap();
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
