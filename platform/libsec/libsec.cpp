// POSIX-draft ACL calls over the host's POSIX.1e ACLs (libacl).  Access
// entries come first, default entries of a directory after them, each group
// sorted by type and id; a minimal host ACL shows its mask (CLASS_OBJ) with
// the group permissions, as the four base entries every object has.
#include "platform/libsec/secacl.h"

#include <sys/acl.h>
#include <acl/libacl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Names an object either by path or by descriptor.
struct Target {
  // Null when the object is named by descriptor; the code tests path first, and fd is then -1 and
  // not looked at.
  const char* path;
  int fd;
  char procPath[40];

  // Gives a path for calls that take no descriptor, such as those for default ACLs. Descriptor 7
  // becomes "/proc/self/fd/7", which the kernel resolves to the open object. The text lives in
  // procPath, so the pointer is good only as long as this Target.
  const char* pathForm() {
    if (path) return path;
    snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    return procPath;
  }
  // stat follows symbolic links, as acl_get_file does, so the mode and the ACL belong to the same
  // object.
  int statIt(struct stat* st) const { return path ? stat(path, st) : fstat(fd, st); }
};

// The numeric order of the type bits gives the order of the result: USER_OBJ (1), USER (2),
// GROUP_OBJ (4), GROUP (8), CLASS_OBJ (0x10), OTHER_OBJ (0x20). Ids only decide between entries of
// one type.
bool entryLess(const aclent_t& a, const aclent_t& b) {
  if (a.a_type != b.a_type) return a.a_type < b.a_type;
  return a.a_id < b.a_id;
}

aclent_t makeEntry(int type, uid_t id, unsigned perm) {
  aclent_t e;
  memset(&e, 0, sizeof e);  // padding bytes stay zero
  e.a_type = type;
  e.a_id = id;
  e.a_perm = static_cast<o_mode_t>(perm & 7);
  return e;
}

// Appends the entries of one host ACL; returns -1 with errno on failure.
int appendHostAcl(acl_t hacl, int defaultBit, bool addMask, std::vector<aclent_t>& out) {
  // out may already hold the access entries when the default ones are appended; the mask test and
  // the sort below touch only what this call adds.
  size_t first = out.size();
  bool haveMask = false;
  unsigned groupPerm = 0;
  acl_entry_t ent;
  for (int r = acl_get_entry(hacl, ACL_FIRST_ENTRY, &ent); r == 1;
       r = acl_get_entry(hacl, ACL_NEXT_ENTRY, &ent)) {
    acl_tag_t tag;
    acl_permset_t ps;
    if (acl_get_tag_type(ent, &tag) != 0 || acl_get_permset(ent, &ps) != 0) return -1;
    // The three host permissions become one octal digit: read and execute without write give 4 | 0
    // | 1 = 5.
    unsigned perm = (acl_get_perm(ps, ACL_READ) == 1 ? 4u : 0u) |
                    (acl_get_perm(ps, ACL_WRITE) == 1 ? 2u : 0u) |
                    (acl_get_perm(ps, ACL_EXECUTE) == 1 ? 1u : 0u);
    uid_t id = 0;
    int type;
    switch (tag) {
      case ACL_USER_OBJ: type = USER_OBJ; break;
      // Kept because a minimal ACL has no mask, and the one added after the loop repeats these
      // bits.
      case ACL_GROUP_OBJ: type = GROUP_OBJ; groupPerm = perm; break;
      case ACL_MASK: type = CLASS_OBJ; haveMask = true; break;
      case ACL_OTHER: type = OTHER_OBJ; break;
      case ACL_USER:
      case ACL_GROUP: {
        type = (tag == ACL_USER) ? USER : GROUP;
        // libacl returns an allocated copy of the id, which has to be given back with acl_free
        // once it is read.
        void* q = acl_get_qualifier(ent);
        if (!q) return -1;
        id = *static_cast<id_t*>(q);
        acl_free(q);
        break;
      }
      default: errno = EINVAL; return -1;
    }
    out.push_back(makeEntry(type | defaultBit, id, perm));
  }
  // Brings a minimal access ACL from three entries to four: mode 0640 yields USER_OBJ 6, GROUP_OBJ
  // 4, CLASS_OBJ 4, OTHER_OBJ 0. Default entries come with addMask false and are reported as the
  // host has them. An empty ACL gains nothing.
  if (addMask && !haveMask && out.size() > first)
    out.push_back(makeEntry(CLASS_OBJ | defaultBit, 0, groupPerm));
  // Sorted after the mask was appended, so that CLASS_OBJ lands before OTHER_OBJ.
  std::sort(out.begin() + static_cast<long>(first), out.end(), entryLess);
  return 0;
}

