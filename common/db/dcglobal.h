// Process-wide objects of the data-reduction code used by the common start-up and
// shutdown: the delta-compression object and the deduplication database.
#pragma once

struct MutexDesc;

struct deltaCompObj_t {
  MutexDesc* mutex;
};
extern deltaCompObj_t* gDeltaCompObj;
// Creates the object once; 0 or 102.
int dcInitGlobalDeltaCompObj();
void dcDestroyGlobalDeltaCompObj();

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
