// The SSL channel over the SSL library's exported calls.
#include "common/com/sslsock.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/com/comm.h"
#include "common/com/wire/sharedvals.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "kit/ssl/ntxssl.h"

// Puts a TLS client session on a connected socket and moves bytes through it with the ntx calls.
// newSock() builds the channel, and the constructor does the opening in sequence: the shared
// environment, the connection, the handshake, the check of the server's name, then the protocol
// and cipher texts. A step that fails leaves its code in rc, so the caller has to ask getRC()
// before the first send or recv. The environment, its loaded flag and their mutex are static, so
// the options read when the environment is set up hold for later connections until globalCleanup()
// closes it.
void* Nutex::envHandle = nullptr;
// Becomes 1 only when loadEnvironment() has run to its end. A half-built environment is therefore
// never reused, and the destructor reads the flag before it closes a connection.
int32_t Nutex::envIsLoaded = 0;
// Guards envHandle and envIsLoaded. It is null until the first channel is constructed and again
// after globalCleanup(), so a later channel makes a new one.
MutexDesc* Nutex::initMutex = nullptr;

namespace {

// The one suite the client names.
constexpr char kSuite[] = "TLS_RSA_WITH_AES_256_CBC_SHA";
// The TLS 1.2 signature algorithms the client takes from a server.
constexpr char kSignatureAlgorithms[] =
    "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA384,NTX_TLS_SIGALG_RSA_WITH_SHA512,"
    "NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384,NTX_TLS_SIGALG_ECDSA_WITH_SHA512";

// A copy of a name taken from a certificate, or null when the field holds a NUL
// (its text would then be shorter than the field, and a compare would stop early).
char* certName(const unsigned char* data, size_t len) {
  // The field comes with a length and need not end in a NUL, hence the bounded search and copy. A
  // null pointer with length 0 gives an empty text, while a null pointer with a length gives null.
  // The caller frees the copy with zorFree.
  const char* text = reinterpret_cast<const char*>(data);
  if (!text && len > 0) return nullptr;
  if (len > 0 && memchr(text, '\0', len) != nullptr) return nullptr;
  return StrDupN(text ? text : "", len);
}

clientOptions* storeOf() { return optGetThreadOptionP(); }

// Takes a pointer to the option's member so that one null check serves the different flags.
// Without an option store the flag counts as off.
bool optionOn(int clientOptions::*field) {
  clientOptions* o = storeOf();
  return o && (o->*field) != 0;
}

}  // namespace

// ---- The base ----------------------------------------------------------------

int SSLsock::getRC() { return SSL_RC_GENERIC; }
const char* SSLsock::getErrorStr() { return nullptr; }
int SSLsock::send(const unsigned char*, unsigned, unsigned*) { return COMM_RC_CONN_FAILED; }
int SSLsock::recv(unsigned char*, unsigned, unsigned*) { return COMM_RC_CONN_FAILED; }
bool SSLsock::getConnInfo(char*) { return false; }

SSLsock* SSLsock::newSock(int socket, const char* serverAddress) {
  // The memory comes from zorCalloc and the object is built in place, so plain delete must not be
  // used on it; delSock() is the counterpart.
  void* mem = zorCalloc(1, sizeof(Nutex), trSrcFile, __LINE__);
  if (!mem) {
    // No object for the caller to ask: the plain base answers its generic code.
    static SSLsock outOfMemory;
    // This object is static and shared, so it must never be freed. Its getRC() gives -361, and its
    // send and recv fail with COMM_RC_CONN_FAILED.
    return &outOfMemory;
  }
  return new (mem) Nutex(socket, serverAddress);
}

void SSLsock::delSock(SSLsock* sock) {
  if (!sock) return;
  // newSock() gives out either a Nutex or the shared base object, and the cast tells them apart.
  // Without this test the static object would be destroyed and handed to zorFree.
  if (dynamic_cast<Nutex*>(sock) == nullptr) return;  // the shared out-of-memory object
  sock->~SSLsock();
  zorFree(sock, trSrcFile, __LINE__);
}

void SSLsock::globalCleanup() { Nutex::globalCleanup(); }

// ---- Nutex -------------------------------------------------------------------------

