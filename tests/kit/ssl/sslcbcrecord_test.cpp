// CBC records read by the record layer with keys in force: every padding length the
// record can carry is taken when padding and MAC are right, and every wrong padding
// and every wrong MAC is refused alike (the same alert and code), so a peer learns
// nothing of which check failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit_trace.h"

namespace {

typedef std::vector<unsigned char> CbcBytes;

// The peer's bytes, and what the handle wrote back.
CbcBytes g_cbcIn, g_cbcOut;
std::size_t g_cbcAt = 0;

int cbcRead(int, void* buffer, int size, void*) {
  const std::size_t left = g_cbcIn.size() - g_cbcAt;
  if (left == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(size) < left ? static_cast<std::size_t>(size) : left;
  std::memcpy(buffer, g_cbcIn.data() + g_cbcAt, n);
  g_cbcAt += n;
  return static_cast<int>(n);
}
int cbcWrite(int, const void* data, int size, void*) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  g_cbcOut.insert(g_cbcOut.end(), p, p + size);
  return size;
}

const SSLBytes kCbcKey(16, 0x4b), kCbcMacKey(32, 0x6d), kCbcIv(16, 0x1f);

// A handle of the protocol version reading one record under the suite's read keys.
struct CbcSide {
  ntx_handle envHandle = nullptr;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;
  CbcSide(unsigned char minor, uint32_t suite, const CbcBytes& in) {
    g_cbcIn = in;
    g_cbcAt = 0;
    g_cbcOut.clear();
    EXPECT_EQ(ntx_environment_open(&envHandle), 0);
    SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(envHandle);
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = env;
    c->block.io.readCallback = &cbcRead;
    c->block.io.writeCallback = &cbcWrite;
    c->block.cipherSuite = env->block.cipherSuite->duplicate();
    h = new SSLHandle;
    c->protocolHandle = h;
    h->connection = c;
    h->cipherSuite = c->block.cipherSuite;
    h->enabledProtocols = SSL_PROTOCOL_TLSV10 | SSL_PROTOCOL_TLSV11 | SSL_PROTOCOL_TLSV12;
    h->session = new NtxSSLSession(false, NTXBuffer("0123456789abcdef", 16));
    h->protocolManager = SSLProtocolManager::create(h);
    unsigned char v[2] = {3, minor};
    h->protocolManager->setProtocol(v);
    EXPECT_EQ(h->protocolManager->getProtocol()->SetPendingCipherSpec(static_cast<int32_t>(suite), h->readCipherSpec), 0);
    const std::size_t macLength = static_cast<std::size_t>(h->readCipherSpec.Hash_Size);
    h->readMacSecret.bytes.assign(kCbcMacKey.begin(), kCbcMacKey.begin() + static_cast<long>(macLength));
    // The record MAC as the key install makes it.
    h->readMacDigest.reset(new SSLHmac(ssl_specMac(h->readCipherSpec), h->readMacSecret.bytes, nullptr));
    h->readCipher.reset(new KRYContext(SSLBulk::AES_CBC, kCbcKey, minor >= 2 ? SSLBytes(16, 0) : kCbcIv, false, nullptr));
  }
  ~CbcSide() {
    delete h;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::free(raw);
    ntx_environment_close(&envHandle);
  }
  SSLV3Protocol* p() const { return h->protocolManager->getProtocol(); }
};

// What one record did: the data it gave, or the code (with the text of a raised one),
// the bytes written back and how far the read sequence number moved.
struct CbcOutcome {
  bool taken = false;
  std::string data;
  int code = 0;
  std::string text;
  CbcBytes written;
  uint64_t sequence = 0;
};

CbcOutcome cbcReadOne(unsigned char minor, uint32_t suite, const CbcBytes& record) {
  CbcSide side(minor, suite, record);
  CbcOutcome out;
  try {
    EXPECT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
    char buffer[1024];
    const int n = side.p()->SSL_Read(buffer, 0, sizeof buffer);
    if (n >= 0) {
      out.taken = true;
      out.data.assign(buffer, static_cast<std::size_t>(n));
    } else {
      out.code = n;
    }
  } catch (const NTXException& e) {
    out.code = e.getError();
    out.text = e.getMessage().c_str();
  }
  out.written = g_cbcOut;
  out.sequence = side.h->readSequence;
  return out;
}

// The application data record of data under the suite's write keys: MAC (of the
// plain text unless macOver is given), then padding bytes of the value padValue
// (padLength of them and the length byte), encrypted; the change is applied to the
// plain text (data, MAC, padding) before encryption.
struct CbcRecipe {
  std::string data;
  std::size_t padLength = 0;
  int padValue = -1;        // -1: padLength
  long flipAt = -1;         // plain text offset whose low bit is flipped
  long padOverride = -1;    // the value the last byte says instead
  uint64_t sequence = 0;    // the record's sequence number in the MAC
};

CbcBytes cbcRecord(unsigned char minor, uint32_t suite, const CbcRecipe& r) {
  const CipherSpec* s = ssl_findCipherSpec(suite);
  const std::size_t macLength = ssl_hashLength(ssl_specMac(*s));
  unsigned char head[13] = {0, 0, 0, 0, 0, 0, 0, 0, SSL_CT_APPLICATION, 3, minor,
                            static_cast<unsigned char>(r.data.size() >> 8), static_cast<unsigned char>(r.data.size())};
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(r.sequence >> (8 * (7 - i)));
  CbcBytes macInput(sizeof head + r.data.size());
  std::memcpy(macInput.data(), head, sizeof head);
  std::memcpy(macInput.data() + sizeof head, r.data.data(), r.data.size());
  const SSLBytes macKey(kCbcMacKey.begin(), kCbcMacKey.begin() + static_cast<long>(macLength));
  const SSLBytes mac = HMAC_Hash(ssl_specMac(*s), macKey, macInput.data(), macInput.size(), nullptr);
  CbcBytes plain(r.data.begin(), r.data.end());
  plain.insert(plain.end(), mac.begin(), mac.end());
  const unsigned char value = static_cast<unsigned char>(r.padValue < 0 ? r.padLength : static_cast<std::size_t>(r.padValue));
  plain.insert(plain.end(), r.padLength, value);
  plain.push_back(static_cast<unsigned char>(r.padOverride < 0 ? r.padLength : static_cast<std::size_t>(r.padOverride)));
  EXPECT_EQ(plain.size() % 16, 0u);
  if (r.flipAt >= 0) plain[static_cast<std::size_t>(r.flipAt)] ^= 0x01;
  const SSLBytes iv = minor >= 2 ? SSLBytes(16, 0x77) : kCbcIv;
  KRYContext enc(SSLBulk::AES_CBC, kCbcKey, iv, true, nullptr);
  CbcBytes body = minor >= 2 ? CbcBytes(iv.begin(), iv.end()) : CbcBytes();
  const SSLBytes cipher = enc.update(plain.data(), plain.size());
  body.insert(body.end(), cipher.begin(), cipher.end());
  CbcBytes rec(5 + body.size());
  rec[0] = SSL_CT_APPLICATION;
  rec[1] = 3;
  rec[2] = minor;
  rec[3] = static_cast<unsigned char>(body.size() >> 8);
  rec[4] = static_cast<unsigned char>(body.size());
  std::memcpy(rec.data() + 5, body.data(), body.size());
  return rec;
}

// Data of a length that makes data, MAC and padLength + 1 bytes a whole number of blocks.
std::string cbcData(std::size_t macLength, std::size_t padLength) {
  std::size_t n = 5;
  while ((n + macLength + padLength + 1) % 16 != 0) ++n;
  return std::string(n, 'd');
}

struct CbcSuiteRow {
  const char* name;
  unsigned char minor;
  uint32_t suite;
};

class CbcRecords : public ::testing::TestWithParam<CbcSuiteRow> {};

TEST_P(CbcRecords, EveryPaddingLengthIsTakenAndEveryFaultRefusedAlike) {
  const CbcSuiteRow& row = GetParam();
  const std::size_t macLength = ssl_hashLength(ssl_specMac(*ssl_findCipherSpec(row.suite)));
  // The one refusal every fault gives: a fatal bad_record_mac alert in the clear (no
  // write keys here), the bad-MAC code returned, and the record's sequence number used.
  const CbcBytes alert = {SSL_CT_ALERT, 3, row.minor, 0, 2, 2, SSL_ALERT_BAD_RECORD_MAC};
  auto refusedAlike = [&](const CbcOutcome& o, const std::string& what) {
    EXPECT_FALSE(o.taken) << what;
    EXPECT_EQ(o.code, SSL_ERR_BAD_MAC) << what;
    EXPECT_EQ(o.text, "") << what;
    EXPECT_EQ(o.written, alert) << what;
    EXPECT_EQ(o.sequence, 1u) << what;
  };
  for (std::size_t pad = 0; pad <= 255; ++pad) {
    const std::string tag = std::string(row.name) + ", padding " + std::to_string(pad);
    CbcRecipe good;
    good.data = cbcData(macLength, pad);
    good.padLength = pad;
    const std::size_t dataEnd = good.data.size(), macEnd = dataEnd + macLength, padEnd = macEnd + pad;
    const CbcOutcome ok = cbcReadOne(row.minor, row.suite, cbcRecord(row.minor, row.suite, good));
    EXPECT_TRUE(ok.taken) << tag << ": code " << ok.code << " " << ok.text;
    EXPECT_EQ(ok.data, good.data) << tag;
    EXPECT_TRUE(ok.written.empty()) << tag;

    struct Fault {
      const char* what;
      CbcRecipe recipe;
    };
    std::vector<Fault> faults;
    auto add = [&](const char* what, auto change) {
      CbcRecipe r = good;
      change(r);
      faults.push_back({what, r});
    };
    add("a data bit", [&](CbcRecipe& r) { r.flipAt = 0; });
    add("the first MAC byte", [&](CbcRecipe& r) { r.flipAt = static_cast<long>(dataEnd); });
    add("the last MAC byte", [&](CbcRecipe& r) { r.flipAt = static_cast<long>(macEnd - 1); });
    if (pad > 0) {
      add("the first padding byte", [&](CbcRecipe& r) { r.flipAt = static_cast<long>(macEnd); });
      add("the last padding byte", [&](CbcRecipe& r) { r.flipAt = static_cast<long>(padEnd - 1); });
      add("every padding byte another value", [&](CbcRecipe& r) { r.padValue = static_cast<int>(pad ^ 0x01); });
      add("the length one less", [&](CbcRecipe& r) { r.padOverride = static_cast<long>(pad - 1); });
    }
    add("the length one more", [&](CbcRecipe& r) { r.padOverride = static_cast<long>(pad + 1) & 0xff; });
    add("a length past the record", [&](CbcRecipe& r) { r.padOverride = 255; });
    for (const Fault& f : faults) {
      if (f.recipe.padOverride == static_cast<long>(pad) && f.recipe.flipAt < 0 && f.recipe.padValue < 0) continue;
      refusedAlike(cbcReadOne(row.minor, row.suite, cbcRecord(row.minor, row.suite, f.recipe)), tag + ", " + f.what);
    }
  }
}

// A record length that no CBC record can have is told apart (the length is public):
// not whole blocks, or shorter than MAC, padding byte and, from TLS 1.1, the IV.  It is
// malformed (returned, no alert of the reader's own); a long enough one fails its MAC.
TEST(CbcRecordLengths, ABadLengthIsMalformedBeforeAnythingIsDecrypted) {
  struct Row {
    const char* name;
    unsigned char minor;
    std::size_t length;
    const char* text;  // null: long enough (the MAC then fails)
  } rows[] = {
      {"TLS 1.0, not whole blocks", 1, 33, "bad data block length"},
      {"TLS 1.0, one block", 1, 16, "bad min data length"},
      {"TLS 1.0, two blocks", 1, 32, nullptr},
      {"TLS 1.2, two blocks", 3, 32, "bad min data length"},
      {"TLS 1.2, not whole blocks", 3, 47, "bad data block length"},
      {"TLS 1.2, three blocks", 3, 48, nullptr},
  };
  for (const Row& r : rows) {
    CbcBytes record = {SSL_CT_APPLICATION, 3, r.minor, static_cast<unsigned char>(r.length >> 8),
                       static_cast<unsigned char>(r.length)};
    record.insert(record.end(), r.length, 0x5a);
    KitTraceCapture trace;
    const CbcOutcome o = cbcReadOne(r.minor, 0x002F, record);
    const std::vector<TraceRecord> records = trace.stop();
    if (r.text) {
      EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, r.text), 1) << r.name;
    } else {
      EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Padding Verify Failed "), 1) << r.name;
    }
    EXPECT_FALSE(o.taken) << r.name;
    EXPECT_EQ(o.code, r.text ? SSL_ERR_BAD_MESSAGE : SSL_ERR_BAD_MAC) << r.name;
    EXPECT_EQ(o.text, "") << r.name;
    EXPECT_EQ(o.written, r.text ? CbcBytes() : (CbcBytes{SSL_CT_ALERT, 3, r.minor, 0, 2, 2, SSL_ALERT_BAD_RECORD_MAC}))
        << r.name;
    EXPECT_EQ(o.sequence, r.text ? 0u : 1u) << r.name;
  }
}

