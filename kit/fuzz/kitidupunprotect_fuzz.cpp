// The GSS-API/IDUP library's unprotect over one fixed environment (a credential
// container without a key database, a credential without keys): any message bytes,
// with or without detached content (the first byte chooses, the second gives the
// content's length), end in a status; the call never crashes or leaks.
#include <cstdint>
#include <cstring>

#include "kit/core/keystore/ntxusagerule.h"
#include "kit/idup/include/vexaidup.h"

namespace {
int answer(OM_uint32 pid, OM_uint32* a) {
  *a = ntx_usage_answer(pid);
  return 0;
}
idup_env_t environment() {
  static idup_env_t env = [] {
    OM_uint32 minor = 0, timeRec = 0;
    int reserved = 0;
    static gss_buffer_t cc = nullptr;
    vexa_establish_creds(answer, nullptr, nullptr, &reserved, &minor, &cc);
    static gss_cred_id_t cred = nullptr;
    gss_OID_set mechs = nullptr, granted = nullptr;
    gss_buffer_t usage = nullptr;
    idup_acquire_cred_with_auth(nullptr, cc, GSS_C_INDEFINITE, nullptr, nullptr, &minor, &cred, &mechs, &usage,
                                &timeRec);
    idup_release_buffer(&minor, &usage);
    gss_release_oid_set(&minor, &mechs);
    gss_create_empty_oid_set(&minor, &granted);
    idup_env_t e = nullptr;
    gss_OID m1, m2;
    int64_t when;
    idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &e, &m1, &m2, &when, granted);
    gss_release_oid_set(&minor, &granted);
    return e;
  }();
  return env;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  idup_env_t env = environment();
  if (!env || size < 2) return 0;
  const bool detached = data[0] & 1;
  size_t contentLength = data[1];
  data += 2;
  size -= 2;
  if (contentLength > size) contentLength = size;
  gss_buffer_desc content{contentLength, const_cast<uint8_t*>(data)};
  gss_buffer_desc message{size - (detached ? contentLength : 0), const_cast<uint8_t*>(data + (detached ? contentLength : 0))};
  OM_uint32 minor = 0;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc out{0, nullptr};
  idup_se_singlebuffer_unprotect(env, &message, detached ? &content : nullptr, &minor, &out, info);
  gss_release_buffer(&minor, &out);
  idup_se_release_pidu_information(&minor, &info);
  return 0;
}