void Nutex::globalCleanup() {
  // The mutex is null when no channel was ever constructed; there is then no environment to close
  // either.
  if (initMutex) pkAcquireMutexNested(initMutex);
  if (envIsLoaded) {
    ntx_environment_close(&envHandle);
    // Cleared along with the close, so that a channel destroyed later does not close its
    // connection against an environment that is gone.
    envIsLoaded = 0;
  }
  envHandle = nullptr;
  if (initMutex) {
    // The mutex has to be released before it is destroyed. Since it is destroyed here, no other
    // thread may be constructing a channel during the cleanup.
    pkReleaseMutexNested(initMutex);
    pkDestroyMutex(initMutex);
    initMutex = nullptr;
  }
}

void Nutex::setErrorStr(char* text) {
  // Takes ownership of the new text and frees the previous one, so a pointer got earlier from
  // getErrorStr() is dead after the next recorded failure.
  if (errorText) zorFree(errorText, trSrcFile, __LINE__);
  errorText = text;
}

// Turns a library code into the channel's own rc and keeps a text for getErrorStr(). The label is
// more than wording: it also selects which table the code is looked up in.
void Nutex::setError(int code, const char* label, bool log) {
  const char* libText = ntx_strerror(code);
  char buf[512];
  snprintf(buf, sizeof buf, "%s returned %d: '%s'", label, code, libText ? libText : "");
  char* text = StrDupN(buf, strlen(buf));
  // Even the replacement text is a heap copy, because setErrorStr() and the destructor free
  // whatever errorText points to. The 13 is the length of "out of memory".
  setErrorStr(text ? text : StrDupN("out of memory", 13));
  // Validation errors are numbered apart from the return codes of the calls, so they are sorted
  // first and by label. Changing this label at the caller would send an untrusted or expired
  // certificate down to the general codes.
  if (strcmp(label, "ntx_get_last_validation_error") == 0) {
    if (code >= NTXVAL_ERROR_NO_APPROPRIATE_VALIDATOR && code <= NTXVAL_ERROR_NO_CHAIN_BUILT) rc = SSL_RC_UNTRUSTED;
    else if (code >= NTXVAL_ERROR_BAD_VALIDITY_RANGE && code <= NTXVAL_ERROR_CERT_EXPIRED) rc = SSL_RC_VALIDITY;
    else rc = SSL_RC_VALIDATION;
  } else if (code == NTX_KEYFILE_IO_ERROR || code == NTX_KEYRING_OPEN_ERROR) {
    rc = SSL_RC_KEYDB;
  } else if (code == NTX_ERROR_BAD_KEYFILE_PASSWORD) {
    rc = SSL_RC_KEYDB_PASSWORD;
  } else if (code == NTX_ERROR_BAD_CERT) {
    rc = SSL_RC_BAD_CERT;
  } else {
    // A failure that was logged gets SSL_RC_LOGGED. The read and write paths pass log as false and
    // get COMM_RC_CONN_FAILED, the same code a failed plain socket gives.
    rc = log ? static_cast<int>(SSL_RC_LOGGED) : COMM_RC_CONN_FAILED;
  }
  if (log) trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 1579, label, code, libText ? libText : "");
}

