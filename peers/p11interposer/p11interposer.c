/* A PKCS#11 module that forwards every call to the module named by
 * NTXP11_INTERPOSER_TARGET (default: SoftHSM2) and rewrites answers as the script file
 * named by NTXP11_INTERPOSER_SCRIPT says.  Each call it wraps is appended, with its
 * template, to the file named by NTXP11_INTERPOSER_LOG (a seed of up to 64 bytes also
 * as a line "seed HEX").
 *
 * Script lines (# starts a comment):
 *   version MAJOR MINOR          C_GetInfo's cryptokiVersion
 *   initialize FORM RV [forward] C_Initialize with argument form os|ntx|null|any answers RV
 *                                (forwarded first with "forward")
 *   missing C_Name               the function list leaves the entry null
 *   answer C_Name N RV           the N-th call (0: every call) answers RV unforwarded
 *   short C_Name N               the N-th call answers CKR_BUFFER_TOO_SMALL with length 0
 *   slot-flags +F|-F             slot information flags set or cleared (hex or decimal)
 *   token-flags +F|-F            token information flags set or cleared
 *   max-sessions N               the token's ulMaxSessionCount
 *   manufacturer TEXT...         the token's manufacturerID
 *   no-token                     C_GetTokenInfo answers CKR_TOKEN_NOT_PRESENT
 *   ec-point bitstring           CKA_EC_POINT values come as a DER BIT STRING
 *   mechanism-count N            C_GetMechanismList lists N entries, all CKM_SHA_1
 *   bool-attribute TYPE VALUE    a one-byte attribute of that type (hex or decimal) reads VALUE
 *   hide-attribute TYPE          objects read as if they had no attribute of that type
 * Return values are CKR_ names of the list below or numbers. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_RULES 64

typedef struct {
  char name[40];
  unsigned long nth;
  CK_RV rv;
  int shortBuffer;
} Answer;

static struct {
  int loaded;
  char scriptPath[1024];
  void* handle;
  CK_FUNCTION_LIST_PTR target;
  CK_FUNCTION_LIST list;
  int version, major, minor;
  char initForm[8];
  CK_RV initRv;
  int initRule, initForward;
  Answer answers[MAX_RULES];
  int answerCount;
  char missing[MAX_RULES][40];
  int missingCount;
  CK_FLAGS slotSet, slotClear, tokenSet, tokenClear;
  int maxSessionsRule;
  CK_ULONG maxSessions;
  int manufacturerRule;
  char manufacturer[33];
  int noToken;
  int noList;
  int ecBitString;
  CK_ULONG mechanismCount;
  CK_ATTRIBUTE_TYPE boolTypes[MAX_RULES];
  CK_BBOOL boolValues[MAX_RULES];
  int boolCount;
  CK_ATTRIBUTE_TYPE hiddenTypes[MAX_RULES];
  int hiddenCount;
  unsigned long calls[MAX_RULES];
  char callNames[MAX_RULES][40];
  int callNameCount;
} S;

static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;

static const struct {
  const char* name;
  CK_RV rv;
} kNames[] = {
    {"CKR_OK", CKR_OK},
    {"CKR_GENERAL_ERROR", CKR_GENERAL_ERROR},
    {"CKR_FUNCTION_FAILED", CKR_FUNCTION_FAILED},
    {"CKR_CANT_LOCK", CKR_CANT_LOCK},
    {"CKR_DEVICE_ERROR", CKR_DEVICE_ERROR},
    {"CKR_DEVICE_REMOVED", CKR_DEVICE_REMOVED},
    {"CKR_SESSION_CLOSED", CKR_SESSION_CLOSED},
    {"CKR_SESSION_COUNT", CKR_SESSION_COUNT},
    {"CKR_SESSION_HANDLE_INVALID", CKR_SESSION_HANDLE_INVALID},
    {"CKR_SESSION_EXISTS", CKR_SESSION_EXISTS},
    {"CKR_PIN_INCORRECT", CKR_PIN_INCORRECT},
    {"CKR_PIN_LOCKED", CKR_PIN_LOCKED},
    {"CKR_PIN_EXPIRED", CKR_PIN_EXPIRED},
    {"CKR_TOKEN_NOT_PRESENT", CKR_TOKEN_NOT_PRESENT},
    {"CKR_BUFFER_TOO_SMALL", CKR_BUFFER_TOO_SMALL},
    {"CKR_CRYPTOKI_NOT_INITIALIZED", CKR_CRYPTOKI_NOT_INITIALIZED},
    {"CKR_CRYPTOKI_ALREADY_INITIALIZED", CKR_CRYPTOKI_ALREADY_INITIALIZED},
    {"CKR_USER_ALREADY_LOGGED_IN", CKR_USER_ALREADY_LOGGED_IN},
    {"CKR_SIGNATURE_INVALID", CKR_SIGNATURE_INVALID},
    {"CKR_RANDOM_NO_RNG", CKR_RANDOM_NO_RNG},
};

static CK_RV rvOf(const char* text) {
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    if (strcmp(kNames[i].name, text) == 0) return kNames[i].rv;
  return (CK_RV)strtoul(text, NULL, 0);
}

static void logLine(const char* format, ...) {
  const char* path = getenv("NTXP11_INTERPOSER_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

static void logTemplate(const char* function, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  char line[4096];
  size_t at = (size_t)snprintf(line, sizeof line, "%s", function);
  for (CK_ULONG i = 0; i < n && at < sizeof line - 64; ++i)
    at += (size_t)snprintf(line + at, sizeof line - at, " 0x%lx:%s%lu", (unsigned long)t[i].type,
                           t[i].pValue ? "" : "null/", (unsigned long)t[i].ulValueLen);
  logLine("%s", line);
}

/* The count of calls of a function, this one included. */
static unsigned long countCall(const char* name) {
  pthread_mutex_lock(&s_lock);
  int i;
  for (i = 0; i < S.callNameCount; ++i)
    if (strcmp(S.callNames[i], name) == 0) break;
  if (i == S.callNameCount && S.callNameCount < MAX_RULES) {
    snprintf(S.callNames[i], sizeof S.callNames[i], "%s", name);
    ++S.callNameCount;
  }
  const unsigned long n = i < MAX_RULES ? ++S.calls[i] : 0;
  pthread_mutex_unlock(&s_lock);
  return n;
}

