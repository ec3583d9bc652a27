// The mail-database restore step: one plug-in receive per database of the request's list,
// the last one marked, each ending message kept in the log.
#include "common/ba/restore/restvrn.h"

#include <cstdio>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int DoVrnRestore(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  // Without them the routine would dereference null.
  if (!o || !req) return RC_INVALID_PARM;
  auto* vrn = static_cast<vrnObject_t*>(req->operationObject);
  if (!vrn) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoVrnRestore(): the request carries no mail-database object\n");
    return RC_UNEXPECTED;
  }
  auto* rcb = static_cast<rCallBackData*>(ZORCALLOC(1, sizeof(rCallBackData)));
  auto* attrib = static_cast<Attrib*>(ZORCALLOC(1, sizeof(Attrib)));
  // Either allocation may have succeeded alone, so each is freed on its own test.
  if (!rcb || !attrib) {
    if (rcb) ZORFREE(rcb);
    if (attrib) ZORFREE(attrib);
    return RC_NO_MEMORY;
  }
  char msg[kVrnRestMsgLen + 1] = "";
  rpSetupVrnRCBData(vrn, rcb);
  // statusText points into this routine's stack, which is why the record is taken off the
  // mail-database object again before returning.
  rcb->statusText = msg;
  attrib->client = 3;
  rcb->objAttrib = attrib;
  vrnSetRCallback(vrn, o->callback, o->userData, rcb);

  int rc = 0;
  LinkedList_t* list = req->vrnDbList;
  for (llNode_t* n = list ? list->llGetNextItem(list, nullptr) : nullptr; n;) {
    // The next node is fetched before the receive because it decides the last argument: three
    // databases pass 0, 0 and 1.
    llNode_t* next = list->llGetNextItem(list, n);
    auto* e = static_cast<vrnRestEntry_t*>(list->llGetData(list, n));
    n = next;
    if (!e) continue;
    const char* db = e->dbName ? e->dbName : "";
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoVrnRestore for %s\n", db);
    // Emptied for each database, so that an earlier one's message is not logged again under this
    // name.
    msg[0] = '\0';
    // A failing database does not stop the loop: with results 5 and then 0 the routine returns 0.
    rc = vrnRecv(vrn, req->vrnValues[0], db, e->entryName, e->data, kVrnRestMsgLen, msg, req->vrnValues[1],
                 req->vrnValues[2], req->vrnValues[3], req->subdir, req->pitDate, e->value, e->texts[0], e->texts[1],
                 e->texts[2], e->texts[3], e->values[0], e->values[1], next ? 0 : 1);
    if (msg[0] != '\0') {
      // The 600 spare bytes hold the fixed wording and the database name; snprintf cuts a line
      // that would not fit the 2,904 bytes.
      char line[sizeof msg + 600];
      snprintf(line, sizeof line, "Restore for %s terminated with msg \n %s\n", db, msg);
      LogMsg(line);
    }
  }
  vrnSetRCallback(vrn, o->callback, o->userData, nullptr);
  ZORFREE(rcb);
  ZORFREE(attrib);
  return rc;
}
