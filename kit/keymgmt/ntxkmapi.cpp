// The exported functions of the library's frame, provider, files and passwords: each
// opens its two scopes, checks its arguments, copies passwords into wiped buffers and
// calls its implementation function.
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmpkcs11.h"
#include "kit/keymgmt/ntxkmwebdb.h"

#include <sys/stat.h>

#include <cstring>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmmutex.h"

// The core library's process-wide state, held while this library is loaded.
static NTXCMSGlobal s_cmsGlobalApi;

namespace {

bool g_initialised;

// The tag, file and flags that ask for the debug log instead of the kit trace.
constexpr const char* kDebugLogTag = "quietSwitchMarkerWords";

// The caller's password in the buffer: a short one copied, one of 9 or more
// characters proven by a read-only test open (which checks expiry unless told not to).
int takePassword(const char* name, const char* password, KMPassword& buffer, bool checkExpiry = true) {
  if (std::strlen(password) <= 8) {
    buffer.set(password);
    return NTXKM_OK;
  }
  return KMCMS_DetectRealPassword(name, password, buffer.buffer(), KMPassword::kSize, checkExpiry);
}

}  // namespace

extern "C" {

int NTXKM_Init(void) {
  KM_SCOPE("NTXKM_Init()");
  if (g_initialised) return NTXKM_OK;
  int rc = NTXKM_InitMutexTable();
  if (rc == NTXKM_OK) rc = DBList_Init();
  if (rc == NTXKM_OK) rc = KMCMS_InitAlgorithmFactory();
  if (rc != NTXKM_OK) return rc;
  NTXKM_StartTrace("NTXKM", nullptr, 0, 0);
  g_initialised = true;
  return NTXKM_OK;
}

void NTXKM_CleanAll(void) {
  KM_SCOPE("NTXKM_CleanAll()");
  KMPKCS11_CleanAll();
}

int NTXKM_StartTrace(const char* tag, const char* fileName, unsigned long levelFlags, unsigned long componentFlags) {
  KM_SCOPE("NTXKM_StartTrace()");
  if (fileName && tag && std::strcmp(tag, kDebugLogTag) == 0 && std::strcmp(fileName, KM_DEBUG_LOG_FILE) == 0 &&
      levelFlags == 8 && componentFlags == 0x1000) {
    KMDebugLog_Open(fileName);
    return 0;
  }
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t) return 1;
  try {
    if (levelFlags == 0 && componentFlags == 0) {
      const bool on = fileName ? t->turnOnEnvWithFile(fileName) : t->turnOnEnv("NTXKM_TRACE_FILE");
      return on ? 0 : 1;
    }
    unsigned types = 0xFFFFFFFFu;
    if (levelFlags != 0) {
      types = 0;
      if (levelFlags & 0x1) types |= NTXTRACE_TYPE_ENTRY;
      if (levelFlags & 0x2) types |= NTXTRACE_TYPE_EXIT;
    }
    unsigned components = 0xFFFFFFFFu;
    if (componentFlags != 0) {
      components = 0;
      if (componentFlags & 0x800) components |= 0x23;
      if (componentFlags & 0x1000) components |= 0x83;
    }
    const unsigned options = NTXTrace::OPTION_NOBUFFERING;
    const unsigned long size = 0x1900000;
    const unsigned long count = 2;
    return t->turnOn(options, components, types, fileName, size, count) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

int NTXKM_StopTrace(void) {
  KM_SCOPE("NTXKM_StopTrace()");
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) t->turnOff();
  return 0;
}

void* NTXKM_Malloc(unsigned long size) {
  KM_SCOPE("NTXKM_Malloc(unsigned long size)");
  return ntx_malloc(size, nullptr);
}

void* NTXKM_Calloc(unsigned long count, unsigned long size) {
  KM_SCOPE("NTXKM_Calloc(unsigned long count, unsigned long size)");
  return ntx_calloc(count, size, nullptr);
}

void* NTXKM_Realloc(void* block, unsigned long size) {
  KM_SCOPE("NTXKM_Realloc(void* block, unsigned long size)");
  return ntx_realloc(block, size, nullptr);
}

void NTXKM_Free(void* block) {
  KM_SCOPE("NTXKM_Free(void* block)");
  ntx_free(block, nullptr);
}

char* NTXKM_Strdup(const char* text) {
  KM_SCOPE("NTXKM_Strdup(const char* text)");
  return text ? ntx_strdup(text, nullptr) : nullptr;
}

unsigned int NTXKM_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg) {
  KM_SCOPE("NTXKM_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg)");
  return KMCMS_GetMaxCryptoKeySize(alg);
}

