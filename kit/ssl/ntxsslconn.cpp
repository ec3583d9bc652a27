// Connections: open, init (up to the protocol engine), the data calls, misc, close
// and the connection lock.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/sslcms.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslreturn.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsidcache.h"
#include "kit/ssl/sslv3.h"

namespace {

// Holds the connection lock for a scope; nothing when the connection has none.
class NTXSSLSOCLocker {
 public:
  // The mutex pointer is copied, so the destructor unlocks the same mutex the constructor locked.
  // The mutex has to outlive the scope, which is why ntx_secure_soc_close locks by hand instead.
  explicit NTXSSLSOCLocker(SSLConnectionHandle* c) : d_mutex(c->mutex) {
    if (d_mutex) d_mutex->lock();
  }
  ~NTXSSLSOCLocker() {
    if (d_mutex) d_mutex->unlock();
  }
  // A copy would unlock the same mutex a second time.
  NTXSSLSOCLocker(const NTXSSLSOCLocker&) = delete;
  NTXSSLSOCLocker& operator=(const NTXSSLSOCLocker&) = delete;

 private:
  NTXSSLSOCMutex* d_mutex;
};

// The null pointer left behind is the mark of a dead connection: read, write, misc and the
// handshake entry each test for it and return an error instead of reaching the engine.
void destroyProtocolHandle(SSLConnectionHandle* c) {
  SSLHandle::Destroy(c->protocolHandle);
  c->protocolHandle = nullptr;
}

// 16 bytes: the first 16 of SHA-1 over 128 random bytes, zero bytes made blanks.
std::string makePeerId(const SSLEnvironmentHandle* env) {
  const NTXBuffer random = NTXKRYUtility::generateRandomData(128, nullptr, env->context ? env->context->provider() : nullptr);
  const NTXBuffer digest = NTXKRYUtility::digestData_SHA1(random.get(), nullptr);
  // SHA-1 gives 20 bytes, so taking 16 stays inside the digest; the last four are dropped.
  std::string id(reinterpret_cast<const char*>(digest.getValue()), 16);
  for (char& ch : id)
    if (ch == 0) ch = ' ';
  return id;
}

int engineReceive(SSLConnectionHandle* c, char* buffer, int size, bool peek) {
  return ssl_engineReceive(c, buffer, size, peek);
}
int engineSend(SSLConnectionHandle* c, const char* buffer, int size) { return ssl_engineSend(c, buffer, size); }
int engineClose(SSLConnectionHandle* c) { return ssl_engineClose(c); }

bool isSSLv2(const SSLHandle* h) { return h->versionMajor == 2; }

// The read's query: decrypted application data the handle holds, while its record is
// application data or its handshake is done and no record header waits for its body.
int bufferedCount(const SSLHandle* h) {
  if (h->recordHeaderValid || !(h->recordType == SSL_CT_APPLICATION || h->handshakeComplete)) return 0;
  const int held = static_cast<int>(h->heldApplication.size()) + h->bufferedBytes;
  // The read-ahead below is consulted when nothing decrypted is held and the handshake is done.
  // Before that, complete records in the buffer may be handshake messages, which are no data for
  // the caller.
  if (held > 0 || !h->handshakeComplete) return held;
  // A whole record the socket wrappers read ahead counts too: a caller that polls the
  // socket when the query says nothing is held (the LDAP client does) would otherwise
  // wait for ever for bytes that already came.
  const auto& in = h->inputBuffer;
  // Five bytes are the record header, with the body length big-endian in bytes 3 and 4. For 17 03
  // 03 00 20 and 37 bytes buffered the result is 32; with 36 bytes the record is incomplete and
  // the result is 0. The length is that of the still encrypted body, so a read may deliver fewer
  // bytes.
  if (in.size() >= 5) {
    const std::size_t len = (static_cast<std::size_t>(in[3]) << 8) | in[4];
    if (len > 0 && in.size() >= 5 + len) return static_cast<int>(len);
  }
  return 0;
}

// A client that agreed on an export suite with a peer whose certificate allows
// step-up renegotiates once with the strong lists.  Not after an SSLv2 handshake: that
// protocol cannot renegotiate (misc refuses it too), and the attempt would break the
// connection its handshake had just made.
bool wantsStepUp(const SSLHandle* ph) {
  // One of these two protocols has to be enabled because stepUp() narrows the mask to exactly
  // them; without either, nothing would be left to negotiate.
  return (ph->enabledProtocols & (SSL_PROTOCOL_SSLV3 | SSL_PROTOCOL_TLSV10)) && ph->versionMajor == 3 &&
         ph->stepUpApproved && ssl_stepUpValue(ph->writeCipherSpec) != 0;
}

}  // namespace