// Once all of a record's work is done, the trace says which check failed, or on success
// whether the padding was empty and whether its bytes all held its length.
TEST(CbcRecordTraces, EachOutcomeIsTracedWithItsText) {
  const std::size_t macLength = 20;  // TLS_RSA_WITH_AES_128_CBC_SHA
  struct Row {
    const char* name;
    std::size_t pad;
    void (*change)(CbcRecipe&, std::size_t macEnd);
    std::vector<const char*> texts;  // in order
  } rows[] = {
      {"three padding bytes", 3, nullptr, {"Optimisation Defeat A", "Optimisation Defeat D"}},
      {"no padding", 0, nullptr, {"Optimisation Defeat B", "Optimisation Defeat D"}},
      {"a length past the record", 3, [](CbcRecipe& r, std::size_t) { r.padOverride = 255; }, {"Padding Verify Failed L"}},
      {"padding bytes of another value", 3, [](CbcRecipe& r, std::size_t) { r.padValue = 2; },
       {"Padding Verify Failed X", "Padding Verify Failed A"}},
      {"a MAC bit", 3, [](CbcRecipe& r, std::size_t macEnd) { r.flipAt = static_cast<long>(macEnd - 1); },
       {"Padding Verify Failed M"}},
  };
  for (const Row& r : rows) {
    CbcRecipe recipe;
    recipe.data = cbcData(macLength, r.pad);
    recipe.padLength = r.pad;
    if (r.change) r.change(recipe, recipe.data.size() + macLength);
    KitTraceCapture trace;
    const CbcOutcome o = cbcReadOne(1, 0x002F, cbcRecord(1, 0x002F, recipe));
    std::vector<std::string> seen;
    for (const TraceRecord& t : trace.stop())
      if (t.component == NTXTRACE_COMP_SSL && (t.text.rfind("Padding Verify Failed", 0) == 0 || t.text.rfind("Optimisation Defeat", 0) == 0))
        seen.push_back(t.text);
    EXPECT_EQ(seen, std::vector<std::string>(r.texts.begin(), r.texts.end())) << r.name;
    EXPECT_EQ(o.taken, r.change == nullptr) << r.name;
  }
}

