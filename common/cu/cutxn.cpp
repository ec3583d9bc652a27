// Until the object-verb layer supplies the end of a transaction, it answers 131.
#include "common/cu/cutxn.h"

#include "common/ut/rc.h"
#include "common/ut/trace.h"

int cuEndTxn(Sess_o*, uint8_t* vote, uint16_t* reason) {
  if (vote) *vote = 0;
  if (reason) *reason = 0;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuEndTxn: the object-verb layer does not supply this operation\n");
  return RC_UNEXPECTED;
}
