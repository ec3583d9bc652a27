// Resolving restore names without following symbolic links below the destination root.
//
// A restore writes below a destination root: the object's file space (the first
// rootLen bytes of its full name; "/" is the whole file system).  The root itself is
// opened as given, so links in it are followed (whether a destination may be a link
// is the front end's decision).  Every component below the root is opened one at a
// time with O_NOFOLLOW | O_DIRECTORY relative to the one before: a component there
// that is a symbolic link is never followed, whatever it points to, and ".." is
// refused, so nothing below the root can lead out of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct fileSpec_t;

// Length of the destination root within full, fspec's full name: its file space,
// 0 for "/" or for a file space that is no prefix of full at a component boundary.
size_t fioRestoreRootLen(const fileSpec_t* fspec, const char* full);

// Opens the directory dir, whose first rootLen bytes are the root (an empty root is
// "/" for an absolute dir, else the working directory), with every component below
// the root opened without following links.  A descriptor, or -1 with errno: ELOOP
// or ENOTDIR when a component below the root is a symbolic link or no directory,
// EINVAL for a ".." component, otherwise the failing call's error.  *failedAt (when
// given) receives the length of dir up to the component that failed.
int fioOpenDirBeneath(const char* dir, size_t rootLen, size_t* failedAt = nullptr);

// The parent directory of path opened as fioOpenDirBeneath does (the root then is
// at most the parent itself), and the last component in *base.  -1 with errno as
// there; EINVAL also for a path without a last component, ".", "..".
int fioOpenParentBeneath(const char* path, size_t rootLen, std::string* base);

// The client code for an errno of the two calls above: 126 for a component that is
// a link or no directory, 109 for "..", else the translation of the errno.
int fioBeneathRc(int err, const char* call);

// A folder opened beneath its root, its descriptor shared by the references resolved
// to it (closed with the last of them).
struct ResolvedFolder;

// A restored object's name resolved once: its parent directory opened as
// fioOpenParentBeneath does, and its last component.  Every later step on the object
// (the look at what stands there, the write, the attribute change) works relative to
// dirFd with the *at() calls, so a link planted later, as a parent component or at the
// name, redirects none of them.  When the open failed, dirFd is -1 and err its errno.
//
// The folder cache keeps the folder resolved last: the next name in that folder takes it
// again (folder set, dirFd its descriptor) while the folder's name still leads to that
// very directory and is no link; a folder replaced, or replaced by a link, is resolved
// beneath the root again.  Absolute names only.
struct ParentRef {
  int dirFd = -1;
  std::string base;
  int err = 0;
  std::shared_ptr<ResolvedFolder> folder;  // set: dirFd is the shared folder's, else ref's own
  // The folder's group as the resolution saw it (groupKnown false: not looked at).
  bool groupKnown = false;
  gid_t group = 0;

  ParentRef() = default;
  ParentRef(const ParentRef&) = delete;
  ParentRef& operator=(const ParentRef&) = delete;
  ~ParentRef() { reset(); }
  bool valid() const { return dirFd >= 0; }
  void reset();
};

// The folder of the last read taken as the name is (fioReadNoFollow, fiohandle.h): the
// next file of that folder is opened relative to it.
struct fioReadFolder {
  std::string dir;     // full name, absolute
  int fd = -1;         // O_PATH descriptor
  bool known = false;  // dev and ino are the descriptor's (read once: they never change)
  uint64_t dev = 0, ino = 0;
  fioReadFolder() = default;
  fioReadFolder(const fioReadFolder&) = delete;
  fioReadFolder& operator=(const fioReadFolder&) = delete;
  ~fioReadFolder() { release(); }
  // Closes the folder; true when one was kept.
  bool release();
};

// The folders the file layer keeps open for the next name in the same folder: the
// restore folder resolved last beneath its root (openParentRef, the write types of
// fioHlOpenAt) and the folder of the last read taken as the name is.  The opens take the
// cache as a parameter; each thread has one (fioThreadFolderCache), which the layer's
// entry points pass down.
struct fioFolderCache {
  std::shared_ptr<ResolvedFolder> restore;
  fioReadFolder read;
  // Lets both folders go (a restore's or a backup consumer's end).
  void release();
};
fioFolderCache& fioThreadFolderCache();

// Opens ref for path (its first rootLen bytes are the root) through cache; true when
// dirFd is open.
bool openParentRef(const char* path, size_t rootLen, ParentRef* ref, fioFolderCache& cache);
// to refers to what from refers to: its shared folder, else a descriptor of its own
// (err set when none could be made).
void fioCopyParentRef(const ParentRef& from, ParentRef* to);
// openParentRef for fspec's full name below its destination root (fioRestoreRootLen).
bool fioOpenParentRef(fileSpec_t* fspec, ParentRef* ref, fioFolderCache& cache);
// The same through the calling thread's folder cache.
bool fioOpenParentRef(fileSpec_t* fspec, ParentRef* ref);
