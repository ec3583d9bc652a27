// The restore handler's own records and checks that stand apart from its request loop.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ut/date.h"
#include "common/vm/vmstubs.h"

class Sess_o;
class ZccRestoreController;
class ZdiBStatusOutput;
struct PrivDiRestData_t;
struct RestoreSpec_t;
struct clientOptions;
struct corrSTable_t;
struct diRestoreReq;
struct dsTimer;
struct fileSpec_t;
typedef int32_t func_t;

// What the restore's status callbacks need of the connection: both sessions, the GUI's
// progress detail, the start of the restore and a timer started once the last request
// is queued.
struct diRestCallBackData_t {
  Sess_o* srvSess;
  Sess_o* guiSess;
  uint8_t guiDetail;
  struct timeval startTime;
  dsTimer* timer;
};

// A new zero-filled record for the two sessions with its timer; null when out of memory.
diRestCallBackData_t* cgCreateRCBData(Sess_o* srvSess, Sess_o* guiSess);
// Destroys the record's timer and frees it; null is ignored.
void cgDestroyRCBData(diRestCallBackData_t* data);

// 0 when dest names a place restored files can go, else 3027: not null, not a bare file
// space (unless that is a UNC name or the delimiter), on a file system that answers a
// status query.  A file name equal to the delimiter is emptied.
int isValidRestDest(fileSpec_t* dest);

// The virtual-machine part of the request of a machine's restore of kind q.restoreType
// (41 to 47), from the option store o: the machine, the host and its user and password,
// the backup and restore kinds, start, staging folder, data centre and stores, iSCSI
// adapter and server address, disk provisioning, the expiry protection (VMEXPIREPROTECT
// 1 sets it, 2 clears it); kinds 46 and 47 get the file-level restore parameters.  0,
// 109 without a request or options, 102.
int diVmRestorePart(RestoreSpec_t* req, const clientOptions* o, const diRestoreReq& q);
// The rest of that request once its part is made: the machine's stored name (ll without
// one leading backslash), record (kind 1) and object information; function 0 for the
// file space "VMFULL", else 21 with the machine's environment set up (vmBackupInit);
// a disk selection cut from ll (diskCut) gives 906; the file space, table (loaded from
// the server), source (fsName, hl, ll; the full machine's path for function 0) and the
// restore destination of the machine, a picked group restore of the object id.  0 or
// the code.
int diVmRestoreRequest(RestoreSpec_t* req, Sess_o* server, corrSTable_t* table, const diRestoreReq& q,
                       bool diskCut);

// Ends ll before a virtual-disk selection (":vmdk=" or ":-vmdk=", in any case, the earlier
// of the two) that does not begin it: the marker's position, or 0 when nothing was cut.
size_t diCutDiskSelection(char* ll);

// The restore choices of a virtual-machine request of kind restoreType (41 to 47), written
// where the machine's restore reads them: VMRESTORETYPE, VMAUTOSTARTVM, VMDISKPROVISION,
// VMTEMPDATASTORE and VMISCSIADAPTER in both stores, ASNODENAME (asNode, when not empty),
// VMNAME, HOST, DATASTORE and DATACENTER in the session's.  Either store may be null.
void diSetVmRestoreOptions(clientOptions* process, clientOptions* session, const char* asNode,
                           unsigned restoreType, const diRestoreReq& q);

// The choices of a restore of a stored virtual machine's files (kind 48) in the session's
// options: ASNODENAME (asNode, when not empty), VMNAME and TARGETPATH (the request's machine
// and destination, when not empty) and REPLACE (the restore's replace choice).
void diSetVmFileRestoreOptions(clientOptions* session, const char* asNode, int replace, const diRestoreReq& q);

// The arguments of a vApp restore: 109 (no triplet, none or more than one vApp), 6635
// (no as-node name), the triplet parser's code, else 906: the restore needs the
// hypervisor interface this platform lacks.  element receives the parsed triplet,
// orgVdcNode the as-node name used.
int ValidateArgumentsRestoreVAppInAgent(Sess_o* sess, const char* triplet, VCDTripletElement& element,
                                        std::string& orgVdcNode);

