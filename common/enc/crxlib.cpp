// The client's process-wide context of the crypto library: loaded and attached at the
// first construction of a CRXlib object, released by the common shutdown.
#include "common/enc/crxlib.h"

#include <pthread.h>

#include <cstring>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/enc/crypto.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "crypto-binding/crxs.h"

crx_context_st* CRXlib::ctxP_ = nullptr;
MutexDesc* CRXlib::initMutex_ = nullptr;
int CRXlib::funcLoaded_ = 0;

namespace {
pthread_once_t gMutexOnce = PTHREAD_ONCE_INIT;
void makeInitMutex() { CRXlib::initMutex_ = pkCreateMutex(); }
}  // namespace

CRXlib::CRXlib() {
  int rc = globalInit();
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "CRXlib(): crxGlobalInit() returned %d\n", rc);
    throw rc;
  }
}

CRXlib::~CRXlib() { TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "~CRXlib(): entering the destructor\n"); }

int CRXlib::crxIsSupported() { return TEST_NO_AES.on ? 0 : 1; }

int CRXlib::psLoadFunctions() {
  funcLoaded_ = 1;
  return 0;
}

int CRXlib::crxMapStatus(CRX_STATUS_t* status, const char* function, int force) {
  const int rc = (status->majRC == CRX_OK || status->majRC == CRX_WARNING) ? 0 : ENC_RC_CRX_CALL;
  if (rc != 0 || force) {
    char desc[sizeof status->desc];
    memcpy(desc, status->desc, sizeof desc);
    desc[sizeof desc - 1] = '\0';
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__,
             "crxMapStatus(): %s returned: majRC = %d, minRC = %d, desc = %s\n", function, status->majRC,
             status->minRC, desc);
    char* text = nullptr;
    nlLogsprintf(&text, 1467, function, status->majRC, status->minRC, desc);
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  return rc;
}

int CRXlib::crxMapStatus(const char* function) {
  CRX_STATUS_t status{};
  CRX_GetStatus(ctxP_, &status);
  return crxMapStatus(&status, function, 0);
}

int CRXlib::mapOSSLError(const char* function) {
  char text[1024] = "";
  unsigned long e = static_cast<unsigned long>(CRX_ERR_get_error(ctxP_));
  CRX_ERR_error_string_n(ctxP_, e, text, sizeof text);
  text[sizeof text - 1] = '\0';
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "mapOSSLError(): function %s failed: '%s'\n", function, text);
  static const char* const kQuiet[] = {"CRX_EVP_EncryptUpdate", "CRX_EVP_EncryptFinal", "CRX_EVP_DecryptUpdate",
                                       "CRX_EVP_DecryptFinal"};
  bool quiet = false;
  for (const char* q : kQuiet) quiet = quiet || strcmp(function, q) == 0;
  if (!quiet) {
    char* msg = nullptr;
    nlLogsprintf(&msg, 7544, function, text);
    if (msg) zorFree(msg, trSrcFile, __LINE__);
  }
  if (strncmp(function, "CRX_EVP_Encrypt", 15) == 0) return ENC_RC_ENCRYPT;
  if (strncmp(function, "CRX_EVP_Decrypt", 15) == 0) return ENC_RC_DECRYPT;
  if (strncmp(function, "CRX_EVP_Digest", 14) == 0) return ENC_RC_DIGEST;
  return ENC_RC_CRX_CALL;
}

int CRXlib::globalInit() {
  pthread_once(&gMutexOnce, makeInitMutex);
  if (!initMutex_) return RC_NO_MEMORY;
  MutexDescGuard hold(initMutex_);
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): entering\n");
  if (ctxP_) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): CRX is already loaded. Exiting...\n");
    return 0;
  }
  int rc = psLoadFunctions();
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): psLoadFunctions() failed with rc = %d\n", rc);
    return rc;
  }
  if (!crxIsSupported()) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): CRX is not supported, exiting  with rc = %d\n", 0);
    return 0;
  }
  CRX_STATUS_t status{};
  if (TEST_CRX_TRNG_ALT.on) CRX_SetValue(nullptr, &status, CRX_VALUE_TRNG, "TRNG_ALT");
  ctxP_ = CRX_Init(&status, nullptr);
  if (!ctxP_) {
    crxMapStatus(&status, "CRX_Init", 1);
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): cannot load CRX\n");
    return ENC_RC_CRX_LOAD;
  }
  if (crxMapStatus(&status, "CRX_Init", 0) != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): cannot load CRX\n");
    CRX_Cleanup(ctxP_, &status);
    ctxP_ = nullptr;
    return ENC_RC_CRX_LOAD;
  }
  CRX_SetValue(ctxP_, &status, CRX_FIPS_APPROVED_MODE, TEST_CRX_NON_FIPS.on ? "off" : "on");
  rc = crxMapStatus(&status, "CRX_SetValue(CRX_FIPS_APPROVED_MODE)", 0);
  if (rc == 0) {
    CRX_Attach(ctxP_, &status);
    rc = crxMapStatus(&status, "CRX_Attach", 0);
  }
  char path[1025] = "", version[256] = "", mode[32] = "";
  if (rc == 0) {
    CRX_GetValue(ctxP_, &status, CRX_INSTALL_PATH, path, sizeof path);
    rc = crxMapStatus(&status, "CRX_GetValue(CRX_INSTALL_PATH)", 0);
  }
  if (rc == 0) {
    CRX_GetValue(ctxP_, &status, CRX_VERSION, version, sizeof version);
    rc = crxMapStatus(&status, "CRX_GetValue(CRX_VERSION)", 0);
  }
  if (rc == 0) {
    CRX_GetValue(ctxP_, &status, CRX_FIPS_APPROVED_MODE, mode, sizeof mode);
    rc = crxMapStatus(&status, "CRX_GetValue(CRX_FIPS_APPROVED_MODE)", 0);
  }
  if (rc != 0) {
    CRX_Cleanup(ctxP_, &status);
    ctxP_ = nullptr;
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): CRX failed to load from '%s'\n", path);
  } else {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): CRX has been successfully loaded\n");
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, " CRX path : '%s'\n", path);
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, " CRX version : %s\n", version);
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, " CRX FIPS approved mode : %s\n", mode);
  }
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalInit(): exiting with rc = %d\n", rc);
  return rc;
}

void CRXlib::globalCleanUp() {
  if (!funcLoaded_ || !crxIsSupported() || !initMutex_) return;
  MutexDescGuard hold(initMutex_);
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalCleanUp(): entering\n");
  if (ctxP_) {
    CRX_STATUS_t status{};
    CRX_Cleanup(ctxP_, &status);
    ctxP_ = nullptr;
  }
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "globalCleanUp(): exiting\n");
}

void crxGlobalCleanUp() { CRXlib::globalCleanUp(); }