// Looks in the client's own directory first, but only for an API client that has one set, and
// falls back to the BA directory. On failure the output stays null.
int Nutex::getKeyDbName(char** out) {
  *out = nullptr;
  clientOptions* o = storeOf();
  cliType_t type = ctCLBackup;
  if (o && o->optGetClientType(&type) == 0 && type == ctCLAPI && o->clientDir[0]) {
    char dir[1024];
    snprintf(dir, sizeof dir, "%s", o->clientDir);
    size_t n = strlen(dir);
    // One trailing slash is dropped because the format below adds its own. For "/opt/c/" the
    // directory becomes "/opt/c", and the size is 6 + 1 + 12 = 19: the 18 characters of
    // "/opt/c/zorcert.kdb" and the NUL, which sizeof already counts.
    if (n && dir[n - 1] == '/') dir[n - 1] = '\0';
    size_t size = strlen(dir) + 1 + sizeof SSL_KEYDB_NAME;
    char* path = static_cast<char*>(zorMalloc(size, trSrcFile, __LINE__));
    if (!path) return RC_NO_MEMORY;
    snprintf(path, size, "%s/%s", dir, SSL_KEYDB_NAME);
    int frc = 0;
    if (fioFileExists(path, &frc)) {
      *out = path;
      return 0;
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "key database file '%s' does not exist\n", path);
    // A missing file here is no error; the path is freed and the search goes on with the BA
    // directory.
    zorFree(path, trSrcFile, __LINE__);
  }
  char buf[1280];
  // The room kept back is sizeof SSL_KEYDB_NAME, the name with its NUL, so the strcat below fits.
  // No separator is added there, so the directory must come back ending in a slash.
  int brc = psGetBADir(buf, sizeof buf - sizeof SSL_KEYDB_NAME);
  if (brc != 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Cannot get BA directory, rc = %d\n", brc);
    return SSL_RC_KEYDB;
  }
  strcat(buf, SSL_KEYDB_NAME);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "key database name is '%s'\n", buf);
  int frc = 0;
  if (!fioFileExists(buf, &frc)) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "key database file '%s' does not exist\n", buf);
    return SSL_RC_KEYDB;
  }
  *out = StrDupN(buf, strlen(buf));
  return *out ? 0 : RC_NO_MEMORY;
}

