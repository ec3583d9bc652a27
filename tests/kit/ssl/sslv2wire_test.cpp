// SSL version 2 on the wire: records (2- and 3-byte headers, padding, MAC) from
// hand-built vectors on handles with fixed keys, and handshakes against a scripted
// peer that sends malformed or unexpected messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhp.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "sslengine_fixture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes hex(const char* text) {
  Bytes out;
  for (const char* p = text; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes be16(std::size_t v) { return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }

// A clear record of a 2-byte header.
Bytes clearRecord(const Bytes& msg) { return cat({{static_cast<unsigned char>(0x80 | (msg.size() >> 8)), static_cast<unsigned char>(msg.size())}, msg}); }

// ---------------------------------------------------------------------------
// Handles with fixed keys over memory: what one writes the other reads.

struct Pipe {
  Bytes in;
  std::size_t at = 0;
  Bytes out;
};
thread_local Pipe* g_pipe = nullptr;

int pipeRead(int, void* buffer, int size, void*) {
  Pipe& p = *g_pipe;
  const std::size_t left = p.in.size() - p.at;
  if (left == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(size) < left ? static_cast<std::size_t>(size) : left;
  std::memcpy(buffer, p.in.data() + p.at, n);
  p.at += n;
  return static_cast<int>(n);
}

int pipeWrite(int, const void* buffer, int size, void*) {
  const unsigned char* b = static_cast<const unsigned char*>(buffer);
  g_pipe->out.insert(g_pipe->out.end(), b, b + size);
  return size;
}

SSLEnvironmentHandle* memoryEnvironment() {
  static SSLEnvironmentHandle* env = [] {
    ntx_handle h = nullptr;
    ntx_environment_open(&h);
    SSLEnvironmentHandle* e = static_cast<SSLEnvironmentHandle*>(h);
    e->state = 1;
    return e;
  }();
  return env;
}

// The environment context of the handles here: a key store of its own, made once.
NTXContext* v2Context() {
  static SslKdbFixture* keys = new SslKdbFixture;
  static NTXContext* ctx = new NTXContext({keys->kdb, kdbBuf(keys->password)});
  return ctx;
}

// One side of an SSLv2 connection whose keys come from a fixed master key, key
// argument, challenge and connection id.
struct V2Side {
  Pipe pipe;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;
  V2Side(bool server, uint32_t kind) : V2Side(server, kind, Bytes(), Bytes{'I', 'V', 'I', 'V', 'I', 'V', 'I', 'V'},
                                             hex("000102030405060708090a0b0c0d0e0f"),
                                             hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")) {}
  // An empty master key is 0x40, 0x41, ... of the kind's key size.
  V2Side(bool server, uint32_t kind, Bytes master, const Bytes& iv, const Bytes& challenge, const Bytes& connectionId,
         bool withContext = true) {
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = memoryEnvironment();
    c->block.io.readCallback = &pipeRead;
    c->block.io.writeCallback = &pipeWrite;
    h = new SSLHandle;
    c->protocolHandle = h;
    h->connection = c;
    h->isServer = server;
    if (withContext) h->context = v2Context();
    h->versionMajor = 2;
    h->enabledProtocols = SSL_PROTOCOL_SSLV2;
    h->session = new NtxSSLSession(server, NTXBuffer("0123456789abcdef", 16));
    EXPECT_EQ(SelectV2CipherSpec(static_cast<int>(kind), &h->pendingCipherSpec), 0);
    if (master.empty()) {
      master.resize(static_cast<std::size_t>(h->pendingCipherSpec.Key_Size));
      for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<unsigned char>(0x40 + i);
    }
    h->session->data()->masterSecret = NTXBuffer(master.data(), static_cast<unsigned long>(master.size()));
    if (h->pendingCipherSpec.IV_Size) h->session->data()->keyArgument = NTXBuffer(iv.data(), static_cast<unsigned long>(iv.size()));
    h->v2Challenge = challenge;
    h->v2ConnectionId = connectionId;
    EXPECT_EQ(ProduceKeys(h), 0);
    h->handshakeComplete = true;
  }
  ~V2Side() {
    delete h;
    c->~SSLConnectionHandle();
    std::free(raw);
  }
  int write(const Bytes& data) {
    g_pipe = &pipe;
    return SSL_Write(h, data.data(), static_cast<unsigned>(data.size()));
  }
  // Reads until n bytes or a failure; the code of the failure, else the count.
  int read(Bytes& got, std::size_t n) {
    g_pipe = &pipe;
    unsigned char buf[20000];
    while (got.size() < n) {
      const int rc = SSLV2_Read(h, buf, sizeof buf);
      if (rc <= 0) return rc;
      got.insert(got.end(), buf, buf + rc);
    }
    return static_cast<int>(got.size());
  }
};

struct RecordShape {
  std::size_t header, body, padding;
};

// The records of a byte stream by their headers.
std::vector<RecordShape> shapes(const Bytes& wire) {
  std::vector<RecordShape> out;
  std::size_t i = 0;
  while (i + 2 <= wire.size()) {
    RecordShape s{};
    if (wire[i] & 0x80) {
      s = {2, (std::size_t(wire[i] & 0x7F) << 8) | wire[i + 1], 0};
    } else {
      s = {3, (std::size_t(wire[i] & 0x3F) << 8) | wire[i + 1], wire[i + 2]};
    }
    out.push_back(s);
    i += s.header + s.body;
  }
  EXPECT_EQ(i, wire.size());
  return out;
}

struct SplitRow {
  const char* name;
  uint32_t kind;
  std::size_t length;
  std::vector<RecordShape> records;
};

const SplitRow kSplits[] = {
  {"Rc4Short", SSL_CK_RC4_128_WITH_MD5, 5, {{2, 21, 0}}},
  {"Rc4Large", SSL_CK_RC4_128_WITH_MD5, 40000, {{2, 16375, 0}, {2, 16375, 0}, {2, 7298, 0}}},
  {"DesShort", SSL_CK_DES_64_CBC_WITH_MD5, 5, {{3, 24, 3}}},
  {"DesWholeBlock", SSL_CK_DES_64_CBC_WITH_MD5, 16, {{2, 32, 0}}},
  {"DesLarge", SSL_CK_DES_64_CBC_WITH_MD5, 40000, {{3, 16376, 1}, {3, 16376, 1}, {3, 7304, 6}}},
  {"TripleDesLarge", SSL_CK_DES_192_EDE3_CBC_WITH_MD5, 40000, {{3, 16376, 1}, {3, 16376, 1}, {3, 7304, 6}}},
  {"Rc2Short", SSL_CK_RC2_128_CBC_WITH_MD5, 1, {{3, 24, 7}}},
};

class SslV2Records : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SslV2Records, SplitPaddedAndReadBack) {
  const SplitRow& r = GetParam();
  V2Side client(false, r.kind), server(true, r.kind);
  Bytes data(r.length);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(client.write(data), static_cast<int>(data.size()));
  const std::vector<RecordShape> got = shapes(client.pipe.out);
  ASSERT_EQ(got.size(), r.records.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].header, r.records[i].header) << i;
    EXPECT_EQ(got[i].body, r.records[i].body) << i;
    EXPECT_EQ(got[i].padding, r.records[i].padding) << i;
  }
  EXPECT_EQ(client.h->writeSequence, got.size());
  server.pipe.in = client.pipe.out;
  Bytes back;
  EXPECT_EQ(server.read(back, data.size()), static_cast<int>(data.size()));
  EXPECT_EQ(back, data);
  EXPECT_EQ(server.h->readSequence, got.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, SslV2Records, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitRow>& i) { return std::string(i.param.name); });