int NTXKM_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm alg) {
  KM_SCOPE("NTXKM_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm alg)");
  return KMCMS_IsKRBGenerationAllowed(alg) ? 1 : 0;
}

int NTXKM_SetCryptoInfo(const NTXKM_CryptoInfo* info) {
  KM_SCOPE("NTXKM_SetCryptoInfo(const NTXKM_CryptoInfo* info)");
  if (!info || info->provider > 2) return NTXKM_ERR_PARAMETER;
  if (info->fipsMode == 1 && info->provider == 1) return NTXKM_ERR_FIPS_CONFLICT_SETTING;
  return KMCMS_SetCryptoInfo(info);
}

int NTXKM_SetFIPSOn(bool on) {
  KM_SCOPE("NTXKM_SetFIPSOn(bool on)");
  if (on) {
    const NTXKM_CryptoInfo fips = {1, 2};
    return NTXKM_SetCryptoInfo(&fips);
  }
  // Off: the crypto library in standard mode, else the other library provider.
  const NTXKM_CryptoInfo standard = {0, 2};
  if (NTXKM_SetCryptoInfo(&standard) == NTXKM_OK) return NTXKM_OK;
  const NTXKM_CryptoInfo other = {0, 1};
  return NTXKM_SetCryptoInfo(&other);
}

int NTXKM_CreateNewKeyDbEx(const char* fileName, const char* password, long expiry, int type, bool insertCAs,
                           bool fips, int* handle) {
  KM_SCOPE("NTXKM_CreateNewKeyDbEx()");
  return KMCMS_CreateNewKeyDb(fileName, password, expiry, type, insertCAs, fips, handle);
}

int NTXKM_CreateNewKeyDb(const char* fileName, const char* password, long expiry, int* handle) {
  KM_SCOPE("NTXKM_CreateNewKeyDb()");
  if (!fileName || !password || !handle) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword pw;
  pw.set(password);
  return KMCMS_CreateNewKeyDb(fileName, pw.c_str(), expiry, 1, true, false, handle);
}

int NTXKM_CreateNewKeyDbFIPS(const char* fileName, const char* password, long expiry, int* handle) {
  KM_SCOPE("NTXKM_CreateNewKeyDbFIPS()");
  if (!fileName || !password || !handle) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword pw;
  pw.set(password);
  return KMCMS_CreateNewKeyDb(fileName, pw.c_str(), expiry, 1, true, true, handle);
}

int NTXKM_OpenKeyDbMode(const char* fileName, const char* password, const char* mode, int* handle) {
  KM_SCOPE("NTXKM_OpenKeyDbMode()");
  return KMCMS_OpenKeyDb(fileName, password, true, mode, handle);
}

int NTXKM_OpenKeyDb(const char* fileName, const char* password, int* handle) {
  KM_SCOPE("NTXKM_OpenKeyDb()");
  if (!fileName || !password || !handle) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword pw;
  int rc = takePassword(fileName, password, pw);
  if (rc != NTXKM_OK) return rc;
  return KMCMS_OpenKeyDb(fileName, pw.c_str(), true, "rw", handle);
}

int NTXKM_OpenReqKeyDb(const char* fileName, const char* password, int* handle) {
  KM_SCOPE("NTXKM_OpenReqKeyDb()");
  if (!fileName || !password || !handle) return NTXKM_ERR_NULL_PARAMETER;
  char name[KM_NAME_SIZE];
  int rc = KMUtil_ReplaceExtension(name, sizeof name, fileName, ".kdb");
  if (rc != NTXKM_OK) return rc;
  return NTXKM_OpenKeyDb(name, password, handle);
}

int NTXKM_OpenKeyDbX(const NTXKM_KeyDbInfo* info, int* handle) {
  KM_SCOPE("NTXKM_OpenKeyDbX()");
  if (!info || !handle) return NTXKM_ERR_NULL_PARAMETER;
  if (info->dbType == 2) return KMPKCS11_OpenCryptoToken(info->moduleName, info->tokenLabel, info->password, handle);
  return NTXKM_OpenKeyDbMode(info->keyDbFileName, info->password,
                             info->useAccessMode ? info->secondString : nullptr, handle);
}

int NTXKM_CloseKeyDb(int handle) {
  KM_SCOPE("NTXKM_CloseKeyDb(int handle)");
  return KMCMS_CloseKeyDb(handle);
}