// Runs under initMutex. The attributes are set between ntx_environment_open and
// ntx_environment_init, and the first failure ends the set-up. The handle is then left open for
// the constructor to close.
int Nutex::loadEnvironment() {
  int code;
  // Every code that setError() can store is nonzero, so returning rc is enough to tell the
  // constructor that the set-up failed.
  auto fail = [&](int c, const char* label) {
    setError(c, label, true);
    return rc;
  };
  if ((code = ntx_environment_open(&envHandle)) != 0) return fail(code, "ntx_environment_open");
  if ((code = ntx_attribute_set_enum(envHandle, NTX_SESSION_TYPE, NTX_CLIENT_SESSION)) != 0)
    return fail(code, "ntx_attribute_set_enum, NTX_CLIENT_SESSION");
  if ((code = ntx_attribute_set_enum(envHandle, NTX_SERVER_AUTH_TYPE, NTX_SERVER_AUTH_FULL)) != 0)
    return fail(code, "ntx_attribute_set_enum, NTX_SERVER_AUTH_FULL");
  char* path = nullptr;
  int k = getKeyDbName(&path);
  if (k != 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Could not get key db name, rc = %d\n", k);
    // getKeyDbName() has already chosen a channel code, so it is stored as it is and not mapped by
    // setError(). No error text goes with it, and getErrorStr() gives null.
    rc = k;
    return rc;
  }
  if ((code = ntx_attribute_set_buffer(envHandle, NTX_KEYRING_FILE, path, 0)) != 0) {
    zorFree(path, trSrcFile, __LINE__);
    return fail(code, "setting the keyring file name");
  }
  size_t n = strlen(path);
  // The stash name is made in the same buffer by overwriting the last three characters:
  // "zorcert.kdb" becomes "zorcert.sth". The key database name must therefore be handed over
  // before this line.
  if (n >= 3) memcpy(path + n - 3, "sth", 3);
  code = ntx_attribute_set_buffer(envHandle, NTX_KEYRING_STASH_FILE, path, 0);
  zorFree(path, trSrcFile, __LINE__);
  if (code != 0) return fail(code, "setting the keyring stash file name");
  if ((code = ntx_attribute_set_enum(envHandle, NTX_BASE_CRYPTO_LIBRARY, NTX_BASE_CRYPTO_CRX)) != 0)
    return fail(code, "setting the base crypto to CRX");
  // Read once for the whole environment: a connection opened later with another FIPS setting still
  // runs in the mode chosen here.
  if (optionOn(&clientOptions::sslFipsMode)) {
    if ((code = ntx_attribute_set_enum(envHandle, NTX_SSL_FIPS_MODE_PROCESSING, NTX_SSL_FIPS_MODE_PROCESSING_ON)) != 0)
      return fail(code, "setting the fips mode enabled");
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: FIPS mode is ON\n", "Nutex");
  } else {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: FIPS mode is OFF\n", "Nutex");
  }
  if (TEST_CRX_TRNG_ALT.on) ntx_attribute_set_numeric_value(envHandle, NTX_CRX_TRNG_SELECTION, 1);

  // With TLS 1.2 the hello names the signatures the client takes: a server that is
  // told none must assume SHA-1, which current servers refuse.
  auto setSignatures = [&]() {
    return ntx_attribute_set_buffer(envHandle, NTX_SSL_EXTN_SIGALG, kSignatureAlgorithms, 0);
  };
  // With legacy TLS disabled, TLS 1.2 gets its signatures and suite, and the four older protocols
  // are switched off one by one. This branch comes first, so the test ciphers below have no effect
  // when it is taken.
  if (optionOn(&clientOptions::ssl) && optionOn(&clientOptions::sslDisableLegacyTls)) {
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_TLSV12, NTX_TRUE)) != 0)
      return fail(code, "setting the NTX_PROTOCOL_TLSV12");
    if ((code = setSignatures()) != 0) return fail(code, "setting the NTX_SSL_EXTN_SIGALG");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_TLSV12_CIPHER_SPECS_EX, kSuite, 0)) != 0)
      return fail(code, "setting the cipher NTX_TLSV12_CIPHER_SPECS_EX spec");
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_TLSV11, NTX_FALSE)) != 0)
      return fail(code, "unsetting the NTX_PROTOCOL_TLSV11");
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_TLSV10, NTX_FALSE)) != 0)
      return fail(code, "unsetting the NTX_PROTOCOL_TLSV10");
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_OFF)) != 0)
      return fail(code, "unsetting the NTX_PROTOCOL_SSLV3");
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_OFF)) != 0)
      return fail(code, "unsetting the NTX_PROTOCOL_SSLV2");
  } else if (TEST_SSLV3CIPHER.on) {
    const char* suites = TEST_SSLV3CIPHER.text ? TEST_SSLV3CIPHER.text : "";
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: setting V3 cipher specs '%s'\n", "Nutex", suites);
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_TLSV11, NTX_FALSE)) != 0)
      return fail(code, "unsetting the NTX_PROTOCOL_TLSV11");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_V3_CIPHER_SPECS, suites, 0)) != 0)
      return fail(code, "setting the cipher specs");
  } else if (TEST_SSLTLSCIPHER.on) {
    const char* suites = TEST_SSLTLSCIPHER.text ? TEST_SSLTLSCIPHER.text : "";
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: setting TLS cipher specs '%s'\n", "Nutex", suites);
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_TLS_CIPHER_SPECS, suites, 0)) != 0)
      return fail(code, "setting the cipher specs");
  } else {
    // The default enables TLS 1.2 and names the same suite for each protocol version set here.
    // Unlike the first branch it does not switch the older protocols off.
    if ((code = ntx_attribute_set_enum(envHandle, NTX_PROTOCOL_TLSV12, NTX_TRUE)) != 0)
      return fail(code, "setting the NTX_PROTOCOL_TLSV12");
    if ((code = setSignatures()) != 0) return fail(code, "setting the NTX_SSL_EXTN_SIGALG");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_TLSV12_CIPHER_SPECS_EX, kSuite, 0)) != 0)
      return fail(code, "setting the cipher NTX_TLSV12_CIPHER_SPECS_EX spec");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_V3_CIPHER_SPECS_EX, kSuite, 0)) != 0)
      return fail(code, "setting the cipher NTX_V3_CIPHER_SPECS_EX spec");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_TLSV10_CIPHER_SPECS_EX, kSuite, 0)) != 0)
      return fail(code, "setting the cipher NTX_TLSV10_CIPHER_SPECS_EX spec");
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_TLSV11_CIPHER_SPECS_EX, kSuite, 0)) != 0)
      return fail(code, "setting the cipher specs");
  }
  if (TEST_SSLCERTDNS.on) {
    char name[65] = {};
    const char* v = TEST_SSLCERTDNS.text ? TEST_SSLCERTDNS.text : "";
    // The array is zeroed and one byte longer than the copy limit, so the name ends in a NUL even
    // when the test text has 64 characters or more. Longer text is cut.
    strncpy(name, v, 64);
    if ((code = ntx_attribute_set_buffer(envHandle, NTX_SSL_EXTN_SERVERNAME_REQUEST, name,
                                         static_cast<int>(strlen(name) + 1))) != 0)
      return fail(code, "setting the NTX_SSL_EXTN_SERVERNAME_LIST");
  }
  if (TEST_SSLMUTEXOFF.on) {
    if ((code = ntx_attribute_set_enum(envHandle, NTX_USE_SOC_MUTEX, NTX_USE_SOC_MUTEX_OFF)) != 0)
      return fail(code, "turning off the socket mutex");
  }
  if ((code = ntx_environment_init(envHandle)) != 0) return fail(code, "ntx_environment_init");
  // The version is asked for only when communication tracing is on, but a failure of that query
  // then fails the whole set-up.
  if (TR_COMM) {
    const char* version = nullptr;
    int len = 0;
    if ((code = ntx_attribute_get_buffer(envHandle, NTX_VERSION_NUMBER, &version, &len)) != 0)
      return fail(code, "ntx_attribute_get_buffer(NTX_VERSION_NUMBER)");
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: Nutex version: %s\n", "Nutex", version ? version : "");
  }
  return 0;
}