TEST(SslV2Record, MacIsMd5OfSecretDataPaddingAndSequence) {
  V2Side client(false, SSL_CK_DES_64_CBC_WITH_MD5);
  const Bytes data = {'a', 'b', 'c', 'd', 'e'};
  ASSERT_EQ(client.write(data), 5);
  ASSERT_EQ(client.write(data), 5);
  const Bytes& wire = client.pipe.out;
  ASSERT_EQ(wire.size(), 2u * 27u);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 3), hex("00 18 03"));
  // The receiving side's read key is the sender's write key: decrypt with it in one
  // CBC stream (the second record chains on the first).
  const Bytes key = client.h->writeMacSecret.bytes;
  KRYContext dec(SSLBulk::DES_CBC, key, Bytes{'I', 'V', 'I', 'V', 'I', 'V', 'I', 'V'}, false, nullptr);
  for (uint32_t seq = 0; seq < 2; ++seq) {
    const unsigned char* body = wire.data() + seq * 27 + 3;
    const Bytes plain = dec.update(body, 24);
    ASSERT_EQ(plain.size(), 24u);
    EXPECT_EQ(Bytes(plain.begin() + 16, plain.end()), cat({data, hex("030303")}));
    const Bytes in = cat({key, data, hex("030303"), {0, 0, 0, static_cast<unsigned char>(seq)}});
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 16), MD_Hash(SSLHash::MD5, in.data(), in.size(), nullptr)) << seq;
  }
}

TEST(SslV2Record, KeyMaterialIsMd5OfMasterKeyDigitChallengeAndConnectionId) {
  V2Side client(false, SSL_CK_DES_192_EDE3_CBC_WITH_MD5), server(true, SSL_CK_DES_192_EDE3_CBC_WITH_MD5);
  Bytes material;
  for (char digit : {'0', '1', '2'}) {
    Bytes master(24);
    for (std::size_t i = 0; i < 24; ++i) master[i] = static_cast<unsigned char>(0x40 + i);
    const Bytes in = cat({master, {static_cast<unsigned char>(digit)}, client.h->v2Challenge, client.h->v2ConnectionId});
    const Bytes d = MD_Hash(SSLHash::MD5, in.data(), in.size(), nullptr);
    material.insert(material.end(), d.begin(), d.end());
  }
  const Bytes first(material.begin(), material.begin() + 24), second(material.begin() + 24, material.end());
  EXPECT_EQ(client.h->readMacSecret.bytes, first);
  EXPECT_EQ(client.h->writeMacSecret.bytes, second);
  EXPECT_EQ(server.h->writeMacSecret.bytes, first);
  EXPECT_EQ(server.h->readMacSecret.bytes, second);
}

// The record ciphers are the handle's two cipher records, run through the
// environment context; without a context no record is protected or sent.
TEST(SslV2Record, CipherRecordsOfTheHandleNeedTheContext) {
  V2Side client(false, SSL_CK_DES_64_CBC_WITH_MD5);
  ASSERT_NE(client.h->readCipherContext, nullptr);
  ASSERT_NE(client.h->writeCipherContext, nullptr);
  EXPECT_NE(client.h->readCipherContext, client.h->writeCipherContext);
  EXPECT_EQ(client.h->writeCipherContext->algorithmMade, 0);  // made on the first record
  ASSERT_EQ(client.write(Bytes(5, 'x')), 5);
  EXPECT_EQ(client.h->writeCipherContext->algorithmMade, 1);
  EXPECT_EQ(client.h->readCipherContext->algorithmMade, 0);

  V2Side bare(false, SSL_CK_DES_64_CBC_WITH_MD5, Bytes(), Bytes{'I', 'V', 'I', 'V', 'I', 'V', 'I', 'V'},
              hex("000102030405060708090a0b0c0d0e0f"), hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), false);
  EXPECT_EQ(bare.write(Bytes(5, 'x')), SSL_STATUS_INTERNAL);
  EXPECT_TRUE(bare.pipe.out.empty());
  V2Side bareServer(true, SSL_CK_DES_64_CBC_WITH_MD5, Bytes(), Bytes{'I', 'V', 'I', 'V', 'I', 'V', 'I', 'V'},
                    hex("000102030405060708090a0b0c0d0e0f"), hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), false);
  bareServer.pipe.in = client.pipe.out;
  Bytes got;
  EXPECT_EQ(bareServer.read(got, 5), SSL_STATUS_INTERNAL);  // the decryption's own answer
  EXPECT_TRUE(got.empty());
}

TEST(SslV2Record, CipherKindTable) {
  struct Row {
    int kind;
    SSLBulk bulk;
    bool exportable;
    int iv, key;
  } rows[] = {
    {0x010080, SSLBulk::RC4, false, 0, 16},     {0x020080, SSLBulk::RC4, true, 0, 16},
    {0x030080, SSLBulk::RC2_CBC, false, 8, 16}, {0x040080, SSLBulk::RC2_CBC, true, 8, 16},
    {0x060040, SSLBulk::DES_CBC, false, 8, 8},  {0x0700C0, SSLBulk::DES3_CBC, false, 8, 24},
  };
  for (const Row& r : rows) {
    CipherSpec s;
    ASSERT_EQ(SelectV2CipherSpec(r.kind, &s), 0) << r.kind;
    EXPECT_EQ(ssl_specBulk(s), r.bulk);
    EXPECT_EQ(s.Export_Class != 0, r.exportable);
    EXPECT_EQ(s.IV_Size, r.iv);
    EXPECT_EQ(s.Key_Size, r.key);
    EXPECT_EQ(ssl_specMac(s), SSLHash::MD5);
  }
  CipherSpec untouched;
  untouched.Key_Size = 77;
  for (int kind : {0, 0x050080, 0x0700C1, 0x00002F}) EXPECT_EQ(SelectV2CipherSpec(kind, &untouched), -99);
  EXPECT_EQ(untouched.Key_Size, 77);
}

// What the reader makes of hand-built records.
TEST(SslV2Record, ReaderRefusesMalformedRecords) {
  struct Row {
    const char* name;
    bool handshakeDone;
    Bytes wire;
    int rc;
    bool closed;  // the peer closed
  };
  const Row rows[] = {
    {"SecurityEscape", true, cat({hex("40 18 00"), Bytes(24, 0)}), -10013, false},
    {"ShorterThanMacAndPadding", true, cat({hex("00 10 08"), Bytes(16, 0)}), -10011, false},
    // Part of a block: the decryption's length mismatch.
    {"NotWholeBlocks", true, cat({hex("80 14"), Bytes(20, 0)}), -99, false},
    {"BadMac", true, cat({hex("80 18"), Bytes(24, 0x55)}), -10012, false},
    {"ClearErrorAfterHandshake", true, hex("80 03 00 00 01"), -10011, false},
    // An empty record and a close both read as 0; the caller tells them apart.
    {"EmptyRecord", true, hex("80 00"), 0, false},
    {"ClosedInsideBody", true, cat({hex("80 18"), Bytes(10, 0)}), 0, true},
    // The header's third byte never comes: an I/O failure.
    {"ClosedInsideHeader", true, hex("00 18"), -10010, true},
  };
  for (const Row& r : rows) {
    V2Side server(true, SSL_CK_DES_64_CBC_WITH_MD5);
    server.pipe.in = r.wire;
    Bytes got;
    EXPECT_EQ(server.read(got, 1), r.rc) << r.name;
    EXPECT_EQ(server.h->peerClosed, r.closed) << r.name;
  }
}

