// Platform side of the ACL sub-streams.
#include "common/unx/psacl.h"

#include <dlfcn.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Finds the ACL functions of libsec.so at run time, so the client also runs where that library is
// absent, and offers helpers for user-id checks and switches. The getters go through resolveOnce
// to psGetFunctionPointer, which loads the library at the first request. The handle is kept open
// because the cached pointers lead into it.
void* gLib = nullptr;
std::once_flag gLibOnce;

template <typename Fn>
struct Resolved {
  std::once_flag once;
  Fn fn = nullptr;
};

Resolved<psAclFn_t> gAcl;
Resolved<psAclSetFn_t> gAclSet;
Resolved<psFaclSetFn_t> gFaclSet;
Resolved<psAclTrivialFn_t> gAclTrivial;

template <typename Fn>
Fn resolveOnce(Resolved<Fn>& r, const char* name) {
  // A missing function is remembered as null as well, so it is not searched for again.
  std::call_once(r.once, [&] { r.fn = reinterpret_cast<Fn>(psGetFunctionPointer(name)); });
  return r.fn;
}

}  // namespace

void* psGetFunctionPointer(const char* name) {
  std::call_once(gLibOnce, [] {
    gLib = dlopen("libsec.so", RTLD_NOW);
    if (!gLib) TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psGetFunctionPointer: dlopen failed: %s\n", dlerror());
  });
  if (!gLib || !name) return nullptr;
  return dlsym(gLib, name);
}

int psGetACLFunctionPointer(psAclFn_t* fn) {
  *fn = resolveOnce(gAcl, "acl");
  if (!*fn) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Invalid function pointer received for 'acl'.\n");
    return RC_ACL_NO_FUNCTION;
  }
  return 0;
}

// Both outputs are written before either is checked, so on failure one may be valid and the other
// null.
int psGetACLSETFctPointers(psAclSetFn_t* setFn, psFaclSetFn_t* fsetFn) {
  *setFn = resolveOnce(gAclSet, "acl_set");
  *fsetFn = resolveOnce(gFaclSet, "facl_set");
  if (!*setFn) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Invalid function pointer received for 'acl_set'.\n");
    return RC_ACL_NO_FUNCTION;
  }
  if (!*fsetFn) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Invalid function pointer received for 'facl_set'.\n");
    return RC_ACL_NO_FUNCTION;
  }
  return 0;
}

int psGetACLTrivialFctPointer(psAclTrivialFn_t* fn) {
  *fn = resolveOnce(gAclTrivial, "acl_trivial");
  if (!*fn) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Invalid function pointer received for 'acl_trivial'.\n");
    return RC_ACL_NO_FUNCTION;
  }
  return 0;
}

int psIsRootOrOwner(uid_t uid) {
  uid_t e = geteuid();
  return e == 0 || e == uid;
}

int psRunAsFsUid(uid_t uid, int (*call)(void* arg), void* arg) {
  // An id of -1 is never accepted, so this call changes nothing and just returns the current
  // file-system uid.
  uid_t before = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
  bool switched = false;
  if (before != uid) {
    setfsuid(uid);
    // setfsuid reports no errors, so a second query shows whether the switch took effect.
    switched = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == uid;
    if (!switched)
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psRunAsFsUid: cannot switch to uid %u\n", (unsigned)uid);
  }
  int rc = call(arg);
  // Restoring the uid may change errno, and the caller needs the value left by call.
  int saved = errno;
  if (switched) setfsuid(before);
  errno = saved;
  return rc;
}
