// The handshake as a peer drives it: the input is everything the peer sends, read by
// the engine through its I/O callbacks; what the engine writes is dropped.  The
// first byte chooses the side: even, our server reading a ClientHello with its
// extensions and what follows; odd, our client reading ServerHello to
// ServerHelloDone (certificate list, key exchange, request, status).  Its second bit
// enables SSLv2 with every kind: the server then also reads an SSLv2-format
// CLIENT-HELLO for the SSLv2 handshake, the client sends the old-form hello and reads
// SSLv2 SERVER-HELLO, ERROR and what follows.  Its third bit (with the first bit
// clear) starts our server where it has sent its ServerHelloDone after a certificate
// request, client authentication required, suite TLS_RSA_WITH_AES_128_CBC_SHA: the
// input is then the client's Certificate, ClientKeyExchange and CertificateVerify
// (TLS 1.2, or TLS 1.0 with the fourth bit).  Every path must end with a code, never
// a crash, a hang or a read past the input.
#include <cstdint>
#include <cstring>
#include <new>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kitssl_context.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_left = 0;

int fuzzRead(int, void* buffer, int size, void*) {
  if (g_left == 0) return 0;
  const size_t n = static_cast<size_t>(size) < g_left ? static_cast<size_t>(size) : g_left;
  std::memcpy(buffer, g_data, n);
  g_data += n;
  g_left -= n;
  return static_cast<int>(n);
}

int fuzzWrite(int, const void*, int size, void*) { return size; }

SSLEnvironmentHandle* environment() {
  static SSLEnvironmentHandle* env = [] {
    ntx_handle h = nullptr;
    ntx_environment_open(&h);
    SSLEnvironmentHandle* e = static_cast<SSLEnvironmentHandle*>(h);
    // Every version and the extensions a client may be asked for.
    e->block.protocolMask = SSL_PROTOCOL_SSLV3 | SSL_PROTOCOL_TLSV10 | SSL_PROTOCOL_TLSV11 | SSL_PROTOCOL_TLSV12;
    e->certStatusRequest = true;
    e->ocspEnable = true;
    e->extendedRandomSize = 32;
    e->maxFragment = 1024;
    e->serverName = std::string("fuzz.example") + '\0';
    e->state = 1;
    return e;
  }();
  return env;
}

// Our server after its first flight with a certificate request: what the client
// sends next is read.
void afterServerDone(SSLHandle* h, int minor) {
  unsigned char v[2] = {3, static_cast<unsigned char>(minor)};
  h->protocolManager->setProtocol(v);
  h->clientHelloMajor = 3;
  h->clientHelloMinor = static_cast<uint8_t>(minor);
  for (int i = 0; i < 32; ++i) {
    h->clientRandom[i] = static_cast<unsigned char>(i);
    h->serverRandom[i] = static_cast<unsigned char>(32 + i);
  }
  h->cipherSuiteCode = 0x002F;
  h->protocolManager->getProtocol()->SetPendingCipherSpec(0x002F, h->pendingCipherSpec);
  h->session->data()->newSession = true;
  h->clientAuthRequested = true;
  h->clientAuthRequired = true;
  h->lastSentType = SSL_HT_SERVER_DONE;
  h->state = SSL_STATE_NEGOTIATE;
  (void)h->protocolManager->Receive(nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const bool server = (data[0] & 1) == 0;
  const bool sslv2 = (data[0] & 2) != 0;
  const bool clientAuth = server && (data[0] & 4) != 0;
  g_data = data + 1;
  g_left = size - 1;
  SSLEnvironmentHandle* env = environment();
  void* raw = std::calloc(1, sizeof(SSLConnectionHandle));
  SSLConnectionHandle* c = new (raw) SSLConnectionHandle;
  c->environment = env;
  c->block.io.readCallback = &fuzzRead;
  c->block.io.writeCallback = &fuzzWrite;
  c->block.cipherSuite = env->block.cipherSuite->duplicate();
  SSLHandle* h = new SSLHandle;
  c->protocolHandle = h;
  h->connection = c;
  h->cipherSuite = c->block.cipherSuite;
  h->enabledProtocols = env->block.protocolMask;
  if (sslv2) {
    c->block.cipherSuite->setSSLV20CipherString(CipherSuite::parse_oldAPI_V2("123467"));
    h->enabledProtocols |= SSL_PROTOCOL_SSLV2;
    h->context = fuzzSslContext();  // the SSLv2 cipher records' provider
  }
  h->isServer = server;
  h->handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  h->handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  h->validatePeer = false;
  h->session = new NtxSSLSession(server, NTXBuffer("0123456789abcdef", 16));
  try {
    h->protocolManager = SSLProtocolManager::create(h);
    if (clientAuth)
      afterServerDone(h, (data[0] & 8) != 0 ? 1 : 3);
    else
      (void)h->protocolManager->Handshake(server ? 1 : sslv2 ? 0 : 4);
  } catch (...) {
  }
  delete h;
  delete c->block.cipherSuite;
  c->~SSLConnectionHandle();
  std::free(raw);
  return 0;
}
