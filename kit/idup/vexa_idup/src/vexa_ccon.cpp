// Credential containers and their parameter store.
//
// The stash file holds the key-database password under a one-byte mask: that is
// obfuscation, not protection: keeping the file from other users is left to its
// permissions.  Every copy of a password is wiped before it is freed.  The usage callback is a handshake with the
// application (ntxusagerule.h), no security gate.
#define VEXA_SOURCE "vexa_idup/src/vexa_ccon"
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/idup/vexa_idup/src/vexa_credparams.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/keystore/ntxusagerule.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"
#include "kit/idup/vexa_idup/src/vexaexport.h"

// Room of the stash file's name, extension included.
constexpr std::size_t VEXA_STASH_NAME_ROOM = 400;

namespace {

void wipeFree(char* p) {
  if (!p) return;
  ntx_memset(p, 0, std::strlen(p), nullptr);
  std::free(p);
}

// The stash file's name for a key database: the extension within the last four
// characters replaced by "sth", else ".sth" appended.  False when it does not fit.
bool stashNameOf(const char* db, char (&name)[VEXA_STASH_NAME_ROOM]) {
  const std::size_t n = std::strlen(db);
  std::size_t dot = n;
  for (std::size_t k = 1; k <= 4 && k <= n; ++k)
    if (db[n - k] == '.') {
      dot = n - k;
      break;
    }
  const std::size_t need = (dot == n ? n + 4 : dot + 4) + 1;
  if (need > VEXA_STASH_NAME_ROOM) return false;
  std::memcpy(name, db, dot == n ? n : dot + 1);
  if (dot == n) std::memcpy(name + n, ".sth", 5);
  else std::memcpy(name + dot + 1, "sth", 4);
  return true;
}

}  // namespace

// Reads the password of a stash file; 0 and a malloc'ed password, or minor 10.
unsigned vexaReadStash(const char* db, char** password) {
  *password = nullptr;
  if (!db || !*db) {
    VEXA_MSG("Can't use null input value to get the stash filename.");
    return 10;
  }
  char name[VEXA_STASH_NAME_ROOM];
  if (!stashNameOf(db, name)) {
    VEXA_MSG("Password stash file name is too long.");
    return 10;
  }
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    VEXA_MSG("Password stash file could not be opened.");
    return 10;
  }
  unsigned char work[NTX_STASH_LENGTH];
  std::size_t got = 0;
  while (got < sizeof work) {
    const ssize_t r = ::read(fd, work + got, sizeof work - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got < sizeof work) {
    ntx_memset(work, 0, sizeof work, nullptr);
    VEXA_MSG("The password file was empty.");
    return 10;
  }
  for (unsigned char& b : work) b ^= NTX_STASH_MASK;
  std::size_t len = 0;
  while (len < sizeof work && work[len]) ++len;
  if (len == sizeof work) {
    ntx_memset(work, 0, sizeof work, nullptr);
    VEXA_MSG("Password stash file holds no password.");
    return 10;
  }
  char* p = static_cast<char*>(std::malloc(len + 1));
  if (!p) {
    ntx_memset(work, 0, sizeof work, nullptr);
    VEXA_MSG("Storage allocation for rpw failed.");
    return 10;
  }
  std::memcpy(p, work, len);
  p[len] = '\0';
  ntx_memset(work, 0, sizeof work, nullptr);
  *password = p;
  return 0;
}

