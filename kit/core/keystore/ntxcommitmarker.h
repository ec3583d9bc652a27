// The commit marker of a change that replaces several files of one key database at
// once (a password change, a key taking its request's place, a convert in place).  The
// new files wait beside the database's own under "<file>.pwnew"; before the first of
// them takes its name, the marker "<key file>.pwcommit" names each by its table (0 key
// file, 1 request file, 2 CRL file) and its device and inode, one line "TABLE DEV INO"
// each.  The key file's rename commits the change; the marker goes once every file is
// in place.  Only the files a marker names are ever renamed into place by whoever
// finishes a change a killed writer left (the key-database manager's open).
#pragma once

#include <functional>
#include <string>

inline constexpr char kNTXPendingSuffix[] = ".pwnew";
inline constexpr char kNTXCommitSuffix[] = ".pwcommit";

struct NTXCommitMarker {
  struct Id {
    unsigned long long dev = 0, ino = 0;
    bool operator==(const Id& o) const { return dev == o.dev && ino == o.ino; }
  };
  bool in[3] = {false, false, false};  // which tables the change has a new file for
  Id ids[3];

  // The identity of the file open as fd, or named by path; false when it cannot be had.
  static bool idOf(int fd, Id& id);
  static bool idOf(const std::string& path, Id& id);
  // Whether path names the new file of table t.
  bool names(const std::string& path, int t) const;
  // The marker's bytes.
  std::string text() const;
  // Reads the marker at path (a regular file of a few lines); false when it does not
  // read as one, or names no key file.
  bool read(const std::string& path);
};

// Writes a marker whole at path: the kit's temporary beside it, synced, renamed over
// it, the folder synced.  0, or the errno of the step that failed (nothing is left).
int ntx_write_commit_marker(const std::string& path, const std::string& text);

// How far a change's commit came (ntx_commit_change).
enum class NTXCommitResult {
  NOT_BEGUN,      // the marker was not written: nothing of the database changed
  NOT_COMMITTED,  // the key file did not take its name: the marker is gone, the old files stand
  COMMITTED,      // the key file took its name; a file that did not follow waits, named by the marker
  FINISHED,       // every new file is in place and the marker is gone
};

// The commit of a change whose new files m names, each ready beside the file it
// replaces: writes the marker whole at path; install(0) then puts the new key file in
// place, which commits; install(t) follows for each other table m holds.  Once every
// file is in place the marker goes (the caller syncs its folder).  install answers whether
// the file is in place; an exception from install(0) passes on with the marker removed.
// error is the errno of the marker's write (NOT_BEGUN) or the one install(0) left
// (NOT_COMMITTED).
NTXCommitResult ntx_commit_change(const std::string& path, const NTXCommitMarker& m,
                                  const std::function<bool(int table)>& install, int& error);