bool NTXKM_IsFilePresent(const char* path) {
  KM_SCOPE("NTXKM_IsFilePresent(const char* path)");
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

int NTXKM_GetReqDbFileName(const char* keyDbName, char* out) {
  KM_SCOPE("NTXKM_GetReqDbFileName()");
  if (!keyDbName || !out) return NTXKM_ERR_NULL_PARAMETER;
  return KMUtil_ReplaceExtension(out, std::strlen(keyDbName) + 1 + 4, keyDbName, ".rdb");
}

int NTXKM_GetCrlDbFileName(const char* keyDbName, char* out) {
  KM_SCOPE("NTXKM_GetCrlDbFileName()");
  if (!keyDbName || !out) return NTXKM_ERR_NULL_PARAMETER;
  return KMUtil_ReplaceExtension(out, std::strlen(keyDbName) + 1 + 4, keyDbName, ".crl");
}

int NTXKM_GetKeyDbPwdStashFileName(const char* keyDbName, char* out) {
  KM_SCOPE("NTXKM_GetKeyDbPwdStashFileName()");
  if (!keyDbName || !out) return NTXKM_ERR_NULL_PARAMETER;
  return KMUtil_ReplaceExtension(out, std::strlen(keyDbName) + 1 + 4, keyDbName, ".sth");
}

int NTXKM_RemoveKeyDb(const char* keyDbName) {
  KM_SCOPE("NTXKM_RemoveKeyDb()");
  if (!keyDbName) return NTXKM_ERR_NULL_PARAMETER;
  char full[KM_NAME_SIZE], req[KM_NAME_SIZE], crl[KM_NAME_SIZE];
  int rc = KMCMS_GetFullPathName(full, sizeof full, keyDbName);
  if (rc == NTXKM_OK) rc = KMUtil_ReplaceExtension(req, sizeof req, full, ".rdb");
  if (rc == NTXKM_OK) rc = KMUtil_ReplaceExtension(crl, sizeof crl, full, ".crl");
  if (rc != NTXKM_OK) return rc;
  struct stat st;
  if (::stat(full, &st) == 0) ::unlink(keyDbName);
  if (::stat(req, &st) == 0) ::unlink(req);
  if (::stat(crl, &st) == 0) ::unlink(crl);
  return NTXKM_OK;
}

int NTXKM_SetSecondaryKeyDb(int handle, int secondaryHandle) {
  KM_SCOPE("NTXKM_SetSecondaryKeyDb(int handle, int secondaryHandle)");
  try {
    return DBList_setSecondary(handle, secondaryHandle);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int NTXKM_UnsetSecondaryKeyDb(int handle) {
  KM_SCOPE("NTXKM_UnsetSecondaryKeyDb(int handle)");
  try {
    return DBList_unsetSecondary(handle);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int NTXKM_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword, long expiry) {
  KM_SCOPE("NTXKM_ChangeKeyDbPwd()");
  if (!fileName || !oldPassword || !newPassword) return NTXKM_ERR_NULL_PARAMETER;
  if (!*newPassword) return NTXKM_ERR_NEW_PASSWORD;
  if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_KEYDB_NOT_EXIST;
  KMPassword oldPw, newPw;
  // An expired password can still be changed.
  int rc = takePassword(fileName, oldPassword, oldPw, false);
  if (rc != NTXKM_OK) return rc;
  newPw.set(newPassword);
  return KMCMS_ChangeKeyDbPwd(fileName, oldPw.c_str(), newPw.c_str(), expiry);
}

int NTXKM_ChangeKeyDbPwdX(const NTXKM_KeyDbInfo* info) {
  KM_SCOPE("NTXKM_ChangeKeyDbPwdX()");
  if (!info) return NTXKM_ERR_NULL_PARAMETER;
  if (info->dbType == 2)
    return KMPKCS11_ChangeCryptoTokenPassword(info->moduleName, info->tokenLabel, info->password, info->secondString);
  return NTXKM_ChangeKeyDbPwd(info->keyDbFileName, info->password, info->secondString,
                              static_cast<long>(info->newPasswordExpiry));
}

int NTXKM_StashKeyDbPwd(const char* fileName, const char* password) {
  KM_SCOPE("NTXKM_StashKeyDbPwd()");
  if (!fileName || !password) return NTXKM_ERR_NULL_PARAMETER;
  if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_KEYDB_NOT_EXIST;
  KMPassword pw;
  int rc = takePassword(fileName, password, pw);
  if (rc != NTXKM_OK) return rc;
  char stash[KM_NAME_SIZE];
  rc = KMUtil_ReplaceExtension(stash, sizeof stash, fileName, ".sth");
  if (rc != NTXKM_OK) return rc;
  return KMCMS_WriteStashFile(stash, pw.c_str());
}

int NTXKM_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expiry) {
  KM_SCOPE("NTXKM_GetKeyDbPwdExpireTime()");
  if (!fileName || !password) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword pw;
  int rc = takePassword(fileName, password, pw);
  if (rc != NTXKM_OK) return rc;
  return KMCMS_GetKeyDbPwdExpireTime(fileName, pw.c_str(), expiry);
}

int NTXKM_IsPasswordRequired(const NTXKM_KeyDbInfo* info, bool* required) {
  KM_SCOPE("NTXKM_IsPasswordRequired()");
  if (!info || !required) return NTXKM_ERR_NULL_PARAMETER;
  if (info->dbType == 2) return KMPKCS11_IsPasswordRequiredCryptoToken(info->moduleName, info->tokenLabel, required);
  if (info->dbType == 3) return KMCMS_IsPasswordRequiredWebDb(info->keyDbFileName, required);
  return KMCMS_IsPasswordRequiredKeyDb(info->keyDbFileName, required);
}

int NTXKM_CheckPasswordStrength(const char* password) {
  KM_SCOPE("NTXKM_CheckPasswordStrength()");
  if (!password) return 0;
  return KMCMS_CheckPasswordStrength(password) ? 1 : 0;
}

int NTXKM_GenerateRandomData(int length, char* out) {
  KM_SCOPE("NTXKM_GenerateRandomData(int length, char* out)");
  if (!out) return NTXKM_ERR_NULL_PARAMETER;
  if (length < 0) return NTXKM_ERR_PARAMETER;
  try {
    NTXBuffer bytes = KMCMS_GenerateRandomData(static_cast<unsigned long>(length), nullptr);
    bytes.append(static_cast<unsigned char>(0));
    bytes.setSensitiveData();
    const unsigned n = bytes.getLength();
    if (n != static_cast<unsigned>(length) + 1) return NTXKM_ERR_CRYPTO;
    // The bytes as one little-endian number, taken apart in base 95.
    for (int i = 0; i < length; ++i) {
      unsigned remainder = 0;
      for (unsigned j = n; j > 0; --j) {
        unsigned char& b = bytes.getMutableReference(j - 1);
        const unsigned value = remainder * 256 + b;
        b = static_cast<unsigned char>(value / 95);
        remainder = value % 95;
      }
      out[i] = static_cast<char>(32 + remainder);
    }
    out[length] = '\0';
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

char* NTXKM_GetPassword(const char* prompt) {
  KM_SCOPE("NTXKM_GetPassword(const char* prompt)");
  return KMUtil_ReadPassword(prompt);
}

int NTXKM_Kyr2Kdb(const char* keyRingFile, const char* keyRingPassword, const char* keyDbFile,
                  const char* keyDbPassword) {
  KM_SCOPE("NTXKM_Kyr2Kdb()");
  if (!keyRingFile || !keyRingPassword || !keyDbFile || !keyDbPassword) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword ringPw, dbPw;
  if (std::strlen(keyRingPassword) <= 8) {
    ringPw.set(keyRingPassword);
  } else if (int rc = WebDb_DetectRealPassword(keyRingFile, keyRingPassword, ringPw.buffer(), KMPassword::kSize)) {
    return rc;
  }
  dbPw.set(keyDbPassword);
  return KMCMS_Kyr2Kdb(keyRingFile, ringPw.c_str(), keyDbFile, dbPw.c_str());
}

int NTXKM_Kdb2Kyr(const char* keyDbFile, const char* keyDbPassword, const char* keyRingFile,
                  const char* keyRingPassword) {
  KM_SCOPE("NTXKM_Kdb2Kyr()");
  if (!keyDbFile || !keyDbPassword || !keyRingFile || !keyRingPassword) return NTXKM_ERR_NULL_PARAMETER;
  KMPassword dbPw, ringPw;
  if (int rc = takePassword(keyDbFile, keyDbPassword, dbPw)) return rc;
  ringPw.set(keyRingPassword);
  return KMCMS_Kdb2Kyr(keyDbFile, dbPw.c_str(), keyRingFile, ringPw.c_str());
}

int NTXKM_GetCryptoTokenLabelList(const char* moduleName, NTXKM_LabelList** labels) {
  KM_SCOPE("NTXKM_GetCryptoTokenLabelList()");
  return KMPKCS11_GetCryptoTokenLabelList(moduleName, labels);
}

}  // extern "C"
