// Protect-group scan and platform-relationship reports: four calls, each a transaction of
// its own on the handle's session, outside the call-order table; and the platform-
// relationship query (kind 16).
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cureport.h"
#include "common/cu/cutxn.h"
#include "common/opt/base/optutil.h"
#include "common/ut/date.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

// Every way out: the thread's time goes to the application again.
int16_t leave(const char* name, int16_t rc) {
  instrObj.chgCategory(instrWaitingOnApp);
  // A zor call that gets past its null check comes through here twice, first under the kvt name
  // and then under its own, so the trace holds two EXIT lines for it.
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

// Reads the first character, so s must not be null. An empty text shows up in the trace as the
// word NULL.
const char* shown(const char* s) { return s[0] ? s : "NULL"; }

// A text of the caller's record, bounded by its field (a field without its terminator is
// taken up to its width less one).
template <size_t N>
std::string text(const char (&field)[N]) {
  // strnlen stops at N - 1, so the last byte of the field is never read. A field of 256 bytes
  // gives at most 255 characters even when it holds no terminator.
  return std::string(field, strnlen(field, N - 1));
}

// The session of the handle, open and signed on: 0 or the code.
int16_t sessionOf(uint32_t handle, Sess_o** s) {
  // The handle is resolved to its anchor, the anchor to its session, and then the session is
  // checked. *s is already set when CheckSession fails, so a caller may use it only after a result
  // of 0.
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  *s = a->dsData->sessP;
  if (!*s) return ZOR_RC_NO_SESS_BLK;
  return static_cast<int16_t>(CheckSession(*s, SESS_LOAD_SESSION));
}

nfDate wire(const zorDate& d) {
  nfDate n{};
  static const zorDate zero{};
  // A date the caller left all zero stays an all-zero nfDate and skips the conversion. The
  // comparison covers the whole record, so one non-zero byte anywhere is enough to have it
  // converted.
  if (memcmp(&d, &zero, sizeof d) != 0) ZorDate2Date(&n, &d);
  return n;
}

bool anyEmpty(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts)
    if (t->empty()) return true;
  return false;
}

// The zor record into a zeroed kvt one: numbers and dates as they are, each text bounded
// (64 characters for the node, user, session and identifier fields, 255 for the others:
// the widths of the fields).
template <class K, class Z>
void fromOlder(K* k, const Z& z) {
  // This compares sizes and nothing more. The memcpy below also needs the same fields in the same
  // order, so a change to one record has to be made to the other.
  static_assert(sizeof(K) == sizeof(Z), "the older record has the current layout");
  // The target is an uninitialised local of the caller, and copying its full size leaves no byte
  // unset. Texts are copied raw here, terminated or not; they get their bound when the kvt call
  // reads them through text().
  memcpy(k, &z, sizeof *k);
  k->stVersion = 1;
}

}  // namespace

extern "C" {

// The checks run in a fixed order: null records, empty texts, the handle and its session, and then
// the cuAddPGScan call. out->rc is written once that call has returned; on the earlier ways out
// the code is in the return value alone. The other three kvt calls follow the same order.
int16_t kvtAddPGScan(kvtAddPGScanIn_t* in, kvtAddPGScanOut_t* out) {
  const char* name = "kvtAddPGScan";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  const std::string node = text(in->nodeName), pg = text(in->pgName), psg = text(in->psgName),
                    user = text(in->userName), session = text(in->sessionId);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "kvtAddPGScan ENTRY: kvtHandle=%u nodeName=%s pgName=%s psgName=%s platformType=%u userName=%s "
           "sessionId=%s numProcess=%u numSuccess=%u\n",
           in->kvtHandle, shown(node.c_str()), shown(pg.c_str()), shown(psg.c_str()), in->platformType,
           shown(user.c_str()), shown(session.c_str()), in->numProcess, in->numSuccess);
  // All five texts are required. As the handle has not been looked up yet, an empty nodeName
  // together with an unknown handle gives ZOR_RC_NULL_PARM.
  if (anyEmpty({&node, &pg, &psg, &user, &session})) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = nullptr;
  int16_t rc = sessionOf(in->kvtHandle, &s);
  if (rc != 0) return leave(name, rc);
  const nfDate start = wire(in->startTime), end = wire(in->endTime);
  rc = static_cast<int16_t>(cuAddPGScan(s, node.c_str(), pg.c_str(), psg.c_str(), in->platformType, user.c_str(),
                                        session.c_str(), in->numProcess, in->numSuccess, &start, &end));
  out->rc = rc;
  return leave(name, rc);
}

