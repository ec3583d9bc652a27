// Identity and security helpers of the platform layer.
#include "common/com/pswd/psident.h"

#include <crypt.h>
#include <pthread.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/clitype.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {
pthread_mutex_t cryptMutex = PTHREAD_MUTEX_INITIALIZER;

enum : int { PW_PROMPT = 0, PW_GENERATE = 1 };
enum : int { ENCRYPT_PROMPT = 0, ENCRYPT_SAVE = 1 };

// Running value of the key derivation over the name, continued from v.
uint32_t runName(uint32_t v, const char* name) {
  for (const char* p = name; *p; ++p) {
    int64_t m = static_cast<int64_t>(v) * static_cast<signed char>(*p);
    m %= static_cast<int64_t>(ZOR_KEY_MODULUS);
    if (m < 0) m += ZOR_KEY_MODULUS;
    v = static_cast<uint32_t>(m);
  }
  return v;
}

// Eight key bytes from the text of v in format fmt (caller holds cryptMutex).
void keyHalf(unsigned char* out, const char* fmt, uint32_t v) {
  char text[32];
  snprintf(text, sizeof text, fmt, v);
  char input[9] = {};
  memcpy(input, text, 8);
  char salt[3] = {text[0], text[1], 0};
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* r = crypt_r(input, salt, &data);
  if (r && strlen(r) >= 10) memcpy(out, r + 2, 8);
  else memset(out, 0, 8);
  encWipe(&data, sizeof data);
}
}  // namespace

int psCreateCryptoKey(unsigned char* key, char* name) {
  pthread_mutex_lock(&cryptMutex);
  uint32_t v = runName(1, name ? name : "");
  keyHalf(key, ZOR_PWKEY_FORMAT1, v);
  v = runName(v, name ? name : "");
  keyHalf(key + 8, ZOR_PWKEY_FORMAT2, v);
  pthread_mutex_unlock(&cryptMutex);
  return 1;
}

int psSetUpCryptoKey(unsigned char* key, char* name) {
  char copy[65] = {};
  if (name) strncpy(copy, name, 64);
  int rc = psCreateCryptoKey(key, copy);
  encWipe(copy, sizeof copy);
  return rc;
}

int psOldCryptoKey(unsigned char* key, char recordVersion) {
  if (recordVersion != 1) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "psOldCryptoKey(): invalid recordVersion %d\n", recordVersion);
    return 0;
  }
  char name[257] = {};
  if (fsubIsClusterEnabled()) {
    const char* c = fsubGetClusterName();
    if (!c) return 0;
    strncpy(name, c, 256);
  } else if (gethostname(name, 256) != 0) {
    return 0;
  }
  return psCreateCryptoKey(key, name);
}

int psGetpswdA() {
  clientOptions* o = optGetThreadOptionP();
  {
    // Sessions of several threads sign on at once; the first makes the one object.
    static std::mutex made;
    std::lock_guard<std::mutex> hold(made);
    if (!pwFile) pwFile = new_PasswordFile(o);
  }
  bool ok = geteuid() == 0 || (o && (o->clientType == ctCLAdmin || o->passwordAccess == PW_PROMPT));
  if (!ok) ok = pwFile && pwFile->isAuthorized();
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "psGetpswdA(): User is %spassword authorized\n", ok ? "" : "NOT ");
  return ok ? 1 : 0;
}

int psCanUseEncryption(int pswdAuthorized, int passwordAccess, int encryptKey) {
  bool ok = pswdAuthorized ? !(passwordAccess != PW_GENERATE && encryptKey != ENCRYPT_PROMPT)
                           : (passwordAccess == PW_GENERATE && encryptKey == ENCRYPT_SAVE);
  if (TR_PASSWORD) {
    trPrint("psCanUseEncryption is %s.\n", ok ? "true" : "false");
    trPrint("psCanUseEncryption: pswdAuthorized is %s\n", pswdAuthorized ? "true" : "false");
    trPrint(passwordAccess == PW_GENERATE ? "psCanUseEncryption: optPasswordAccess == PW_GENERATE\n"
                                          : "psCanUseEncryption: optPasswordAccess != PW_GENERATE\n");
    trPrint(encryptKey == ENCRYPT_PROMPT ? "psCanUseEncryption: optEncryptKey == ENCRYPT_PROMPT\n"
                                         : "psCanUseEncryption: optEncryptKey != ENCRYPT_PROMPT\n");
  }
  return ok ? 1 : 0;
}

int psVerifyLocalUsernamePassword(char* user, char* password) {
  if (!user || !*user) return RC_INVALID_PARM;
  struct passwd pw, *pwp = nullptr;
  char buf[4096];
  if (!password) {
    return (getpwnam_r(user, &pw, buf, sizeof buf, &pwp) == 0 && pwp) ? 0 : RC_USER_UNKNOWN;
  }
  if (getuid() != 0) return RC_USER_REFUSED;
  if (getpwnam_r(user, &pw, buf, sizeof buf, &pwp) != 0 || !pwp) return RC_USER_UNKNOWN;
  const char* stored = pwp->pw_passwd;
  struct spwd sp, *spp = nullptr;
  char sbuf[4096];
  if (getspnam_r(user, &sp, sbuf, sizeof sbuf, &spp) == 0 && spp) stored = spp->sp_pwdp;
  if (!stored || !*stored) return RC_USER_REFUSED;
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* r = crypt_r(password, stored, &data);
  int rc = (r && r[0] != '*' && strcmp(r, stored) == 0) ? 0 : RC_USER_REFUSED;
  encWipe(&data, sizeof data);
  encWipe(sbuf, sizeof sbuf);
  return rc;
}