// A CBC record of MAC and padding only is the empty-record result, read as a whole.
TEST(CbcRecordLengths, ARecordOfNoDataIsTheEmptyRecordResult) {
  for (unsigned char minor : {1, 3}) {
    CbcRecipe r;
    r.padLength = 11;  // 20 bytes of MAC, 11 of padding and the length byte
    CbcSide side(minor, 0x002F, cbcRecord(minor, 0x002F, r));
    ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
    EXPECT_EQ(side.p()->ReadMsg(side.h->recordLength), SSL_ERR_EMPTY_RECORD) << int(minor);
    EXPECT_EQ(side.h->readSequence, 1u);
    EXPECT_TRUE(g_cbcOut.empty());
  }
}

// The digest that evens out the record's time is made on the first record and kept;
// when none can be made (here a read suite without a MAC algorithm) the record is an
// internal failure, traced, with no alert and nothing decrypted.
TEST(CbcRecordLengths, TheTimingDigestIsMadeOnceAndItsLackIsAnInternalFailure) {
  CbcRecipe r;
  r.data = std::string(20, 'd');
  r.padLength = 7;
  {
    CbcBytes two = cbcRecord(3, 0x002F, r);
    r.sequence = 1;
    const CbcBytes second = cbcRecord(3, 0x002F, r);
    two.insert(two.end(), second.begin(), second.end());
    CbcSide side(3, 0x002F, two);
    ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
    EXPECT_EQ(side.p()->ReadMsg(side.h->recordLength), 20);
    const NTXKRYDigestAlgorithm* first = side.h->timingDigest.get();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
    EXPECT_EQ(side.p()->ReadMsg(side.h->recordLength), 20);
    EXPECT_EQ(side.h->timingDigest.get(), first);
  }
  r.sequence = 0;
  CbcSide side(3, 0x002F, cbcRecord(3, 0x002F, r));
  side.h->readCipherSpec.MAC_Alg = 0;
  KitTraceCapture trace;
  ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
  EXPECT_EQ(side.p()->ReadMsg(side.h->recordLength), SSL_STATUS_INTERNAL);
  EXPECT_EQ(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "unable to make hash context"), 1);
  EXPECT_TRUE(g_cbcOut.empty());
  EXPECT_EQ(side.h->timingDigest, nullptr);
}

