// Trace helpers the deduplication object's source files share; each line names the
// caller's file and line.
#pragma once

#include "common/dedup/dedup.h"
#include "common/ut/trace.h"

namespace dedupint {

inline void enter(const char* file, unsigned line, const char* fn) {
  TRACE_VA(TR_DEDUPENTER, file, line, "%s: ENTER\n", fn);
}
inline int exit(const char* file, unsigned line, const char* fn, int rc) {
  TRACE_VA(TR_DEDUPENTER, file, line, "%s: EXIT, rc = %d\n", fn, rc);
  return rc;
}
// The queue object's own text, under the detail trace.
inline void queueObj(const char* file, unsigned line, QueueObj* obj) {
  if (!TR_DEDUPDETAIL || obj == nullptr) return;
  char text[DEDUP_TOSTRING_MAX] = {};
  obj->toString(text);
  TRACE_VA(TR_DEDUPDETAIL, file, line, "%s\n", text);
}

}  // namespace dedupint

#define traceEnter(fn) dedupint::enter(trSrcFile, __LINE__, (fn))
#define traceExit(fn, rc) dedupint::exit(trSrcFile, __LINE__, (fn), (rc))
#define traceQueueObj(obj) dedupint::queueObj(trSrcFile, __LINE__, (obj))
