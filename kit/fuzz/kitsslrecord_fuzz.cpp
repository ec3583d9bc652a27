// The record reader of a connected handle with fixed keys: the input's first byte
// chooses the suite (AES-CBC with SHA-1 under TLS 1.0 and 1.2, AES-GCM, RC4 with
// MD5 under SSLv3, NULL with SHA-256), the rest is what the peer sends.  The keys
// are the key block of a fixed master secret and randoms, so records made with them
// pass the MAC and reach the application-data, alert and renegotiation paths.  The
// first byte's top bit puts DEFLATE in force for the records read.  The SSLv2 rows
// read SSLv2 records whose keys come from a fixed master key, key argument,
// challenge and connection id.  The handle's environment context (over an empty key
// database) gives the SSLv2 cipher records their provider.
#include <cstdint>
#include <cstring>
#include <new>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslhp.h"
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
    e->state = 1;
    return e;
  }();
  return env;
}

constexpr uint8_t kSslv2 = 0xFF;
const struct {
  uint32_t suite;
  uint8_t minor;  // kSslv2: an SSLv2 cipher kind
} kSuites[] = {{0x002F, 1},
               {0x002F, 3},
               {0x009C, 3},
               {0x0004, 0},
               {0x003B, 3},
               {SSL_CK_RC4_128_WITH_MD5, kSslv2},
               {SSL_CK_DES_64_CBC_WITH_MD5, kSslv2},
               {SSL_CK_DES_192_EDE3_CBC_WITH_MD5, kSslv2},
               {SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5, kSslv2}};

// The SSLv2 keys of the fixed master key (0x40, 0x41, ...) for the kind.
void sslv2Keys(SSLHandle* h, uint32_t kind) {
  if (SelectV2CipherSpec(static_cast<int>(kind), &h->pendingCipherSpec) != 0) return;
  unsigned char master[24];
  for (int i = 0; i < 24; ++i) master[i] = static_cast<unsigned char>(0x40 + i);
  h->session->data()->masterSecret = NTXBuffer(master, static_cast<unsigned long>(h->pendingCipherSpec.Key_Size));
  if (h->pendingCipherSpec.IV_Size) h->session->data()->keyArgument = NTXBuffer("IVIVIVIV", 8);
  for (unsigned char i = 0; i < 16; ++i) {
    h->v2Challenge.push_back(i);
    h->v2ConnectionId.push_back(static_cast<unsigned char>(0xF0 + i));
  }
  h->versionMajor = 2;
  h->enabledProtocols = SSL_PROTOCOL_SSLV2;
  ProduceKeys(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const auto& pick = kSuites[(data[0] & 0x7F) % (sizeof kSuites / sizeof kSuites[0])];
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
  h->context = fuzzSslContext();
  h->cipherSuite = c->block.cipherSuite;
  h->enabledProtocols = 31;
  h->isServer = true;
  h->handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  h->handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  h->session = new NtxSSLSession(true, NTXBuffer("0123456789abcdef", 16));
  try {
    h->protocolManager = SSLProtocolManager::create(h);
    if (pick.minor == kSslv2) {
      sslv2Keys(h, pick.suite);
    } else {
      unsigned char v[2] = {3, pick.minor};
      h->protocolManager->setProtocol(v);
      for (int i = 0; i < 32; ++i) {
        h->clientRandom[i] = static_cast<unsigned char>(i);
        h->serverRandom[i] = static_cast<unsigned char>(32 + i);
      }
      unsigned char master[48];
      for (int i = 0; i < 48; ++i) master[i] = static_cast<unsigned char>(0xA0 + i);
      h->session->data()->masterSecret = NTXBuffer(master, 48);
      SSLV3Protocol* p = h->protocolManager->getProtocol();
      p->SetPendingCipherSpec(static_cast<int32_t>(pick.suite), h->pendingCipherSpec);
      h->compressionMethod = (data[0] & 0x80) ? 1 : 0;  // DEFLATE records
      if (p->MakeWriteKeys() != 0) throw 0;  // no keys: the input ends here
      p->UpdateReadKey();
      p->UpdateWriteKey();
    }
    h->state = SSL_STATE_CONNECT;
    h->handshakeComplete = true;
    char buffer[4096];
    for (int i = 0; i < 64; ++i) {
      const int rc = ssl_engineReceive(c, buffer, sizeof buffer, (i & 1) != 0);
      if (rc <= 0) break;
    }
  } catch (...) {
  }
  delete h;
  delete c->block.cipherSuite;
  c->~SSLConnectionHandle();
  std::free(raw);
  return 0;
}
