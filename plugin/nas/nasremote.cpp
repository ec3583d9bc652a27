// Placeholders of the remote operations until the API library offers them: each answers
// 131 with a trace line naming what is missing.
#include "plugin/nas/nasremote.h"

#include "plugin/nas/nasglobal.h"


namespace {
int missing(const char* what) {
  nasTraceOnly("%s: the API library offers no remote operations in this build.  rc = %d", what, ZOR_RC_UNEXPECTED);
  return ZOR_RC_UNEXPECTED;
}
}  // namespace

void nasPrepRemoteFsAnswer(nasRemoteFsAnswer* a) { a->stVersion = 1; }
void nasMapRemoteFsResp(const nasRemoteFsAnswer&, piNasGetQueryRespOut*) {}
int nasBeginRemoteFsQuery(uint32_t, const char*) { return missing("remote file-system query"); }
int nasBeginTocQuery(uint32_t, kvtObjName*, char*, uint8_t, const dsDate_t*, uint32_t) {
  return missing("table-of-contents query");
}
int nasRemoteInit(uint32_t, uint8_t, const char*, const char*, const char*, uint8_t, uint32_t, uint16_t*) {
  return missing("kvtRemoteInit");
}
int nasRemoteRef(uint32_t, uint8_t, const char*) { return missing("kvtRemoteRef"); }
int nasSendImageObj(uint32_t, const piNasImageObj_t&) { return missing("kvtSendImageObjRtrv"); }
int nasRemoteBeginSend(uint32_t, const char*, piNasSendOut_t*) { return missing("kvtRemoteBegin"); }
int nasRemoteBeginGet(uint32_t, const char*, piNasGetOut_t*) { return missing("kvtRemoteBegin"); }
int nasLoadTocCall(uint32_t, uint8_t, LinkedList_t*, uint32_t, piNasLoadTocOut_t*) { return missing("kvtLoadToc"); }
