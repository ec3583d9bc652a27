// The implementation functions of the crypto provider, the key-database files and
// the passwords.
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmtrustca.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/keystore/ntxstashfile.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmmutex.h"

namespace {

NTXKRYCompositeAlgorithmFactory* g_provider;
bool g_providerInitialised;
int g_providerKind;
osMutexSem g_digestMutex;
long (*g_clock)();

NTXKRYAttachInfo::SOFTWARE softwareInfo() { return NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false); }
NTXKRYAttachInfo::CRX fipsInfo() { return NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false); }

bool exists(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

// The database's names: full path, extension, base name, request database and CRL file.
struct Names {
  char full[KM_NAME_SIZE];
  char ext[KM_NAME_SIZE];
  char base[KM_NAME_SIZE];
  char req[KM_NAME_SIZE];
  char crl[KM_NAME_SIZE];
};

int fullAndExt(Names& n, const char* name) {
  int rc = KMCMS_GetFullPathName(n.full, sizeof n.full, name);
  if (rc == NTXKM_OK) rc = KMCMS_GetExtensionName(n.ext, sizeof n.ext, n.full);
  return rc;
}

int derived(Names& n) {
  int rc = KMCMS_GetBaseName(n.base, sizeof n.base, n.full);
  if (rc == NTXKM_OK) rc = KMUtil_ReplaceExtension(n.req, sizeof n.req, n.full, ".rdb");
  if (rc == NTXKM_OK) rc = KMUtil_ReplaceExtension(n.crl, sizeof n.crl, n.full, ".crl");
  return rc;
}

// The descriptor of a key-database file.  The request database and CRL file get the
// names the library derives for them (so "keys.rdb" has "keys.rdb.rdb" beside it and
// never shares a file with its own key file).
NTXDBConnectInfo::FILE fileDescriptor(const Names& n, const NTXBuffer& password, NTXDBConnectInfo::ConnectType type,
                                      NTXDBConnectInfo::AccessMode mode, const NTXKRYAlgorithmFactory* provider) {
  const std::size_t baseLen = std::strlen(n.base);
  return NTXDBConnectInfo::FILE(NTXConstString(n.base), password.get(), type, mode, provider,
                                NTXConstString(n.ext), NTXConstString(n.req + baseLen),
                                NTXConstString(n.crl + baseLen));
}

NTXDBConnectInfo::FILE p12Descriptor(const char* name, const NTXBuffer& password, NTXDBConnectInfo::ConnectType type,
                                     NTXDBConnectInfo::AccessMode mode, const NTXKRYAlgorithmFactory* provider) {
  return NTXDBConnectInfo::FILE(NTXConstString(name), password.get(), type, mode, provider);
}

bool expired(NTXDBManager& m, long time) {
  if (time <= 0) return false;
  return g_clock ? g_clock() >= time : m.hasDBPasswordExpired();
}

}  // namespace

// ---- Crypto provider ----

NTXKRYCompositeAlgorithmFactory* KMCMS_GetAlgFactory() { return g_provider; }
int KMCMS_GetProviderKind() { return g_providerKind; }
osMutexSem KMCMS_GetDigestMutex() { return g_digestMutex; }