int16_t kvtUpdPGScan(kvtUpdPGScanIn_t* in, kvtUpdPGScanOut_t* out) {
  const char* name = "kvtUpdPGScan";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  const std::string node = text(in->nodeName), pg = text(in->pgName), psg = text(in->psgName),
                    user = text(in->userName), session = text(in->sessionId);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "kvtUpdPGScan ENTRY: kvtHandle=%u nodeName=%s pgName=%s psgName=%s platformType=%u actionVector=0x%x "
           "userName=%s sessionId=%s numProcess=%u numSuccess=%u\n",
           in->kvtHandle, shown(node.c_str()), shown(pg.c_str()), shown(psg.c_str()), in->platformType,
           in->actionVector, shown(user.c_str()), shown(session.c_str()), in->numProcess, in->numSuccess);
  // sessionId is needed only when the action vector selects it: with that bit clear an empty one
  // passes and goes down as an empty string. The other four are needed whatever the vector says.
  if (anyEmpty({&node, &pg, &psg, &user}) || ((in->actionVector & ZOR_PGSCAN_SESSIONID) && session.empty()))
    return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = nullptr;
  int16_t rc = sessionOf(in->kvtHandle, &s);
  if (rc != 0) return leave(name, rc);
  const nfDate start = wire(in->startTime), end = wire(in->endTime);
  // The counts and dates are passed whichever bits are set, with the vector unchanged beside them.
  // A vector of 0 is not refused here, unlike in kvtUpdPlatRel.
  rc = static_cast<int16_t>(cuUpdPGScan(s, node.c_str(), pg.c_str(), psg.c_str(), in->platformType, user.c_str(),
                                        in->actionVector, session.c_str(), in->numProcess, in->numSuccess, &start,
                                        &end));
  out->rc = rc;
  return leave(name, rc);
}

int16_t kvtAddPlatRel(kvtAddPlatRelIn_t* in, kvtAddPlatRelOut_t* out) {
  const char* name = "kvtAddPlatRel";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  const std::string node = text(in->nodeName), pg = text(in->pgName), psg = text(in->psgName),
                    pname = text(in->platformName), details = text(in->platformDetails), guid = text(in->qvlGuid),
                    apps = text(in->applications), msg = text(in->message);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "kvtAddPlatRel ENTRY: kvtHandle=%u nodeName=%s pgName=%s psgName=%s platformType=%u platformName=%s "
           "platformDetails=%s qvlGuid=%s applications=%s status=%u message=%s\n",
           in->kvtHandle, shown(node.c_str()), shown(pg.c_str()), shown(psg.c_str()), in->platformType,
           shown(pname.c_str()), shown(details.c_str()), shown(guid.c_str()), shown(apps.c_str()), in->status,
           shown(msg.c_str()));
  // qvlGuid, applications and message may be empty when a relationship is added; they are then
  // passed as empty strings, not as null.
  if (anyEmpty({&node, &pg, &psg, &pname, &details})) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = nullptr;
  int16_t rc = sessionOf(in->kvtHandle, &s);
  if (rc != 0) return leave(name, rc);
  const nfDate mod = wire(in->modifyDate);
  rc = static_cast<int16_t>(cuAddPlatformRelationship(s, node.c_str(), pg.c_str(), psg.c_str(), in->platformType,
                                                      pname.c_str(), details.c_str(), guid.c_str(), apps.c_str(),
                                                      in->status, msg.c_str(), &mod));
  // The result is the call's code; the output record gets it as well.
  out->rc = rc;
  return leave(name, rc);
}

int16_t kvtUpdPlatRel(kvtUpdPlatRelIn_t* in, kvtUpdPlatRelOut_t* out) {
  const char* name = "kvtUpdPlatRel";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  const std::string node = text(in->nodeName), pg = text(in->pgName), psg = text(in->psgName),
                    pname = text(in->platformName), details = text(in->platformDetails), guid = text(in->qvlGuid),
                    apps = text(in->applications), msg = text(in->message);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "kvtUpdPlatRel ENTRY: kvtHandle=%u nodeName=%s pgName=%s psgName=%s platformType=%u platformName=%s "
           "platformDetails=%s actionVector=0x%x qvlGuid=%s applications=%s status=%u message=%s\n",
           in->kvtHandle, shown(node.c_str()), shown(pg.c_str()), shown(psg.c_str()), in->platformType,
           shown(pname.c_str()), shown(details.c_str()), in->actionVector, shown(guid.c_str()), shown(apps.c_str()),
           in->status, shown(msg.c_str()));
  const uint16_t av = in->actionVector;
  // An update must select something, and each of the three optional texts must have content when
  // selected. With just ZOR_PLATREL_MESSAGE set, an empty qvlGuid and empty applications pass, but
  // an empty message is refused.
  if (anyEmpty({&node, &pg, &psg, &pname, &details}) || av == 0 ||
      ((av & ZOR_PLATREL_QVLGUID) && guid.empty()) || ((av & ZOR_PLATREL_APPLICATIONS) && apps.empty()) ||
      ((av & ZOR_PLATREL_MESSAGE) && msg.empty()))
    return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = nullptr;
  int16_t rc = sessionOf(in->kvtHandle, &s);
  if (rc != 0) return leave(name, rc);
  const nfDate mod = wire(in->modifyDate);
  rc = static_cast<int16_t>(cuUpdPlatRel(s, node.c_str(), pg.c_str(), psg.c_str(), in->platformType, pname.c_str(),
                                         details.c_str(), av, guid.c_str(), apps.c_str(), in->status, msg.c_str(),
                                         &mod));
  out->rc = rc;
  return leave(name, rc);
}