// Once SSLv2 runs the connection, a read that meets the peer's close is the closed
// result, an empty record an empty read.
TEST(SslV2Record, TheReceiverTellsACloseFromAnEmptyRecord) {
  for (const bool empty : {true, false}) {
    V2Side server(true, SSL_CK_DES_64_CBC_WITH_MD5);
    server.h->protocolManager = SSLProtocolManager::create(server.h);
    server.pipe.in = empty ? hex("80 00") : Bytes();
    g_pipe = &server.pipe;
    char buf[16];
    EXPECT_EQ(server.h->protocolManager->Receive(buf, sizeof buf), empty ? 0 : SSL_ERR_CLOSED) << empty;
  }
}

TEST(SslV2Record, HeaderFormsAndTheClearErrorWhileHandshaking) {
  V2Side server(true, SSL_CK_RC4_128_WITH_MD5);
  server.h->handshakeComplete = false;
  g_pipe = &server.pipe;
  server.pipe.in = cat({hex("80 13"), Bytes(19, 0xAB)});
  EXPECT_EQ(SSLV2_ReadRecord(server.h), 19);
  EXPECT_EQ(server.h->v2Padding, 0);
  server.pipe.in = cat({hex("00 20 07"), Bytes(32, 0xCD)});
  server.pipe.at = 0;
  EXPECT_EQ(SSLV2_ReadRecord(server.h), 32);
  EXPECT_EQ(server.h->v2Padding, 7);
  // A clear ERROR message is delivered as it is while the handshake runs.
  server.pipe.in = hex("80 03 00 00 02");
  server.pipe.at = 0;
  EXPECT_EQ(SSLV2_ReadMessage(server.h), 3);
  EXPECT_EQ(server.h->messageBuffer, hex("00 00 02"));
  EXPECT_EQ(server.h->readSequence, 3u);
}

TEST(SslV2Record, ErrorMessagesInClear) {
  V2Side client(false, SSL_CK_RC4_128_WITH_MD5);
  g_pipe = &client.pipe;
  for (int code : {1, 2, 4, 16}) {
    client.pipe.out.clear();
    EXPECT_EQ(SendError(client.h, code, false), 0);
    EXPECT_EQ(client.pipe.out, cat({hex("80 03 00 00"), {static_cast<unsigned char>(code)}}));
  }
  EXPECT_EQ(client.h->writeSequence, 4u);
}

// A read callback that would block before every chunk, and the application's
// would-block callback that lets it retry or ends the read.
thread_local int g_blockNext = 0;
int flakyRead(int fd, void* buffer, int size, void* user) {
  if (g_blockNext++ % 2 == 0) {
    errno = EAGAIN;
    return -1;
  }
  return pipeRead(fd, buffer, size > 7 ? 7 : size, user);
}

struct BlockCall {
  int fd, direction, total, done;
};
thread_local std::vector<BlockCall> g_blockCalls;
thread_local int g_blockAnswer = 0;
int onWouldBlock(ntx_handle, int fd, int direction, time_t start, int total, int done) {
  EXPECT_LE(start, time(nullptr) - 1);
  g_blockCalls.push_back({fd, direction, total, done});
  return g_blockAnswer;
}

TEST(SslV2Record, WouldBlockCallbackRetriesOrEndsTheRead) {
  for (int answer : {0, -77}) {
    V2Side client(false, SSL_CK_RC4_128_WITH_MD5), server(true, SSL_CK_RC4_128_WITH_MD5);
    ASSERT_EQ(client.write(Bytes(30, 'w')), 30);
    server.pipe.in = client.pipe.out;
    server.c->fd = 9;
    server.c->block.io.readCallback = &flakyRead;
    server.c->block.io.fifth = reinterpret_cast<void*>(&onWouldBlock);
    g_blockNext = 0;
    g_blockCalls.clear();
    g_blockAnswer = answer;
    Bytes got;
    if (answer == 0) {
      EXPECT_EQ(server.read(got, 30), 30);
      EXPECT_EQ(got, Bytes(30, 'w'));
    } else {
      // The callback gave up on a read that would block: the would-block result.
      EXPECT_EQ(server.read(got, 30), SSL_STATUS_WOULD_BLOCK);
    }
    ASSERT_FALSE(g_blockCalls.empty());
    EXPECT_EQ(g_blockCalls[0].fd, 9);
    EXPECT_EQ(g_blockCalls[0].direction, 0);
    EXPECT_EQ(g_blockCalls[0].total, 2);  // the header asked for first
    EXPECT_EQ(g_blockCalls[0].done, 0);
  }
}

thread_local int g_writeBlocks = 0;
int flakyWrite(int fd, const void* buffer, int size, void* user) {
  if (g_writeBlocks++ % 2 == 0) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return pipeWrite(fd, buffer, size > 10 ? 10 : size, user);
}

TEST(SslV2Record, WouldBlockCallbackOnTheWritePath) {
  for (int answer : {0, -55}) {
    V2Side client(false, SSL_CK_DES_64_CBC_WITH_MD5);
    client.c->fd = 4;
    client.c->block.io.writeCallback = &flakyWrite;
    client.c->block.io.fifth = reinterpret_cast<void*>(&onWouldBlock);
    g_writeBlocks = 0;
    g_blockCalls.clear();
    g_blockAnswer = answer;
    const int rc = client.write(Bytes(5, 'q'));
    ASSERT_FALSE(g_blockCalls.empty());
    EXPECT_EQ(g_blockCalls[0].fd, 4);
    EXPECT_EQ(g_blockCalls[0].direction, 1);
    EXPECT_EQ(g_blockCalls[0].total, 27);  // the whole record: 3-byte header, 24-byte body
    if (answer == 0) {
      EXPECT_EQ(rc, 5);
      EXPECT_EQ(client.pipe.out.size(), 27u);
      EXPECT_EQ(g_blockCalls.back().done, 20);
    } else {
      EXPECT_EQ(rc, -10010);  // the SSLv2 writer reports any other write failure as I/O
    }
  }
}

// The I/O time-out passing while a record would not go: the SSLv2 writer reports it
// as an I/O failure, as any failure but a would-block.
int blockedWrite(int, const void*, int, void*) {
  errno = EWOULDBLOCK;
  return -1;
}

TEST(SslV2Record, ATimeOutOnTheWritePathIsAnIoFailure) {
  V2Side client(false, SSL_CK_DES_64_CBC_WITH_MD5);
  client.c->fd = -1;  // nothing to wait on: the time-out is checked at once
  client.c->block.io.writeCallback = &blockedWrite;
  client.c->block.socketTimeout = 1;
  EXPECT_EQ(client.write(Bytes(5, 'q')), SSL_ERR_IO);
  EXPECT_TRUE(client.pipe.out.empty());
}

// ---------------------------------------------------------------------------
// Handshakes against a scripted peer on the other end of a socketpair.

// Reads exactly n bytes (false on end of file or after 60 s).
bool readExactly(int fd, Bytes& out, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  out.clear();
  while (out.size() < n) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      continue;
    }
    unsigned char buf[4096];
    const std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    const ssize_t got = ::read(fd, buf, want);
    if (got <= 0) return false;
    out.insert(out.end(), buf, buf + got);
  }
  return true;
}