int KMCMS_InitAlgorithmFactory() {
  KM_SCOPE("KMCMS_InitAlgorithmFactory()");
  try {
    if (!g_providerInitialised) {
      // The new composite is the library provider before the attach: when the attach
      // fails it stays, empty, and the next init tries again.
      NTXKRYCompositeAlgorithmFactory* made = new NTXKRYCompositeAlgorithmFactory;
      if (g_provider != made) delete g_provider;
      g_provider = made;
      made->attachImpl(softwareInfo());
      KMDebugLog_Mark("KMCMS_InitAlgorithmFactory 0100, AlgFactoryImpl is NTXKRYAttachInfo::SOFTWARE()");
      g_providerInitialised = true;
    }
    KMCounterHold counter;
    if (!g_digestMutex) g_digestMutex = NTXKM_CreateMutexSem();
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_SetCryptoInfo(const NTXKM_CryptoInfo* info) {
  KM_SCOPE("KMCMS_SetCryptoInfo(const NTXKM_CryptoInfo* info)");
  const bool fips = info->fipsMode == 1;
  try {
    // The new composite is the library provider from here, attached or not: after a
    // failed attach nothing goes on with the provider that was asked to be replaced.
    NTXKRYCompositeAlgorithmFactory* made = new NTXKRYCompositeAlgorithmFactory;
    if (g_provider != made) delete g_provider;
    g_provider = made;
    int kind = g_providerKind;
    switch (info->provider) {
      case 2:
        KMDebugLog_Mark("KMCMS_SetCryptoInfo(1 args) 0010 attach CRX");
        if (fips) {
          made->attachImpl(fipsInfo());
          kind = 1;
        } else {
          try {
            made->attachImpl(NTXKRYAttachInfo::CRX(false, false, false, 0, 0, false));
          } catch (...) {
            made->attachImpl(fipsInfo());
          }
          kind = 2;
        }
        break;
      case 1:
        KMDebugLog_Mark("KMCMS_SetCryptoInfo(1 args) 0020 attach BSAFE");
        made->attachImpl(NTXKRYAttachInfo::BSAFE(false));
        kind = 3;
        break;
      case 0:
        KMDebugLog_Mark("KMCMS_SetCryptoInfo(1 args) 0030 attach SOFTWARE (system default)");
        if (fips) {
          made->attachImpl(fipsInfo());
          kind = 1;
        } else {
          made->attachImpl(softwareInfo());
          kind = 4;
        }
        break;
    }
    g_providerKind = kind;
    return NTXKM_OK;
  } catch (const NTXException& e) {
    const int rc = KMCMS_GetErrorCode(e);
    if (fips) return NTXKM_ERR_FIPS_NOT_SUPPORTED;
    KMCMS_DumpException(e);
    return rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

NTXKRYAlgorithmFactory* KMCMS_GetCompAlgFactory(NTXKM_DBEntry* entry) {
  KM_SCOPE("KMCMS_GetCompAlgFactory(NTXKM_DBEntry* entry)");
  if (entry->dbType != 2) return g_provider ? g_provider->duplicate() : nullptr;
  const unsigned long slot = entry->slotManager ? entry->slotManager->getSlotId() : 0xFFFFFFFFul;
  NTXKRYCompositeAlgorithmFactory* made = new NTXKRYCompositeAlgorithmFactory;
  try {
    NTXKRYAttachInfo::PKCS11 info(NTXString(entry->moduleName ? entry->moduleName : ""), slot, NTXBuffer());
    info.setSlotId(static_cast<uint32_t>(slot));
    made->attachImpl(info);
  } catch (...) {
    delete made;
    throw;
  }
  return made;
}

unsigned int KMCMS_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg) {
  KM_SCOPE("KMCMS_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg)");
  const unsigned int answer = (alg == 1 || alg == 2 || (alg >= 4 && alg <= 7)) ? 0xFFFFFFFFu : 0u;
  KMDebugLog_Mark("alg=%d, returnValue=%u", alg, answer);
  return answer;
}

bool KMCMS_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm) {
  KM_SCOPE("KMCMS_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm alg)");
  return false;
}

// ---- File names ----

int KMCMS_GetFullPathName(char* out, unsigned long outSize, const char* name) {
  if (!out || !name) return NTXKM_ERR_NULL_PARAMETER;
  if (outSize < 1024 || std::strlen(name) + 1 > outSize) return NTXKM_ERR_PARAMETER;
  char full[2 * NTX_PATH_MAX + 1];
  if (!ntx_fullpath(full, name)) return NTXKM_ERR_PARAMETER;
  // A path that grew past the buffer with the working directory does not fit.
  if (std::strlen(full) + 1 > outSize) return NTXKM_ERR_PARAMETER;
  std::strcpy(out, full);
  return NTXKM_OK;
}

int KMCMS_GetBaseName(char* out, unsigned long outSize, const char* name) {
  if (!out || !name) return NTXKM_ERR_NULL_PARAMETER;
  if (std::strlen(name) + 1 > outSize) return NTXKM_ERR_PARAMETER;
  return ntx_basename(out, name) ? NTXKM_OK : NTXKM_ERR_PARAMETER;
}

int KMCMS_GetExtensionName(char* out, unsigned long outSize, const char* name) {
  if (!out || !name) return NTXKM_ERR_NULL_PARAMETER;
  if (std::strlen(name) + 1 > outSize) return NTXKM_ERR_PARAMETER;
  return ntx_extnname(out, name) ? NTXKM_OK : NTXKM_ERR_PARAMETER;
}

// ---- Key-database files ----

int KMCMS_InsertDefaultTrustCACertificates(int handle) {
  KM_SCOPE("KMCMS_InsertDefaultTrustCACertificates(int handle)");
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  return KMCMS_InsertDefaultTrustCACert(e->dataStore);
}

int KMCMS_CreateNewKeyDb(const char* name, const char* password, long expiry, int type, bool insertCAs, bool fips,
                         int* handle) {
  KM_SCOPE("KMCMS_CreateNewKeyDb()");
  if (!password || !handle) return NTXKM_ERR_NULL_PARAMETER;
  *handle = 0;
  Names n;
  int rc = fullAndExt(n, name);
  if (rc != NTXKM_OK) return rc;
  // Files this call made, removed again when it fails.
  bool madeKey = false, madeReq = false, madeCrl = false;
  const char* keyFile = n.full;
  try {
    NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password);
    if (!g_provider) return NTXKM_ERR_NOT_INITIALIZED;
    const NTXDBConnectInfo::ConnectType create = fips ? NTXDBConnectInfo::CREATE_FIPS : NTXDBConnectInfo::CREATE;
    if (std::strcmp(n.ext, ".p12") == 0 || type == 5) {
      if (exists(n.full)) return NTXKM_ERR_DATABASE_ALREADY_EXISTS;
      NTXP12DataStore* store = new NTXP12DataStore(
          fips ? NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC : NTXASNOID::PKCS12pbeWithSHA1And128BitRC4,
          p12Descriptor(name, pw, create, NTXDBConnectInfo::READ_WRITE, g_provider));
      madeKey = true;
      store->setAlgorithmFactory(g_provider->duplicate());
      rc = DBList_add(5, n.full, password, 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr, store,
                      nullptr, handle);
      if (rc != NTXKM_OK) {
        delete store;
        return rc;
      }
    } else if (type != 1 && type != 0 && type != -1) {
      char text[48];
      std::snprintf(text, sizeof text, "unknown type = %d", type);
      KMTrace(text);
      return NTXKM_ERR_EXPORT_TYPE;
    } else {
      rc = derived(n);
      if (rc != NTXKM_OK) return rc;
      // An existing key file is never touched, nor a request database or CRL file.
      if (exists(n.full) || exists(n.req) || exists(n.crl)) return NTXKM_ERR_DATABASE_ALREADY_EXISTS;
      madeKey = madeReq = madeCrl = true;
      NTXDBManager* manager =
          NTXDBManager::connectDB(fileDescriptor(n, pw, create, NTXDBConnectInfo::READ_WRITE, g_provider));
      try {
        if (expiry > 0) manager->setDBPasswordExpirationTime(expiry);
        NTXDBDataStore* store = new NTXDBDataStore(*manager, pw);
        store->setAlgorithmFactory(g_provider->duplicate());
        rc = DBList_add(1, n.full, password, expiry, n.req, n.crl, exists(n.req), exists(n.crl), manager, nullptr,
                        nullptr, store, nullptr, handle);
        if (rc != NTXKM_OK) {
          delete store;
          delete manager;
          return rc;
        }
      } catch (...) {
        delete manager;
        throw;
      }
    }
  } catch (const NTXException& e) {
    // The half-made database goes: only the files this call made (a ".rdb" or ".crl"
    // beside a PKCS#12 name is another database's).
    rc = KMCMS_GetErrorCode(e);
    if (rc != NTXKM_ERR_DATABASE_ALREADY_EXISTS) {
      if (madeKey) ::unlink(keyFile);
      if (madeReq) ::unlink(n.req);
      if (madeCrl) ::unlink(n.crl);
    }
    *handle = 0;
    return rc;
  } catch (...) {
    *handle = 0;
    return KMCMS_CaughtCode();
  }
  if (insertCAs) {
    rc = KMCMS_InsertDefaultTrustCACertificates(*handle);
    if (rc != NTXKM_OK) {
      KMCMS_CloseKeyDb(*handle);
      *handle = 0;
      ::unlink(n.full);
      if (madeReq) ::unlink(n.req);
      if (madeCrl) ::unlink(n.crl);
      return rc;
    }
  }
  return NTXKM_OK;
}

NTXDBManager* KMCMS_ConnectKeyDbMode(const char* name, const char* password, NTXDBConnectInfo::AccessMode mode) {
  KM_SCOPE("KMCMS_ConnectKeyDbMode()");
  if (!name || !password) throw NTXKM_ERR_NULL_PARAMETER;
  Names n;
  int rc = KMCMS_GetFullPathName(n.full, sizeof n.full, name);
  if (rc != NTXKM_OK) throw rc;
  if (!exists(n.full)) throw NTXKM_ERR_KEYDB_NOT_EXIST;
  rc = KMCMS_GetExtensionName(n.ext, sizeof n.ext, n.full);
  if (rc == NTXKM_OK) rc = derived(n);
  if (rc != NTXKM_OK) throw rc;
  if (!g_provider) return nullptr;
  NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password);
  int code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return NTXDBManager::connectDB(fileDescriptor(n, pw, NTXDBConnectInfo::OPEN, mode, g_provider));
    } catch (const NTXException& e) {
      code = e.getError();
    } catch (const std::bad_alloc&) {
      code = NTX_ERR_BAD_ALLOC;
    } catch (int thrown) {
      code = thrown;
    } catch (...) {
      code = 575001;
    }
    // A lock another process holds is tried once more after a pause; a second refusal
    // is a database that cannot be opened.
    if (code != 574010) break;
    if (attempt == 0) {
      ntx_sleep(1000);
    } else {
      code = 574006;
    }
  }
  throw NTXException(NTX_SRC, __LINE__, code, "connecting the key database failed");
}

