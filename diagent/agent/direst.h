// The restore handler's own records and checks that stand apart from its request loop.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>

class Sess_o;
struct dsTimer;
struct fileSpec_t;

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

// One organisation, its virtual data centre and the vApp names of a restore's triplet.
struct VCDTripletElement {
  std::string org, orgVdc;
  std::string vapps;  // the names as given, comma-separated
  ~VCDTripletElement() = default;
};

// The arguments of a vApp restore: 109 (no triplet, none or more than one vApp), 6635
// (no as-node name), else 906: the restore needs the hypervisor interface this platform
// lacks.  element receives the triplet, orgVdcNode the as-node name used.
int ValidateArgumentsRestoreVAppInAgent(Sess_o* sess, const char* triplet, VCDTripletElement& element,
                                        std::string& orgVdcNode);
