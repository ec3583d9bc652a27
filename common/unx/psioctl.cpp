#include "common/unx/psioctl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ut/trace.h"

namespace {
int sysIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
const psTapeCalls_t kSystem = {::open, ::read, ::write, sysIoctl, ::close};
}  // namespace

psTapeCalls_t psTapeCalls = kSystem;

void psTapeUseSystemCalls() { psTapeCalls = kSystem; }

bool psTapeRequestFor(tapeCmd cmd, int count, short* op, int* opCount) {
  switch (cmd) {
    case tapeRewind: *op = MTREW; *opCount = 0; return true;
    case tapeFwdSpaceRecord: *op = MTFSR; *opCount = 0; return true;
    case tapeFwdSpaceFile: *op = MTFSF; *opCount = count; return true;
    case tapeSetRecSize: *op = MTSETBLK; *opCount = 0; return true;
    default: return false;
  }
}

int ps_ioctl(uint16_t fd, tapeCmd cmd, int count) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: handle = %d, command=%d, count = %d\n", fd, cmd, count);
  switch (cmd) {
    case tapeRewind: TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: rewind \n"); break;
    case tapeFwdSpaceRecord: TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: MTFSR \n"); break;
    case tapeFwdSpaceFile: TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: MTFSF %d\n", count); break;
    case tapeSetRecSize:
      TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: MTSRSZ %d \n", count);
      TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl:ignore size, setting to 0 \n");
      break;
    default: break;
  }
  struct mtop op;
  memset(&op, 0, sizeof op);
  int opCount = 0;
  if (psTapeRequestFor(cmd, count, &op.mt_op, &opCount)) {
    op.mt_count = opCount;
    int r = psTapeCalls.ioctl(fd, MTIOCTOP, &op);
    if (r != 0) {
      TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: returValue=%d, errno=%d\n", r, errno);
      TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: returns=%d\n", -1);
      return -1;
    }
  }
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "ps_ioctl: returns=%d\n", 0);
  return 0;
}