namespace {

// The open: a PKCS#12 store or a key-database store, added to the table.
int openKeyDb(const char* name, const char* password, bool checkExpiry, const char* mode, int* handle) {
  Names n;
  int rc = KMCMS_GetFullPathName(n.full, sizeof n.full, name);
  if (rc != NTXKM_OK) return rc;
  KMTrace(n.full);
  rc = KMCMS_GetExtensionName(n.ext, sizeof n.ext, n.full);
  if (rc != NTXKM_OK) return rc;
  NTXDBConnectInfo::AccessMode access;
  if (!mode || std::strcmp(mode, "rw") == 0)
    access = NTXDBConnectInfo::READ_WRITE;
  else if (std::strcmp(mode, "ro") == 0)
    access = NTXDBConnectInfo::READ_ONLY;
  else
    return NTXKM_ERR_PARAMETER;
  if (!handle) return NTXKM_ERR_NULL_PARAMETER;
  *handle = 0;
  char* stashed = nullptr;
  if (!password) {
    char stash[KM_NAME_SIZE];
    rc = KMUtil_ReplaceExtension(stash, sizeof stash, name, ".sth");
    if (rc != NTXKM_OK) return rc;
    if (KMCMS_RecoverKeyDbPwd(stash, &stashed) != NTXKM_OK) return NTXKM_ERR_NULL_PARAMETER;
    password = stashed ? stashed : "";
  }
  struct Wipe {
    char* p;
    ~Wipe() {
      if (p) {
        ntx_memset(p, 0, std::strlen(p), nullptr);
        ntx_free(p, nullptr);
      }
    }
  } wipe{stashed};
  try {
    NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password);
    if (!g_provider) return NTXKM_ERR_NOT_INITIALIZED;
    // PKCS#12 first, for every file; a kit failure of that attempt tries the file as a
    // key-database file, unless its name says PKCS#12.
    try {
      NTXP12DataStore* store = new NTXP12DataStore(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC,
                                                   p12Descriptor(name, pw, NTXDBConnectInfo::OPEN, access, g_provider));
      store->setAlgorithmFactory(g_provider->duplicate());
      rc = DBList_add(5, n.full, password, 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr, store,
                      nullptr, handle);
      if (rc != NTXKM_OK) delete store;
      return rc;
    } catch (const NTXException&) {
      if (std::strcmp(n.ext, ".p12") == 0) throw;
    }
    NTXDBManager* manager = KMCMS_ConnectKeyDbMode(name, password, access);
    if (!manager) return NTXKM_ERR_NOT_INITIALIZED;
    try {
      const long expiry = manager->getDBPasswordExpirationTime();
      if (checkExpiry && expired(*manager, expiry)) {
        delete manager;
        return NTXKM_ERR_PASSWORD_EXPIRATION_TIME;
      }
      rc = derived(n);
      if (rc != NTXKM_OK) throw rc;
      NTXDBDataStore* store = new NTXDBDataStore(*manager, pw);
      store->setAlgorithmFactory(g_provider->duplicate());
      rc = DBList_add(1, n.full, password, expiry, n.req, n.crl, exists(n.req), exists(n.crl), manager, nullptr,
                      nullptr, store, nullptr, handle);
      if (rc != NTXKM_OK) {
        delete store;
        throw rc;
      }
    } catch (...) {
      delete manager;
      throw;
    }
    return NTXKM_OK;
  } catch (...) {
    *handle = 0;
    return KMCMS_CaughtCode();
  }
}

}  // namespace

