// The node's backup sets: the object-set query with its volume dialogue.
#include "common/fs/fsbackupset.h"

#include <cstring>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr int kStatusFunctionBackupSet = 5;
constexpr int kRcStoppedByUser = 3;

uint32_t flagValue(const TestFlag& f) { return f.on ? static_cast<uint32_t>(f.value) : 0; }

// A pool copy of text ("" for null); null when the pool is exhausted.
const char* poolText(int pool, const char* text) { return mpStrDup(pool, text ? text : ""); }

}  // namespace

// *end is written only on the false path, so a caller may look at it only once the stream is over.
// A code is tried in turn as a volume request, a Confirm and the user's stop; whatever is left
// ends the query.
bool hlAnswerObjSetCode(Sess_o* sess, int code, const char* volumeName, uint8_t deviceType, ZccStatusOutput* output,
                        const char* who, int* end) {
  if (code == OS_RC_VOLUME_FIRST || code == OS_RC_VOLUME_LAST || code == OS_RC_VOLUME_OTHER) {
    const int rc = hlAnswerVolumeRequest(sess, code, volumeName, deviceType, output);
    // An answered request carries no record, so true sends the caller back to read the next
    // response. A failed answer ends the query with its own code.
    if (rc == 0) return true;
    *end = rc;
    return false;
  }
  if (code == OS_RC_CONFIRM) {
    const int rc = cuConfirmRespNum(sess, 1, 1);
    if (rc == 0) return true;
    *end = rc;
    return false;
  }
  if (code == kRcStoppedByUser) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Operation stopped by user.\n", who);
    *end = RC_USER_QUIT;
    return false;
  }
  *end = code == RC_NO_MORE ? 0 : code;
  return false;
}

// The function check comes before cuBeginTxn, so a server without backup sets costs no
// transaction. After either early return both dates are untouched.
int hlBeginObjSetQuery(Sess_o* sess, LinkedList_t* list, nfDate* lowest, nfDate* highest) {
  if (!sess || !list) return RC_INVALID_PARM;
  if (!sess->sessTestFuncMap(SESS_FUNC_BACKUP_SETS)) return HL_RC_NO_BACKUPSETS;
  dateSetMinusInfinite(lowest);
  dateSetPlusInfinite(highest);
  return cuBeginTxn(sess);
}

// Four values of four bytes each fill the block at offsets 0, 4, 8 and 12. A flag that is off
// still takes its place as 0, so the positions never shift.
void hlVolumeInfo(uint8_t out[16]) {
  SetFour(out, flagValue(TEST_PVRBLOCKSIZET));
  SetFour(out + 4, flagValue(TEST_PVRBLOCKSIZED));
  SetFour(out + 8, flagValue(TEST_PVRNUMBUFFST));
  SetFour(out + 12, flagValue(TEST_PVRNUMBUFFSD));
}

int hlAnswerVolumeRequest(Sess_o* sess, int request, const char* volumeName, uint8_t deviceType,
                          ZccStatusOutput* output) {
  uint8_t block[16];
  hlVolumeInfo(block);
  ZccStatusBlock stats(kStatusFunctionBackupSet, nullptr);
  ZccTaskletMsgBackupset msg(nullptr, ZCC_MSG_BACKUPSET_QUERY);
  ZccBackupsetMsgData* d = msg.volume;
  // d points into msg, so it is good only as long as msg lives.
  if (!d || !stats.constructed()) return RC_NO_MEMORY;
  msg.setVolumeText(volumeName ? volumeName : "");
  d->requestKind = request == OS_RC_VOLUME_FIRST  ? ZCC_BSVOL_FIRST
                   : request == OS_RC_VOLUME_LAST ? ZCC_BSVOL_MOUNT
                                                  : ZCC_BSVOL_NEXT;
  d->secondWord = 1;
  // The answer is preset before any dialogue: deviceType 2 gives answer 1 and, if nothing changes
  // it, class 2 below; deviceType 0 gives answer 0 and class 1.
  d->answer = deviceType == 2 ? 1 : 0;
  // The first volume is answered without asking, from the preset alone, so a null output matters
  // only for the other requests.
  if (request != OS_RC_VOLUME_FIRST) {
    if (!output) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Error: statusOutput is NULL.\n");
      return RC_UNEXPECTED;
    }
    output->ccStatusOutput(&stats, &msg);
  }
  // Class and volume name are read from the message after the dialogue, so what output leaves
  // there is what gets sent.
  const uint8_t deviceClass = d->answer == 1 ? 2 : 1;
  return cuSendGetVolumeInfoResp(sess, deviceClass, d->volumeText, block, sizeof block);
}

