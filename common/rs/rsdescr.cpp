// The unique archive descriptions, and their backup-set form.
#include "common/rs/rsdescr.h"

#include <cstring>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/fs/fsbackupset.h"
#include "common/mem/mempool.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// One query pass; its records appended.
int archDescrPass(Sess_o* sess, LinkedList_t* list, int pool, char* pattern, char* node, char* owner, int respFlag,
                  uint8_t matchFlag) {
  // Both date bounds are left open, so insert dates exclude no description from the answer.
  nfDate lowest, highest;
  dateSetMinusInfinite(&lowest);
  dateSetPlusInfinite(&highest);
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  rc = cuArchDescQry(sess, node, owner, &lowest, &highest, pattern, matchFlag);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  for (;;) {
    // Declared inside the loop so that each answer starts from empty texts and a zeroed record;
    // nothing carries over from the answer before.
    char descr[256] = "", fs[1025] = "", own[65] = "";
    archDescr_t e{};
    rc = cuGetArchDescQryResp(sess, descr, sizeof descr, fs, sizeof fs, &e.fsId, own, sizeof own, &e.insDate,
                              &e.descrVer, respFlag, &e.csType);
    if (rc != 0) break;
    // These pointers reach into buffers that live for this round alone. hlAppendDescr has to copy
    // the texts before the round ends.
    e.description = descr;
    e.fsName = fs;
    e.owner = own;
    rc = hlAppendDescr(sess, list, pool, e);
    // No draining is needed here, since hlAppendDescr has already flushed the server stream when
    // it fails.
    if (rc != 0) return rc;
  }
  // An empty answer counts as success, so callers tell "nothing matched" from the list and not
  // from the code.
  return rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED ? 0 : rc;
}

}  // namespace

int hlAppendDescr(Sess_o* sess, LinkedList_t* list, int pool, const archDescr_t& fields) {
  // The plain fields come over with the struct copy; the three text pointers are then replaced by
  // pool copies. A null text becomes an empty one, so readers of the list need no null checks.
  archDescr_t e = fields;
  e.description = mpStrDup(pool, fields.description ? fields.description : "");
  e.fsName = mpStrDup(pool, fields.fsName ? fields.fsName : "");
  e.owner = mpStrDup(pool, fields.owner ? fields.owner : "");
  auto* rec = static_cast<archDescr_t*>(mpAlloc(pool, sizeof e));
  // The checks run left to right: the record is filled after all four allocations are known to
  // have worked, and inserted last. The list therefore never holds a half-made record.
  if (!rec || !e.description || !e.fsName || !e.owner || (*rec = e, !list->llInsertAtBottom(list, rec))) {
    // The server may still be sending answers; left unread, they would be taken for the reply to
    // the session's next request.
    cuFlushServerStream(sess);
    return RC_NO_MEMORY;
  }
  return 0;
}

int hlQryUniqueArchDescr(Sess_o* sess, LinkedList_t* list, int pool, char* pattern, char* node, char* owner,
                         int respFlag, int useGiven, uint8_t matchFlag) {
  if (!sess || !list || !pattern) return RC_INVALID_PARM;  // else dereferenced null
  if (!sess->sessTestFuncMap(SESS_FUNC_ARCH_DESCR)) return HL_RC_NO_ARCH_DESCR;
  const bool unicode = sess->sessIsUnicodeEnabled() != 0;
  // On a Unicode session "*" gives 1 and needs one pass, while "proj*" gives 0 and is asked again
  // with 1. A given matchFlag of 0 leads to the second pass as well. Both passes append to the
  // same list, and nothing here compares their records.
  uint8_t flag = useGiven == 1 ? matchFlag : (unicode && strcmp(pattern, "*") == 0 ? 1 : 0);
  int rc = archDescrPass(sess, list, pool, pattern, node, owner, respFlag, flag);
  if (rc == 0 && unicode && flag == 0) rc = archDescrPass(sess, list, pool, pattern, node, owner, respFlag, 1);
  return rc;
}

int hlQryUniqueDescription(Sess_o* sess, LinkedList_t* list, int pool, char* pattern, char* node, char* owner,
                           int respFlag, uint8_t setType, const char* objsetLocation, uint8_t deviceType,
                           int useGiven, uint8_t matchFlag, ZccStatusOutput* output) {
  if (setType == HL_DESCR_BACKUPSET)
    return hlQryUniqueObjDescr(sess, list, pool, pattern, node, owner, setType, objsetLocation, deviceType, output);
  return hlQryUniqueArchDescr(sess, list, pool, pattern, node, owner, respFlag, useGiven, matchFlag);
}

int hlIsDescriptionUnique(Sess_o* sess, char* descr, char* node, char* owner, int respFlag, int* unique) {
  if (!unique) return RC_INVALID_PARM;  // else dereferenced null
  *unique = 0;
  const int pool = ZORPCREATE(1);
  if (pool < 0) return RC_NO_MEMORY;
  // The list gets no destructor because its records belong to the pool, so the list is deleted
  // first and the pool releases the records afterwards.
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  int rc = list ? hlQryUniqueArchDescr(sess, list, pool, descr, node, owner, respFlag, 0, 0) : RC_NO_MEMORY;
  // A single record is enough to make the description taken. On an error the value stays 0, so a
  // failed query never reports a description as unique.
  if (rc == 0) *unique = list->llGetNextItem(list, nullptr) == nullptr;
  if (list) delete_LinkedList(list);
  ZORPDESTROY(pool);
  return rc;
}

int hlQryUniqueObjDescr(Sess_o* sess, LinkedList_t* list, int pool, const char* pattern, const char* node,
                        const char* owner, uint8_t setType, const char* objsetLocation, uint8_t deviceType,
                        ZccStatusOutput* output) {
  nfDate lowest, highest;
  int rc = hlBeginObjSetQuery(sess, list, &lowest, &highest);
  if (rc != 0) return rc;
  rc = cuObjectDescQry(sess, setType, node ? node : "", owner, &lowest, &highest, pattern ? pattern : "*");
  if (rc != 0) return rc;
  for (;;) {
    char descr[256] = "", own[65] = "";
    archDescr_t e{};
    uint8_t type = 0;
    const int code = cuGetObjectDescQryResp(sess, descr, sizeof descr, own, sizeof own, &e.insDate, &e.descrVer, &type);
    // A nonzero code need not end the stream: hlAnswerObjSetCode returns true when reading should
    // go on, and otherwise leaves the final result in end.
    if (code != 0) {
      int end = 0;
      if (hlAnswerObjSetCode(sess, code, objsetLocation ? objsetLocation : "", deviceType, output,
                             "hlQryUniqueObjDescr", &end))
        continue;
      return end;
    }
    e.description = descr;
    e.fsName = "";
    e.fsId = 1;
    e.owner = own;
    rc = hlAppendDescr(sess, list, pool, e);
    if (rc != 0) return rc;
  }
}