// One SSLv2 record as sent (header included); its body in body.
bool readRecord(int fd, Bytes& record, Bytes& body) {
  Bytes head;
  if (!readExactly(fd, head, 2)) return false;
  std::size_t header = 2, length = 0;
  if (head[0] & 0x80) {
    length = (std::size_t(head[0] & 0x7F) << 8) | head[1];
  } else {
    Bytes third;
    if (!readExactly(fd, third, 1)) return false;
    head.push_back(third[0]);
    header = 3;
    length = (std::size_t(head[0] & 0x3F) << 8) | head[1];
  }
  (void)header;
  if (!readExactly(fd, body, length)) return false;
  record = cat({head, body});
  return true;
}

void sendAll(int fd, const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

// The library's side of a connection on fds[0] in a thread, the script on fds[1].
struct Scripted {
  int fds[2] = {-1, -1};
  std::unique_ptr<EngineConn> conn;
  std::thread t;
  int rc = -1;
  explicit Scripted(ntx_handle env) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    conn.reset(new EngineConn(env, fds[0]));
    t = std::thread([this] {
      rc = conn->init();
      ::shutdown(fds[0], SHUT_RDWR);
    });
  }
  int finish() {
    ::shutdown(fds[1], SHUT_WR);
    t.join();
    return rc;
  }
  ~Scripted() {
    if (t.joinable()) finish();
    ::close(fds[1]);
  }
  int peer() const { return fds[1]; }
};

void v2Env(EngineEnv& e, const char* list) {
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV12, NTX_FALSE), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_V2_CIPHER_SPECS, list, 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
}

// An initialised environment with SSLv2 and the kinds of list on; null when it fails.
std::unique_ptr<EngineEnv> readyV2Env(int sessionType, const char* label, const char* list) {
  return readyEngineEnv(sessionType, label, [list](EngineEnv& e) { v2Env(e, list); });
}

// A SERVER-HELLO in the clear: kind 7, the certificate of the material's DER file and
// the connection id.
Bytes certServerHello(const char* derFile, const Bytes& id) {
  const std::string der = kitFile(engineMaterial().dir, derFile);
  const Bytes cert(der.begin(), der.end());
  return clearRecord(cat({hex("04 00 01 00 02"), be16(cert.size()), hex("00 03 00 10"), cert, hex("07 00 c0"), id}));
}

const Bytes kChallenge = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// CLIENT-HELLO version 0.2 with the kinds.
Bytes clientHello(const Bytes& kinds, const Bytes& sid = {}) {
  return cat({hex("01 00 02"), be16(kinds.size()), be16(sid.size()), be16(kChallenge.size()), kinds, sid, kChallenge});
}

// The SERVER-HELLO's parts.
struct ServerHello {
  Bytes certificate, kinds, connectionId;
};
bool parseServerHello(const Bytes& m, ServerHello& out) {
  if (m.size() < 11 || m[0] != 4) return false;
  const std::size_t cert = std::size_t(m[5]) << 8 | m[6], kinds = std::size_t(m[7]) << 8 | m[8],
                    id = std::size_t(m[9]) << 8 | m[10];
  if (11 + cert + kinds + id != m.size()) return false;
  out.certificate.assign(m.begin() + 11, m.begin() + 11 + static_cast<long>(cert));
  out.kinds.assign(m.begin() + 11 + static_cast<long>(cert), m.begin() + 11 + static_cast<long>(cert + kinds));
  out.connectionId.assign(m.end() - static_cast<long>(id), m.end());
  return true;
}

struct ServerScriptRow {
  const char* name;
  Bytes hello;              // the CLIENT-HELLO record
  Bytes masterKey;          // CLIENT-MASTER-KEY record, sent after the SERVER-HELLO
  const char* reply;        // the ERROR record expected last
  int rc;
};

class SslV2ServerScript : public ::testing::TestWithParam<ServerScriptRow> {};

TEST_P(SslV2ServerScript, RefusedWithTheErrorMessageAndCode) {
  const ServerScriptRow& r = GetParam();
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  Scripted s(server->env);
  sendAll(s.peer(), r.hello);
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  if (!r.masterKey.empty()) {
    ServerHello sh;
    ASSERT_TRUE(parseServerHello(body, sh)) << r.name;
    EXPECT_EQ(sh.kinds, hex("07 00 c0"));
    EXPECT_EQ(sh.connectionId.size(), 16u);
    sendAll(s.peer(), r.masterKey);
    ASSERT_TRUE(readRecord(s.peer(), record, body));
  }
  EXPECT_EQ(record, hex(r.reply)) << r.name;
  EXPECT_EQ(s.finish(), r.rc) << r.name;
}

