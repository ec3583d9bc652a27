// The GUI's queries of snapshot writers, their components, the capacity of managed
// volumes and removable drives.  This platform has none of them: each query is read,
// the server session checked, and the listing ends empty (vote 1, code 0).
#include <memory>
#include <new>

#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/fs/corrstable.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/dicu/dicu.h"

namespace {

// The snapshot-writer thread: no snapshot writer runs on this platform, so it finds no
// component and its stop has nothing to end.
class CKvtVssWriterThread {
 public:
  virtual ~CKvtVssWriterThread() = default;
  virtual void Stop() {}
};

}  // namespace

int diVSSQry(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVSSQry()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short type = 0;
  if (rc == 0) rc = dicuGetVSSQryRequest(gui, &type);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  // Type 1 asks for the system's snapshot writers (none here); the others read the
  // server's file-space table of the node first, whose failure ends the query.
  if (type != 1) {
    const char* node = server->sessGetString(SESS_ATTR_FROM_NODE);
    corrSTable_t* table = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
    if (!table) return diQueryEnd(gui, 2, RC_NO_MEMORY);
    rc = table->ctGetTable(server);
    delete_CorrSTable(table);
    // A node without file spaces has nothing to list either.
    if (rc != 0 && rc != RC_NOTHING_MATCHED) return diQueryEnd(gui, 2, rc);
  }
  return diQueryEnd(gui, 1, 0);
}

int diVSSQryComponents(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVSSQryComponents()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short type = 0;
  if (rc == 0) rc = dicuGetVSSQryComponentsRequest(gui, &type);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  if (!TEST_DISABLEKVTVSSWRITER.on) {
    TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): new CKvtVssWriterThread()\n", "diVSSQryComponents");
    std::unique_ptr<CKvtVssWriterThread> writer(new (std::nothrow) CKvtVssWriterThread);
    if (!writer) return diQueryEnd(gui, 2, RC_NO_MEMORY);
    TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Call tvwThreadP->Stop()\n", "diVSSQryComponents");
    writer->Stop();
  }
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "diVSSQryComponents(): type %u: no component on this platform\n", type);
  return diQueryEnd(gui, 1, 0);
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
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "diCRemovableDrQry(): no removable drive on this platform\n");
  return diQueryEnd(gui, 1, 0);
}
