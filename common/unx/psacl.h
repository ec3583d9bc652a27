// Platform side of the ACL sub-streams: the security library opened at run
// time, and the retry of an ACL call under the owner's identity.
#pragma once

#include <sys/types.h>

#include "platform/libsec/secacl.h"

typedef int (*psAclFn_t)(const char* path, int cmd, int cnt, void* buf);
typedef int (*psAclSetFn_t)(const char* path, acl_info_t* aclp);
typedef int (*psFaclSetFn_t)(int fd, acl_info_t* aclp);
typedef int (*psAclTrivialFn_t)(const char* path);

// Opens "libsec.so" once (immediate binding) and resolves name; null when the
// library or the name is missing.
void* psGetFunctionPointer(const char* name);
// Cached for the life of the process: 0, or 115 when a name cannot be resolved.
int psGetACLFunctionPointer(psAclFn_t* fn);
int psGetACLSETFctPointers(psAclSetFn_t* setFn, psFaclSetFn_t* fsetFn);
int psGetACLTrivialFctPointer(psAclTrivialFn_t* fn);

// 1 when the effective user is root or uid.
int psIsRootOrOwner(uid_t uid);

// Runs call(arg) with the calling thread's file-system uid switched to uid
// (setfsuid: other threads keep theirs).  When the switch is not possible the
// call runs under the current identity.  Returns the call's result; errno is
// the call's.
int psRunAsFsUid(uid_t uid, int (*call)(void* arg), void* arg);
