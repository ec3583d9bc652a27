// Access-control-list calls of the platform security library, as the file
// layer calls them: POSIX-draft entries (aclent_t) through acl/facl, the
// ACL-description calls acl_set/facl_set and acl_trivial.  Built as
// "libsec.so" over the host's POSIX.1e ACLs.  NFSv4 entries (ace_t) are not
// available on this host: their commands fail with ENOTSUP.
#pragma once

#include <stdint.h>
#include <sys/types.h>

typedef unsigned short o_mode_t;

// One POSIX-draft entry: 12 bytes, host byte order.
typedef struct aclent {
  int a_type;       // entry type (USER_OBJ ...), ACL_DEFAULT added for default entries
  uid_t a_id;       // user or group id of USER / GROUP entries
  o_mode_t a_perm;  // permission bits, 4 read, 2 write, 1 execute
} aclent_t;

// One NFSv4 entry: 12 bytes.
typedef struct ace {
  uid_t a_who;
  uint32_t a_access_mask;
  uint16_t a_flags;
  uint16_t a_type;
} ace_t;

// Entry types.
#define USER_OBJ 0x01
#define USER 0x02
#define GROUP_OBJ 0x04
#define GROUP 0x08
#define CLASS_OBJ 0x10
#define OTHER_OBJ 0x20
#define ACL_DEFAULT 0x1000
#define DEF_USER_OBJ (ACL_DEFAULT | USER_OBJ)
#define DEF_USER (ACL_DEFAULT | USER)
#define DEF_GROUP_OBJ (ACL_DEFAULT | GROUP_OBJ)
#define DEF_GROUP (ACL_DEFAULT | GROUP)
#define DEF_CLASS_OBJ (ACL_DEFAULT | CLASS_OBJ)
#define DEF_OTHER_OBJ (ACL_DEFAULT | OTHER_OBJ)

// Commands of acl and facl.
#define GETACL 1
#define SETACL 2
#define GETACLCNT 3
#define ACE_GETACL 4
#define ACE_SETACL 5
#define ACE_GETACLCNT 6

#define MIN_ACL_ENTRIES 4
#define MAX_ACL_ENTRIES 1024

// Kind of the entries of an ACL description.
typedef enum acl_kind { ACLENT_T = 0, ACE_T = 1 } acl_kind_t;

// ACL description of acl_set and facl_set.
typedef struct acl_info {
  acl_kind_t acl_type;  // ACLENT_T or ACE_T
  int acl_cnt;          // number of entries
  int acl_entry_size;   // 12
  int acl_flags;        // ACL_IS_DIR for a directory
  void* acl_aclp;       // the entries
} acl_info_t;

#define ACL_IS_DIR 0x2

#ifdef __cplusplus
extern "C" {
#endif

// GETACLCNT: number of entries (at least MIN_ACL_ENTRIES), access entries
// first, then default entries of a directory.  GETACL: fills at most cnt
// entries, returns the count (ENOSPC when cnt is too small).  SETACL: replaces
// access and default ACL with the cnt entries (EINVAL when they do not form a
// valid ACL).  -1 and errno on failure.
int acl(const char* path, int cmd, int cnt, void* buf);
int facl(int fd, int cmd, int cnt, void* buf);
// GETACLCNT and GETACL of the object name inside the open directory dirFd (name
// relative to it, symbolic links followed as acl does).
int aclat(int dirFd, const char* name, int cmd, int cnt, void* buf);

// Sets the ACL of a description; -1 and errno on failure (ENOTSUP for ACE_T).
int acl_set(const char* path, acl_info_t* aclp);
int facl_set(int fd, acl_info_t* aclp);

// 1 when the ACL holds only the base entries, 0 when not, -1 on failure.
int acl_trivial(const char* path);

#ifdef __cplusplus
}
#endif