/* The scripted answer of this call: 1 with *rv set, 2 for a short buffer, 0 to forward. */
static int scripted(const char* name, CK_RV* rv) {
  const unsigned long n = countCall(name);
  for (int i = 0; i < S.answerCount; ++i) {
    const Answer* a = &S.answers[i];
    if (strcmp(a->name, name) != 0 || (a->nth != 0 && a->nth != n)) continue;
    if (a->shortBuffer) return 2;
    *rv = a->rv;
    return 1;
  }
  return 0;
}

static CK_FLAGS flagsOf(const char* text) { return (CK_FLAGS)strtoul(text + 1, NULL, 0); }

static void readScript(void) {
  const char* path = getenv("NTXP11_INTERPOSER_SCRIPT");
  if (!path) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    char* words[8] = {0};
    int n = 0;
    for (char* w = strtok(line, " \t\r\n"); w && n < 8; w = strtok(NULL, " \t\r\n")) words[n++] = w;
    if (n == 0) continue;
    if (strcmp(words[0], "version") == 0 && n >= 3) {
      S.version = 1;
      S.major = atoi(words[1]);
      S.minor = atoi(words[2]);
    } else if (strcmp(words[0], "initialize") == 0 && n >= 3) {
      S.initRule = 1;
      snprintf(S.initForm, sizeof S.initForm, "%s", words[1]);
      S.initRv = rvOf(words[2]);
      S.initForward = n >= 4 && strcmp(words[3], "forward") == 0;
    } else if (strcmp(words[0], "missing") == 0 && n >= 2 && S.missingCount < MAX_RULES) {
      snprintf(S.missing[S.missingCount++], 40, "%s", words[1]);
    } else if ((strcmp(words[0], "answer") == 0 && n >= 4) || (strcmp(words[0], "short") == 0 && n >= 3)) {
      if (S.answerCount < MAX_RULES) {
        Answer* a = &S.answers[S.answerCount++];
        snprintf(a->name, sizeof a->name, "%s", words[1]);
        a->nth = strtoul(words[2], NULL, 10);
        a->shortBuffer = words[0][0] == 's';
        a->rv = a->shortBuffer ? CKR_BUFFER_TOO_SMALL : rvOf(words[3]);
      }
    } else if (strcmp(words[0], "slot-flags") == 0 && n >= 2) {
      if (words[1][0] == '+') S.slotSet |= flagsOf(words[1]);
      else S.slotClear |= flagsOf(words[1]);
    } else if (strcmp(words[0], "token-flags") == 0 && n >= 2) {
      if (words[1][0] == '+') S.tokenSet |= flagsOf(words[1]);
      else S.tokenClear |= flagsOf(words[1]);
    } else if (strcmp(words[0], "max-sessions") == 0 && n >= 2) {
      S.maxSessionsRule = 1;
      S.maxSessions = strtoul(words[1], NULL, 0);
    } else if (strcmp(words[0], "manufacturer") == 0 && n >= 2) {
      char text[64] = "";
      for (int i = 1; i < n; ++i) {
        if (i > 1) strncat(text, " ", sizeof text - strlen(text) - 1);
        strncat(text, words[i], sizeof text - strlen(text) - 1);
      }
      S.manufacturerRule = 1;
      memset(S.manufacturer, ' ', 32);
      memcpy(S.manufacturer, text, strlen(text) < 32 ? strlen(text) : 32);
    } else if (strcmp(words[0], "no-token") == 0) {
      S.noToken = 1;
    } else if (strcmp(words[0], "no-function-list") == 0) {
      S.noList = 1;
    } else if (strcmp(words[0], "bool-attribute") == 0 && n >= 3 && S.boolCount < MAX_RULES) {
      S.boolTypes[S.boolCount] = (CK_ATTRIBUTE_TYPE)strtoul(words[1], NULL, 0);
      S.boolValues[S.boolCount++] = (CK_BBOOL)(atoi(words[2]) != 0);
    } else if (strcmp(words[0], "hide-attribute") == 0 && n >= 2 && S.hiddenCount < MAX_RULES) {
      S.hiddenTypes[S.hiddenCount++] = (CK_ATTRIBUTE_TYPE)strtoul(words[1], NULL, 0);
    } else if (strcmp(words[0], "mechanism-count") == 0 && n >= 2) {
      S.mechanismCount = strtoul(words[1], NULL, 0);
    } else if (strcmp(words[0], "ec-point") == 0 && n >= 2) {
      S.ecBitString = strcmp(words[1], "bitstring") == 0;
    }
  }
  fclose(f);
}

