#include "common/ba/snap/krnback.h"

#include "common/unx/fs/pskestrane.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int krnBackupInit(Sess_o*, int, DString*&, DString*&, DString*&, char*, int&, int&, int&) {
  int rc = 0;
  psKestraneHlpr* helper = psKestraneHlpr::instance(&rc);
  if (helper == nullptr) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Error - Can't load a psKestraneHlpr instance\n");
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Kestrane Environment not found\n");
    return rc;
  }
  return RC_NOT_SUPPORTED;  // the access object exists only where the product is installed
}

int krnEndOffloadMount(const char* mountPoint) {
  if (mountPoint == nullptr) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Error - Input Mount point is NULL\n");
    return -1;
  }
  int rc = 0;
  psKestraneHlpr* helper = psKestraneHlpr::instance(&rc);
  if (helper == nullptr) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Error - Can't load a KvtKestraneHlpr instance\n");
    return rc;
  }
  return RC_NOT_SUPPORTED;
}
