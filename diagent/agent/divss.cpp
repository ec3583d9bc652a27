// The GUI's queries of snapshot writers, their components, the capacity of managed
// volumes and removable drives.  This platform has none of them: each query is read,
// the server session checked, and the listing ends empty (vote 1, code 0).
#include <memory>
#include <new>

#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/fs/corrstable.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/dicu/dicu.h"

namespace {

// Sends each snapshot-writer or component entry of the list: 0, or the send's code.
int sendComponents(Sess_o* gui, LinkedList_t* list) {
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n != nullptr; n = list->llGetNextItem(list, n)) {
    const int rc = dicuSendVSSQryComponentsResp(gui, static_cast<const vssQuery_t*>(list->llGetData(list, n)));
    if (rc != 0) return rc;
  }
  return 0;
}

// The end of a listing: vote 1 with code 0 when it was sent whole, vote 2 when a send
// failed (the connection's code is returned).
int endListing(Sess_o* gui, LinkedList_t* list) {
  const int rc = sendComponents(gui, list);
  delete_LinkedList(list);
  if (rc != 0) {
    diQueryEnd(gui, 2, diLost(rc));
    return diLost(rc);
  }
  return diQueryEnd(gui, 1, 0);
}

}  // namespace

int diVSSQry(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVSSQry()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short type = 0;
  if (rc == 0) rc = dicuGetVSSQryRequest(gui, &type);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  if (!list) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  // Type 1 lists the system's snapshot writers (none here); the others read the
  // server's file-space table of the node first, whose failure ends the query.
  if (type == 1) {
    rc = psQuerySystemWriters(list);
  } else {
    const char* node = server->sessGetString(SESS_ATTR_FROM_NODE);
    corrSTable_t* table = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
    rc = table ? table->ctGetTable(server) : RC_NO_MEMORY;
    if (table) delete_CorrSTable(table);
    // A node without file spaces has an empty table: no failure, and nothing to list.
    if (rc == RC_NOTHING_MATCHED) rc = 0;
  }
  if (rc != 0) {
    delete_LinkedList(list);
    return diQueryEnd(gui, 2, rc);
  }
  return endListing(gui, list);
}

int diVSSQryComponents(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVSSQryComponents()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short type = 0;
  if (rc == 0) rc = dicuGetVSSQryComponentsRequest(gui, &type);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  if (!list) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  if (!TEST_DISABLEKVTVSSWRITER.on) {
    TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): new CKvtVssWriterThread()\n", "diVSSQryComponents");
    std::unique_ptr<CKvtVssWriterThread> writer(new (std::nothrow) CKvtVssWriterThread);
    if (!writer) {
      delete_LinkedList(list);
      return diQueryEnd(gui, 2, RC_NO_MEMORY);
    }
    TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Call tvwThreadP->Stop()\n", "diVSSQryComponents");
    writer->Stop(1);
  }
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "diVSSQryComponents(): type %u: no component on this platform\n", type);
  return endListing(gui, list);
}

// The capacity list's entries belong to the volume layer's records: the list frees none.
void volManagedCapListDestructor(void*) {}

int diVSSQryManagedCapacity(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVSSQryManagedCapacity()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short type = 0;
  if (rc == 0) rc = dicuGetVSSQryManagedCapacityRequest(gui, &type);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  LinkedList_t* capacity = new_LinkedList(volManagedCapListDestructor, 0);
  if (!capacity) {
    TRACE_VA(TR_VSS, trSrcFile, __LINE__,
             "diVSSQryManagedCapacity(): Error allocating memory for volumeCapacityInfoP\n");
    return diQueryEnd(gui, 2, RC_NO_MEMORY);
  }
  // No volume of this platform is managed: the list stays empty.
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "diVSSQryManagedCapacity(): type %u: %u managed volumes\n", type,
           capacity->llGetNumItems(capacity));
  delete_LinkedList(capacity);
  return diQueryEnd(gui, 1, 0);
}

int diCRemovableDrQry(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diCRemovableDrQry()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc == 0) rc = dicuGetCRemovableDrRequest(gui);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  DiConfirmTimer timer(0);
  if (!timer.t) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "diCRemovableDrQry(): no removable drive on this platform\n");
  return diQueryEnd(gui, 1, 0);
}