/* ---- wrappers */

#define FORWARD(fn, ...) S.target->fn(__VA_ARGS__)
#define SCRIPTED(fn)                  \
  do {                                \
    CK_RV scriptedRv;                 \
    if (scripted(#fn, &scriptedRv) == 1) { \
      logLine("%s answered 0x%lx", #fn, (unsigned long)scriptedRv); \
      return scriptedRv;              \
    }                                 \
  } while (0)

static CK_RV w_C_Initialize(CK_VOID_PTR args) {
  const CK_C_INITIALIZE_ARGS* a = (const CK_C_INITIALIZE_ARGS*)args;
  const char* form = !a ? "null" : a->CreateMutex ? "ntx" : (a->flags & CKF_OS_LOCKING_OK) ? "os" : "other";
  logLine("C_Initialize %s", form);
  SCRIPTED(C_Initialize);
  if (S.initRule && (strcmp(S.initForm, "any") == 0 || strcmp(S.initForm, form) == 0)) {
    if (S.initForward) FORWARD(C_Initialize, args);
    return S.initRv;
  }
  return FORWARD(C_Initialize, args);
}

static CK_RV w_C_Finalize(CK_VOID_PTR r) {
  logLine("C_Finalize");
  SCRIPTED(C_Finalize);
  return FORWARD(C_Finalize, r);
}

static CK_RV w_C_GetInfo(CK_INFO_PTR info) {
  logLine("C_GetInfo");
  SCRIPTED(C_GetInfo);
  const CK_RV rv = FORWARD(C_GetInfo, info);
  if (rv == CKR_OK && S.version) {
    info->cryptokiVersion.major = (CK_BYTE)S.major;
    info->cryptokiVersion.minor = (CK_BYTE)S.minor;
  }
  return rv;
}

static CK_RV w_C_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  logLine("C_GetSlotList %s", list ? "list" : "null");
  SCRIPTED(C_GetSlotList);
  return FORWARD(C_GetSlotList, present, list, count);
}

static CK_RV w_C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  logLine("C_GetSlotInfo");
  SCRIPTED(C_GetSlotInfo);
  const CK_RV rv = FORWARD(C_GetSlotInfo, slot, info);
  if (rv == CKR_OK) {
    info->flags = (info->flags | S.slotSet) & ~S.slotClear;
    if (S.noToken) info->flags &= ~(CK_FLAGS)CKF_TOKEN_PRESENT;
  }
  return rv;
}

