// The GSS-API/IDUP library's unprotect over an environment whose credential holds a key
// pair (kitidupenvelope_material.inc, put once per process into a key database in the
// fuzz temp folder), so that enveloped data for that recipient goes on past the
// recipient match: key unwrap, content decryption, padding and the inner content.  The
// first byte chooses detached content (its low bit), the second gives that content's
// length, the rest is the message.  Every call ends in a status, never a crash or leak,
// and a failure hands back no output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/keystore/ntxusagerule.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/idup/include/vexaidup.h"

namespace {

#include "kitidupenvelope_material.inc"

// The key database's password (fuzz material only).
const char kPassword[] = "fuzz-envelope-1";

NTXBuffer bytesOf(const unsigned char* p, size_t n) { return NTXBuffer(p, static_cast<unsigned>(n)); }

// The key database with the recipient's key and certificate under the label "recipient".
std::string makeDatabase() {
  const std::string base = zorfuzz::TempDir("kitidupenvelope") + "/id";
  NTXDBConnectInfo::FILE info(NTXConstString(base.c_str()),
                              NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1),
                              NTXDBConnectInfo::CREATE, NTXDBConnectInfo::READ_WRITE, nullptr);
  std::unique_ptr<NTXDBManager> db(NTXDBManager::connectDB(info));
  NTXASNPrivateKeyInfo pki;
  NTXASNCBuffer c(kRecipientKey, sizeof kRecipientKey);
  if (pki.read(c) != 0) abort();
  NTXKeyCertItem item(NTXKRYUtility::convertPrivateKey(pki), bytesOf(kRecipientCert, sizeof kRecipientCert),
                      NTXBuffer("recipient", 9));
  NTXASNKeyRecord record;
  NTXDBUtility::buildASNRecord(item, record, NTXKRYUtility::getPasswordAsBuffer(kPassword));
  db->insertKey(record);
  return base + ".kdb";
}

int answer(OM_uint32 pid, OM_uint32* a) {
  *a = ntx_usage_answer(pid);
  return 0;
}

gss_buffer_desc view(const std::string& s) { return gss_buffer_desc{s.size(), const_cast<char*>(s.data())}; }

idup_env_t environment() {
  static idup_env_t env = [] {
    std::string kdb;
    try {
      kdb = makeDatabase();
    } catch (const NTXException&) {
      abort();  // the harness's own material must load
    }
    OM_uint32 minor = 0, timeRec = 0;
    int reserved = 0;
    static const std::string password = kPassword;
    static gss_buffer_t cc = nullptr;
    gss_buffer_desc name = view(kdb), pw = view(password);
    if (vexa_establish_creds(answer, &name, &pw, &reserved, &minor, &cc) != GSS_S_COMPLETE) abort();
    const std::string text = kdb + "\nrecipient";
    gss_buffer_desc t = view(text);
    gss_name_t desired = nullptr;
    if (gss_import_name(&minor, &t, nullptr, &desired) != GSS_S_COMPLETE) abort();
    OM_uint32 usage = 0x78;
    gss_buffer_desc u{sizeof usage, &usage};
    static gss_cred_id_t cred = nullptr;
    gss_OID_set mechs = nullptr, granted = nullptr;
    gss_buffer_t grantedUsage = nullptr;
    if (idup_acquire_cred_with_auth(desired, cc, GSS_C_INDEFINITE, nullptr, &u, &minor, &cred, &mechs,
                                    &grantedUsage, &timeRec) != GSS_S_COMPLETE)
      abort();
    idup_release_buffer(&minor, &grantedUsage);
    if (mechs) gss_release_oid_set(&minor, &mechs);
    gss_release_name(&minor, &desired);
    gss_create_empty_oid_set(&minor, &granted);
    idup_env_t e = nullptr;
    gss_OID m1, m2;
    int64_t when;
    if (idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &e, &m1, &m2, &when, granted) !=
        GSS_S_COMPLETE)
      abort();
    gss_release_oid_set(&minor, &granted);
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  idup_env_t env = environment();
  if (size < 2) return 0;
  const bool detached = data[0] & 1;
  size_t contentLength = data[1];
  data += 2;
  size -= 2;
  if (contentLength > size) contentLength = size;
  gss_buffer_desc content{contentLength, const_cast<uint8_t*>(data)};
  gss_buffer_desc message{size - (detached ? contentLength : 0),
                          const_cast<uint8_t*>(data + (detached ? contentLength : 0))};
  OM_uint32 minor = 0;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc out{0, nullptr};
  const OM_uint32 major = idup_se_singlebuffer_unprotect(env, &message, detached ? &content : nullptr, &minor, &out, info);
  if (getenv("KITIDUPENVELOPE_SHOW")) fprintf(stderr, "major %u minor %u out %zu\n", major, minor, out.length);
  if ((major & 0xFFFF0000u) != 0 && out.length != 0) __builtin_trap();
  gss_release_buffer(&minor, &out);
  idup_se_release_pidu_information(&minor, &info);
  return 0;
}
