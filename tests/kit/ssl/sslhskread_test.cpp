// Handshake messages spread over records: ReadHskMsg and ReadMoreHskMsg over a
// handle whose peer is a byte buffer, before any cipher is in force.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit_trace.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes g_hskIn;
std::size_t g_hskAt = 0;

int hskRead(int, void* buffer, int size, void*) {
  const std::size_t left = g_hskIn.size() - g_hskAt;
  if (left == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(size) < left ? static_cast<std::size_t>(size) : left;
  std::memcpy(buffer, g_hskIn.data() + g_hskAt, n);
  g_hskAt += n;
  return static_cast<int>(n);
}
bool g_hskWriteFails = false;
std::size_t g_hskWritten = 0;
int hskWrite(int, const void*, int size, void*) {
  if (!g_hskWriteFails) {
    g_hskWritten += static_cast<std::size_t>(size);
    return size;
  }
  errno = EPIPE;
  return -1;
}

Bytes hskRecord(int type, const Bytes& body) {
  Bytes r = {static_cast<unsigned char>(type), 3, 3, static_cast<unsigned char>(body.size() >> 8),
             static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes hskMessage(int type, std::size_t length) {
  Bytes m = {static_cast<unsigned char>(type), static_cast<unsigned char>(length >> 16),
             static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  for (std::size_t i = 0; i < length; ++i) m.push_back(static_cast<unsigned char>(i));
  return m;
}

Bytes hskCat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes hskSlice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// A TLS 1.2 client handle reading what the peer "sent" (in).
struct HskReadSide {
  ntx_handle envHandle = nullptr;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;
  explicit HskReadSide(const Bytes& in) {
    g_hskIn = in;
    g_hskAt = 0;
    EXPECT_EQ(ntx_environment_open(&envHandle), 0);
    SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(envHandle);
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = env;
    c->block.io.readCallback = &hskRead;
    c->block.io.writeCallback = &hskWrite;
    c->block.cipherSuite = env->block.cipherSuite->duplicate();
    h = new SSLHandle;
    c->protocolHandle = h;
    h->connection = c;
    h->cipherSuite = c->block.cipherSuite;
    h->enabledProtocols = SSL_PROTOCOL_TLSV12;
    h->session = new NtxSSLSession(false, NTXBuffer("0123456789abcdef", 16));
    h->protocolManager = SSLProtocolManager::create(h);
    unsigned char v[2] = {3, 3};
    h->protocolManager->setProtocol(v);
  }
  ~HskReadSide() {
    delete h;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::free(raw);
    ntx_environment_close(&envHandle);
  }
  SSLV3Protocol* p() const { return h->protocolManager->getProtocol(); }
};

TEST(HandshakeRead, AMessageIsAssembledFromTheRecordsItSpans) {
  const Bytes m = hskMessage(SSL_HT_CERTIFICATE, 10);
  const Bytes next = hskMessage(SSL_HT_SERVER_DONE, 0);
  struct Row {
    const char* name;
    Bytes in;
  } rows[] = {
      {"one record", hskRecord(22, m)},
      {"header cut after two bytes", hskCat({hskRecord(22, hskSlice(m, 0, 2)), hskRecord(22, hskSlice(m, 2, 14))})},
      {"three records", hskCat({hskRecord(22, hskSlice(m, 0, 6)), hskRecord(22, hskSlice(m, 6, 11)), hskRecord(22, hskSlice(m, 11, 14))})},
  };
  for (const Row& r : rows) {
    HskReadSide side(r.in);
    EXPECT_EQ(side.p()->ReadHskMsg(0), 14) << r.name;
    EXPECT_EQ(side.h->handshakeMessage, m) << r.name;
    EXPECT_EQ(g_hskAt, r.in.size()) << r.name;
  }
  // Two messages in one record: the second comes from the buffer, no read.
  HskReadSide side(hskRecord(22, hskCat({m, next})));
  EXPECT_EQ(side.p()->ReadHskMsg(0), 14);
  EXPECT_EQ(side.p()->ReadHskMsg(0), 4);
  EXPECT_EQ(side.h->handshakeMessage, next);
}

TEST(HandshakeRead, MoreBytesAreTakenOnlyAsFarAsAsked) {
  const Bytes m = hskMessage(SSL_HT_CERTIFICATE, 10);
  HskReadSide side(hskCat({hskRecord(22, hskSlice(m, 0, 3)), hskRecord(22, hskSlice(m, 3, 14))}));
  EXPECT_EQ(side.p()->ReadMoreHskMsg(2), 2);
  // The third byte of the first record stays for the next call.
  EXPECT_EQ(side.h->handshakeAssembly.size(), 2u);
  EXPECT_EQ(side.h->messageBuffer.size() - side.h->messageOffset, 1u);
  EXPECT_EQ(side.p()->ReadMoreHskMsg(2), 2);
  EXPECT_EQ(side.p()->ReadMoreHskMsg(14), 14);
  EXPECT_EQ(side.h->handshakeAssembly, m);
  EXPECT_EQ(side.p()->ReadMoreHskMsg(-1), -10010);
}

TEST(HandshakeRead, AMessageThatDoesNotGoOnIsRefused) {
  const Bytes m = hskMessage(SSL_HT_CERTIFICATE, 10);
  {
    // The peer closes in the middle of the message.
    HskReadSide side(hskRecord(22, hskSlice(m, 0, 9)));
    EXPECT_LT(side.p()->ReadHskMsg(0), 0);
  }
  {
    // The message goes on in an alert record.
    HskReadSide side(hskCat({hskRecord(22, hskSlice(m, 0, 9)), hskRecord(21, {1, 0})}));
    try {
      side.p()->ReadHskMsg(0);
      ADD_FAILURE() << "accepted";
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), -10011);
    }
  }
  {
    // A length over the handshake cap is refused before its body is read.
    HskReadSide side(hskRecord(22, {SSL_HT_CERTIFICATE, 0x02, 0x00, 0x01}));
    EXPECT_EQ(side.p()->ReadHskMsg(0), SSL_ERR_IO);
  }
}

// The message in records of at most 16384 bytes.
Bytes hskInRecords(const Bytes& m) {
  Bytes out;
  for (std::size_t at = 0; at < m.size(); at += 16384)
    out = hskCat({out, hskRecord(22, hskSlice(m, at, at + 16384 < m.size() ? at + 16384 : m.size()))});
  return out;
}

TEST(HandshakeRead, AMessageSpanningRecordsIsAssembledUpToTheEnvironmentsLimit) {
  struct Row {
    const char* name;
    int limit;  // NTX_MAX_SSL_MESSAGE_SIZE; 0 leaves the default (131072)
    std::size_t body;
    bool split;  // spread over records, else one record
    bool taken;
  } rows[] = {
      {"100000 bytes under the default", 0, 100000, true, true},
      {"140000 bytes over the default", 0, 140000, true, false},
      {"exactly the limit, header included", 200, 196, true, true},
      {"one byte over the limit", 200, 197, true, false},
      // Within one record the limit does not apply.
      {"one record over the limit", 100, 1000, false, true},
  };
  for (const Row& r : rows) {
    const Bytes m = hskMessage(SSL_HT_CERTIFICATE, r.body);
    const Bytes in = r.split ? hskCat({hskRecord(22, hskSlice(m, 0, 10)), hskInRecords(hskSlice(m, 10, m.size()))})
                             : hskRecord(22, m);
    HskReadSide side(in);
    if (r.limit) {
      ASSERT_EQ(ntx_attribute_set_numeric_value(side.envHandle, NTX_MAX_SSL_MESSAGE_SIZE, r.limit), 0) << r.name;
    }
    if (r.taken) {
      EXPECT_EQ(side.p()->ReadHskMsg(0), static_cast<int>(m.size())) << r.name;
      EXPECT_EQ(side.h->handshakeMessage, m) << r.name;
      continue;
    }
    // The reader's result, traced; the peer is sent no alert.
    g_hskWritten = 0;
    KitTraceCapture trace;
    EXPECT_EQ(side.p()->ReadHskMsg(0), SSL_ERR_IO) << r.name;
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, SSL_TRACE_ERROR,
                                     "Length for reading handshake message was greater than application limit"),
              1)
        << r.name;
    EXPECT_EQ(g_hskWritten, 0u) << r.name;
    // Refused on its header: nothing of its body was assembled.
    EXPECT_EQ(side.h->handshakeAssembly.size(), 4u) << r.name;
  }
}

// A client whose hello the socket does not take: Handshake gives the write's code
// (nothing raised past it) and the handle holds no record of that hello.
TEST(HandshakeStart, AHelloTheSocketDoesNotTakeGivesItsCode) {
  HskReadSide side({});
  g_hskWriteFails = true;
  EXPECT_EQ(side.p()->Handshake(4), SSL_ERR_IO);
  g_hskWriteFails = false;
  EXPECT_TRUE(side.h->pendingFlight.empty());
  // The hello's step moves the state on whatever its write gave.
  EXPECT_EQ(side.h->state, SSL_STATE_NEGOTIATE);
}

}  // namespace