static CK_RV w_C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  logLine("C_GetTokenInfo");
  SCRIPTED(C_GetTokenInfo);
  if (S.noToken) return CKR_TOKEN_NOT_PRESENT;
  const CK_RV rv = FORWARD(C_GetTokenInfo, slot, info);
  if (rv == CKR_OK) {
    info->flags = (info->flags | S.tokenSet) & ~S.tokenClear;
    if (S.maxSessionsRule) info->ulMaxSessionCount = S.maxSessions;
    if (S.manufacturerRule) memcpy(info->manufacturerID, S.manufacturer, 32);
  }
  return rv;
}

static CK_RV w_C_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  logLine("C_GetMechanismList %s", list ? "list" : "null");
  SCRIPTED(C_GetMechanismList);
  if (S.mechanismCount) {
    /* That many entries, all of them CKM_SHA_1. */
    if (list) {
      if (*count < S.mechanismCount) return CKR_BUFFER_TOO_SMALL;
      for (CK_ULONG i = 0; i < S.mechanismCount; ++i) list[i] = CKM_SHA_1;
    }
    *count = S.mechanismCount;
    return CKR_OK;
  }
  return FORWARD(C_GetMechanismList, slot, list, count);
}

static CK_RV w_C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                             CK_SESSION_HANDLE_PTR session) {
  logLine("C_OpenSession 0x%lx", (unsigned long)flags);
  SCRIPTED(C_OpenSession);
  return FORWARD(C_OpenSession, slot, flags, app, notify, session);
}

static CK_RV w_C_CloseSession(CK_SESSION_HANDLE s) {
  logLine("C_CloseSession");
  SCRIPTED(C_CloseSession);
  return FORWARD(C_CloseSession, s);
}

static CK_RV w_C_GetSessionInfo(CK_SESSION_HANDLE s, CK_SESSION_INFO_PTR info) {
  logLine("C_GetSessionInfo");
  SCRIPTED(C_GetSessionInfo);
  return FORWARD(C_GetSessionInfo, s, info);
}

static CK_RV w_C_Login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG len) {
  logLine("C_Login %lu", (unsigned long)user);
  SCRIPTED(C_Login);
  return FORWARD(C_Login, s, user, pin, len);
}

static CK_RV w_C_Logout(CK_SESSION_HANDLE s) {
  logLine("C_Logout");
  SCRIPTED(C_Logout);
  return FORWARD(C_Logout, s);
}

static CK_RV w_C_FindObjectsInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  logTemplate("C_FindObjectsInit", t, n);
  SCRIPTED(C_FindObjectsInit);
  return FORWARD(C_FindObjectsInit, s, t, n);
}

static CK_RV w_C_FindObjects(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE_PTR h, CK_ULONG max, CK_ULONG_PTR got) {
  CK_RV rv;
  if (scripted("C_FindObjects", &rv) == 1) {
    /* A failing batch that still reports what it found. */
    const CK_RV inner = FORWARD(C_FindObjects, s, h, max, got);
    logLine("C_FindObjects max=%lu got=%lu answered 0x%lx", (unsigned long)max,
            inner == CKR_OK ? (unsigned long)*got : 0ul, (unsigned long)rv);
    return rv;
  }
  rv = FORWARD(C_FindObjects, s, h, max, got);
  logLine("C_FindObjects max=%lu got=%lu", (unsigned long)max, rv == CKR_OK ? (unsigned long)*got : 0ul);
  return rv;
}