// The objects of a restore, which its first request makes: the record in *data when it
// holds one (a running restore); otherwise, when the server session or else the
// in-process server session can be used, a new record from a pool of its own, registered
// as the thread's running restore, with its callback data, the node's file-space table,
// the status output and the controller (of operation type opType) for the server
// session.  *ctl and *out (either may be null) receive its controller and status output.
// Null with *rc the session check's code, or 102 or the controller's code when an object
// cannot be made (what was made is ended).
PrivDiRestData_t* Initialize(Sess_o* server, Sess_o* gui, void** data, ZccRestoreController** ctl,
                             ZdiBStatusOutput** out, int* rc, int opType);
// Replaces the thread's running restore's controller and status output by new ones for
// the session use (restore kind func) that keep the GUI's replace, overwrite and
// mount-wait choices.  Null with *rc 109 without a running restore, or the session check's code (nothing changed); null
// with 102 or the controller's code when a new object fails, the old ones gone (the
// caller ends the restore).
PrivDiRestData_t* ReInitialize(Sess_o* server, Sess_o* gui, Sess_o* use, const diRestoreReq& q, func_t func,
                               int* rc);
// Hands the requests to add in order until one fails: 0, or that code.  The requests
// handed over leave reqs and are counted in *queued; the failing one and those after it
// stay in reqs.
int diQueueRequests(std::vector<RestoreSpec_t*>& reqs, const std::function<int(RestoreSpec_t*)>& add,
                    unsigned* queued);
// The request's own settings of its restore specification (every kind): the kind-2
// mark, the wildcard settings, the volume information, the point in time, the
// description, the owner, the node, the registry hives and the from- and to-dates.
// 0 or 102.
int takeRequest(RestoreSpec_t* req, const diRestoreReq& q);
// The record's controller and status output (null for a null record).
ZccRestoreController* diRestController(const PrivDiRestData_t* priv);
ZdiBStatusOutput* diRestStatusOutput(const PrivDiRestData_t* priv);
// The record's pool (-1 for a null record), file-space table and callback data.
int diRestPool(const PrivDiRestData_t* priv);
corrSTable_t* diRestFsTable(const PrivDiRestData_t* priv);
diRestCallBackData_t* diRestCallBackData(const PrivDiRestData_t* priv);

// Restore kinds 20 and 22 through the connection's NAS object (req takes it over and the
// sign-on through the API is used up; a file restore's later requests find it on req).
// The object's image record is set afresh from q: names, state, object id, size, and
// the object information as its whole fixed field of 255 bytes (the request's bytes,
// zeros after them) with length 255.  Kind 20 restores the image named by its object
// id, kind 22 adds one file of an image to the object's file list.  The destination is
// q's file system, or the source's own.  0, 102, 163 without a file space, or 906
// without the object.
int PrepareForNasRestore(Sess_o* gui, const diRestoreReq& q, RestoreSpec_t* req);

// A restore from a file server's snapshot (request q, source src of req): -1 when the
// controller's client file-system table has no entry for src's file space (or there is
// no table).  Marks req partial when src has a path, a name other than "/*", or flag
// is 0; a request without description gets q's full name (and the snapshot provider's
// name when the controller has one).  0, or 102.
int PrepareForSnapshotRest(RestoreSpec_t* req, fileSpec_t* src, const diRestoreReq& q, ZccRestoreController* ctl,
                           int flag);

// Restores the directory-service database file of source into the staging folder
// "NTDS/<sessionId>_<instance>", unless the file "ntds.dit" is there already (0 then,
// nothing restored).  The restore runs on objects of its own, quiet, replacing, of
// source's subtree when subdirs is 1, of inactive versions too when flag is 1, as of
// pitDate unless that is minus infinity.  A restored file is removed when the process
// ends.  resultPath (resultSize bytes) receives the file's path.  0; 14 when the
// directory service's restore failed; 128 when the path does not fit; 109 without a
// session or source; else the staging folder's, the controller's or the server's code.
int diRestoreNTDSDatabase(Sess_o* server, Sess_o* gui, fileSpec_t* source, char* resultPath, unsigned long resultSize,
                          unsigned char subdirs, unsigned char flag, nfDate pitDate, unsigned sessionId,
                          unsigned instance);
