// Logging front end.  The log files themselves are opened by the log layer; until
// one is open an entry has nowhere to go and the calls say so.
#include "common/nls/logfront.h"

#include <cstdarg>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/ut/rcglobal.h"
#include "common/ut/trace.h"

int LogMsg(const char* text) {
  if (!getNlsGlobalObjectHandle() || !text || !nlHaveMutex()) return 109;
  return 0;  // error log not open
}

int LogSchedMsg(const char*) { return 0; }

int nlLogvsprintf(char** out, unsigned msgNum, va_list ap) {
  int sev = 0;
  int n = nlVmessage(out, msgNum, &sev, ap);
  if (!*out) return 0;
  if (gRC) gRC->set(static_cast<int>(msgNum));
  if (sev >= 5) LogMsg(*out);
  return n;
}

int nlLogsprintf(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int n = nlLogvsprintf(out, msgNum, ap);
  va_end(ap);
  return n;
}