// A failure inside the engine that no check of the peer's bytes reported (here the
// read sequence number running out on a sound record) is returned as it is: no alert
// is added for it.
TEST(CbcRecordFailures, AFailureInsideTheEngineIsReturnedWithoutAnAlert) {
  CbcRecipe r;
  r.data = cbcData(20, 0);
  r.sequence = ~uint64_t{0};
  CbcSide side(3, 0x002F, cbcRecord(3, 0x002F, r));
  side.h->readSequence = ~uint64_t{0};
  side.h->state = SSL_STATE_CONNECT;
  side.h->handshakeComplete = true;
  char buffer[256];
  EXPECT_EQ(side.p()->Receive(buffer, sizeof buffer), SSL_ERR_SEQUENCE_EXHAUSTED);
  EXPECT_TRUE(g_cbcOut.empty());
  EXPECT_FALSE(side.h->connectionClosed);
}

// A write that fails part way (the write sequence number running out on its second
// record) gives its code and holds none of its records back: a later write must not
// send records of data the caller was told did not go.
TEST(CbcRecordFailures, AWriteThatFailsHoldsNoneOfItsRecords) {
  CbcSide side(3, 0x002F, {});
  side.h->writeCipherSpec = side.h->readCipherSpec;
  side.h->writeMacSecret.bytes.assign(kCbcMacKey.begin(), kCbcMacKey.begin() + 20);
  side.h->writeMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->writeMacSecret.bytes, nullptr));
  side.h->writeCipher.reset(new KRYContext(SSLBulk::AES_CBC, kCbcKey, SSLBytes(16, 0), true, nullptr));
  side.h->writeSequence = ~uint64_t{0} - 1;
  side.h->maxFragmentLength = 16;
  side.h->state = SSL_STATE_CONNECT;
  side.h->handshakeComplete = true;
  const std::string data(40, 'd');
  EXPECT_EQ(ssl_engineSend(side.c, data.data(), static_cast<int>(data.size())), SSL_ERR_SEQUENCE_EXHAUSTED);
  EXPECT_TRUE(side.h->pendingFlight.empty());
  EXPECT_TRUE(g_cbcOut.empty());
}

