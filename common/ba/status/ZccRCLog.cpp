#include "common/ba/status/ZccRCLog.h"

#include <cstdio>
#include <cstring>

#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/cuevent.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
constexpr size_t kNameBuf = 2304;

bool nameAlone(int32_t rc) {
  return rc == RC_FIO_NO_PATH || rc == RC_BA_FS_UNKNOWN || rc == RC_FSP_DUP_NAME || rc == RC_FSP_NO_LABEL || rc == RC_FS_NO_ACCESS || rc == 4358;
}
}  // namespace

void ZccRCLog::kivo(Sess_o* sess, uint8_t flags, uint32_t msgNum, int32_t rc, const char* name,
                    const char* part2, const char* part3, int32_t cacheFlag) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter ZccRCLog::kivo, msg = %d\n", static_cast<int>(msgNum));
  char copy[kNameBuf] = {};
  if (name != nullptr) std::strncpy(copy, name, kNameBuf - 1);
  if (cacheFlag != 0) flags = static_cast<uint8_t>(flags + 16);
  if (msgNum == 0 || rc == 4439) return;

  SessLockGuard hold(sess);
  if (nameAlone(rc)) {
    cuLogEvent(flags, sess, msgNum, name != nullptr ? name : "");
  } else {
    if (rc == RC_EXCLUDED && std::strcmp(copy, "/") == 0) copy[0] = '\0';
    const char* p2 = part2 != nullptr ? part2 : "";
    const char* p3 = part3 != nullptr ? part3 : "";
    if ((msgNum == 14014 || msgNum == 14015) && (rc & 0xFF) != 0) {
      char low[4];
      std::snprintf(low, sizeof low, "%d", rc & 0xFF);
      cuLogEvent(flags, sess, msgNum, copy, p2, p3, low);
    } else {
      cuLogEvent(flags, sess, msgNum, copy, p2, p3);
    }
  }
}