const ServerScriptRow kServerScripts[] = {
  {"KindListNotThrees", clearRecord(clientHello(hex("07 00 c0 01"))), {}, "80 03 00 00 01", NTX_ERROR_NO_CIPHERS},
  {"NoCommonKind", clearRecord(clientHello(hex("01 00 80"))), {}, "80 03 00 00 01", NTX_ERROR_NO_CIPHERS},
  {"HelloTooShort", clearRecord(hex("01 00 02 00 03 00 00 00")), {}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"HelloLengthFault", clearRecord(cat({hex("01 00 02 00 03 00 00 00 10 07 00 c0"), Bytes(15, 1)})), {}, "80 03 00 00 10",
   NTX_ERROR_BAD_PEER},
  {"ZeroChallenge", clearRecord(hex("01 00 02 00 03 00 00 00 00 07 00 c0")), {}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  // Key bytes in clear for a kind that is not export.
  {"MasterKeyClearPartNotExport", clearRecord(clientHello(hex("07 00 c0"))),
   clearRecord(cat({hex("02 07 00 c0 00 05 01 00 00 08"), Bytes(5, 9), Bytes(256, 7), Bytes(8, 1)})), "80 03 00 00 10",
   NTX_ERROR_BAD_PEER},
  {"MasterKeyLengthFault", clearRecord(clientHello(hex("07 00 c0"))),
   clearRecord(cat({hex("02 07 00 c0 00 00 01 00 00 08"), Bytes(200, 7)})), "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyTooShort", clearRecord(clientHello(hex("07 00 c0"))), clearRecord(hex("02 07 00 c0")), "80 03 00 00 10",
   NTX_ERROR_BAD_PEER},
  {"NotMasterKey", clearRecord(clientHello(hex("07 00 c0"))), clearRecord(cat({hex("03"), Bytes(16, 1)})),
   "80 03 00 00 10", NTX_ERROR_BAD_PEER},
};

INSTANTIATE_TEST_SUITE_P(Rows, SslV2ServerScript, ::testing::ValuesIn(kServerScripts),
                         [](const ::testing::TestParamInfo<ServerScriptRow>& i) { return std::string(i.param.name); });

// The SSLv2 handshake runs in one call and does not resume: on a socket that would
// block, the server's read of CLIENT-MASTER-KEY fails at once and the handshake ends,
// without waiting for the peer.
TEST(SslV2ServerNonBlocking, AReadThatWouldBlockEndsTheHandshake) {
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  int fds[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  sendAll(fds[1], clearRecord(clientHello(hex("07 00 c0"))));
  EngineConn conn(server->env, fds[0]);
  std::atomic<bool> ended{false};
  int rc = 0;
  std::thread t([&] {
    rc = conn.init();
    ended = true;
  });
  Bytes record, body;
  EXPECT_TRUE(readRecord(fds[1], record, body));  // SERVER-HELLO
  // A generous bound: the handshake ends on its own long before it.
  for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool endedAlone = ended;
  ::shutdown(fds[1], SHUT_WR);
  t.join();
  EXPECT_TRUE(endedAlone);
  EXPECT_EQ(rc, NTX_ERROR_NO_CIPHERS);
  EXPECT_NE(sslMessages(trace).find("Server--Receiving Client master key failed\n"), std::string::npos);
  ::close(fds[1]);  // fds[0] is the connection's
}

// A CLIENT-MASTER-KEY naming another kind than the one the server chose is read for
// the chosen kind: SERVER-VERIFY follows (protected, no ERROR), and the handshake
// ends only where the client's CLIENT-FINISHED never comes.
TEST(SslV2ServerScriptKind, AMasterKeyNamingAnotherKindIsTakenForTheChosenOne) {
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  Scripted s(server->env);
  sendAll(s.peer(), clearRecord(clientHello(hex("07 00 c0 06 00 40"))));
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  ServerHello sh;
  ASSERT_TRUE(parseServerHello(body, sh));
  EXPECT_EQ(sh.kinds, hex("07 00 c0"));
  sendAll(s.peer(), clearRecord(cat({hex("02 06 00 40 00 00 01 00 00 08"), Bytes(256, 7), Bytes(8, 1)})));
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  EXPECT_NE(record, hex("80 03 00 00 01"));
  EXPECT_EQ(record[0] & 0x80, 0);  // a padded (protected) record
  EXPECT_EQ(s.finish(), NTX_ERROR_IO);
  EXPECT_NE(sslMessages(trace).find("Server--Error receiving Client finished\n"), std::string::npos) << sslMessages(trace);
}

// The server's refusals of a bad CLIENT-HELLO or CLIENT-MASTER-KEY: the texts it
// traces (in order), the ERROR record it sends last (none when empty) and its code.
struct ServerRefusalRow {
  const char* name;
  Bytes hello;                     // the CLIENT-HELLO record
  bool helloAnswered;              // the server sends its SERVER-HELLO
  Bytes masterKey;                 // then sent, when not empty (else the script closes)
  std::vector<std::string> texts;  // traced by the server, in this order
  const char* reply;               // the ERROR record expected last, or "" for none
  int rc;
};

class SslV2ServerRefusal : public ::testing::TestWithParam<ServerRefusalRow> {};

TEST_P(SslV2ServerRefusal, TracesItsReasonAndAnswers) {
  const ServerRefusalRow& r = GetParam();
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  Scripted s(server->env);
  sendAll(s.peer(), r.hello);
  Bytes record, body;
  if (r.helloAnswered) {
    ASSERT_TRUE(readRecord(s.peer(), record, body)) << r.name;
    ServerHello sh;
    ASSERT_TRUE(parseServerHello(body, sh)) << r.name;
    if (!r.masterKey.empty()) sendAll(s.peer(), r.masterKey);
  }
  const int rc = s.finish();
  Bytes rest;
  unsigned char buf[256];
  for (ssize_t got; (got = ::read(s.peer(), buf, sizeof buf)) > 0;) rest.insert(rest.end(), buf, buf + got);
  EXPECT_EQ(rest, hex(r.reply)) << r.name;
  EXPECT_EQ(rc, r.rc) << r.name;
  const std::string messages = sslMessages(trace);
  std::size_t at = 0;
  for (const std::string& text : r.texts) {
    const std::size_t found = messages.find(text + "\n", at);
    EXPECT_NE(found, std::string::npos) << r.name << ": " << text << " in\n" << messages;
    if (found != std::string::npos) at = found + text.size();
  }
}

const ServerRefusalRow kServerRefusals[] = {
  {"HelloTooShort", clearRecord(hex("01 00 02 00 03 00 00 00")), false, {}, {"Server--client-hello msg too short"},
   "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"NoKinds", clearRecord(cat({hex("01 00 02 00 00 00 00 00 10"), kChallenge})), false, {},
   {"Server--cipher spec length = zero"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"ZeroChallenge", clearRecord(hex("01 00 02 00 03 00 00 00 00 07 00 c0")), false, {}, {"Server--cipher spec length = zero"},
   "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"LengthsPastTheHello", clearRecord(cat({hex("01 00 02 00 03 00 00 00 10 07 00 c0"), Bytes(15, 1)})), false, {},
   {"Server--client-hello msg len fault"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  // A challenge or a session id longer than 32 bytes is taken: the server answers and
  // waits for the master key.
  {"ChallengeOf33Bytes", clearRecord(cat({hex("01 00 02 00 03 00 00 00 21 07 00 c0"), Bytes(33, 1)})), true, {},
   {"Server--Receiving Client master key failed"}, "", NTX_ERROR_NO_CIPHERS},
  {"SessionIdOf33Bytes", clearRecord(cat({hex("01 00 02 00 03 00 21 00 10 07 00 c0"), Bytes(33, 2), kChallenge})), true, {},
   {"Server--Receiving Client master key failed"}, "", NTX_ERROR_NO_CIPHERS},
  {"KindListNotThrees", clearRecord(clientHello(hex("07 00 c0 01"))), false, {}, {"Server--Sending Server Hello failed"},
   "80 03 00 00 01", NTX_ERROR_NO_CIPHERS},
  {"NoCommonKind", clearRecord(clientHello(hex("01 00 80"))), false, {},
   {"Server--no common SSLv2 cipher", "Server--Sending Server Hello failed"}, "80 03 00 00 01", NTX_ERROR_NO_CIPHERS},
  {"MasterKeyNeverSent", clearRecord(clientHello(hex("07 00 c0"))), true, {}, {"Server--Receiving Client master key failed"}, "",
   NTX_ERROR_NO_CIPHERS},
  {"MasterKeyTooShort", clearRecord(clientHello(hex("07 00 c0"))), true, clearRecord(hex("02 07 00 c0")),
   {"Server--Client master key record is too short", "Server--client master key record msg len fault"},
   "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyShortOtherType", clearRecord(clientHello(hex("07 00 c0"))), true, clearRecord(hex("03 07 00 c0")),
   {"Server--Client master key record is too short", "Server--Client master key record expected and not found"},
   "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyOtherType", clearRecord(clientHello(hex("07 00 c0"))), true, clearRecord(cat({hex("03"), Bytes(16, 1)})),
   {"Server--Client master key record expected and not found"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyLengthFault", clearRecord(clientHello(hex("07 00 c0"))), true,
   clearRecord(cat({hex("02 07 00 c0 00 00 01 00 00 08"), Bytes(200, 7)})),
   {"Server--client master key record msg len fault"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyClearPartNotExport", clearRecord(clientHello(hex("07 00 c0"))), true,
   clearRecord(cat({hex("02 07 00 c0 00 05 01 00 00 08"), Bytes(5, 9), Bytes(256, 7), Bytes(8, 1)})),
   {"Server--client master key record msg len fault"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
  {"MasterKeyShortArgument", clearRecord(clientHello(hex("07 00 c0"))), true,
   clearRecord(cat({hex("02 07 00 c0 00 00 01 00 00 04"), Bytes(256, 7), Bytes(4, 1)})),
   {"Server--client master key record msg len fault"}, "80 03 00 00 10", NTX_ERROR_BAD_PEER},
};

INSTANTIATE_TEST_SUITE_P(Rows, SslV2ServerRefusal, ::testing::ValuesIn(kServerRefusals),
                         [](const ::testing::TestParamInfo<ServerRefusalRow>& i) { return std::string(i.param.name); });

// A server without SSLv2 that reads the old-form hello of version 2 (major byte 0)
// refuses it with a fatal handshake_failure alert: only a peer whose major byte is 2
// is sent the SSLv2 ERROR message.
TEST(SslV2ServerScriptVersion, AVersionTwoHelloToAServerWithoutItGetsTheAlert) {
  const auto server = readyEngineEnv(NTX_SERVER_SESSION, "rsasrv", [](EngineEnv& e) {
    EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV10, NTX_TRUE), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
  });
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  Scripted s(server->env);
  sendAll(s.peer(), clearRecord(clientHello(hex("07 00 c0"))));
  Bytes alert;
  ASSERT_TRUE(readExactly(s.peer(), alert, 7)) << sslMessages(trace);
  EXPECT_EQ(alert, hex("15 03 01 00 02 02 28"));
  EXPECT_NE(s.finish(), 0);
}

// An old-form hello of an SSLv3/TLS version whose kinds are no whole three-byte
// entries is answered as SSLv2 answers: the bad-peer code, and no alert on the wire.
TEST(SslV2ServerScriptVersion, AMalformedOldFormHelloOfTlsEndsWithItsCodeAndNoAlert) {
  const auto server = readyEngineEnv(NTX_SERVER_SESSION, "rsasrv", [](EngineEnv& e) {
    EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV10, NTX_TRUE), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
  });
  ASSERT_TRUE(server);
  Scripted s(server->env);
  sendAll(s.peer(), clearRecord(cat({hex("01 03 01 00 04 00 00 00 10 00 00 2f 01"), kChallenge})));
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_PEER);
  Bytes rest;
  unsigned char buf[256];
  for (ssize_t got; (got = ::read(s.peer(), buf, sizeof buf)) > 0;) rest.insert(rest.end(), buf, buf + got);
  EXPECT_TRUE(rest.empty()) << rest.size() << " bytes written";
}

// An old-form hello whose body stops coming until the I/O time-out passes is a short
// read: the hello is refused with the SSLv2 ERROR message, not ended as a time-out.
TEST(SslV2ServerScriptVersion, AHelloCutShortByTheTimeOutIsRefusedWithTheErrorMessage) {
  const auto server = readyEngineEnv(NTX_SERVER_SESSION, "rsasrv", [](EngineEnv& e) {
    v2Env(e, "7");
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.env, NTX_SKIO_TIMEOUT, 1000), 0);
  });
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  Scripted s(server->env);
  const Bytes hello = clearRecord(clientHello(hex("07 00 c0")));
  sendAll(s.peer(), Bytes(hello.begin(), hello.begin() + 10));
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body)) << sslMessages(trace);
  EXPECT_EQ(record, hex("80 03 00 00 01"));
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE);
  const std::string lines = sslMessages(trace);
  EXPECT_NE(lines.find("Read length was not as expected\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Unexpected message\n"), std::string::npos) << lines;
}

// A master key that does not decrypt and one that decrypts to a wrong key end alike:
// the server answers SERVER-VERIFY, and CLIENT-FINISHED, whose MAC fails, is a failed
// read.
TEST(SslV2ServerScriptKey, BadAndWrongMasterKeysFailAtTheFinishedAlike) {
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  for (bool wellFormed : {false, true}) {
    Scripted s(server->env);
    sendAll(s.peer(), clearRecord(clientHello(hex("07 00 c0"))));
    Bytes record, body;
    ASSERT_TRUE(readRecord(s.peer(), record, body));
    ServerHello sh;
    ASSERT_TRUE(parseServerHello(body, sh));
    Bytes encrypted(256, 0x33);
    if (wellFormed) {
      NTXKRYKey key;
      ASSERT_EQ(cms_getCertPublicKey(NTXBuffer(sh.certificate.data(), static_cast<unsigned long>(sh.certificate.size())), key), 0);
      NTXBuffer out;
      const Bytes master(24, 0x5A);
      ASSERT_EQ(cms_encryptData_RSAPKCS(nullptr, key, NTXBuffer(master.data(), 24), out), 0);
      encrypted.assign(out.getValue(), out.getValue() + out.getLength());
    }
    sendAll(s.peer(), clearRecord(cat({hex("02 07 00 c0 00 00"), be16(encrypted.size()), hex("00 08"), encrypted, Bytes(8, 1)})));
    ASSERT_TRUE(readRecord(s.peer(), record, body));  // SERVER-VERIFY, protected
    EXPECT_EQ(body.size(), 16u + 17u + 7u) << wellFormed;
    sendAll(s.peer(), cat({hex("80 18"), Bytes(24, 0x44)}));
    EXPECT_EQ(s.finish(), NTX_ERROR_IO) << wellFormed;
  }
}

// A client of the test's own, its keys made from the master key it chose, after the
// server's SERVER-VERIFY: what it sends next decides the server's outcome.
struct FinishRow {
  const char* name;
  Bytes message;  // sent protected; "id" rows get the connection id appended
  bool appendId;
  int rc;
  const char* text;  // the server's traced reason, or null
};

class SslV2ServerFinish : public ::testing::TestWithParam<FinishRow> {};

TEST_P(SslV2ServerFinish, TheClientsLastMessageDecides) {
  const FinishRow& r = GetParam();
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  KitTraceCapture trace;
  Scripted s(server->env);
  sendAll(s.peer(), clearRecord(clientHello(hex("07 00 c0"))));
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  ServerHello sh;
  ASSERT_TRUE(parseServerHello(body, sh));
  const Bytes master(24, 0x5A), iv = hex("0102030405060708");
  NTXKRYKey key;
  ASSERT_EQ(cms_getCertPublicKey(NTXBuffer(sh.certificate.data(), static_cast<unsigned long>(sh.certificate.size())), key), 0);
  NTXBuffer encrypted;
  ASSERT_EQ(cms_encryptData_RSAPKCS(nullptr, key, NTXBuffer(master.data(), 24), encrypted), 0);
  const Bytes enc(encrypted.getValue(), encrypted.getValue() + encrypted.getLength());
  sendAll(s.peer(), clearRecord(cat({hex("02 07 00 c0 00 00"), be16(enc.size()), be16(iv.size()), enc, iv})));
  V2Side me(false, SSL_CK_DES_192_EDE3_CBC_WITH_MD5, master, iv, kChallenge, sh.connectionId);
  me.h->handshakeComplete = false;
  me.h->writeSequence = 2;  // CLIENT-HELLO and CLIENT-MASTER-KEY
  me.h->readSequence = 1;   // SERVER-HELLO
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  me.pipe.in = record;
  g_pipe = &me.pipe;
  ASSERT_EQ(SSLV2_ReadMessage(me.h), 17);
  EXPECT_EQ(Bytes(me.h->messageBuffer.begin() + 16, me.h->messageBuffer.end()), cat({{5}, kChallenge}));
  const Bytes last = r.appendId ? cat({r.message, sh.connectionId}) : r.message;
  ASSERT_EQ(me.write(last), static_cast<int>(last.size()));
  sendAll(s.peer(), me.pipe.out);
  if (r.rc == 0) {
    ASSERT_TRUE(readRecord(s.peer(), record, body));
    me.pipe.in = record;
    me.pipe.at = 0;
    ASSERT_EQ(SSLV2_ReadMessage(me.h), 17);
    EXPECT_EQ(me.h->messageBuffer[16], 6);  // SERVER-FINISHED with the 16-byte session id
  }
  EXPECT_EQ(s.finish(), r.rc) << r.name;
  if (r.text) {
    const std::string messages = sslMessages(trace);
    EXPECT_NE(messages.find(std::string(r.text) + "\n"), std::string::npos) << r.name << ": " << r.text << " in\n" << messages;
  }
}

const FinishRow kFinishes[] = {
  {"ClientFinished", {3}, true, 0, nullptr},
  {"ClientFinishedOtherId", cat({{3}, Bytes(16, 0xEE)}), false, NTX_ERROR_BAD_PEER,
   "Server--Clientfinished connectionIDLen != server cached value"},
  {"ClientFinishedShortId", cat({{3}, Bytes(8, 0xEE)}), false, NTX_ERROR_BAD_PEER,
   "Server--Client finished has incorrect connectionIDLen"},
  // A certificate the server did not ask for is checked all the same (here an empty one).
  {"UnsolicitedCertificateChecked", hex("08 01 00 00 00 00"), false, NTX_ERROR_BAD_CERT, nullptr},
  {"CertificateOfAnotherTypeChecked", hex("08 02 00 00 00 00"), false, NTX_ERROR_BAD_CERT, nullptr},
  {"EmptyTypeSkippedThenClosed", hex("09 00"), false, NTX_ERROR_IO, "Server--Error receiving Client finished"},
  {"ClientErrorMessage", hex("00 00 04"), false, NTX_ERROR_BAD_CERTIFICATE, "Server--Client ABORTED handshake"},
  // NO-CERTIFICATE unasked for ends nothing: the server waits on for CLIENT-FINISHED.
  {"NoCertificateUnaskedThenClosed", hex("00 00 02"), false, NTX_ERROR_IO, "Server--Error receiving Client finished"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SslV2ServerFinish, ::testing::ValuesIn(kFinishes),
                         [](const ::testing::TestParamInfo<FinishRow>& i) { return std::string(i.param.name); });

// A server of the test's own (the material's RSA key) for our client: after a good
// or a bad SERVER-VERIFY, what it sends decides the client's outcome.
struct ClientFinishRow {
  const char* name;
  bool badVerify;
  Bytes request;   // sent protected after CLIENT-FINISHED, when not empty
  bool answered;   // the client answers the request with a protected CLIENT-CERTIFICATE
  Bytes finished;  // SERVER-FINISHED sent last, when not empty
  int rc;
  Bytes verify = {};  // sent protected in place of SERVER-VERIFY, when not empty
};

class SslV2ClientFinish : public ::testing::TestWithParam<ClientFinishRow> {};

TEST_P(SslV2ClientFinish, TheServersMessagesDecide) {
  const ClientFinishRow& r = GetParam();
  const auto client = readyV2Env(NTX_CLIENT_SESSION, "client", "7");
  ASSERT_TRUE(client);
  Scripted s(client->env);
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  const Bytes challenge(record.begin() + 17, record.end());
  ASSERT_EQ(challenge.size(), 16u);
  const Bytes id(16, 0x3C);
  sendAll(s.peer(), certServerHello("rsasrv.der", id));
  ASSERT_TRUE(readRecord(s.peer(), record, body));  // CLIENT-MASTER-KEY
  ASSERT_GE(body.size(), 10u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 6), hex("02 07 00 c0 00 00"));
  const std::size_t encrypted = std::size_t(body[6]) << 8 | body[7], argument = std::size_t(body[8]) << 8 | body[9];
  ASSERT_EQ(10 + encrypted + argument, body.size());
  ASSERT_EQ(argument, 8u);
  const NTXKRYKey priv = sslPrivateKeyOf(kitFile(engineMaterial().dir, "rsasrv.p8"));
  const NTXBuffer master =
      NTXKRYUtility::decryptData_RSAPKCS(priv, NTXASNCBuffer(body.data() + 10, static_cast<unsigned>(encrypted)), nullptr, nullptr);
  ASSERT_EQ(master.getLength(), 24u);
  V2Side me(true, SSL_CK_DES_192_EDE3_CBC_WITH_MD5, Bytes(master.getValue(), master.getValue() + 24),
            Bytes(body.end() - 8, body.end()), challenge, id);
  me.h->handshakeComplete = false;
  me.h->readSequence = 2;   // CLIENT-HELLO, CLIENT-MASTER-KEY
  me.h->writeSequence = 1;  // SERVER-HELLO
  auto send = [&](const Bytes& m) {
    me.pipe.out.clear();
    ASSERT_EQ(me.write(m), static_cast<int>(m.size()));
    sendAll(s.peer(), me.pipe.out);
  };
  auto receive = [&](Bytes& m) {
    if (!readRecord(s.peer(), record, body)) return false;
    me.pipe.in = record;
    me.pipe.at = 0;
    g_pipe = &me.pipe;
    const int k = SSLV2_ReadMessage(me.h);
    if (k < 1) return false;
    m.assign(me.h->messageBuffer.begin() + static_cast<long>(me.h->messageOffset), me.h->messageBuffer.end());
    return true;
  };
  send(!r.verify.empty() ? r.verify : cat({{5}, r.badVerify ? Bytes(16, 0x99) : challenge}));
  if (!r.badVerify) {
    Bytes m;
    ASSERT_TRUE(receive(m));
    EXPECT_EQ(m, cat({{3}, id}));  // CLIENT-FINISHED
    if (!r.request.empty()) send(r.request);
    if (r.answered) {
      ASSERT_TRUE(receive(m));
      ASSERT_GE(m.size(), 6u);
      EXPECT_EQ(m[0], 8);  // CLIENT-CERTIFICATE, X.509
      EXPECT_EQ(m[1], 1);
    }
    if (!r.finished.empty()) send(r.finished);
  }
  EXPECT_EQ(s.finish(), r.rc) << r.name;
}

const ClientFinishRow kClientFinishes[] = {
  {"ServerVerifyOtherChallenge", true, {}, false, {}, NTX_ERROR_BAD_PEER},
  {"ServerFinished", false, {}, false, cat({{6}, Bytes(16, 0x61)}), 0},
  {"ServerFinishedIdTooLong", false, {}, false, cat({{6}, Bytes(40, 0x61)}), NTX_ERROR_BAD_PEER},
  {"ServerFinishedWithoutId", false, {}, false, {6}, 0},
  {"RequestCertificateWithoutType", false, hex("07"), false, {}, NTX_ERROR_BAD_PEER},
  // The authentication type is not looked at.
  {"RequestCertificateOtherType", false, cat({hex("07 02"), Bytes(16, 0x42)}), true, cat({{6}, Bytes(16, 0x62)}), 0},
  {"RequestCertificateAnswered", false, cat({hex("07 01"), Bytes(16, 0x42)}), true, cat({{6}, Bytes(16, 0x62)}), 0},
  {"ErrorInsteadOfFinished", false, {}, false, hex("00 00 04"), NTX_ERROR_BAD_CERTIFICATE},
  // An ERROR in place of SERVER-VERIFY fails the verify's length check.
  {"ErrorInsteadOfVerify", true, {}, false, {}, NTX_ERROR_BAD_PEER, hex("00 00 04")},
};

INSTANTIATE_TEST_SUITE_P(Rows, SslV2ClientFinish, ::testing::ValuesIn(kClientFinishes),
                         [](const ::testing::TestParamInfo<ClientFinishRow>& i) { return std::string(i.param.name); });

// An SSLv3/TLS-form ClientHello to a server of SSLv2 alone selects SSLv2, which the
// SSLv3/TLS state machine then refuses without an alert.
TEST(SslV2ServerScriptKey, RecordFormHelloToSslv2AloneIsRefusedWithoutAlert) {
  const auto server = readyV2Env(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  Scripted s(server->env);
  const Bytes body = cat({hex("03 00"), Bytes(32, 0x11), hex("00 00 02 00 0a 01 00")});
  sendAll(s.peer(), cat({hex("16 03 00"), be16(body.size() + 4), hex("01 00"), be16(body.size()), body}));
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE);
  Bytes rest;
  unsigned char buf[256];
  for (ssize_t got; (got = ::read(s.peer(), buf, sizeof buf)) > 0;) rest.insert(rest.end(), buf, buf + got);
  EXPECT_TRUE(rest.empty()) << rest.size() << " bytes sent";
}

// An old-form hello of a TLS 1.2 client reaches a default server (SSLv2 off), which
// answers with a TLS 1.2 ServerHello choosing from the hello's two-byte suites.
TEST(SslV2ServerScriptKey, OldFormHelloOfTls12ReachesADefaultServer) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(server.init(), 0);
  Scripted s(server.env);
  const Bytes challenge(32, 0x21);
  sendAll(s.peer(), clearRecord(cat({hex("01 03 03 00 09 00 00 00 20 00 00 35 07 00 c0 00 00 ff"), challenge})));
  Bytes head, hello;
  ASSERT_TRUE(readExactly(s.peer(), head, 5));
  EXPECT_EQ(Bytes(head.begin(), head.begin() + 3), hex("16 03 03"));
  ASSERT_TRUE(readExactly(s.peer(), hello, 4));
  EXPECT_EQ(hello[0], 2);  // ServerHello
  Bytes body;
  ASSERT_TRUE(readExactly(s.peer(), body, std::size_t(hello[1]) << 16 | std::size_t(hello[2]) << 8 | hello[3]));
  ASSERT_GE(body.size(), 38u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 2), hex("03 03"));
  const std::size_t sid = body[34];
  ASSERT_GE(body.size(), 35 + sid + 2);
  EXPECT_EQ(Bytes(body.begin() + 35 + static_cast<long>(sid), body.begin() + 37 + static_cast<long>(sid)), hex("00 35"));
  EXPECT_NE(s.finish(), 0);
}