// The four base entries from the mode bits (file system without ACLs).
void baseFromMode(mode_t m, std::vector<aclent_t>& out) {
  // Mode 0750 gives 7, 5, 5 and 0; the group digit is used twice, for the group and for the mask.
  // The calls are already in the order that entryLess would produce.
  out.push_back(makeEntry(USER_OBJ, 0, (m >> 6) & 7));
  out.push_back(makeEntry(GROUP_OBJ, 0, (m >> 3) & 7));
  out.push_back(makeEntry(CLASS_OBJ, 0, (m >> 3) & 7));
  out.push_back(makeEntry(OTHER_OBJ, 0, m & 7));
}

// Appends access entries, then for a directory the default ones. A file system without ACL support
// is no failure: the mode bits stand in for the access ACL, and missing support for default ACLs
// just adds none.
int readAll(Target& t, std::vector<aclent_t>& out) {
  struct stat st;
  if (t.statIt(&st) != 0) return -1;
  acl_t hacl = t.path ? acl_get_file(t.path, ACL_TYPE_ACCESS) : acl_get_fd(t.fd);
  if (!hacl) {
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
    baseFromMode(st.st_mode, out);
    return 0;
  }
  int rc = appendHostAcl(hacl, 0, true, out);
  acl_free(hacl);
  if (rc != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    // A directory without a default ACL yields an empty host ACL here, which appends nothing.
    acl_t dacl = acl_get_file(t.pathForm(), ACL_TYPE_DEFAULT);
    if (!dacl) {
      if (errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
      return -1;
    }
    rc = appendHostAcl(dacl, ACL_DEFAULT, false, out);
    acl_free(dacl);
    if (rc != 0) return -1;
  }
  return 0;
}

// Builds a host ACL from the entries of one group (default bit removed).
acl_t buildHostAcl(const std::vector<aclent_t>& ents) {
  // The count is only a first size. acl_create_entry may move the ACL when it grows, which is why
  // it gets the address of hacl. On success the caller owns the result and frees it with acl_free;
  // each failure path frees it here.
  acl_t hacl = acl_init(static_cast<int>(ents.size()));
  if (!hacl) return nullptr;
  for (const aclent_t& e : ents) {
    acl_tag_t tag;
    switch (e.a_type & ~ACL_DEFAULT) {
      case USER_OBJ: tag = ACL_USER_OBJ; break;
      case USER: tag = ACL_USER; break;
      case GROUP_OBJ: tag = ACL_GROUP_OBJ; break;
      case GROUP: tag = ACL_GROUP; break;
      case CLASS_OBJ: tag = ACL_MASK; break;
      case OTHER_OBJ: tag = ACL_OTHER; break;
      default: acl_free(hacl); errno = EINVAL; return nullptr;
    }
    acl_entry_t ent;
    acl_permset_t ps;
    if (acl_create_entry(&hacl, &ent) != 0 || acl_set_tag_type(ent, tag) != 0 ||
        acl_get_permset(ent, &ps) != 0 || acl_clear_perms(ps) != 0) {
      acl_free(hacl);
      return nullptr;
    }
    if ((e.a_perm & 4) && acl_add_perm(ps, ACL_READ) != 0) { acl_free(hacl); return nullptr; }
    if ((e.a_perm & 2) && acl_add_perm(ps, ACL_WRITE) != 0) { acl_free(hacl); return nullptr; }
    if ((e.a_perm & 1) && acl_add_perm(ps, ACL_EXECUTE) != 0) { acl_free(hacl); return nullptr; }
    if (acl_set_permset(ent, ps) != 0) { acl_free(hacl); return nullptr; }
    if (tag == ACL_USER || tag == ACL_GROUP) {
      id_t id = e.a_id;
      if (acl_set_qualifier(ent, &id) != 0) { acl_free(hacl); return nullptr; }
    }
  }
  // Checks the set as a whole: one owner, one group and one other entry, no user or group id
  // twice, and a mask as soon as there are named entries. What fails is reported as EINVAL before
  // the object is touched.
  if (acl_valid(hacl) != 0) {
    acl_free(hacl);
    errno = EINVAL;
    return nullptr;
  }
  return hacl;
}

// Base entries only: the mask stands for the group bits.
void dropMaskOfMinimal(std::vector<aclent_t>& ents) {
  // With a named user or group the mask limits those entries too and has to stay, so the list is
  // left as it is.
  bool named = false;
  int maskPerm = -1;
  for (const aclent_t& e : ents)
    if ((e.a_type & ~ACL_DEFAULT) == USER || (e.a_type & ~ACL_DEFAULT) == GROUP) named = true;
  if (named) return;
  for (const aclent_t& e : ents)
    if ((e.a_type & ~ACL_DEFAULT) == CLASS_OBJ) maskPerm = e.a_perm;
  if (maskPerm < 0) return;
  std::vector<aclent_t> kept;
  for (aclent_t e : ents) {
    if ((e.a_type & ~ACL_DEFAULT) == CLASS_OBJ) continue;
    // Folding the mask into the group keeps the effective rights: GROUP_OBJ 6 with CLASS_OBJ 4
    // becomes GROUP_OBJ 4. Reading the object back then shows 4 for both.
    if ((e.a_type & ~ACL_DEFAULT) == GROUP_OBJ) e.a_perm = static_cast<o_mode_t>(e.a_perm & maskPerm);
    kept.push_back(e);
  }
  ents.swap(kept);
}

// Replaces both ACLs of the object. Count, buffer and the place of default entries are checked
// before the first change, the access ACL is written next and the default ACL last.
int writeAll(Target& t, int cnt, const aclent_t* buf) {
  if (cnt < 0 || cnt > MAX_ACL_ENTRIES || (cnt > 0 && !buf)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<aclent_t> acc, def;
  for (int i = 0; i < cnt; ++i) (buf[i].a_type & ACL_DEFAULT ? def : acc).push_back(buf[i]);
  // Owner, group and other are the least an access ACL can have. Whether the entries are really
  // those three is left to acl_valid in buildHostAcl.
  if (acc.size() < 3) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (t.statIt(&st) != 0) return -1;
  if (!def.empty() && !S_ISDIR(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // Done for the access entries only; default entries go to the host with the mask they came with.
  dropMaskOfMinimal(acc);
  acl_t hacl = buildHostAcl(acc);
  if (!hacl) return -1;
  int rc = t.path ? acl_set_file(t.path, ACL_TYPE_ACCESS, hacl) : acl_set_fd(t.fd, hacl);
  acl_free(hacl);
  if (rc != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return 0;
  // A set without default entries means that the directory shall have none, so an existing default
  // ACL is removed. Having none to remove, or no support for them, counts as done.
  if (def.empty()) {
    if (acl_delete_def_file(t.pathForm()) != 0 && errno != ENOTSUP && errno != EOPNOTSUPP &&
        errno != ENODATA)
      return -1;
    return 0;
  }
  acl_t dacl = buildHostAcl(def);
  if (!dacl) return -1;
  rc = acl_set_file(t.pathForm(), ACL_TYPE_DEFAULT, dacl);
  acl_free(dacl);
  return rc;
}

// Entry count of an object without extended attributes: its four base entries, no
// default ones.  -2 when the object has extended attributes (the count needs the
// entries), -1 with errno when it cannot be asked.
int baseCountWithoutXattrs(Target& t) {
  // A size of 0 asks only for the length of the name list. Linux keeps an extended ACL in an
  // extended attribute, so an empty list proves that there is just the mode, without reading any
  // ACL.
  ssize_t n = t.path ? listxattr(t.path, nullptr, 0) : flistxattr(t.fd, nullptr, 0);
  if (n == 0 || (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))) return 4;
  return n < 0 ? -1 : -2;
}

int dispatch(Target& t, int cmd, int cnt, void* buf) {
  switch (cmd) {
    case GETACLCNT:
    case GETACL: {
      if (cmd == GETACLCNT) {
        // Only -2 goes on to read the entries; 4 and -1 are final answers.
        int n = baseCountWithoutXattrs(t);
        if (n != -2) return n;
      }
      std::vector<aclent_t> ents;
      if (readAll(t, ents) != 0) return -1;
      if (cmd == GETACLCNT) return static_cast<int>(ents.size());
      if (!buf || cnt < 0) {
        errno = EINVAL;
        return -1;
      }
      // Nothing is copied when the buffer is too small: five entries with cnt 4 give ENOSPC, not
      // the first four.
      if (static_cast<size_t>(cnt) < ents.size()) {
        errno = ENOSPC;
        return -1;
      }
      // Field by field, so that the padding bytes of every entry are zero.
      auto* out = static_cast<unsigned char*>(buf);
      for (size_t i = 0; i < ents.size(); ++i) {
        unsigned char* e = out + i * sizeof(aclent_t);
        memset(e, 0, sizeof(aclent_t));
        memcpy(e + offsetof(aclent_t, a_type), &ents[i].a_type, sizeof ents[i].a_type);
        memcpy(e + offsetof(aclent_t, a_id), &ents[i].a_id, sizeof ents[i].a_id);
        memcpy(e + offsetof(aclent_t, a_perm), &ents[i].a_perm, sizeof ents[i].a_perm);
      }
      return static_cast<int>(ents.size());
    }
    case SETACL:
      return writeAll(t, cnt, static_cast<const aclent_t*>(buf));
    case ACE_GETACL:
    case ACE_SETACL:
    case ACE_GETACLCNT:
      errno = ENOTSUP;  // no NFSv4 ACLs on this host
      return -1;
    default:
      errno = EINVAL;
      return -1;
  }
}

// Checks the description and passes its entries to writeAll. ACE_T is told apart first, so that it
// yields ENOTSUP whatever its entry size, while other mismatches yield EINVAL.
int setInfo(Target& t, acl_info_t* a) {
  if (!a) {
    errno = EINVAL;
    return -1;
  }
  if (a->acl_type == ACE_T) {
    errno = ENOTSUP;
    return -1;
  }
  if (a->acl_type != ACLENT_T || a->acl_entry_size != static_cast<int>(sizeof(aclent_t))) {
    errno = EINVAL;
    return -1;
  }
  return writeAll(t, a->acl_cnt, static_cast<const aclent_t*>(a->acl_aclp));
}

}  // namespace

// GETACL steps through the caller's buffer by sizeof(aclent_t), and setInfo compares the caller's
// entry size with it, so a change of layout has to stop the build.
static_assert(sizeof(aclent_t) == 12 && sizeof(ace_t) == 12, "ACL entries are 12 bytes");

extern "C" int acl(const char* path, int cmd, int cnt, void* buf) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  Target t{path, -1, {}};
  return dispatch(t, cmd, cnt, buf);
}

extern "C" int facl(int fd, int cmd, int cnt, void* buf) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  Target t{nullptr, fd, {}};
  return dispatch(t, cmd, cnt, buf);
}

// listxattrat (Linux 6.13 and later; the number is the same on every architecture that
// numbers its calls the common way).  -1 and ENOSYS on an older kernel.
#ifndef SYS_listxattrat
#define SYS_listxattrat 465
#endif

extern "C" int aclat(int dirFd, const char* name, int cmd, int cnt, void* buf) {
  // An absolute name is refused: appended to the directory's path it would be looked up below
  // dirFd instead of from the root.
  if (!name || !*name || name[0] == '/') {
    errno = name ? EINVAL : EFAULT;
    return -1;
  }
  if (cmd != GETACLCNT && cmd != GETACL) {
    errno = EINVAL;
    return -1;
  }
  if (cmd == GETACLCNT) {
    // As acl: an object without extended attributes has only the base entries.
    long n = syscall(SYS_listxattrat, dirFd, name, 0, nullptr, 0);
    if (n == 0 || (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))) return 4;
    // ENOSYS, like a list that is not empty, falls through to the path form below, which works
    // without the newer call.
    if (n < 0 && errno != ENOSYS) return -1;
  }
  // Descriptor 5 and name "a" give "/proc/self/fd/5/a", so the lookup starts in the open directory
  // even if that was renamed meanwhile.
  const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  return acl(path.c_str(), cmd, cnt, buf);
}

extern "C" int acl_set(const char* path, acl_info_t* aclp) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  Target t{path, -1, {}};
  return setInfo(t, aclp);
}

extern "C" int facl_set(int fd, acl_info_t* aclp) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  Target t{nullptr, fd, {}};
  return setInfo(t, aclp);
}

extern "C" int acl_trivial(const char* path) {
  int n = acl(path, GETACLCNT, 0, nullptr);
  if (n < 0) return -1;
  // A named user makes five entries (owner, user, group, mask, other) and thus 0; default entries
  // of a directory also raise the count above four.
  return n <= MIN_ACL_ENTRIES ? 1 : 0;
}