int16_t zorAddPGScan(zorAddPGScanIn_t* in, zorAddPGScanOut_t* out) {
  if (!in || !out) return leave("zorAddPGScan", 109);
  kvtAddPGScanIn_t k;
  fromOlder(&k, *in);
  out->stVersion = 1;
  // The caller's own output record is handed on, not a copy. Storing the result in out->rc matters
  // for the refusals, where kvtAddPGScan returns without touching it.
  out->rc = kvtAddPGScan(&k, out);
  return leave("zorAddPGScan", out->rc);
}

int16_t zorUpdPGScan(zorUpdPGScanIn_t* in, zorUpdPGScanOut_t* out) {
  if (!in || !out) return leave("zorUpdPGScan", 109);
  kvtUpdPGScanIn_t k;
  fromOlder(&k, *in);
  out->stVersion = 1;
  out->rc = kvtUpdPGScan(&k, out);
  return leave("zorUpdPGScan", out->rc);
}

int16_t zorAddPlatRel(zorAddPlatRelIn_t* in, zorAddPlatRelOut_t* out) {
  if (!in || !out) return leave("zorAddPlatRel", 109);
  kvtAddPlatRelIn_t k;
  fromOlder(&k, *in);
  out->stVersion = 1;
  out->rc = kvtAddPlatRel(&k, out);
  return leave("zorAddPlatRel", out->rc);
}

int16_t zorUpdPlatRel(zorUpdPlatRelIn_t* in, zorUpdPlatRelOut_t* out) {
  if (!in || !out) return leave("zorUpdPlatRel", 109);
  kvtUpdPlatRelIn_t k;
  fromOlder(&k, *in);
  out->stVersion = 1;
  // The action vector came across with the byte copy, so the refusals of kvtUpdPlatRel, such as a
  // vector of 0, hold for the older record too.
  out->rc = kvtUpdPlatRel(&k, out);
  return leave("zorUpdPlatRel", out->rc);
}

}  // extern "C"

// ---- Query kind 16 --------------------------------------------------------------------

int16_t checkQueryPlatRel(const kvtQryPlatRelData* r) {
  // Works on the caller's record alone, with no handle or session. platformType is traced but not
  // judged.
  const std::string node = text(r->nodeName), pg = text(r->pgName), psg = text(r->psgName),
                    pname = text(r->platformName), details = text(r->platformDetails);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "beginQueryPlatRel: nodeName=%s pgName=%s psgName=%s platformType=%u platformName=%s platformDetails=%s\n",
           shown(node.c_str()), shown(pg.c_str()), shown(psg.c_str()), r->platformType, shown(pname.c_str()),
           shown(details.c_str()));
  return anyEmpty({&node, &pg, &psg, &pname, &details}) ? ZOR_RC_NULL_PARM : 0;
}

int16_t beginQueryPlatRel(S_DSANCHOR* a, const kvtQryPlatRelData* r) {
  Sess_o* s = a->dsData->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  // Tested before cuBeginTxn, so a session without this function is turned away with no
  // transaction begun.
  if (!s->sessTestFuncMap(SESS_FUNC_PROXY)) return ZOR_RC_FUNC_NOT_SUPPORTED;
  int16_t rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) return rc;
  // Each text() makes a temporary string that lives until the whole call expression ends, so the
  // pointers are good during cuPlatRelQry and no longer.
  return static_cast<int16_t>(cuPlatRelQry(s, text(r->nodeName).c_str(), text(r->pgName).c_str(),
                                           text(r->psgName).c_str(), r->platformType, text(r->platformName).c_str(),
                                           text(r->platformDetails).c_str()));
}

int16_t getNextPlatRel(S_DSANCHOR* a, DataBlk* blk) {
  // The record goes only into a buffer that holds it.
  if (!blk->bufferPtr || blk->bufferLen < sizeof(kvtQryRespPlatRelData)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespPlatRelData*>(blk->bufferPtr);
  nfDate mod{};
  // The texts are written straight into the caller's buffer. The number after each is the room the
  // call is told of, so it has to be changed together with the width of that field in
  // kvtQryRespPlatRelData.
  const int16_t rc = static_cast<int16_t>(cuGetPlatRelQryResp(
      a->dsData->sessP, r->pgName, 256, r->psgName, 256, &r->platformType, r->platformName, 256, r->platformDetails,
      256, r->qvlGuid, 65, r->applications, 256, &r->status, r->message, 256, &mod));
  // The date arrives as nfDate and is converted into the record only on 0; on any other code
  // modifyDate is not written here.
  if (rc == 0) Date2ZorDate(&r->modifyDate, &mod);
  return rc;
}