// Runs the first handshake or, once that is complete, a renegotiation, in which case handshakeType
// is not used. Both ntx_secure_soc_init and ntx_secure_soc_misc come through here while holding
// the connection lock, if there is one. The result is an engine status that has not been through
// old2newerr.
int ssl_protocolEngineHandshake(SSLConnectionHandle* c, int handshakeType) {
  SSLHandle* ph = c->protocolHandle;
  if (!ph) return SSL_STATUS_INVALID_STATE;
  // The manager is made on the first call and then kept with the handle. The context is set before
  // create() so that it is in place when the manager is built.
  if (!ph->protocolManager) {
    ph->context = c->environment->context;
    ph->protocolManager = SSLProtocolManager::create(ph);
  }
  if (ph->handshakeComplete) return ph->protocolManager->ReHandshake();
  return ph->protocolManager->Handshake(handshakeType);
}

// Waits until no other call is busy on the connection. The caller must hold the mutex, and holds
// it again on return whether the answer is true or false. An ms of -1 means no wait, 0 waits
// without limit, and a positive value is a time in milliseconds.
bool wantCloseLock(SSLConnectionHandle* c, int32_t ms) {
  NTXSSLSOCMutex* m = c->mutex;
  if (!m || !m->isBusy()) return true;
  // The mutex is released during the sleep, since the busy call could otherwise not get it back to
  // finish. It is taken again before isBusy() is asked.
  const auto pause = [m] {
    m->unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m->lock();
  };
  if (ms == -1) {
    ssl_trace(SSL_TRACE_INFO, "msecTimeout == no wait");
    return false;
  }
  if (ms == 0) {
    ssl_trace(SSL_TRACE_INFO, "msecTimeout == wait infinite");
    while (m->isBusy()) pause();
    return true;
  }
  ssl_trace(SSL_TRACE_INFO, "msecTimeout == num millisec");
  // Time is counted in whole pauses of 100 ms: 250 gives two rounds, about 200 ms, and 50 is
  // raised to one round.
  int rounds = ms / 100;
  if (rounds < 1) rounds = 1;
  for (int i = 0; i < rounds; ++i) {
    if (!m->isBusy()) return true;
    pause();
  }
  // One more look after the last pause; without it, a call that finished during that pause would
  // be reported as a timeout.
  return !m->isBusy();
}

// The nodes and their texts are released with std::free, so whoever builds such a list must
// allocate both with the malloc family. The head ends up null, which makes a second call harmless.
void ssl_freeTextList(TextListNode*& head) {
  while (head) {
    // Read before the node is freed, because the link lies inside it.
    TextListNode* next = head->next;
    std::free(head->text);
    std::free(head);
    head = next;
  }
}

// Empties what the validators have logged; ssl_resetValidationParameters prepares them for a new
// handshake instead. A connection without a manager has nothing to clear.
void ssl_clearValidationLogs(SSLConnectionHandle* c) {
  if (!c || !c->validationManager) return;
  for (NTXValidator* v : c->validationManager->list->set) v->getValidationMethod()->clear();
}

void ssl_resetValidationParameters(SSLConnectionHandle* c, bool sslv3FormHello) {
  if (!c || !c->validationManager) return;
  for (NTXValidator* v : c->validationManager->list->set)
    if (NTXVALMethod::OBJECT* m = v->getValidationMethod()) m->resetForHandshake(sslv3FormHello);
}

// Creates the connection's validation manager on first use and fills c->validator in the same
// step. The result is null while the environment has no context. On close the manager is deleted,
// whereas c->validator is just set to null.
NTXVALManager* ssl_connectionManager(SSLConnectionHandle* c) {
  if (!c) return nullptr;
  if (!c->validationManager && c->environment && c->environment->context)
    c->validationManager = c->environment->context->makeConnectionManager(&c->validator);
  return c->validationManager;
}