static CK_RV w_C_FindObjectsFinal(CK_SESSION_HANDLE s) {
  logLine("C_FindObjectsFinal");
  SCRIPTED(C_FindObjectsFinal);
  return FORWARD(C_FindObjectsFinal, s);
}

/* A DER OCTET STRING around an EC point rewritten as a DER BIT STRING, in place when room. */
static void pointAsBitString(CK_ATTRIBUTE_PTR a, unsigned char* scratch, size_t room) {
  unsigned char* p = (unsigned char*)a->pValue;
  const CK_ULONG n = a->ulValueLen;
  if (!p || n < 2 || p[0] != 0x04) return;
  size_t hdr = 2, len = p[1];
  if (p[1] == 0x81) hdr = 3, len = p[2];
  if (hdr + len != n || len + 4 > room) return;
  size_t at = 0;
  scratch[at++] = 0x03;
  if (len + 1 < 0x80) {
    scratch[at++] = (unsigned char)(len + 1);
  } else {
    scratch[at++] = 0x81;
    scratch[at++] = (unsigned char)(len + 1);
  }
  scratch[at++] = 0x00;
  memcpy(scratch + at, p + hdr, len);
  at += len;
  if (at <= n + 2) {
    a->ulValueLen = at;
    memcpy(p, scratch, at);
  }
}

static void rewriteBools(CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  for (CK_ULONG i = 0; i < n; ++i)
    for (int k = 0; k < S.boolCount; ++k)
      if (t[i].type == S.boolTypes[k] && t[i].pValue && t[i].ulValueLen == 1) *(CK_BBOOL*)t[i].pValue = S.boolValues[k];
}

static CK_RV getAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n);

static CK_RV w_C_GetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  logTemplate("C_GetAttributeValue", t, n);
  SCRIPTED(C_GetAttributeValue);
  CK_RV rv = getAttributeValue(s, o, t, n);
  rewriteBools(t, n);
  for (CK_ULONG i = 0; i < n; ++i)
    for (int k = 0; k < S.hiddenCount; ++k)
      if (t[i].type == S.hiddenTypes[k]) {
        t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
        if (rv == CKR_OK) rv = CKR_ATTRIBUTE_TYPE_INVALID;
      }
  return rv;
}

static CK_RV getAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  if (S.ecBitString) {
    /* Ask for the point with two bytes more room so the longer form fits. */
    for (CK_ULONG i = 0; i < n; ++i)
      if (t[i].type == CKA_EC_POINT && !t[i].pValue) {
        const CK_RV rv = FORWARD(C_GetAttributeValue, s, o, t, n);
        for (CK_ULONG k = 0; k < n; ++k)
          if (t[k].type == CKA_EC_POINT && t[k].ulValueLen != CK_UNAVAILABLE_INFORMATION) t[k].ulValueLen += 2;
        return rv;
      }
    CK_ULONG asked[64];
    for (CK_ULONG i = 0; i < n && i < 64; ++i) asked[i] = t[i].ulValueLen;
    for (CK_ULONG i = 0; i < n && i < 64; ++i)
      if (t[i].type == CKA_EC_POINT && t[i].pValue && t[i].ulValueLen >= 2) t[i].ulValueLen -= 2;
    const CK_RV rv = FORWARD(C_GetAttributeValue, s, o, t, n);
    for (CK_ULONG i = 0; i < n && i < 64; ++i)
      if (t[i].type == CKA_EC_POINT && t[i].pValue && t[i].ulValueLen != CK_UNAVAILABLE_INFORMATION &&
          t[i].ulValueLen + 2 <= asked[i]) {
        unsigned char scratch[600];
        pointAsBitString(&t[i], scratch, sizeof scratch);
      }
    return rv;
  }
  return FORWARD(C_GetAttributeValue, s, o, t, n);
}