Nutex::Nutex(int socket, const char* serverAddress) {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Nutex::Nutex(): socket %d, server '%s'\n", socket,
           serverAddress ? serverAddress : "");
  {
    // The mutex is made once, before any thread can race for it: under the
    // communication lock that every open holds.
    MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
    if (!initMutex) initMutex = pkCreateMutex();
  }
  {
    // Held through the whole set-up, so a second thread finds either no environment, and builds
    // it, or a finished one.
    MutexDescGuard hold(initMutex, MutexDescGuard::Kind::nested);
    if (!envIsLoaded) {
      if (loadEnvironment() != 0) {
        // The next connection attempt starts over.
        if (envHandle) ntx_environment_close(&envHandle);
        envHandle = nullptr;
        // rc already holds the reason, and connection is still null, so the destructor has nothing
        // to close.
        return;
      }
      envIsLoaded = 1;
    }
  }

  int code = ntx_secure_soc_open(envHandle, &connection);
  if (code != 0) {
    setError(code, "ntx_secure_soc_open", true);
    return;
  }
  // The handshake on the next line runs over this descriptor, so it has to be set first.
  ntx_attribute_set_numeric_value(connection, NTX_FD, socket);
  code = ntx_secure_soc_init(connection);
  if (code != 0) {
    int validation = 0;
    // A failed handshake may have a more exact cause in the certificate check. That value is
    // preferred when there is one; when the attribute is unknown or 0, the handshake's own code is
    // recorded. It must be read before the connection is closed.
    int r = ntx_attribute_get_numeric_value(connection, NTX_LAST_VALIDATION_ERROR, &validation);
    if (r == NTX_ATTRIBUTE_INVALID_ID || validation == 0) setError(code, "ntx_secure_soc_init", true);
    else setError(validation, "ntx_get_last_validation_error", true);
    ntx_secure_soc_close(&connection);
    // Nulled so that the destructor does not close the same connection again.
    connection = nullptr;
    return;
  }
  // The handshake alone does not tie the certificate to the server asked for. On a refusal rc is
  // set, the connection stays for the destructor to close, and the two texts stay null, which
  // makes getConnInfo() answer false.
  if (!verifyPartnerIdentity(serverAddress)) return;
  const char* text = nullptr;
  int len = 0;
  if (ntx_attribute_get_buffer(connection, NTX_CONNECT_SEC_TYPE, &text, &len) == 0 && text)
    protocolText = StrDupN(text, static_cast<size_t>(len));
  else
    protocolText = StrDupN("", 0);
  text = nullptr;
  len = 0;
  if (ntx_attribute_get_buffer(connection, NTX_CONNECT_CIPHER_SPEC, &text, &len) == 0 && text)
    cipherText = StrDupN(text, static_cast<size_t>(len));
  else
    cipherText = StrDupN("", 0);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: Connected with SSL: %s, cipher spec: %s.\n", "Nutex",
           protocolText ? protocolText : "", cipherText ? cipherText : "");
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: SSL socket has been initialized\n", "Nutex");
}

