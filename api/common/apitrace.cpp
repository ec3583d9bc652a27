// Application trace calls: lines of the application in the library's trace, and the
// opening, closing and switching of that trace.
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/ut/trace.h"

namespace {
// 0, 2041 (no handle and no kvtSetUp) or 2014 (no such handle).
int16_t traceAllowed(uint32_t handle) {
  if (handle == 0) return globalSetup ? 0 : ZOR_RC_BAD_CALL_SEQUENCE;
  S_DSANCHOR* a = nullptr;
  return anFindAnchor(handle, &a);
}
}  // namespace

extern "C" {

int16_t kvtTrace(kvtUint32_t handle, char* text) {
  const int16_t rc = traceAllowed(handle);
  if (rc != 0) return rc;
  if (text && text[0]) TRACE_VA(TR_APPL, trSrcFile, __LINE__, "%s\n", text);
  return 0;
}

int16_t zorTrace(zorUint32_t handle, char* text) {
  if (!globalSetup) return ZOR_RC_BAD_CALL_SEQUENCE;
  if (!text || !text[0]) return 0;
  char* copy = strdup(text);
  if (!copy) return ZOR_RC_NO_MEMORY;
  const int16_t rc = kvtTrace(handle, copy);
  free(copy);
  return rc;
}

int16_t kvtTraceEx(kvtTraceExIn_t* in) {
  if (!in) return ZOR_RC_NULL_PARM;
  const int16_t rc = traceAllowed(in->handle);
  if (rc != 0) return rc;
  if (in->writeFlag && in->traceText && in->traceText[0]) trPrintf(trSrcFile, __LINE__, "%s\n", in->traceText);
  return 0;
}

int16_t zorTraceOps(kvtTraceOpsIn_t* in) {
  if (!globalSetup) return ZOR_RC_BAD_CALL_SEQUENCE;
  if (!in) return ZOR_RC_NULL_PARM;
  switch (in->traceOp) {
    case ZOR_TRACE_OPEN: {
      if (!in->traceFile || !in->traceFile[0]) return ZOR_RC_NULL_PARM;
      int rc = trBegin(in->traceFile, 1);
      if (rc == 0 && in->traceFlags && in->traceFlags[0]) rc = trEnable(in->traceFlags, 1);
      return static_cast<int16_t>(rc);
    }
    case ZOR_TRACE_CLOSE: trClose(1); return 0;
    case ZOR_TRACE_ENABLE:
      if (!in->traceFlags || !in->traceFlags[0]) return ZOR_RC_NULL_PARM;
      return static_cast<int16_t>(trEnable(in->traceFlags, 1));
    default: return ZOR_RC_NULL_PARM;
  }
}

int16_t kvtTraceOps(kvtTraceOpsIn_t* in) {
  if (!in) return ZOR_RC_NULL_PARM;
  kvtTraceOpsIn_t copy = *in;
  copy.traceFile = in->traceFile ? strdup(in->traceFile) : nullptr;
  copy.traceFlags = in->traceFlags ? strdup(in->traceFlags) : nullptr;
  int16_t rc;
  if ((in->traceFile && !copy.traceFile) || (in->traceFlags && !copy.traceFlags))
    rc = ZOR_RC_NO_MEMORY;
  else
    rc = zorTraceOps(&copy);
  free(copy.traceFile);
  free(copy.traceFlags);
  return rc;
}

}  // extern "C"