extern "C" {

__attribute__((visibility("default"))) int ntx_secure_soc_open(ntx_handle h, ntx_handle* out) {
  if (!out) return NTX_INVALID_HANDLE;
  SSL_SENTRY("ntx_secure_soc_open");
  traceHandle(h);
  *out = nullptr;
  if (!isEnvironmentHandle(h)) return NTX_INVALID_HANDLE;
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(h);
  // State 2 is an environment whose close is pending: its existing connections may still be
  // closed, but no new one is opened.
  if (env->state == 2) return NTX_PENDING_CLOSE_ERROR;
  if (env->state != 1) return NTX_INVALID_STATE;
  // The object is built in calloc memory by placement new, so it has to be released the same way:
  // explicit destructor call, wipe, std::free. A plain delete would not match.
  void* raw = std::calloc(1, sizeof(SSLConnectionHandle));
  if (!raw) return NTX_INSUFFICIENT_STORAGE;
  SSLConnectionHandle* c = new (raw) SSLConnectionHandle;
  std::memcpy(c->tag, ssl_connectionTag(), 8);
  int rc = 0;
  try {
    c->block.sessionType = env->block.sessionType;
    c->block.keyLabel = env->block.keyLabel;
    c->block.v3ListsDefault = env->block.v3ListsDefault;
    c->block.tlsListsDefault = env->block.tlsListsDefault;
    c->block.protocolMask = env->block.protocolMask;
    c->block.protocolMaskDefault = env->block.protocolMaskDefault;
    c->block.io = env->block.io;
    c->block.socketTimeout = env->block.socketTimeout;
    c->block.callback807 = env->block.callback807;
    c->block.callback803[0] = env->block.callback803[0];
    c->block.callback803[1] = env->block.callback803[1];
    c->block.sessionTypeCallback = env->block.sessionTypeCallback;
    c->block.allowUnauthenticatedResume = env->block.allowUnauthenticatedResume;
    c->block.sessionProtectionIO = env->block.sessionProtectionIO;
    c->block.sslv2Hello = env->block.sslv2Hello;
    c->block.certMessageNoRoot = env->block.certMessageNoRoot;
    // The connection gets its own cipher lists because stepUp() rewrites them; with a shared
    // object, one connection's step-up would change the lists of the environment and of its other
    // connections.
    c->block.cipherSuite = env->block.cipherSuite->duplicate();
  } catch (...) {
    rc = ssl_currentExceptionToStatus();
  }
  // At this point the connection is not yet counted in the environment, so this path leaves
  // openConnections alone, unlike the failure path further down.
  if (rc != 0) {
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::memset(raw, 0, sizeof(SSLConnectionHandle));
    std::free(raw);
    rc = old2newerr(rc);
    traceReturnCode(rc);
    return rc;
  }
  c->environment = env;
  // Counted before the steps that can still fail; the failure path below takes it back. A count
  // left too high would keep ntx_secure_soc_close from recognising the last connection.
  env->openConnections.fetch_add(1);
  try {
    // Without socketMutex the pointer stays null, the lockers do nothing, and the application has
    // to serialise its calls on the connection itself.
    if (env->socketMutex) c->mutex = new NTXSSLSOCMutex;
    ssl_connectionManager(c);
  } catch (...) {
    rc = old2newerr(ssl_currentExceptionToStatus());
  }
  if (rc != 0) {
    env->openConnections.fetch_add(-1);
    // Depending on which step threw, some of these pointers are still null, which delete accepts.
    delete c->validationManager;
    delete c->mutex;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::memset(raw, 0, sizeof(SSLConnectionHandle));
    std::free(raw);
    traceReturnCode(rc);
    return rc;
  }
  *out = c;
  traceHandle(c);
  return 0;
}

namespace {

// The step-up renegotiation: a new session over the strong SSLv3 and TLS 1.0 lists.
int stepUp(SSLConnectionHandle* c, SSLHandle* ph) {
  NTXSIDCacheManager* cache = c->environment->context ? c->environment->context->sessionCache() : nullptr;
  if (ph->session) {
    // The cache entry is removed while the session still carries its id; the next lines empty the
    // id and recompute the hash to match. Marking the session as new asks for a full handshake
    // instead of resuming the one with the export suite.
    if (cache) cache->Delete(*ph->session);
    ph->session->data()->sessionId = NTXBuffer();
    ph->session->computeHash();
    ph->session->data()->newSession = true;
  }
  c->block.cipherSuite->setStepUpCipherSpecs();
  ph->enabledProtocols &= SSL_PROTOCOL_SSLV3 | SSL_PROTOCOL_TLSV10;
  // The validation parameters are not reset: the logs keep both handshakes' entries.
  return ph->protocolManager->ReHandshake();
}

}  // namespace

__attribute__((visibility("default"))) int ntx_secure_soc_init(ntx_handle h) {
  SSL_SENTRY("ntx_secure_soc_init");
  traceHandle(h);
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  SSLEnvironmentHandle* env = c->environment;
  if (env->state != 1) return NTX_INVALID_STATE;
  // Set before anything can fail, so even after a failed init ntx_attribute_set_callback refuses
  // this connection, because it requires state 1.
  c->state = 2;
  CipherSuite* cs = c->block.cipherSuite;
  int mask = c->block.protocolMask;
  static const struct {
    CipherSuite::Version v;
    int bit;
  } kLists[] = {{CipherSuite::SSLV20, SSL_PROTOCOL_SSLV2}, {CipherSuite::SSLV30, SSL_PROTOCOL_SSLV3},
                {CipherSuite::TLSV10, SSL_PROTOCOL_TLSV10}, {CipherSuite::TLSV11, SSL_PROTOCOL_TLSV11},
                {CipherSuite::TLSV12, SSL_PROTOCOL_TLSV12}};
  // A protocol without a single cipher suite is dropped from the mask. If the SSLv2 and TLS 1.2
  // lists are empty, for example, both bits go, and the TLS 1.2 test below then leaves the hello
  // form alone.
  for (const auto& l : kLists)
    if (cs->isEmpty(l.v)) mask &= ~l.bit;
  if (mask & SSL_PROTOCOL_TLSV12) c->block.sslv2Hello = false;
  if (env->fipsMode == NTX_FIPS_MODE_PROCESSING_ON) mask &= ~(SSL_PROTOCOL_SSLV2 | SSL_PROTOCOL_SSLV3);
  const bool client = c->block.sessionType == NTX_CLIENT_SESSION;
  if (client) {
    // The SSLv2-form hello has no room for extensions or a compression list, so a client that
    // wants either gives up both that form and SSLv2 itself.
    const bool extensions = env->maxFragment != 0 || env->extendedRandomSize != 0 || env->certStatusRequest ||
                            !env->serverName.empty() || !env->serverNameList.empty();
    if (extensions || env->clientDeflate) {
      mask &= ~SSL_PROTOCOL_SSLV2;
      c->block.sslv2Hello = false;
    }
    // Here just the form of the hello changes; the SSLv2 bit stays in the mask.
    if (env->extendedIndication && env->indicationExtension) c->block.sslv2Hello = false;
  }
  // Tested after all the narrowing above. A connection with suites for SSLv3 alone, for example,
  // gets here with an empty mask when FIPS mode is on.
  if (mask == 0) {
    ssl_trace(SSL_TRACE_INFO, "sslVersionSupported == 0, No Ciphers enabled!");
    traceReturnCode(NTX_ERROR_NO_CIPHERS);
    return NTX_ERROR_NO_CIPHERS;
  }
  int rc = 0;
  try {
    // A repeated init starts over: the handle of an earlier attempt is released before a new one
    // is made.
    destroyProtocolHandle(c);
    SSLHandle* ph = SSLHandle::Create(mask, c);
    c->protocolHandle = ph;
    // The handle borrows the connection's cipher suite object, so that object has to live longer;
    // ntx_secure_soc_close destroys the handle first for this reason.
    ph->cipherSuite = cs;
    ph->haveEccSuite = false;
    // Peer id: the application's right-aligned in 16 zero bytes, else made here.
    unsigned char block[16] = {};
    if (c->peerId.set && !c->peerId.value.empty()) {
      // A 7-character id is copied to offset 9, behind nine zero bytes. Of an id longer than 16
      // characters, the first 16 are used.
      const std::size_t n = c->peerId.value.size() < 16 ? c->peerId.value.size() : 16;
      std::memcpy(block + 16 - n, c->peerId.value.data(), n);
    } else {
      const std::string id = makePeerId(env);
      std::memcpy(block, id.data(), 16);
      // The generated id is stored in the connection, so a later init finds it set and uses it
      // again.
      c->peerId.assign(id.data(), id.size(), false);
    }
    ph->isServer = !client;
    ph->session = new NtxSSLSession(ph->isServer, NTXBuffer(block, 16));
    int type = 0;
    switch (c->block.sessionType) {
      case NTX_CLIENT_SESSION:
        // A client's type is 0 for the SSLv2-form hello and 4 otherwise, so every change to
        // sslv2Hello above must come before this line. Servers get 1, 2 with client
        // authentication, and 3 when that is critical.
        type = c->block.sslv2Hello ? 0 : 4;
        if (env->serverAuthType == NTX_SERVER_AUTH_PASSTHRU) ph->validatePeer = false;
        break;
      case NTX_SERVER_SESSION:
        type = 1;
        break;
      case NTX_SERVER_SESSION_WITH_CL_AUTH:
      case NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL:
        type = c->block.sessionType == NTX_SERVER_SESSION_WITH_CL_AUTH ? 2 : 3;
        if (env->clientAuthType == NTX_CLIENT_AUTH_PASSTHRU) ph->validatePeer = false;
        break;
      default:
        type = 0;
    }
    // Kept in the handle because ntx_secure_soc_misc passes it on when it asks for a
    // renegotiation.
    ph->handshakeType = type;
    // Type 0 is the client's SSLv2-form hello.
    ssl_resetValidationParameters(c, type != 0);
    rc = cms_setSSLKey(c->block.keyLabel.c_str(), type, ph);
    if (rc == 0) {
      // The lock covers the handshake and a step-up that follows it, so no read or write comes
      // between the two.
      NTXSSLSOCLocker lock(c);
      rc = ssl_protocolEngineHandshake(c, type);
      if (rc == 0 && !ph->isServer && wantsStepUp(ph)) rc = stepUp(c, ph);
    }
    // The session id is published as Base64 text, so an id of 32 bytes becomes 44 characters. An
    // empty id leaves c->sessionId as it was.
    if (rc == 0 && ph->session && ph->session->data()->sessionId.getLength() != 0) {
      const NTXBuffer text = NTXKRYUtility::encodeData_BASE64(ph->session->data()->sessionId.get(), nullptr);
      c->sessionId.assign(reinterpret_cast<const char*>(text.getValue()), text.getLength(), false);
    }
  } catch (...) {
    rc = ssl_currentExceptionToStatus();
  }
  if (rc != 0) rc = old2newerr(rc);
  traceReturnCode(rc);
  return rc;
}

namespace {

// Common path of read and peek. A null buffer turns the call into a query that reports how much is
// waiting without calling the engine; a real buffer must have a size of at least 1.
int readOrPeek(ntx_handle h, char* buffer, int size, int* amount, bool peek) {
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  if (size < 0) return NTX_INVALID_BUFFER_SIZE;
  if (!amount) return NTX_INVALID_PARAMETER;
  *amount = 0;
  if (size == 0 && buffer) return NTX_INVALID_BUFFER_SIZE;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  if (c->environment->state != 1) return NTX_INVALID_STATE;
  NTXSSLSOCLocker lock(c);
  SSLHandle* ph = c->protocolHandle;
  if (!ph) return old2newerr(5);
  if (!buffer) {
    if (isSSLv2(ph)) return NTX_INVALID_PARAMETER;
    *amount = bufferedCount(ph);
    return 0;
  }
  int got = 0;
  try {
    got = engineReceive(c, buffer, size, peek);
  } catch (...) {
    got = ssl_currentExceptionToStatus();
    // Values from zero up mean a byte count or an end of data in the tests below, so an exception
    // must not yield one; it becomes a negative status instead.
    if (got >= 0) got = SSL_STATUS_UNKNOWN;
  }
  if (got > 0) {
    *amount = got;
    return 0;
  }
  if (got == 0) return NTX_ERROR_IO;
  // Not a failure of the connection: the handle is kept and the caller can repeat the call.
  if (got == SSL_STATUS_WOULD_BLOCK) return NTX_WOULD_BLOCK;
  const int rc = old2newerr(got);
  // A failure costs the connection its handle, except for an I/O error while ccResidualProtection
  // is off. After a bad record the handle is gone and later calls fail early; after such an I/O
  // error the call may be tried again.
  if (!(rc == NTX_ERROR_IO && !c->environment->ccResidualProtection)) destroyProtocolHandle(c);
  return rc;
}

}  // namespace

__attribute__((visibility("default"))) int ntx_secure_soc_read(ntx_handle h, char* buffer, int size, int* amount) {
  SSL_SENTRY("ntx_secure_soc_read");
  traceHandle(h);
  const int rc = readOrPeek(h, buffer, size, amount, false);
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_secure_soc_peek(ntx_handle h, char* buffer, int size, int* amount) {
  SSL_SENTRY("ntx_secure_soc_read");
  traceHandle(h);
  // Peek takes the same path as read, null-buffer query included, and differs in the flag given to
  // the engine.
  const int rc = readOrPeek(h, buffer, size, amount, true);
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_secure_soc_write(ntx_handle h, const char* buffer, int size,
                                                               int* amount) {
  SSL_SENTRY("ntx_secure_soc_write");
  traceHandle(h);
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  if (size < 1) return NTX_INVALID_BUFFER_SIZE;
  if (!amount) return NTX_INVALID_PARAMETER;
  *amount = 0;
  if (!buffer) return NTX_INVALID_PARAMETER;  // the engine would read through a null pointer
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  if (c->environment->state != 1) return NTX_INVALID_STATE;
  NTXSSLSOCLocker lock(c);
  SSLHandle* ph = c->protocolHandle;
  if (!ph) return NTX_INSUFFICIENT_STORAGE;
  // Set once ntx_secure_soc_misc has sent the close notification. Reading has no such test, so
  // data the peer still sends can be fetched.
  if (ph->closed) return NTX_ERROR_SSL_CLOSED;
  int sent = 0;
  try {
    sent = engineSend(c, buffer, size);
  } catch (...) {
    // An exception drops the handle whatever ccResidualProtection says, while the error returns
    // below follow the same rule as readOrPeek().
    destroyProtocolHandle(c);
    const int rc = old2newerr(ssl_currentExceptionToStatus());
    traceReturnCode(rc);
    return rc;
  }
  int rc = 0;
  if (sent > 0) {
    *amount = sent;
  } else if (sent == 0) {
    rc = NTX_ERROR_IO;
  } else if (sent == SSL_STATUS_WOULD_BLOCK) {
    rc = NTX_WOULD_BLOCK;
  } else {
    rc = old2newerr(sent);
    if (!(rc == NTX_ERROR_IO && !c->environment->ccResidualProtection)) destroyProtocolHandle(c);
  }
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_secure_soc_misc(ntx_handle h, int id) {
  SSL_SENTRY("ntx_secure_soc_misc");
  traceHandle(h);
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  if (c->state != 2) return NTX_INVALID_STATE;
  NTXSSLSOCLocker lock(c);
  SSLHandle* ph = c->protocolHandle;
  if (!ph) return NTX_INVALID_STATE;
  if (ph->closed) return NTX_ERROR_SSL_CLOSED;
  int rc = 0;
  try {
    NTXSIDCacheManager* cache = c->environment->context ? c->environment->context->sessionCache() : nullptr;
    switch (id) {
      case NTX_SELECT_SECOND_KEY:
        (void)cms_setSSLKey("second", ph->isServer ? 1 : 0, ph);
        break;
      case NTX_RESET_SESSION_ID:
        if (ph->session) {
          if (ph->isServer) {
            // A server simply draws a new session id. A client instead gets the fixed peer id 00
            // 01 02 up to 0F and an empty session id, and its hash is recomputed because these
            // values changed.
            ph->session->generateSessionID();
          } else {
            unsigned char id16[16];
            for (int i = 0; i < 16; ++i) id16[i] = static_cast<unsigned char>(i);
            ph->session->data()->peerId = NTXBuffer(id16, 16);
            ph->session->data()->sessionId = NTXBuffer();
            ph->session->computeHash();
          }
        }
        break;
      case NTX_REHANDSHAKE:
      case NTX_REHANDSHAKE_NEW_SESSION:
        if (isSSLv2(ph)) {
          rc = NTX_ERROR_NOT_SSLV3;
          break;
        }
        // The renegotiation validates the peer afresh.
        ssl_clearValidationLogs(c);
        // For a new session, the old one is taken out of the cache and stripped of its id, as in
        // stepUp(). The plain renegotiation keeps the id and marks the session as not new.
        if (id == NTX_REHANDSHAKE_NEW_SESSION && ph->session) {
          if (cache) cache->Delete(*ph->session);
          ph->session->data()->sessionId = NTXBuffer();
          ph->session->computeHash();
          ph->session->data()->newSession = true;
        } else if (ph->session) {
          ph->session->data()->newSession = false;
        }
        // The engine's result goes to the caller as it comes.
        rc = ssl_protocolEngineHandshake(c, ph->handshakeType);
        break;
      case NTX_UNCACHE_SESSION:
        // Affects the cache alone: the connection goes on using its session.
        if (cache && ph->session) cache->Delete(*ph->session);
        break;
      case NTX_SEND_CLOSE_NOTIFY:
        if (isSSLv2(ph)) {
          rc = NTX_ERROR_NOT_SSLV3;
          break;
        }
        rc = engineClose(c);
        // Set after a successful send, so a notification that failed can be sent again.
        if (rc == 0) ph->closed = true;
        break;
      default:
        rc = NTX_MISC_INVALID_ID;
    }
  } catch (...) {
    rc = old2newerr(ssl_currentExceptionToStatus());
  }
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_secure_soc_close(ntx_handle* var) {
  SSL_SENTRY("ntx_secure_soc_close");
  if (!var || !isConnectionHandle(*var)) return NTX_INVALID_HANDLE;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(*var);
  traceHandle(c);
  SSLEnvironmentHandle* env = c->environment;
  // State 2 is accepted so that the remaining connections can still be closed while the
  // environment's close is pending.
  if (env->state != 1 && env->state != 2) return NTX_INVALID_STATE;
  NTXSSLSOCMutex* m = c->mutex;
  if (m) m->lock();
  // On a timeout nothing has been released yet: the connection stays usable and the close can be
  // repeated. On success the mutex is still held for the cleanup below.
  if (!wantCloseLock(c, env->closeLockTimeout)) {
    if (m) m->unlock();
    ssl_trace(SSL_TRACE_ERROR, "timeout on wantCloseLock");
    traceReturnCode(302);
    return 302;
  }
  // Goes first, since the protocol handle points to the cipher suite object deleted next.
  destroyProtocolHandle(c);
  delete c->block.cipherSuite;
  c->block.cipherSuite = nullptr;
  ssl_freeCertData(c);
  c->block.keyLabel.clear(true);
  c->sessionId.clear(true);
  c->serverName.clear(false);
  c->peerId.clear(false);
  c->logUnknownRevocation.clear(false);
  c->logUnknownRevocationNoAia.clear(false);
  c->logValidationFail.clear(false);
  c->logValidation.clear(false);
  // explicit_bzero is used because a plain memset just before the memory is released may be
  // optimised away.
  if (!c->userData.empty()) explicit_bzero(c->userData.data(), c->userData.size());
  ssl_freeTextList(c->keyLabels);
  ssl_freeTextList(c->issuerNames);
  delete c->ownKeys;
  c->ownKeys = nullptr;
  // A mutex must not be destroyed while it is held, so it is released before the delete below.
  if (m) m->unlock();
  delete c->validationManager;
  c->validationManager = nullptr;
  c->validator = nullptr;
  delete m;
  c->mutex = nullptr;
  // fetch_add returns the count before the change, so a result of 1 means this was the last open
  // connection.
  const int64_t before = env->openConnections.fetch_add(-1);
  // The reverse of the construction in ntx_secure_soc_open. From here on c is gone, which is why
  // env was copied to a local at the start.
  c->~SSLConnectionHandle();
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  std::free(c);
  *var = nullptr;
  // With closeOption 1, the last connection to close takes the environment with it. The flag is
  // set before the call so that ntx_environment_close can tell where it comes from.
  if (env->closeOption == 1 && before <= 1) {
    env->closeFromConnection = true;
    ntx_handle e = env;
    ntx_environment_close(&e);
  }
  return 0;
}

}  // extern "C"
