// The handle of a catalog database query: every result is produced before the handle is
// returned, then taken off one by one.  Rc 0 carries a result, 947 ends the results, any
// other rc is an error.  The queue has no fixed limit, so a large answer never waits on
// its own producer; after the end entry every further take answers 947 again.
#pragma once

#include <cstdint>
#include <deque>

enum : int { FMDB_RC_NO_MORE_RESULTS = 947 };
enum : uint32_t { fmDbResultQueryError = 9, fmDbResultNoMore = 10 };

struct fmQueryEntry {
  uint32_t resultType;
  uint32_t rc;
  void* result;
};

struct fmQueryHandle {
  std::deque<fmQueryEntry> queue;
  const void* criteria = nullptr;
  uint32_t queryType = 0;
  // Object queries: the walk's state.
  int hlState = 0, llState = 0;
  uint16_t hlLength = 0, llLength = 0;
  int fsFound = 0, hlMatched = 0, llMatched = 0;
  void* db = nullptr;
  // The queue's threshold: object queries raise it in steps instead of waiting.
  uint32_t limit = 100000;

  // Appends a result (rc 0), the end (947) or an error entry.
  void post(void* result, int rc) {
    const uint32_t type = rc == 0 ? queryType : rc == FMDB_RC_NO_MORE_RESULTS ? fmDbResultNoMore : fmDbResultQueryError;
    queue.push_back(fmQueryEntry{type, static_cast<uint32_t>(rc), result});
  }
  // The next entry's rc, with its result in *result (null unless rc is 0).
  int take(void** result) {
    *result = nullptr;
    if (queue.empty()) return FMDB_RC_NO_MORE_RESULTS;
    fmQueryEntry e = queue.front();
    if (e.rc != FMDB_RC_NO_MORE_RESULTS) queue.pop_front();
    if (e.rc == 0) *result = e.result;
    return static_cast<int>(e.rc);
  }
};

// Queues a result (rc 0), the end (947) or an error entry on a query's handle: 0, or -1
// for a null handle.  The queue has no fixed limit, so the grow flag changes nothing.
inline int queueQueryResult(fmQueryHandle* h, void* result, int rc, int grow = 0) {
  (void)grow;
  if (!h) return -1;
  h->post(result, rc);
  return 0;
}
