// The first verb of a server-initiated connection.
#include "common/cu/cunewsess.h"

#include "common/com/sess.h"
#include "common/cu/cuverb.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

// Takes one verb from the session, hands a receive failure straight back, and accepts only
// VB_NewClientSession; any other verb is already received when 136 comes back, and its number is
// traced.
int cuGetNewClientSession(Sess_o* sess) {
  unsigned char* verb = nullptr;
  int rc = sess->sessRecvVerb(&verb);
  if (rc != 0) return rc;
  unsigned code = GetVerbCode(verb);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
  if (code == VB_NewClientSession) return 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetNewClientSession: Out of sequence verb received. Verb # %u\n",
           code);
  return 136;
}
