// System-object types: the translation between type bits and node types, the check
// whether an object kind may be processed, and the writer-name tables.
#pragma once

#include <cstdint>

#include "common/ut/base/funcstate.h"
#include "common/ut/base/rc.h"

class Sess_o;

enum : int {
  CLM_RC_EXCLUDED = RC_FIO_BAD_LOCALE,        // an exclude rule keeps the object or writer out
  CLM_RC_NO_SERVER_FUNC = RC_NO_GROUPS,       // the server lacks the function the type needs
  CLM_RC_NOT_SUPPORTED = 4312,
  CLM_RC_PROXY = RC_ONLY_VAPP_RULES,          // a proxy session, which backs up no system objects
  CLM_RC_SNAP_NO_PLATFORM = RC_NOT_SUPPORTED,  // the platform takes no snapshots
  CLM_RC_SNAP_ROOT = RC_VCD_REFUSED,          // snapshots can be taken: the superuser runs
  CLM_RC_SNAP_NOT_ROOT = RC_NOT_PSWD_AUTHORIZED,  // snapshots need the superuser
  CLM_RC_SNAP_PASS = 665,  // returned as it is by the snapshot check
  CLM_NAME_SIZE = 1024,    // output of clmGetSystemObjectName and the lookups
};

// A session that implements this interface answers the check's questions itself (its
// server's function map, its proxy flag, its include-exclude rules); any other session is
// asked through Sess_o: sessTestFuncMap, the proxy attribute and the include-exclude
// statements of its option store.
class clmSessionInfo {
 public:
  virtual ~clmSessionInfo() = default;
  // 1 when bit n of the server's function map is set.
  virtual int clmServerFunction(int bit) = 0;
  // The proxy flag (boolean attribute 74).
  virtual int clmIsProxy() = 0;
  // 0 when the rules exclude the system-object type bit, 3 otherwise.
  virtual int clmCheckSysObjExclude(uint32_t typeBit) = 0;
  // 0 when the rules exclude the writer, 3 otherwise.
  virtual int clmCheckSysWriterExclude(const char* writer) = 0;
};

// A row of the writer tables.
struct clmWriterRow {
  char writerName[1024];
  char shortName[100];
  int32_t msgNum;
  char componentName[1024];
};
extern const clmWriterRow systemStateTable[];
extern const clmWriterRow systemServiceTable[];
extern const clmWriterRow vssWriterTable[];

int clmCheckNodeType(uint8_t nodeType, cliFuncState_t state, Sess_o* session);
int clmCheckSysObjectType(uint32_t typeBit, Sess_o* session);
int clmIsSupported(uint8_t typeIndex);
int clmCheckSnapImageAvailable(Sess_o* session, int flag);
uint8_t MapSysObjTypeToNode(uint32_t typeBit);
uint32_t MapNodeToSysObjType(uint8_t nodeType);
// The bit's catalogue name (at most CLM_NAME_SIZE bytes) into out; 1 for a known bit.
int clmGetSystemObjectName(char* out, uint32_t typeBit, ...);
// 1 and the first set bit of *mask in decoding order (removed from *mask); 0 when none.
int clmDecodeSystemObjectName(uint32_t* mask, uint32_t* bit);
int clmCheckValidSystemWriter(const char* writer, Sess_o* session, ...);
int clmLookupSystemStateSynonym(char* out, const char* writer);
int clmLookupSystemServiceSynonym(char* out, const char* writer);
int clmLookupSystemServiceWriterName(char* out, const char* shortName);
int clmLookupSystemStateNlsId(char* out, int msgNum);
int clmLookupSystemServiceNlsId(char* out, int msgNum);
int clmGetSystemStateNlsId(int* msgNum, const char* shortName);
int clmGetSystemServiceNlsId(int* msgNum, const char* shortName);
// New copy (zorFree) of the short name of the writer, or of the name itself.
char* clmLookupVssWriterSynonym(const char* writer);
int clmLookupVssWriterName(char* out, const char* shortName);