struct ClientScriptRow {
  const char* name;
  Bytes reply;          // what the script answers the CLIENT-HELLO with
  const char* answer;   // the client's last record, or null for none
  int rc;
};

class SslV2ClientScript : public ::testing::TestWithParam<ClientScriptRow> {};

TEST_P(SslV2ClientScript, RefusedWithTheCode) {
  const ClientScriptRow& r = GetParam();
  const auto client = readyV2Env(NTX_CLIENT_SESSION, "", "7");
  ASSERT_TRUE(client);
  Scripted s(client->env);
  Bytes record, body;
  ASSERT_TRUE(readRecord(s.peer(), record, body));
  // The old-form hello: version 0.2, the renegotiation signal, the kind, no session
  // id, a 16-byte challenge.
  ASSERT_EQ(record.size(), 2u + 31u);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 17), hex("80 1f 01 00 02 00 06 00 00 00 10 00 00 ff 07 00 c0"));
  Bytes reply = r.reply;
  if (std::string(r.name).find("UnknownCa") != std::string::npos)
    reply = certServerHello("stranger.der", Bytes(16, 0x77));
  sendAll(s.peer(), reply);
  if (r.answer) {
    ASSERT_TRUE(readRecord(s.peer(), record, body)) << r.name;
    EXPECT_EQ(record, hex(r.answer)) << r.name;
  }
  EXPECT_EQ(s.finish(), r.rc) << r.name;
}