extern "C" OM_uint32 vexa_establish_creds(vexa_usage_callback callback, gss_buffer_t kdb_name, gss_buffer_t password,
                                          void* reserved, OM_uint32* minor, gss_buffer_t* cc_handle) {
  VEXA_SENTRY("vexa_establish_creds()");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  auto fail = [&](OM_uint32 m, const char* text) {
    *minor = m;
    if (text) VEXA_MSG(text);
    return GSS_S_FAILURE;
  };
  if (!reserved) return fail(10, "One of the pointer input parameters was NULL");
  if (!callback) return fail(10, "The usage callback function is not set");
  const unsigned pid = static_cast<unsigned>(ntx_getpid());
  OM_uint32 answer = ~ntx_usage_answer(pid);
  callback(pid, &answer);
  if (answer != ntx_usage_answer(pid)) return fail(45, "The usage callback function is not properly defined");
  if (!cc_handle) return fail(10, "One of the output parameter values was NULL");
  std::unique_ptr<VEXAKeyRecordList> list(new VEXAKeyRecordList(1));
  const char* db = kdb_name && kdb_name->value ? static_cast<const char*>(kdb_name->value) : nullptr;
  if (db) {
    char* stashed = nullptr;
    const char* pw = nullptr;
    if (password) {
      if (!password->value) return fail(10, "One of the input parameter values was NULL.");
      pw = static_cast<const char*>(password->value);
    } else {
      if (unsigned m = vexaReadStash(db, &stashed)) return fail(m, nullptr);
      pw = stashed;
    }
    struct Wipe {
      char* p;
      ~Wipe() { wipeFree(p); }
    } wipe{stashed};
    try {
      std::string base(db);
      if (base.size() > 4 && base.compare(base.size() - 4, 4, ".kdb") == 0) base.resize(base.size() - 4);
      NTXDBConnectInfo::FILE info(NTXConstString(base.c_str()),
                                  NTXASNCBuffer(reinterpret_cast<const unsigned char*>(pw),
                                                static_cast<unsigned>(std::strlen(pw))),
                                  NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY, nullptr);
      std::unique_ptr<NTXDBManager> manager(NTXDBManager::connectDB(info));
      std::unique_ptr<NTXDBIterator> it(manager->getKeyIterator());
      while (std::unique_ptr<NTXASNKeyRecord> r{manager->getKeyNextRecord(*it)}) list->set.push_back(new VEXAKeyRecord(*r, pw));
    } catch (const NTXException& e) {
      traceVEXAException(&e);
      return fail(14, "Nutex exception thrown while accessing the principal's keyring.");
    } catch (...) {
      return fail(14, "Unrecognized exception thrown while accessing the principal's keyring.");
    }
  }
  NTXVEXACConManager::Handle h = nullptr;
  if (unsigned rc = NTXVEXACConManager::insert(list.get(), db, &h)) return fail(rc, nullptr);
  list.release();
  gss_buffer_t d = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
  void** cell = static_cast<void**>(std::malloc(sizeof(void*)));
  if (!d || !cell) {
    std::free(d);
    std::free(cell);
    NTXVEXACConManager::remove(h);
    *cc_handle = nullptr;
    return fail(1, d ? "Storage allocation for ccHandle value failed." : "Storage allocation for ccHandle failed.");
  }
  *cell = h;
  d->length = sizeof(void*);
  d->value = cell;
  *cc_handle = d;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 vexa_abolish_creds(gss_buffer_t* cc_handle, OM_uint32* minor) {
  VEXA_SENTRY("vexa_abolish_creds()");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!cc_handle || !*cc_handle) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_NO_CRED;
  }
  // The handle is a buffer holding one pointer; a shorter one is never read.
  if (!(*cc_handle)->value || (*cc_handle)->length < sizeof(void*)) {
    *minor = 10;
    VEXA_MSG("One of the input parameter values was NULL");
    return GSS_S_NO_CRED;
  }
  const unsigned rc = NTXVEXACConManager::remove(*static_cast<void**>((*cc_handle)->value));
  *minor = rc;
  if (rc == 11) return GSS_S_NO_CRED;
  if (rc) return GSS_S_FAILURE;
  std::free((*cc_handle)->value);
  std::free(*cc_handle);
  *cc_handle = nullptr;
  return GSS_S_COMPLETE;
}

