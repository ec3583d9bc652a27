// Temporary files a killed writer left beside a file.  A writer makes its temporary
// from ntx_temporary_template (the file's name, the kit's marker and mkostemp's six
// letters or digits: a name no other program writes) and holds a write lock on it (of
// the process or of the open file) until it is renamed over the file or removed; a
// temporary of that form nobody holds a lock on is a dead writer's.
#pragma once

#include <string>

// The mkostemp template of a temporary of path.
std::string ntx_temporary_template(const std::string& path);

// Removes the temporaries of path (a regular file of this user, never through a link)
// that no writer holds, in this process or another: the number removed.  Only a
// writer calls it, holding path's own exclusive lock (so no other writer of path is
// at work); any other name beside path stays.
int ntx_remove_stale_temporaries(const char* path);

// As ntx_remove_stale_temporaries, for a writer whose temporary stands for a set of
// files named after it (the temporary's name followed by each of the endings): each
// temporary nobody holds goes with its set, and a file of a set whose temporary is gone
// goes too (a writer makes its temporary first and removes it last).  The number of
// files removed.
int ntx_remove_stale_temporary_sets(const char* path, const char* const* endings);

// Held by a writer of this process while it makes its temporary and names it with
// ntx_temporary_in_use, and by the removal while it looks: the removal never opens a
// temporary of this process (closing that descriptor would drop the writer's
// process-wide lock), nor takes one just made for a dead writer's.
class NTXTemporaryCreation {
 public:
  NTXTemporaryCreation();
  ~NTXTemporaryCreation();
  NTXTemporaryCreation(const NTXTemporaryCreation&) = delete;
  NTXTemporaryCreation& operator=(const NTXTemporaryCreation&) = delete;
};
// A temporary of this process's writer (under NTXTemporaryCreation), and its end once
// it is renamed or removed.
void ntx_temporary_in_use(const char* path);
void ntx_temporary_done(const char* path);