static CK_RV w_C_SetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  logTemplate("C_SetAttributeValue", t, n);
  SCRIPTED(C_SetAttributeValue);
  return FORWARD(C_SetAttributeValue, s, o, t, n);
}

static CK_RV w_C_CreateObject(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR h) {
  logTemplate("C_CreateObject", t, n);
  SCRIPTED(C_CreateObject);
  return FORWARD(C_CreateObject, s, t, n, h);
}

static CK_RV w_C_DestroyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE h) {
  logLine("C_DestroyObject");
  SCRIPTED(C_DestroyObject);
  return FORWARD(C_DestroyObject, s, h);
}

static CK_RV w_C_GenerateKeyPair(CK_SESSION_HANDLE s, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pub, CK_ULONG np,
                                 CK_ATTRIBUTE_PTR priv, CK_ULONG nk, CK_OBJECT_HANDLE_PTR hp, CK_OBJECT_HANDLE_PTR hk) {
  logTemplate("C_GenerateKeyPair public", pub, np);
  logTemplate("C_GenerateKeyPair private", priv, nk);
  SCRIPTED(C_GenerateKeyPair);
  return FORWARD(C_GenerateKeyPair, s, m, pub, np, priv, nk, hp, hk);
}

static CK_RV w_C_GenerateKey(CK_SESSION_HANDLE s, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR t, CK_ULONG n,
                             CK_OBJECT_HANDLE_PTR h) {
  logTemplate("C_GenerateKey", t, n);
  SCRIPTED(C_GenerateKey);
  return FORWARD(C_GenerateKey, s, m, t, n, h);
}