const ClientScriptRow kClientScripts[] = {
  {"ServerVersion3", clearRecord(cat({hex("04 00 01 03 00 00 00 00 03 00 10 07 00 c0"), Bytes(16, 1)})), nullptr,
   NTX_ERROR_BAD_PEER},
  {"ErrorNoCipher", hex("80 03 00 00 01"), nullptr, NTX_ERROR_NO_CIPHERS},
  {"ErrorNoCertificate", hex("80 03 00 00 02"), nullptr, NTX_ERROR_NO_CERTIFICATE},
  {"LengthsPastTheMessage", clearRecord(cat({hex("04 00 01 00 02 00 40 00 03 00 10 07 00 c0"), Bytes(16, 1)})), nullptr,
   NTX_ERROR_BAD_PEER},
  {"CertificateTypeNotX509", clearRecord(cat({hex("04 00 02 00 02 00 00 00 03 00 10 07 00 c0"), Bytes(16, 1)})), nullptr,
   NTX_ERROR_UNSUPPORTED},
  // A hit on no offered session: no stored kind to select.
  {"SessionHitNotOffered", clearRecord(cat({hex("04 01 01 00 02 00 00 00 00 00 10"), Bytes(16, 1)})), nullptr,
   NTX_ERROR_UNKNOWN_ERROR},
  {"NoKindsOffered", clearRecord(cat({hex("04 00 01 00 02 00 00 00 00 00 10"), Bytes(16, 1)})), nullptr,
   NTX_ERROR_BAD_PEER},
  // A connection id of any length, and bytes after the fields, are taken: these
  // hellos fail only at their empty certificate.
  {"ShortConnectionId", clearRecord(cat({hex("04 00 01 00 02 00 00 00 03 00 04 07 00 c0"), Bytes(4, 1)})),
   "80 03 00 00 04", NTX_ERROR_BAD_CERT},
  {"BytesAfterTheFields", clearRecord(cat({hex("04 00 01 00 02 00 00 00 03 00 10 07 00 c0"), Bytes(17, 1)})),
   "80 03 00 00 04", NTX_ERROR_BAD_CERT},
  {"UnknownCa", {}, "80 03 00 00 04", NTX_ERROR_BAD_CERT},
  // A fatal alert ends the old-form hello as it ends any other.
  {"RecordFormAlert", hex("15 03 00 00 02 02 28"), nullptr, NTX_ERROR_SOCKET_CLOSED},
};

