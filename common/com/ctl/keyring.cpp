// The process-wide ring of key passwords and the handle that walks, fills and saves it.
#include "common/com/ctl/keyring.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/com/sess.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/com/ctl/tacli.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

keyRing* keyRingP = nullptr;

struct keyRingPrivate {
  char nodeName[65];
  Sess_o* sess;
  keyEntry* cursor;
  int32_t fromFile;
  unsigned char nodeKey[16];
  keyRingObject* nextLive;  // the handles alive now, for reset
};

namespace {
enum : int { PW_GENERATE = 1, ENCRYPT_SAVE = 1 };
std::atomic<bool> keyMigrated{false};
std::mutex gMigrateLock;

// Every live handle: a reset must not free an entry another handle's cursor is on,
// since that handle may still be deciphering with its text.
std::mutex gLiveLock;
keyRingObject* gLive = nullptr;

void linkLive(keyRingObject* obj) {
  std::lock_guard<std::mutex> g(gLiveLock);
  obj->priv->nextLive = gLive;
  gLive = obj;
}

void unlinkLive(keyRingObject* obj) {
  std::lock_guard<std::mutex> g(gLiveLock);
  for (keyRingObject** l = &gLive; *l; l = &(*l)->priv->nextLive) {
    if (*l == obj) {
      *l = obj->priv->nextLive;
      break;
    }
  }
}

// Whether a handle other than self has its cursor on e; the ring mutex is held.
bool inUseByOther(const keyRingObject* self, const keyEntry* e) {
  std::lock_guard<std::mutex> g(gLiveLock);
  for (keyRingObject* h = gLive; h; h = h->priv->nextLive)
    if (h != self && h->priv->cursor == e) return true;
  return false;
}

clientOptions* optionsOf(keyRingObject* obj) {
  clientOptions* o = obj->priv->sess ? obj->priv->sess->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

// Appends a copy of the handle's key buffer; the ring mutex is held.
keyEntry* addLocked(keyRingObject* obj) {
  keyEntry* e = PutKeyOnRing(obj->keyBuffer);
  if (e) obj->priv->cursor = e;
  return e;
}
}  // namespace

int keyInitGlobalKeyRing() {
  if (keyRingP) return 0;
  auto* r = static_cast<keyRing*>(zorCalloc(1, sizeof(keyRing), trSrcFile, __LINE__));
  if (!r) return RC_NO_MEMORY;
  r->mutex = pkCreateMutex();
  if (!r->mutex) {
    zorFree(r, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  keyRingP = r;
  return 0;
}

void keyDestroyGlobalKeyRing() {
  if (!keyRingP) return;
  for (keyEntry* e = keyRingP->first; e;) {
    keyEntry* n = e->next;
    encWipe(e->keyPassword, 65);
    zorFree(e->keyPassword, trSrcFile, __LINE__);
    zorFree(e, trSrcFile, __LINE__);
    e = n;
  }
  pkDestroyMutex(keyRingP->mutex);
  zorFree(keyRingP, trSrcFile, __LINE__);
  keyRingP = nullptr;
}

keyEntry* NewKeyEntry(keyEntry** link, unsigned prevIndex) {
  auto* e = static_cast<keyEntry*>(zorCalloc(1, sizeof(keyEntry), trSrcFile, __LINE__));
  if (!e) return nullptr;
  e->keyPassword = static_cast<char*>(zorCalloc(1, 65, trSrcFile, __LINE__));
  if (!e->keyPassword) {
    zorFree(e, trSrcFile, __LINE__);
    return nullptr;
  }
  e->index = prevIndex + 1;
  *link = e;
  return e;
}

keyEntry* PutKeyOnRing(char* keyPassword) {
  if (!keyRingP) return nullptr;
  keyEntry** link = &keyRingP->first;
  unsigned prev = 0;
  while (*link) {
    prev = (*link)->index;
    link = &(*link)->next;
  }
  keyEntry* e = NewKeyEntry(link, prev);
  if (!e) return nullptr;
  strncpy(e->keyPassword, keyPassword, 64);
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "PutKeyOnRing(): placed key(%d) on encrypt key ring.\n", e->index);
  return e;
}

void DelKeyFromRing(keyRingObject*, keyEntry* entry) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DelKeyFromRing(): removing key(%d) from ring.\n", entry->index);
  for (keyEntry** link = &keyRingP->first; *link; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      break;
    }
  }
  encWipe(entry->keyPassword, 65);
  zorFree(entry->keyPassword, trSrcFile, __LINE__);
  zorFree(entry, trSrcFile, __LINE__);
}