Nutex::~Nutex() {
  // After globalCleanup() the environment is gone and the connection is only forgotten, not
  // closed.
  if (connection && envIsLoaded) ntx_secure_soc_close(&connection);
  connection = nullptr;
  if (errorText) zorFree(errorText, trSrcFile, __LINE__);
  if (protocolText) zorFree(protocolText, trSrcFile, __LINE__);
  if (cipherText) zorFree(cipherText, trSrcFile, __LINE__);
}

int Nutex::send(const unsigned char* buffer, unsigned length, unsigned* sent) {
  int count = 0;
  int code = ntx_secure_soc_write(connection, reinterpret_cast<const char*>(buffer), static_cast<int>(length), &count);
  // The count is given even when the write failed, and a negative one becomes 0. It may also be
  // below length on success; TcpFlush() then calls again with the rest.
  if (sent) *sent = count > 0 ? static_cast<unsigned>(count) : 0;
  if (code != 0) {
    setError(code, "ntx_secure_soc_write", false);
    return getRC();
  }
  return 0;
}

// One read that may bring fewer bytes than asked for. Success with a count of 0 is passed on as it
// is, and TcpRead() takes it as a lost connection.
int Nutex::recv(unsigned char* buffer, unsigned length, unsigned* received) {
  int count = 0;
  int code = ntx_secure_soc_read(connection, reinterpret_cast<char*>(buffer), static_cast<int>(length), &count);
  if (received) *received = count > 0 ? static_cast<unsigned>(count) : 0;
  if (code != 0) {
    setError(code, "ntx_secure_soc_read", false);
    return getRC();
  }
  return 0;
}

bool Nutex::getConnInfo(char* out) {
  // The constructor stores an empty text when the library cannot name the protocol or the cipher,
  // so empty counts as unknown just like null.
  if (!out || !protocolText || !cipherText || !*protocolText || !*cipherText) return false;
  char proto[64];
  if (strcmp(protocolText, "TLSV12") == 0)
    snprintf(proto, sizeof proto, "TLSv1.2%s", optionOn(&clientOptions::sslFipsMode) ? " (FIPS)" : "");
  else if (strcmp(protocolText, "TLSV11") == 0) snprintf(proto, sizeof proto, "TLSv1.1");
  else if (strcmp(protocolText, "TLSV1") == 0) snprintf(proto, sizeof proto, "TLSv1");
  else if (strcmp(protocolText, "SSLV3") == 0) snprintf(proto, sizeof proto, "SSLv3");
  else if (strcmp(protocolText, "SSLV2") == 0) snprintf(proto, sizeof proto, "SSLv2");
  else snprintf(proto, sizeof proto, "%s", protocolText);
  // Cipher codes without an entry here are shown as the library gave them. With protocol "TLSV12",
  // cipher "35" and FIPS mode on, the result is "TLSv1.2 (FIPS) AES-256".
  const char* cipher = cipherText;
  if (strcmp(cipherText, "35") == 0) cipher = "AES-256";
  else if (strcmp(cipherText, "2F") == 0) cipher = "AES-128";
  else if (strcmp(cipherText, "0A") == 0) cipher = "3DES";
  else if (strcmp(cipherText, "FE") == 0) cipher = "DES";
  else if (strcmp(cipherText, "FF") == 0) cipher = "3DES";
  sprintf(out, "%s %s", proto, cipher);
  return true;
}

// Compares without regard to case and allows at most one star. For "n*.lab" the fixed parts are 1
// and 4 characters long. "node.lab" matches with "ode" under the star, "n.lab" matches with
// nothing under it, and "n.x.lab" fails because ".x" holds a dot.
bool Nutex::matchDNS(const char* pattern, const char* host) {
  if (!pattern || !host || !*pattern || !*host) return false;
  if (strcasecmp(pattern, host) == 0) return true;
  const char* star = strchr(pattern, '*');
  if (!star || strchr(star + 1, '*')) return false;
  size_t pre = static_cast<size_t>(star - pattern);
  size_t suf = strlen(star + 1);
  size_t hl = strlen(host);
  // Keeps the fixed parts from overlapping in a short host, and keeps the subtraction of suf from
  // hl below from wrapping around.
  if (pre + suf > hl) return false;
  if (strncasecmp(pattern, host, pre) != 0) return false;
  if (strncasecmp(star + 1, host + hl - suf, suf) != 0) return false;
  for (size_t i = pre; i < hl - suf; ++i)
    if (host[i] == '.') return false;
  return true;
}