int KMCMS_OpenKeyDb(const char* name, const char* password, bool checkExpiry, const char* mode, int* handle) {
  KM_SCOPE("KMCMS_OpenKeyDb()");
  return openKeyDb(name, password, checkExpiry, mode, handle);
}

int KMCMS_CommitStore(NTXDataStore& store) {
  NTXP12DataStore* p12 = dynamic_cast<NTXP12DataStore*>(&store);
  if (!p12) return NTXKM_OK;  // the other stores write each change themselves
  int rc = NTXKM_OK;
  try {
    p12->commitCurrentVersion();
    return NTXKM_OK;
  } catch (...) {
    rc = KMCMS_CaughtCode();
  }
  // The refused change must not reach the file later (at close): back to the file.
  try {
    if (p12->revertToFile() != 0) KMTrace("KMCMS_CommitStore: the store could not be read back");
  } catch (...) {
    KMTrace("KMCMS_CommitStore: the store could not be read back");
  }
  return rc;
}

int KMCMS_InsertCommitted(NTXDataStore& store, int inserted) {
  if (!inserted) return NTXKM_ERR_DATABASE;
  return KMCMS_CommitStore(store);
}

int KMCMS_CloseKeyDb(int handle) {
  KM_SCOPE("KMCMS_CloseKeyDb(int handle)");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    DBList_remove(handle);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// ---- Passwords ----

void KMCMS_SetClock(long (*clock)()) { g_clock = clock; }
long KMCMS_Now() { return g_clock ? g_clock() : static_cast<long>(std::time(nullptr)); }

int KMCMS_DetectRealPassword(const char* name, const char* password, char* out, unsigned outSize,
                             bool checkExpiry) {
  KM_SCOPE("KMCMS_DetectRealPassword()");
  if (!out || outSize == 0) return NTXKM_ERR_NULL_PARAMETER;
  ntx_memset(out, 0, outSize, nullptr);
  if (password) {
    const std::size_t len = std::strlen(password);
    std::memcpy(out, password, len > outSize - 1 ? outSize - 1 : len);
  }
  // The read-only test open proves the password; the database is closed at once.
  int handle = 0;
  const int rc = KMCMS_OpenKeyDb(name, out, checkExpiry, "ro", &handle);
  if (rc == NTXKM_OK) KMCMS_CloseKeyDb(handle);
  return rc;
}

int KMCMS_RecoverKeyDbPwd(const char* stashName, char** password) {
  KM_SCOPE("KMCMS_RecoverKeyDbPwd()");
  if (!stashName || !password) return NTXKM_ERR_NULL_PARAMETER;
  // Whoever owns it and however it is reached: a wrong password in it opens nothing.
  int error = 0;
  const NTXStashResult result = ntx_read_stash_file(stashName, password, &error);
  switch (result) {
    case NTXStashResult::OK:
      return NTXKM_OK;
    case NTXStashResult::MISSING:
      return NTXKM_ERR_PWDFILE_NOT_EXIST;
    case NTXStashResult::SHORT:
      return NTXKM_OK;
    case NTXStashResult::NO_MEMORY:
      return NTXKM_ERR_MEMORY_ALLOCATE;
    default:
      return NTXKM_ERR_FILE_OPEN;
  }
}

int KMCMS_WriteStashFile(const char* stashName, const char* password) {
  KM_SCOPE("KMCMS_WriteStashFile()");
  if (!stashName || !password) return NTXKM_ERR_NULL_PARAMETER;
  // Filler, the password and its zero byte, every byte masked.
  unsigned char record[NTX_STASH_LENGTH];
  for (unsigned i = 0; i < sizeof record; ++i) record[i] = static_cast<unsigned char>(0x5A ^ (i * 7));
  const std::size_t len = ::strnlen(password, NTX_STASH_LENGTH - 1);
  std::memcpy(record, password, len);
  record[len] = 0;
  for (unsigned char& b : record) b ^= NTX_STASH_MASK;
  // A private temporary file in the same folder, renamed over the old stash only once
  // it is whole: a failed write leaves the old stash as it was.  It is the kit's
  // temporary, locked while this writer lives: what a killed writer left (the masked
  // password) is removed by the next one.
  ntx_remove_stale_temporaries(stashName);
  std::string temp = ntx_temporary_template(stashName);
  int fd = -1;
  {
    NTXTemporaryCreation creating;
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
      ntx_temporary_in_use(temp.c_str());
      if (ntx_lockfile(fd, 0, 1, NTX_LOCK_WRITE | NTX_LOCK_NOWAIT) != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        ntx_temporary_done(temp.c_str());
        fd = -1;
      }
    }
  }
  if (fd < 0) {
    ntx_memset(record, 0, sizeof record, nullptr);
    return NTXKM_ERR_FILE_OPEN_TO_WRITE;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < sizeof record) {
    ssize_t w = ::write(fd, record + done, sizeof record - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ntx_memset(record, 0, sizeof record, nullptr);
  const bool written = ok && done == sizeof record && ::fsync(fd) == 0;
  // Renamed while still held: no other writer takes it for a dead one's meanwhile.
  const bool renamed = written && ::rename(temp.c_str(), stashName) == 0;
  if (!renamed) ::unlink(temp.c_str());
  const bool closed = ::close(fd) == 0;
  ntx_temporary_done(temp.c_str());
  if (!ok) return NTXKM_ERR_FILE_OPEN_TO_WRITE;
  if (!renamed || !closed) return NTXKM_ERR_FILE_WRITE;
  return NTXKM_OK;
}

int KMCMS_ChangeKeyDbPwd(const char* name, const char* oldPassword, const char* newPassword, long expiry) {
  KM_SCOPE("KMCMS_ChangeKeyDbPwd()");
  if (!newPassword) return NTXKM_ERR_NULL_PARAMETER;
  if (!*newPassword) return NTXKM_ERR_NEW_PASSWORD;
  int handle = 0;
  int rc = KMCMS_OpenKeyDb(name, oldPassword, false, "rw", &handle);
  if (rc != NTXKM_OK) return rc;
  try {
    NTXKM_DBEntry* e = DBList_get(handle);
    if (!e || !e->dataStore) {
      KMCMS_CloseKeyDb(handle);
      return NTXKM_ERR_INVALID_DB_HANDLE;
    }
    const NTXBuffer oldPw = NTXKRYUtility::getPasswordAsBuffer(oldPassword ? oldPassword : "");
    const NTXBuffer newPw = NTXKRYUtility::getPasswordAsBuffer(newPassword);
    // A key database takes the password, the keys and the expiration time in one
    // commit: a second write could fail after the new password is on disk.
    if (auto* db = dynamic_cast<NTXDBDataStore*>(e->dataStore))
      db->setPassword(oldPw, newPw, expiry);
    else
      e->dataStore->setPassword(oldPw, newPw);
    KMCMS_CloseKeyDb(handle);
    return NTXKM_OK;
  } catch (...) {
    KMCMS_CloseKeyDb(handle);
    return KMCMS_CaughtPasswordCode();
  }
}

int KMCMS_GetKeyDbPwdExpireTime(const char* name, const char* password, long* expiry) {
  KM_SCOPE("KMCMS_GetKeyDbPwdExpireTime()");
  if (!expiry) return NTXKM_ERR_NULL_PARAMETER;
  int handle = 0;
  int rc = KMCMS_OpenKeyDb(name, password, false, "ro", &handle);
  if (rc != NTXKM_OK) return rc;
  try {
    NTXKM_DBEntry* e = DBList_get(handle);
    *expiry = e && e->dbManager ? e->dbManager->getDBPasswordExpirationTime() : 0;
    KMCMS_CloseKeyDb(handle);
    return NTXKM_OK;
  } catch (...) {
    KMCMS_CloseKeyDb(handle);
    return KMCMS_CaughtPasswordCode();
  }
}

int KMCMS_IsPasswordRequiredKeyDb(const char* name, bool* required) {
  KM_SCOPE("KMCMS_IsPasswordRequiredKeyDb()");
  if (!name || !required) return NTXKM_ERR_NULL_PARAMETER;
  if (!exists(name)) return NTXKM_ERR_KEYDB_NOT_EXIST;
  int handle = 0;
  if (KMCMS_OpenKeyDb(name, "", true, "ro", &handle) == NTXKM_OK) {
    KMCMS_CloseKeyDb(handle);
    *required = false;
  } else {
    *required = true;
  }
  return NTXKM_OK;
}

bool KMCMS_CheckPasswordStrength(const char* password) {
  KM_SCOPE("KMCMS_CheckPasswordStrength()");
  try {
    return NTXUtility::checkPasswordStrength(NTXKRYUtility::getPasswordAsBuffer(password));
  } catch (...) {
    return false;
  }
}

NTXBuffer KMCMS_GenerateRandomData(unsigned long length, const NTXBuffer* seed) {
  KM_SCOPE("KMCMS_GenerateRandomData()");
  if (!g_provider) {
    KMTrace("kryAlgFactoryPtr NULL");
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "no crypto provider");
  }
  return NTXKRYUtility::generateRandomData(length, seed ? &seed->get() : nullptr, g_provider);
}