keyRingObject* new_keyRingObject(Sess_o* sess, int save, int runAsService, int* rc) {
  auto* o = static_cast<keyRingObject*>(zorCalloc(1, sizeof(keyRingObject), trSrcFile, __LINE__));
  if (!o) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  o->keyAddKeyToRing = keyAddKeyToRing;
  o->keyGetKeyFromRing = keyGetKeyFromRing;
  o->keyResetKeyRing = keyResetKeyRing;
  o->keySetKeyValid = keySetKeyValid;
  o->keyDupKeyObject = keyDupKeyObject;
  o->mayPrompt = runAsService == 0;
  o->save = save;
  o->keyBuffer = static_cast<char*>(zorCalloc(1, 65, trSrcFile, __LINE__));
  o->priv = static_cast<keyRingPrivate*>(zorCalloc(1, sizeof(keyRingPrivate), trSrcFile, __LINE__));
  if (!o->keyBuffer || !o->priv) {
    delete_keyRingObject(o);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  const char* node = sess ? sess->sessGetString(SESS_ATTR_AUTH_NODE) : nullptr;
  if (node) strncpy(o->priv->nodeName, node, 64);
  o->priv->sess = sess;
  psSetUpCryptoKey(o->priv->nodeKey, o->priv->nodeName);
  linkLive(o);
  *rc = 0;
  return o;
}

void delete_keyRingObject(keyRingObject* obj) {
  if (!obj) return;
  if (obj->priv) {
    unlinkLive(obj);
    encWipe(obj->priv, sizeof *obj->priv);
    zorFree(obj->priv, trSrcFile, __LINE__);
  }
  if (obj->keyBuffer) {
    encWipe(obj->keyBuffer, 65);
    zorFree(obj->keyBuffer, trSrcFile, __LINE__);
  }
  zorFree(obj, trSrcFile, __LINE__);
}

keyRingObject* keyDupKeyObject(keyRingObject* obj, Sess_o* sess) {
  int rc = 0;
  return new_keyRingObject(sess, obj->save, obj->mayPrompt ? 0 : 1, &rc);
}

char* keyAddKeyToRing(keyRingObject* obj) {
  if (!keyRingP) return nullptr;
  MutexDescGuard hold(keyRingP->mutex, MutexDescGuard::Kind::nested);
  keyEntry* e = addLocked(obj);
  if (!e) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "keyAddKeyToRing(): could not place the key on the ring.\n");
  } else if (obj->save && psGetpswdA() == 1 && !obj->priv->fromFile) {
    WriteLocalEncryptKey(obj);
  }
  encWipe(obj->keyBuffer, 65);
  return e ? e->keyPassword : nullptr;
}

char* keyGetKeyFromRing(keyRingObject* obj) {
  if (!keyRingP) return nullptr;
  MutexDescGuard hold(keyRingP->mutex, MutexDescGuard::Kind::nested);
  char* result = nullptr;
  keyRingPrivate* p = obj->priv;
  if (!p->cursor && !keyRingP->first) {
    if (obj->save) {
      char* list = nullptr;
      unsigned count = 0;
      if (ReadLocalEncryptKey(obj, list, &count) == 0 && list && count > 0 && list[0]) {
        p->fromFile = 1;
        for (unsigned i = 0; i < count; ++i) {
          const char* slot = list + i * 64;
          if (!slot[0]) continue;
          encWipe(obj->keyBuffer, 65);
          memcpy(obj->keyBuffer, slot, 64);
          if (keyEntry* e = addLocked(obj)) e->valid = 1;
        }
        encWipe(obj->keyBuffer, 65);
        p->cursor = keyRingP->first;
        result = p->cursor ? p->cursor->keyPassword : nullptr;
      }
      PasswordFile::secureFree(list, count * 64);
    }
  } else if (!p->cursor) {
    p->cursor = keyRingP->first;
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "keyGetKeyFromRing(): obtained encrypt key(%d) from key ring.\n",
             p->cursor->index);
    result = p->cursor->keyPassword;
  } else {
    p->cursor = p->cursor->next;
    result = p->cursor ? p->cursor->keyPassword : nullptr;
  }
  return result;
}