bool Nutex::verifyPartnerIdentity(const char* serverAddress) {
  if (TEST_SSLNOIDENTITYCHECK.on) return true;
  CertDataElement* elements = nullptr;
  int count = 0;
  int code = ntx_attribute_get_cert_info(connection, NTX_CERT_INFO_PEER, &elements, &count);
  if (code != 0) {
    setError(code, "getting certificate information", true);
    return false;
  }
  const char* host = serverAddress ? serverAddress : "";
  bool cnMatch = false, altPresent = false, altMatch = false;
  char* subject = nullptr;
  char* issuer = nullptr;
  // The elements are only gathered here and judged after the loop, so the order in which the
  // library lists them does not matter.
  for (int i = 0; i < count; ++i) {
    const CertDataElement& e = elements[i];
    // A negative length is taken as 0, since the cast to size_t would otherwise make it huge.
    size_t len = e.cert_data_l > 0 ? static_cast<size_t>(e.cert_data_l) : 0;
    switch (e.cert_data_id) {
      case NTX_CERT_COMMON_NAME: {
        char* cn = certName(e.cert_data, len);
        // The common name must equal the host as a whole, apart from case; a star in it has no
        // special meaning.
        if (cn && strcasecmp(cn, host) == 0) cnMatch = true;
        if (cn) zorFree(cn, trSrcFile, __LINE__);
        break;
      }
      case NTX_CERT_DN_PRINTABLE:
        // A name that is not a whole text counts as missing.
        if (subject) zorFree(subject, trSrcFile, __LINE__);
        subject = certName(e.cert_data, len);
        break;
      case NTX_CERT_ISSUER_DN_PRINTABLE:
        if (issuer) zorFree(issuer, trSrcFile, __LINE__);
        issuer = certName(e.cert_data, len);
        break;
      case NTX_CERT_SAN_DNS: {
        // Set before the name is compared, so an alternative name that is unreadable or does not
        // match still rules out the common name.
        altPresent = true;
        if (!altMatch) {
          char* name = certName(e.cert_data, len);
          if (name) altMatch = matchDNS(name, host);
          if (name) zorFree(name, trSrcFile, __LINE__);
        }
        break;
      }
      case NTX_CERT_SAN_IPADDR: {
        altPresent = true;
        const unsigned char* b = e.cert_data;
        if (len == 4 && b && !altMatch) {
          char dotted[16];
          snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
          altMatch = matchDNS(dotted, host);
        } else if (len == 16 && b) {
          char hex[33];
          // Each step writes two digits and a NUL that the next step overwrites; 16 bytes make 32
          // digits and one final NUL, hence 33. The text is only traced, not compared with the
          // host.
          for (int k = 0; k < 16; ++k) snprintf(hex + 2 * k, 3, "%02x", b[k]);
          TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: IPv6 alternative name %s\n", "Nutex", hex);
        }
        break;
      }
      default:
        break;
    }
  }
  bool verified = false;
  if (subject && issuer) {
    if ((strcmp(subject, ZOR_SSL_SELFSIGNED_SUBJECT) == 0 && strcmp(issuer, subject) == 0) ||
        (strcmp(subject, ZOR_SSL_SELFSIGNED_SHA_SUBJECT) == 0 && strcmp(issuer, ZOR_SSL_SELFSIGNED_SUBJECT) == 0)) {
      verified = true;
    } else {
      // The common name counts only when the certificate has no alternative names. If the common
      // name equals the host but the one alternative name is for another host, the result is
      // false.
      verified = altMatch || (!altPresent && cnMatch);
    }
  }
  if (subject) zorFree(subject, trSrcFile, __LINE__);
  if (issuer) zorFree(issuer, trSrcFile, __LINE__);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: Verdict: Identity %s verified!\n", "Nutex", verified ? "IS" : "IS NOT");
  // Only the code is set here, with no text and no log message of its own.
  if (!verified) rc = SSL_RC_IDENTITY;
  return verified;
}
