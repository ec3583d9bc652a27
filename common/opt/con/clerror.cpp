// The failure report of an operation (ProcessError2, declared in clreport.h).
#include <cstdio>

#include "common/ba/status/ZccRCLog.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/com/sess.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/nls/rcglobal.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

void ProcessError2(int rc, Sess_o* sess, const char* text1, const char* text2, const char* text3, int number,
                   const char* sourceFile, int sourceLine) {
  if (TR_ENTER && TR_DEBUG)
    trTraceVA(trSrcFile, __LINE__, "ProcessError2: rc=%d, from=%s(%d)\n", rc, sourceFile ? sourceFile : "",
              sourceLine);
  // 140 is what callers pass for a failure they have reported themselves: mapped, it is no
  // code of the table, so it would be logged a second time as an unknown code (11573)
  // and raise the process return code to 11574's severity.
  if (rc == RC_BA_REPORTED) return;
  const uint16_t msg = ZccRCMap::ccMap(rc);
  if (gRC) gRC->set(msg);
  switch (rc) {
    case 0: case RC_NO_MEMORY: case RC_NO_MORE: case RC_ANS_SKIP: case RC_SKIP: case 4372: case 4373: case 4374: case 6521: case 6633:
      return;
    case RC_KEY_NO_PSWD: {
      clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
      if (!o) o = optGetThreadOptionP();
      nlfprintf(stderr, 1503, o ? o->serverName : "");
      return;
    }
    default:
      ZccRCLog::kivo(sess, 15, msg, rc, text1, text2, text3, number);
      return;
  }
}