INSTANTIATE_TEST_SUITE_P(Rows, SslV2ClientScript, ::testing::ValuesIn(kClientScripts),
                         [](const ::testing::TestParamInfo<ClientScriptRow>& i) { return std::string(i.param.name); });

// SSLv2 enabled but a TLS hello sent: an SSLv2 SERVER-HELLO is no answer to it.
TEST(SslV2ClientScriptTls, Sslv2ServerHelloAfterATlsHelloIsRefused) {
  EngineEnv client(NTX_CLIENT_SESSION, "", 0, 0, NTX_TRUE);
  EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_V2_CIPHER_SPECS, "7", 0), 0);
  ASSERT_EQ(client.init(), 0);
  Scripted s(client.env);
  Bytes head, body;
  ASSERT_TRUE(readExactly(s.peer(), head, 5));
  EXPECT_EQ(Bytes(head.begin(), head.begin() + 2), hex("16 03"));
  ASSERT_TRUE(readExactly(s.peer(), body, std::size_t(head[3]) << 8 | head[4]));
  sendAll(s.peer(), clearRecord(cat({hex("04 00 01 00 02 00 00 00 03 00 10 07 00 c0"), Bytes(16, 1)})));
  Bytes reply;
  ASSERT_TRUE(readExactly(s.peer(), reply, 5));
  EXPECT_EQ(reply, hex("80 03 00 00 01"));
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE);
}

}  // namespace