char* psGetServerName(char*, char* optionServer) { return optionServer; }

void psGetOwner(char* name) {
  struct passwd pw, *pwp = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &pwp) == 0 && pwp) snprintf(name, 65, "%s", pwp->pw_name);
  else snprintf(name, 65, "%u", static_cast<unsigned>(getuid()));
}

// ---- Id-name cache ----------------------------------------------------------------

idObject_t* new_idObject() {
  auto* obj = static_cast<idObject_t*>(ZORCALLOC(1, sizeof(idObject_t)));
  if (!obj) return nullptr;
  obj->priv = static_cast<idObjectPriv*>(ZORCALLOC(1, sizeof(idObjectPriv)));
  if (obj->priv) obj->priv->mutex = pkCreateMutex();
  if (!obj->priv || !obj->priv->mutex) {
    if (obj->priv) ZORFREE(obj->priv);
    ZORFREE(obj);
    return nullptr;
  }
  obj->idObjGetName = idObjGetName;
  return obj;
}

namespace {

void freeRing(S_IdNode* head) {
  if (!head) return;
  head->prev->next = nullptr;  // open the ring
  while (head) {
    S_IdNode* next = head->next;
    if (head->name) ZORFREE(head->name);
    ZORFREE(head);
    head = next;
  }
}

void lookUpName(unsigned id, char* out, int kind) {
  char name[PS_OBJ_NAME_MAX + 1];
  if (kind == ID_KIND_USER)
    UidToName(id, name);
  else
    GidToName(id, name);
  snprintf(out, PS_ID_NAME_SIZE, "%s", name);
}

}  // namespace

void delete_idObject(idObject_t* obj) {
  if (!obj) return;
  if (obj->priv) {
    freeRing(obj->priv->users);
    freeRing(obj->priv->groups);
    pkDestroyMutex(obj->priv->mutex);
    ZORFREE(obj->priv);
  }
  ZORFREE(obj);
}

int idObjGetName(idObject_t* obj, unsigned id, char* name, int kind) {
  if (!obj || !obj->priv || !name || (kind != ID_KIND_USER && kind != ID_KIND_GROUP)) return RC_INVALID_PARM;
  idObjectPriv* p = obj->priv;
  MutexDescGuard hold(p->mutex);
  if (!hold.held()) return RC_UNEXPECTED;
  S_IdNode** head = kind == ID_KIND_USER ? &p->users : &p->groups;
  uint32_t* count = kind == ID_KIND_USER ? &p->numUsers : &p->numGroups;
  int rc = 0;
  S_IdNode* hit = nullptr;
  if (S_IdNode* h = *head) {
    S_IdNode* n = h;
    do {
      if (n->id == id && n->name) {
        hit = n;
        break;
      }
      n = n->next;
    } while (n != h);
  }
  if (hit) {
    if (hit != *head) {
      // Out of its place, in again before the head.
      hit->prev->next = hit->next;
      hit->next->prev = hit->prev;
      S_IdNode* h = *head;
      hit->next = h;
      hit->prev = h->prev;
      h->prev->next = hit;
      h->prev = hit;
      *head = hit;
    }
  } else {
    S_IdNode* node;
    if (*count < ID_RING_MAX) {
      node = static_cast<S_IdNode*>(ZORCALLOC(1, sizeof(S_IdNode)));
      if (!node) return RC_NO_MEMORY;
      if (S_IdNode* h = *head) {
        node->next = h;
        node->prev = h->prev;
        h->prev->next = node;
        h->prev = node;
      } else {
        node->next = node->prev = node;
      }
      ++*count;
    } else {
      // The least recently used entry, before the head, becomes the head.
      node = (*head)->prev;
      if (node->name) ZORFREE(node->name);
      node->name = nullptr;
    }
    *head = node;
    node->id = id;
    char looked[PS_ID_NAME_SIZE];
    lookUpName(id, looked, kind);
    node->name = StrDup(looked);
    if (!node->name) rc = RC_NO_MEMORY;
    hit = node;
  }
  if (rc == 0) snprintf(name, PS_ID_NAME_SIZE, "%s", hit->name);
  return rc;
}

int GetSingleIDName(unsigned id, char* name, int kind) {
  if (!name || (kind != ID_KIND_USER && kind != ID_KIND_GROUP)) return RC_INVALID_PARM;
  lookUpName(id, name, kind);
  return 0;
}

char* psGetFullName(fileSpec_t* fspec) {
  if (!fspec) return nullptr;
  return fspec->useVolAlias ? fmGetActualFullName(fspec) : fmGetFullName(fspec);
}
