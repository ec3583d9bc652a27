// The client's use of the crypto library: one process-wide context, loaded and
// attached on the first construction of a CRXlib object, released at shutdown.
#pragma once

struct MutexDesc;
struct crx_context_st;
struct crx_status_st;
typedef struct crx_status_st CRX_STATUS_t;

class CRXlib {
 public:
  // Runs globalInit; a non-zero result is thrown as an int.
  CRXlib();
  ~CRXlib();

  // The process-wide initialisation: 0, 102, 5801 or 5802.
  static int globalInit();
  // Releases the context (nothing before an initialisation).
  static void globalCleanUp();
  // 1, or 0 when the test flag NOAES is set.
  static int crxIsSupported();
  static int psLoadFunctions();
  // Maps a status record to 0 or 5801; logs message 1467 on failure or when forced.
  static int crxMapStatus(CRX_STATUS_t* status, const char* function, int force);
  // The current status of the context, mapped without force.
  int crxMapStatus(const char* function);
  // The code for the failed call of that name (5803, 5804, 5805, 5801; 102).
  int mapOSSLError(const char* function);

  static crx_context_st* ctxP_;
  static MutexDesc* initMutex_;
  static int funcLoaded_;
};

void crxGlobalCleanUp();