namespace {

enum ParamKind { PARAM_BOOL, PARAM_INT, PARAM_BUF };

NTXVEXACConManager::Handle handleOf(gss_buffer_t cc) {
  if (!cc || !cc->value || cc->length < sizeof(void*)) return nullptr;
  return *static_cast<void**>(cc->value);
}

OM_uint32 unknown(const char* kind, int id) {
  std::fprintf(stderr, "ntxvexa_cred_set_params:unknown %s parameter:%d\n", kind, id);
  return GSS_S_FAILURE;
}

// Settings act when the validation manager is built: once it is, every set is refused.
OM_uint32 parameterAccess(gss_buffer_t cc, ParamKind kind, bool set, int id, int32_t* value, gss_buffer_t buf) {
  NTXVEXACConManager::Handle h = handleOf(cc);
  VEXAValEnv* env = h ? NTXVEXACConManager::getValEnv(h) : nullptr;
  if (!env) return GSS_S_FAILURE;
  if (set && NTXVEXACConManager::isValManagerCreated(h)) return GSS_S_FAILURE;
  if (id == 0) return GSS_S_COMPLETE;
  switch (kind) {
    case PARAM_BOOL: {
      bool* f = env->boolField(id);
      if (!f) return unknown("bool", id);
      const bool inverted = id == NTX_OCSP_RETRIEVE_VIA_GET;
      if (set) *f = inverted ? *value == 0 : *value != 0;
      else *value = (inverted ? !*f : *f) ? 1 : 0;
      break;
    }
    case PARAM_INT: {
      long long* f = env->intField(id);
      if (!f) return unknown("int", id);
      if (set) *f = *value;
      else *value = static_cast<int32_t>(*f);
      break;
    }
    case PARAM_BUF: {
      if (!buf) return GSS_S_FAILURE;
      char** t = env->textField(id);
      if (set) {
        if (!t) return unknown("string", id);
        // An empty text clears the setting: no value, as when none was given.
        const char* text = static_cast<const char*>(buf->value);
        env->setText(*t, text && *text ? text : nullptr, id == NTX_LDAP_USER_PW);
      } else {
        const NTXBuffer* r = env->resultField(id);
        if (!t && !r) return unknown("string", id);
        const void* bytes = nullptr;
        std::size_t n = 0;
        if (r) {
          bytes = r->getValue();
          n = r->getLength();
        } else if (*t && id != NTX_LDAP_USER_PW) {
          bytes = *t;
          n = std::strlen(*t);
        }
        buf->length = n;
        buf->value = nullptr;
        if (n) {
          // Standard allocator, not the replaceable kit one: gss_release_buffer frees
          // with free().
          buf->value = vexaCopyBytes(bytes, n);
          if (!buf->value) return GSS_S_FAILURE;
        }
      }
      break;
    }
  }
  return GSS_S_COMPLETE;
}

}  // namespace

namespace {

// Walks the boolean, then the integer, then the buffer records; the first failure
// stops the walk (the records before it stay done).
OM_uint32 credParams(gss_buffer_t cc, bool set, VEXACredBoolParam* bools, int boolCount, VEXACredIntParam* ints,
                     int intCount, VEXACredBufParam* bufs, int bufCount) {
  NTXVEXACConManager::Handle h = handleOf(cc);
  if (!h || !NTXVEXACConManager::getValEnv(h)) return GSS_S_FAILURE;
  for (int i = 0; i < boolCount; ++i) {
    int32_t v = bools[i].value ? 1 : 0;
    OM_uint32 rc = parameterAccess(cc, PARAM_BOOL, set, bools[i].id, &v, nullptr);
    if (rc != GSS_S_COMPLETE) return rc;
    if (!set && bools[i].id != 0) bools[i].value = v ? 1 : 0;
  }
  for (int i = 0; i < intCount; ++i) {
    int32_t v = ints[i].value;
    OM_uint32 rc = parameterAccess(cc, PARAM_INT, set, ints[i].id, &v, nullptr);
    if (rc != GSS_S_COMPLETE) return rc;
    if (!set && ints[i].id != 0) ints[i].value = v;
  }
  for (int i = 0; i < bufCount; ++i) {
    gss_buffer_desc b{static_cast<std::size_t>(bufs[i].length), bufs[i].value};
    OM_uint32 rc = parameterAccess(cc, PARAM_BUF, set, bufs[i].id, nullptr, &b);
    if (!set && bufs[i].id != 0) {
      bufs[i].value = b.value;
      bufs[i].length = b.length;
    }
    if (rc != GSS_S_COMPLETE) return rc;
  }
  return GSS_S_COMPLETE;
}

}  // namespace