// TLS 1.0 CBC application data by the environment's protection method: an empty
// record before the data (1), or the first byte in a record of its own (every
// other method; 3 traces whether the record is the first after Finished).
struct CbcProtectionRow {
  const char* name;
  int method;
  uint64_t sequence;
  std::vector<std::size_t> bodies;  // the encrypted body length of each record
  const char* trace;                // nullptr: none of the method's lines
};

void PrintTo(const CbcProtectionRow& r, std::ostream* os) { *os << r.name; }

class CbcProtection : public ::testing::TestWithParam<CbcProtectionRow> {};

TEST_P(CbcProtection, SplitsTheDataAsTheMethodSays) {
  const CbcProtectionRow& r = GetParam();
  CbcSide side(1, 0x002F, {});
  static_cast<SSLEnvironmentHandle*>(side.envHandle)->cbcProtection = r.method;
  side.h->writeCipherSpec = side.h->readCipherSpec;
  side.h->writeMacSecret.bytes.assign(kCbcMacKey.begin(), kCbcMacKey.begin() + 20);
  side.h->writeMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->writeMacSecret.bytes, nullptr));
  side.h->writeCipher.reset(new KRYContext(SSLBulk::AES_CBC, kCbcKey, kCbcIv, true, nullptr));
  side.h->writeSequence = r.sequence;
  side.h->state = SSL_STATE_CONNECT;
  side.h->handshakeComplete = true;
  KitTraceCapture trace;
  // 44 bytes with 20 of MAC and the padding: 80 bytes whole, 64 without the first.
  const std::string data(44, 'd');
  EXPECT_EQ(ssl_engineSend(side.c, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  std::vector<std::size_t> bodies;
  for (std::size_t at = 0; at + 5 <= g_cbcOut.size();) {
    EXPECT_EQ(g_cbcOut[at], SSL_CT_APPLICATION);
    const std::size_t n = std::size_t(g_cbcOut[at + 3]) << 8 | g_cbcOut[at + 4];
    bodies.push_back(n);
    at += 5 + n;
  }
  EXPECT_EQ(bodies, r.bodies);
  int lines = 0, wanted = 0;
  for (const TraceRecord& t : trace.stop()) {
    if (t.component != NTXTRACE_COMP_SSL) continue;
    if (t.text.rfind("NTX_TLS_CBCPROTECTION_METHOD_DELAYEDONEBYTEFRAGMENT", 0) == 0) ++lines;
    if (r.trace && t.text == r.trace) ++wanted;
  }
  EXPECT_EQ(lines, r.trace ? 1 : 0);
  EXPECT_EQ(wanted, r.trace ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CbcProtection,
    ::testing::Values(CbcProtectionRow{"None", 0, 5, {80}, nullptr},
                      CbcProtectionRow{"EmptyRecordFirst", 1, 5, {32, 80}, nullptr},
                      CbcProtectionRow{"OneByteFirst", 2, 5, {32, 64}, nullptr},
                      CbcProtectionRow{"DelayedOnTheFirstRecord", 3, 1, {80},
                                       "NTX_TLS_CBCPROTECTION_METHOD_DELAYEDONEBYTEFRAGMENT -  first"},
                      CbcProtectionRow{"DelayedOnALaterRecord", 3, 7, {32, 64},
                                       "NTX_TLS_CBCPROTECTION_METHOD_DELAYEDONEBYTEFRAGMENT - not first"}),
    [](const ::testing::TestParamInfo<CbcProtectionRow>& i) { return std::string(i.param.name); });

const CbcSuiteRow kCbcSuites[] = {
    {"TLS 1.2, AES-128 with SHA-1", 3, 0x002F},
    {"TLS 1.2, AES-128 with SHA-256", 3, 0x003C},
    {"TLS 1.0, AES-128 with SHA-1", 1, 0x002F},
};
INSTANTIATE_TEST_SUITE_P(Suites, CbcRecords, ::testing::ValuesIn(kCbcSuites),
                         [](const ::testing::TestParamInfo<CbcSuiteRow>& i) {
                           return std::string("Suite") + std::to_string(i.index);
                         });

}  // namespace