// Each round reads one response, which is a request to answer, the end of the query or one set.
// Sets appended before a failure stay in list, and their memory remains the pool's.
int hlQryBackupSet(Sess_o* sess, LinkedList_t* list, int pool, const char* node, const char* owner,
                   const char* objectSetName, uint8_t objectSetType, const char* descr, const nfDate* insLower,
                   const nfDate* insUpper, const nfDate* expLower, const nfDate* expUpper,
                   const char* objsetLocation, uint8_t deviceType, uint8_t objectSetDataType, int tocReqd,
                   ZccStatusOutput* output) {
  nfDate lowest, highest;
  int rc = hlBeginObjSetQuery(sess, list, &lowest, &highest);
  if (rc != 0) return rc;
  // A null node becomes "" and a null name or description becomes "*", but owner is passed on just
  // as the caller gave it.
  rc = cuObjectSetQuery(sess, node ? node : "", owner, objectSetName ? objectSetName : "*", objectSetType, descr ? descr : "*",
                        insLower ? insLower : &lowest, insUpper ? insUpper : &highest,
                        expLower ? expLower : &lowest, expUpper ? expUpper : &highest, objectSetDataType, tocReqd);
  if (rc != 0) return rc;
  enum : unsigned { kNode = 65, kPlatform = 17, kDomain = 31, kDescr = 256, kCommand = 256, kLang = 8,
                    kServer = 65, kNodes = 1025 };
  for (;;) {
    // Record and buffers start empty in every round, so a text missing from one set cannot show
    // the previous set's value.
    backupSetDesc_t e{};
    char nodeName[kNode] = "", platform[kPlatform] = "", domain[kDomain] = "", command[kCommand] = "",
         lang[kLang] = "", server[kServer] = "", nodes[kNodes] = "";
    char* fsList = nullptr;
    const int code = cuGetObjectSetQryResp(
        sess, nodeName, sizeof nodeName, platform, sizeof platform, domain, sizeof domain, e.name, sizeof e.name,
        &e.setType, &e.tocExists, &fsList, e.description, sizeof e.description, command, sizeof command, lang,
        sizeof lang, &e.retention, &e.insDate, &e.tocObjId, server, sizeof server, &e.version, &e.dataType,
        &e.baseObjId, nodes, sizeof nodes, &e.baseDataType);
    if (code != 0) {
      int end = 0;
      if (hlAnswerObjSetCode(sess, code, objsetLocation, deviceType, output, "hlQryBackupSet", &end)) continue;
      return end;
    }
    // Version 7 is still kept and version 8 is skipped. The skip bypasses the normal release of
    // fsList, so it has to free the list itself.
    if (e.version > HL_BACKUPSET_VERSION_MAX) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Uplevel server generated backupset %s (version %u) left out.\n",
               e.name, e.version);
      if (fsList) zorFree(fsList, trSrcFile, __LINE__);
      continue;
    }
    // The buffers end with this round while the record lives on in the pool, so the record must
    // point to pool copies.
    e.nodeName = poolText(pool, nodeName);
    e.domainName = poolText(pool, domain);
    e.platform = poolText(pool, platform);
    e.fsList = poolText(pool, fsList);
    e.command = poolText(pool, command);
    e.langAttr = poolText(pool, lang);
    e.serverName = poolText(pool, server);
    e.nodeList = poolText(pool, nodes);
    if (fsList) zorFree(fsList, trSrcFile, __LINE__);
    auto* rec = static_cast<backupSetDesc_t*>(mpAlloc(pool, sizeof e));
    // One check covers the record and all eight copies; it must come before the record is filled
    // and listed.
    if (!rec || !e.nodeName || !e.domainName || !e.platform || !e.fsList || !e.command || !e.langAttr ||
        !e.serverName || !e.nodeList) {
      // Leaving in mid-stream would leave the remaining answers unread on the session, so they are
      // flushed first.
      cuFlushServerStream(sess);
      return RC_NO_MEMORY;
    }
    *rec = e;
    if (!list->llInsertAtBottom(list, rec)) {
      cuFlushServerStream(sess);
      return RC_NO_MEMORY;
    }
  }
}