// A text copy that cannot be allocated fails the call: no exception leaves the
// exported functions.
OM_uint32 getCredParams(gss_buffer_t cc, VEXACredBoolParam* bools, int boolCount, VEXACredIntParam* ints,
                        int intCount, VEXACredBufParam* bufs, int bufCount) {
  try {
    return credParams(cc, false, bools, boolCount, ints, intCount, bufs, bufCount);
  } catch (...) {
    return GSS_S_FAILURE;
  }
}

OM_uint32 setCredParams(gss_buffer_t cc, VEXACredBoolParam* bools, int boolCount, VEXACredIntParam* ints,
                        int intCount, VEXACredBufParam* bufs, int bufCount) {
  try {
    return credParams(cc, true, bools, boolCount, ints, intCount, bufs, bufCount);
  } catch (...) {
    return GSS_S_FAILURE;
  }
}

extern "C" OM_uint32 ntxvexa_cred_get_int(gss_buffer_t cc, int id, int32_t* value) {
  if (!value) return GSS_S_FAILURE;
  VEXACredIntParam p{id, *value};
  OM_uint32 rc = getCredParams(cc, nullptr, 0, &p, 1, nullptr, 0);
  if (rc == GSS_S_COMPLETE) *value = p.value;
  return rc;
}
extern "C" OM_uint32 ntxvexa_cred_set_int(gss_buffer_t cc, int id, int32_t value) {
  VEXACredIntParam p{id, value};
  return setCredParams(cc, nullptr, 0, &p, 1, nullptr, 0);
}
extern "C" OM_uint32 ntxvexa_cred_get_bool(gss_buffer_t cc, int id, int32_t* value) {
  if (!value) return GSS_S_FAILURE;
  VEXACredBoolParam p{id, static_cast<uint8_t>(*value != 0)};
  OM_uint32 rc = getCredParams(cc, &p, 1, nullptr, 0, nullptr, 0);
  if (rc == GSS_S_COMPLETE && id != 0) *value = p.value;
  return rc;
}
extern "C" OM_uint32 ntxvexa_cred_set_bool(gss_buffer_t cc, int id, int32_t value) {
  VEXACredBoolParam p{id, static_cast<uint8_t>(value != 0)};
  return setCredParams(cc, &p, 1, nullptr, 0, nullptr, 0);
}
extern "C" OM_uint32 ntxvexa_cred_get_buf(gss_buffer_t cc, int id, gss_buffer_t value) {
  if (!value) return handleOf(cc) && NTXVEXACConManager::getValEnv(handleOf(cc)) && id == 0 ? GSS_S_COMPLETE : GSS_S_FAILURE;
  VEXACredBufParam p{id, value->value, value->length};
  OM_uint32 rc = getCredParams(cc, nullptr, 0, nullptr, 0, &p, 1);
  if (id != 0) {
    value->value = p.value;
    value->length = static_cast<std::size_t>(p.length);
  }
  return rc;
}
extern "C" OM_uint32 ntxvexa_cred_set_buf(gss_buffer_t cc, int id, gss_buffer_t value) {
  if (!value) return handleOf(cc) && NTXVEXACConManager::getValEnv(handleOf(cc)) && id == 0 ? GSS_S_COMPLETE : GSS_S_FAILURE;
  VEXACredBufParam p{id, value->value, value->length};
  return setCredParams(cc, nullptr, 0, nullptr, 0, &p, 1);
}
