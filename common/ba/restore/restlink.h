// Restoring links on the classic road: the hard-link groups of the restore list
// (members chained behind the group's first entry), linking later members to the first
// one restored, and symbolic links made again from their stored target text.
//
// Links are made with linkat, symlinkat and unlinkat on the parent directory that the
// file layer opens without following a link below the destination root
// (fioOpenParentBeneath), so nothing is created through a link and the process umask
// is never touched.  A member that already exists is replaced by linking to a
// temporary name beside it and renaming that over it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Attrib;
struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fileSpec_t;

// One group of the hard-link table: the array index of its first entry.
struct rpHLHead_t {
  rpHLHead_t* next;
  uint32_t index;
};

// Finds the group of an object while the list is built: *found 1 and *index the
// group's first entry, or *found 0 and a new group opened at the current entry count.
// 0, or 102 when the pool is exhausted (the pool is then destroyed).
int createHL(RestorePrivObject_t* obj, RestoreSpec_t* req, uint32_t fsId, const Attrib* attrib, uint32_t* index,
             int* found);
// Forgets the group table (its heads go with the list's pool).
void rpDestroyHLTable(RestorePrivObject_t* obj);
// 1 when the entry and the object are members of one hard-link group: inode, mode,
// owner, group, modification time, size, allocated size and ACL checksum as the
// backup recorded them, and the file space.
int SameLink(const RestEntry_t* entry, const Attrib* attrib, uint32_t fsId);
// A new file name of the entry's destination (the caller deletes it with
// fmDeleteFileSpec); null without memory.
fileSpec_t* GetDestName(RestEntry_t* entry);

// Links first's object to member's name, both reached beneath their destination
// roots; the parents of member are made when missing.  With replace, an object at
// member's name is replaced through a temporary name beside it; otherwise EEXIST.
// 0 or the errno.
int rpLinkBeneath(fileSpec_t* first, fileSpec_t* member, bool replace);

// After the group's first member was restored with result rc: links or restores every
// further member.  0, 101, or the first failure when no member could be restored.
int HardLinkRestore(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* first, int rc);

// Retrieves a symbolic link's target text and makes the link at dest: 0, 102, 109,
// 111, 115, 128, 180 (empty target), the server's abort reason, or the callback's
// answer.
int RestoreSymLink(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry, fileSpec_t* dest);

// The size a server may state for a link text: one of this size or more is refused
// (RC_BAD_LINK_TEXT) before a buffer is made for it.  Without the cap any size a server
// states would be allocated whole before a byte of the text came: a stated size of many
// gigabytes would exhaust the host's memory.
constexpr uint64_t kLinkTextLimit = uint64_t{1} << 20;

// Makes a symbolic link to target at path, reached below the first rootLen bytes of
// path (0: the whole path is below "/").  An existing object at path is replaced.
// Links carry no permission bits of their own here, so mode is not applied; genValue
// is kept for the callers.  0, 180 for an empty target, 105 when the parent is
// missing, 126 or 109 for a link, non-directory or ".." in the way, else the code of
// rpSymlinkErrno.
int rpCreateSymlink(const char* target, const char* path, uint32_t mode, int genValue, size_t rootLen = 0);
// The client code for an errno of making a symbolic link: 105 (parent missing), 106,
// 107, 111, 118, 128, 180, else 115.
int rpSymlinkErrno(int err);
