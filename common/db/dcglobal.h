// Process-wide objects of the data-reduction code used by the common start-up and
// shutdown: the sub-file (delta) object's global record and the deduplication database.
#pragma once

#include "common/dc/dcobject.h"

// The process's deduplication database.
class DedupDB {
 public:
  DedupDB() = default;
  virtual ~DedupDB() = default;
  DedupDB(const DedupDB&) = delete;
  DedupDB& operator=(const DedupDB&) = delete;
  bool IsOpen() const { return open_; }
  // Closes the database; 0.
  virtual int Close();

 protected:
  bool open_ = false;
};
extern DedupDB* DedupDBP;  // null until the deduplication code opens one