/* Output calls: a scripted short buffer answers CKR_BUFFER_TOO_SMALL with length 0. */
#define OUTPUT_CALL(fn, ...)                                              \
  do {                                                                    \
    CK_RV rv;                                                             \
    const int how = scripted(#fn, &rv);                                   \
    logLine("%s %s", #fn, out ? "buffer" : "null");                       \
    if (how == 2) {                                                       \
      *outLen = 0;                                                        \
      return CKR_BUFFER_TOO_SMALL;                                        \
    }                                                                     \
    if (how == 1) return rv;                                              \
    return FORWARD(fn, __VA_ARGS__);                                      \
  } while (0)

static CK_RV w_C_Sign(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OUTPUT_CALL(C_Sign, s, in, n, out, outLen);
}
static CK_RV w_C_Encrypt(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OUTPUT_CALL(C_Encrypt, s, in, n, out, outLen);
}
static CK_RV w_C_Decrypt(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OUTPUT_CALL(C_Decrypt, s, in, n, out, outLen);
}
static CK_RV w_C_EncryptUpdate(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OUTPUT_CALL(C_EncryptUpdate, s, in, n, out, outLen);
}
static CK_RV w_C_DecryptUpdate(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OUTPUT_CALL(C_DecryptUpdate, s, in, n, out, outLen);
}

static CK_RV w_C_SignInit(CK_SESSION_HANDLE s, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  logLine("C_SignInit 0x%lx", m ? (unsigned long)m->mechanism : 0ul);
  SCRIPTED(C_SignInit);
  return FORWARD(C_SignInit, s, m, k);
}

static CK_RV w_C_SeedRandom(CK_SESSION_HANDLE s, CK_BYTE_PTR seed, CK_ULONG n) {
  logLine("C_SeedRandom %lu", (unsigned long)n);
  if (seed && n <= 64) {
    char text[129] = "";
    for (CK_ULONG i = 0; i < n; ++i) snprintf(text + 2 * i, 3, "%02x", seed[i]);
    logLine("seed %s", text);
  }
  SCRIPTED(C_SeedRandom);
  return FORWARD(C_SeedRandom, s, seed, n);
}

static CK_RV w_C_GenerateRandom(CK_SESSION_HANDLE s, CK_BYTE_PTR out, CK_ULONG n) {
  logLine("C_GenerateRandom %lu", (unsigned long)n);
  SCRIPTED(C_GenerateRandom);
  return FORWARD(C_GenerateRandom, s, out, n);
}

static CK_RV w_C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

/* The rules and counters of a script, read again when another script is named. */
static void useScript(void) {
  const char* path = getenv("NTXP11_INTERPOSER_SCRIPT");
  if (!path) path = "";
  if (strcmp(path, S.scriptPath) == 0) return;
  S.version = S.initRule = S.initForward = S.answerCount = S.missingCount = 0;
  S.slotSet = S.slotClear = S.tokenSet = S.tokenClear = 0;
  S.maxSessionsRule = S.manufacturerRule = S.noToken = S.noList = S.ecBitString = S.boolCount = S.hiddenCount = 0;
  S.callNameCount = 0;
  memset(S.calls, 0, sizeof S.calls);
  snprintf(S.scriptPath, sizeof S.scriptPath, "%s", path);
  readScript();
}

static int load(void) {
  useScript();
  if (S.loaded) return S.target != NULL;
  S.loaded = 1;
  const char* path = getenv("NTXP11_INTERPOSER_TARGET");
  if (!path || !*path) path = "/usr/lib/softhsm/libsofthsm2.so";
  S.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!S.handle) return 0;
  CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(S.handle, "C_GetFunctionList");
  if (!get || get(&S.target) != CKR_OK || !S.target) {
    S.target = NULL;
    return 0;
  }
  return 1;
}

static void buildList(void) {
  S.list = *S.target;
#define WRAP(fn) S.list.fn = w_##fn
  WRAP(C_Initialize);
  WRAP(C_Finalize);
  WRAP(C_GetInfo);
  WRAP(C_GetSlotList);
  WRAP(C_GetSlotInfo);
  WRAP(C_GetTokenInfo);
  WRAP(C_GetMechanismList);
  WRAP(C_OpenSession);
  WRAP(C_CloseSession);
  WRAP(C_GetSessionInfo);
  WRAP(C_Login);
  WRAP(C_Logout);
  WRAP(C_FindObjectsInit);
  WRAP(C_FindObjects);
  WRAP(C_FindObjectsFinal);
  WRAP(C_GetAttributeValue);
  WRAP(C_SetAttributeValue);
  WRAP(C_CreateObject);
  WRAP(C_DestroyObject);
  WRAP(C_GenerateKeyPair);
  WRAP(C_GenerateKey);
  WRAP(C_Sign);
  WRAP(C_Encrypt);
  WRAP(C_Decrypt);
  WRAP(C_EncryptUpdate);
  WRAP(C_DecryptUpdate);
  WRAP(C_SignInit);
  WRAP(C_SeedRandom);
  WRAP(C_GenerateRandom);
  WRAP(C_GetFunctionList);
#undef WRAP
  for (int i = 0; i < S.missingCount; ++i) {
#define DROP(fn) \
  if (strcmp(S.missing[i], #fn) == 0) S.list.fn = NULL
    DROP(C_Initialize);
    DROP(C_Finalize);
    DROP(C_GetInfo);
    DROP(C_GetSlotList);
    DROP(C_GetSlotInfo);
    DROP(C_GetTokenInfo);
    DROP(C_GetMechanismList);
    DROP(C_GetMechanismInfo);
    DROP(C_InitToken);
    DROP(C_InitPIN);
    DROP(C_SetPIN);
    DROP(C_OpenSession);
    DROP(C_CloseSession);
    DROP(C_GetSessionInfo);
    DROP(C_Login);
    DROP(C_Logout);
    DROP(C_CreateObject);
    DROP(C_DestroyObject);
    DROP(C_GetAttributeValue);
    DROP(C_SetAttributeValue);
    DROP(C_FindObjectsInit);
    DROP(C_FindObjects);
    DROP(C_FindObjectsFinal);
    DROP(C_SignInit);
    DROP(C_Sign);
    DROP(C_SignFinal);
    DROP(C_GenerateKeyPair);
    DROP(C_GenerateRandom);
    DROP(C_SeedRandom);
#undef DROP
  }
}

static CK_RV w_C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!load()) return CKR_GENERAL_ERROR;
  buildList();
  *list = S.noList ? NULL : &S.list;
  return CKR_OK;
}

EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) { return w_C_GetFunctionList(list); }