void keySetKeyValid(keyRingObject* obj) {
  if (!keyRingP) return;
  MutexDescGuard hold(keyRingP->mutex, MutexDescGuard::Kind::nested);
  if (!obj->priv->cursor) return;
  keyEntry* e = keyRingP->first;
  while (e && strcmp(e->keyPassword, obj->priv->cursor->keyPassword) != 0) e = e->next;
  if (!e) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "keySetKeyValid(): can't find input key.\n");
  } else if (!e->valid) {
    e->valid = 1;
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "keySetKeyValid(): mark key(%d) valid.\n", e->index);
  }
}

void keyResetKeyRing(keyRingObject* obj) {
  if (!keyRingP) return;
  MutexDescGuard hold(keyRingP->mutex, MutexDescGuard::Kind::nested);
  obj->priv->cursor = nullptr;
  for (keyEntry* e = keyRingP->first; e;) {
    keyEntry* n = e->next;
    // Kept as well while another handle's cursor is on it (its key may be in use).
    if (!e->valid && n && !inUseByOther(obj, e)) DelKeyFromRing(obj, e);
    e = n;
  }
}

int ReadLocalEncryptKey(keyRingObject* obj, char*& list, unsigned* count) {
  *count = 0;
  list = nullptr;
  clientOptions* o = optionsOf(obj);
  int rc = 0;
  if (psGetpswdA() == 1) {
    if (!pwFile) return PSWD_RC_NONE;
    rc = pwFile->getPassword(PSWD_ENCRKEY, list, count, obj->priv->nodeName, o ? o->serverName : "", nullptr,
                             obj->convert != 0);
    if (rc == 0)
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "ReadLocalEncryptKey(): got %d keys from getPassword().\n", *count);
  } else if (o && o->passwordAccess == PW_GENERATE && obj->priv->sess) {
    Sess_o* s = obj->priv->sess;
    taCall_t call{s->sessGetUint8(SESS_ATTR_PSWD_CIPHER), s->sessGetClientType(), o->clientDir, o->serverName,
                  o->language, obj->priv->nodeName, o->clientDir,
                  (pwFile && pwFile->getFileName()) ? pwFile->getFileName() : "/etc/vorn/KVT.PWD"};
    unsigned char* keys = nullptr;
    unsigned len = 0;
    rc = getKeyforNonRootUser(&call, &keys, &len);
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "ReadLocalEncryptKey(): getKeyforNonRootUser rc %d, localKey %x\n zortca()\n",
             rc, keys ? 1u : 0u);
    if (rc == 0) {
      list = reinterpret_cast<char*>(keys);
      *count = len / 64;
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "ReadLocalEncryptKey(): got keyLen %d, numKeysP %d from zortca()\n", len,
               *count);
    }
  }
  if (rc == 0) TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "ReadLocalEncryptKey(): read an encrypt key from local storage.\n");
  return rc;
}

int WriteLocalEncryptKey(keyRingObject* obj) {
  char* copy = static_cast<char*>(zorCalloc(1, 65, trSrcFile, __LINE__));
  if (!copy) return RC_EVENT_NO_MEMORY;
  memcpy(copy, obj->keyBuffer, 64);
  clientOptions* o = optionsOf(obj);
  int rc = pwFile ? pwFile->setPassword(PSWD_ENCRKEY, copy, obj->priv->nodeName, o ? o->serverName : "", nullptr)
                  : PSWD_RC_NONE;
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "WriteLocalEncryptKey(): wrote encrypt key to local storage; rc=%d\n", rc);
  PasswordFile::secureFree(copy, 65);
  return rc;
}

void migrateEncryptKey(Sess_o* sess) {
  // Sessions open on several threads: one migration, the others wait for it.
  if (keyMigrated.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> once(gMigrateLock);
  if (keyMigrated.load(std::memory_order_relaxed)) return;
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (!o) o = optGetThreadOptionP();
  const int save = o && o->encryptKey == ENCRYPT_SAVE && o->passwordAccess == PW_GENERATE;
  int rc = 0;
  keyRingObject* k = new_keyRingObject(sess, save, o ? o->runAsService : 0, &rc);
  if (!k) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "migrateEncryptKey: error %d creating key ring object.\n", rc);
    return;
  }
  k->convert = 1;
  keyGetKeyFromRing(k);
  delete_keyRingObject(k);
  keyMigrated.store(true, std::memory_order_release);
}
