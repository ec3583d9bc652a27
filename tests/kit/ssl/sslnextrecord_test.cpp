// The record layer's next record (NextRecord) over a handle whose peer is a byte
// buffer, before any cipher is in force: what it answers and what it leaves read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslv3.h"
#include "kit_trace.h"

namespace {

typedef std::vector<unsigned char> NrBytes;

// The peer's bytes; once they are taken, a close or (nrWouldBlock) a would-block.
NrBytes g_nrIn, g_nrOut;
std::size_t g_nrAt = 0;
bool g_nrWouldBlock = false;

int nrRead(int, void* buffer, int size, void*) {
  const std::size_t left = g_nrIn.size() - g_nrAt;
  if (left == 0) return g_nrWouldBlock ? -30 : 0;
  const std::size_t n = static_cast<std::size_t>(size) < left ? static_cast<std::size_t>(size) : left;
  std::memcpy(buffer, g_nrIn.data() + g_nrAt, n);
  g_nrAt += n;
  return static_cast<int>(n);
}
bool g_nrWriteFails = false;
int nrWrite(int, const void* data, int size, void*) {
  if (g_nrWriteFails) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  g_nrOut.insert(g_nrOut.end(), p, p + size);
  return size;
}

// A TLS 1.2 client handle reading what the peer "sent" (in).
struct NrSide {
  ntx_handle envHandle = nullptr;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;
  explicit NrSide(const NrBytes& in, bool wouldBlock = false) {
    g_nrIn = in;
    g_nrOut.clear();
    g_nrAt = 0;
    g_nrWouldBlock = wouldBlock;
    g_nrWriteFails = false;
    EXPECT_EQ(ntx_environment_open(&envHandle), 0);
    SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(envHandle);
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = env;
    c->block.io.readCallback = &nrRead;
    c->block.io.writeCallback = &nrWrite;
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
  ~NrSide() {
    delete h;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::free(raw);
    ntx_environment_close(&envHandle);
  }
  SSLV3Protocol* p() const { return h->protocolManager->getProtocol(); }
};

const char* nrKindName(SSLNextRecord::Kind k) {
  switch (k) {
    case SSLNextRecord::HELD: return "HELD";
    case SSLNextRecord::RECORD: return "RECORD";
    case SSLNextRecord::EMPTY: return "EMPTY";
    case SSLNextRecord::FOREIGN: return "FOREIGN";
    case SSLNextRecord::END: return "END";
  }
  return "?";
}

TEST(NextRecord, AHeaderFromThePeerIsAnsweredByWhatItHolds) {
  struct Row {
    const char* name;
    NrBytes in;
    bool wouldBlock;
    SSLNextRecord::Kind kind;
    int type, length, code;
  } rows[] = {
      {"handshake record", {22, 3, 3, 0, 4, 1, 0, 0, 0}, false, SSLNextRecord::RECORD, 22, 4, 0},
      {"alert record", {21, 3, 3, 0, 2, 2, 40}, false, SSLNextRecord::RECORD, 21, 2, 0},
      {"application data record", {23, 3, 3, 0, 3, 'a', 'b', 'c'}, false, SSLNextRecord::RECORD, 23, 3, 0},
      // The 16-bit length is the only bound.
      {"the longest record", {22, 3, 3, 0xFF, 0xFF}, false, SSLNextRecord::RECORD, 22, 65535, 0},
      {"empty application data record", {23, 3, 3, 0, 0}, false, SSLNextRecord::EMPTY, 23, 0, 0},
      // Once the version is known, a record of another is only reported.
      {"SSLv2-format record", {0x80, 0x2E, 1, 3, 1}, false, SSLNextRecord::END, 0, 0, SSL_ERR_RECORD_VERSION_MISMATCH},
      {"major version not 3", {22, 2, 0, 0, 1, 0}, false, SSLNextRecord::END, 0, 0, SSL_ERR_RECORD_VERSION_MISMATCH},
      // The content type is not the header's to check.
      {"content type out of range", {0x05, 3, 3, 0, 1, 0}, false, SSLNextRecord::RECORD, 5, 1, 0},
      {"closed between records", {}, false, SSLNextRecord::END, 0, 0, SSL_ERR_CLOSED},
      {"closed inside the header", {22, 3, 3}, false, SSLNextRecord::END, 0, 0, SSL_ERR_CLOSED},
      {"would block inside the header", {22, 3, 3}, true, SSLNextRecord::END, 0, 0, -30},
  };
  for (const Row& r : rows) {
    NrSide side(r.in, r.wouldBlock);
    const SSLNextRecord next = side.p()->NextRecord();
    EXPECT_STREQ(nrKindName(next.kind), nrKindName(r.kind)) << r.name;
    if (r.kind != SSLNextRecord::FOREIGN && r.kind != SSLNextRecord::END) {
      EXPECT_EQ(next.type, r.type) << r.name;
      EXPECT_EQ(next.length, r.length) << r.name;
    }
    if (r.kind == SSLNextRecord::END) {
      EXPECT_EQ(next.code, r.code) << r.name;
    }
    // No body is read: every byte received stays in the input, header included.
    EXPECT_EQ(side.h->inputBuffer, r.in) << r.name;
  }
}

TEST(NextRecord, AHeaderThatIsNoRecordIsRefusedBeforeItsBody) {
  struct Row {
    const char* name;
    NrBytes in;
    unsigned char alert;  // the fatal alert sent
  } rows[] = {
      // Only application data records may be empty.
      {"empty handshake record", {22, 3, 3, 0, 0}, SSL_ALERT_UNEXPECTED_MESSAGE},
      {"empty alert record", {21, 3, 3, 0, 0}, SSL_ALERT_UNEXPECTED_MESSAGE},
      {"empty cipher-change record", {20, 3, 3, 0, 0}, SSL_ALERT_UNEXPECTED_MESSAGE},
      {"empty handshake record of TLS 1.0", {22, 3, 1, 0, 0}, SSL_ALERT_UNEXPECTED_MESSAGE},
  };
  for (const Row& r : rows) {
    NrSide side(r.in);
    side.h->versionMinor = r.in[2];
    try {
      side.p()->NextRecord();
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), SSL_ERR_BAD_MESSAGE) << r.name;
    }
    EXPECT_EQ(g_nrOut, (NrBytes{21, 3, r.in[2], 0, 2, 2, r.alert})) << r.name;
  }
}

// Before a version is chosen, a header whose major version is not 3 is an SSLv2-format
// record for the receiver to take: nothing is sent and no byte is consumed.
TEST(NextRecord, BeforeAVersionIsChosenAnotherMajorIsForeign) {
  const NrBytes rows[] = {
      {0x80, 0x2E, 1, 3, 1},
      {22, 2, 0, 0, 1, 0},
      {22, 4, 0, 0, 1, 0},
      // The top bit marks an SSLv2 header even where its length's low byte is 3.
      {0x81, 3, 1, 3, 1},
  };
  for (const NrBytes& in : rows) {
    NrSide side(in);
    side.h->versionMajor = 0;
    side.h->versionMinor = 0;
    const SSLNextRecord next = side.p()->NextRecord();
    EXPECT_STREQ(nrKindName(next.kind), "FOREIGN") << int(in[0]) << "," << int(in[1]);
    EXPECT_TRUE(g_nrOut.empty());
    EXPECT_EQ(side.h->inputBuffer, in);
  }
}

// A record of a type the protocol does not have: under TLS its body is read, then
// unexpected_message; under SSLv3 it is left to the state machine.
TEST(NextRecord, ARecordOfAnUnknownTypeIsReadThenRefusedUnderTls) {
  NrSide side({24, 3, 3, 0, 3, 1, 0, 0, 22, 3, 3});
  const SSLNextRecord next = side.p()->NextRecord();
  ASSERT_EQ(next.kind, SSLNextRecord::RECORD);
  try {
    side.p()->refuseUnknownRecord(next);
    ADD_FAILURE() << "accepted";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), SSL_ERR_BAD_MESSAGE);
    EXPECT_STREQ(e.getMessage().c_str(), "RFC 5246 SSL_Unexpected_message");
  }
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_UNEXPECTED_MESSAGE}));
  // The body went; the next record's bytes stay.
  EXPECT_EQ(side.h->inputBuffer, (NrBytes{22, 3, 3}));
}

TEST(NextRecord, AnUnknownRecordWhoseBodyCannotBeReadIsAnIoFailure) {
  NrSide side({24, 3, 3, 0, 9, 1, 2});
  KitTraceCapture trace;
  const SSLNextRecord next = side.p()->NextRecord();
  ASSERT_EQ(next.kind, SSLNextRecord::RECORD);
  EXPECT_EQ(side.p()->refuseUnknownRecord(next), SSL_ERR_IO);
  EXPECT_TRUE(g_nrOut.empty());
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Error occured reading unknown ssl message"), 1);
}

TEST(NextRecord, KnownTypesAndSslv3RecordsOfAnyTypeGoOn) {
  struct Row {
    const char* name;
    unsigned char minor;
    NrBytes in;
  } rows[] = {
      {"handshake", 3, {22, 3, 3, 0, 1, 1}},
      {"cipher change", 3, {20, 3, 3, 0, 1, 1}},
      {"application data", 3, {23, 3, 3, 0, 1, 1}},
      {"unknown type under SSLv3", 0, {24, 3, 0, 0, 1, 1}},
  };
  for (const Row& r : rows) {
    NrSide side(r.in);
    side.h->versionMinor = r.minor;
    const SSLNextRecord next = side.p()->NextRecord();
    ASSERT_EQ(next.kind, SSLNextRecord::RECORD) << r.name;
    EXPECT_EQ(side.p()->refuseUnknownRecord(next), 0) << r.name;
    EXPECT_TRUE(g_nrOut.empty()) << r.name;
    EXPECT_EQ(side.h->inputBuffer, r.in) << r.name;
  }
}

TEST(NextRecord, TheSocketReadSaysHowManyBytesItWants) {
  NrSide side({22, 3, 3, 0, 4, 14, 0, 0, 0});
  KitTraceCapture trace;
  ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
  ASSERT_EQ(side.p()->ReadHskMsg(0), 4);
  const std::vector<TraceRecord> records = trace.stop();
  // The header's five bytes; the body came with them, so no second read is traced.
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "S_Read trying to read : 5 bytes"), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "S_Read trying to read : "), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Header Data Read: 1603030004"), 1);
}

TEST(NextRecord, AnEmptyApplicationRecordIsReadAsSuchAndTraced) {
  NrSide side({23, 3, 3, 0, 0});
  KitTraceCapture trace;
  ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::EMPTY);
  char c = 0;
  EXPECT_EQ(side.p()->SSL_Read(&c, 0, 1), SSL_ERR_EMPTY_RECORD);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Application data length = 0!!"), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "A valid empty Data segment read!!."),
            1);
}

TEST(NextRecord, APeerThatClosesInsideARecordIsTracedWhereItStopped) {
  struct Row {
    const char* name;
    NrBytes in;
    const char* text;
  } rows[] = {
      {"inside the header", {22, 3, 3}, "Number of bytes read did not match size of expected header"},
      {"inside the body", {22, 3, 3, 0, 4, 1}, "Number of bytes read for V3 message was 0"},
  };
  for (const Row& r : rows) {
    NrSide side(r.in);
    KitTraceCapture trace;
    const SSLNextRecord next = side.p()->NextRecord();
    if (next.kind == SSLNextRecord::RECORD) {
      EXPECT_EQ(side.p()->ReadHskMsg(0), SSL_ERR_CLOSED) << r.name;
    } else {
      EXPECT_EQ(next.code, SSL_ERR_CLOSED) << r.name;
    }
    EXPECT_EQ(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, r.text), 1) << r.name;
  }
}

TEST(NextRecord, AnApplicationReadThatMustWaitSaysSo) {
  NrSide side({23, 3, 3, 0, 4, 'a'}, true);
  ASSERT_EQ(side.p()->NextRecord().kind, SSLNextRecord::RECORD);
  KitTraceCapture trace;
  char buffer[8];
  EXPECT_EQ(side.p()->SSL_Read(buffer, 4, sizeof buffer), SSL_STATUS_WOULD_BLOCK);
  EXPECT_EQ(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Performing non-blocking read"),
            1);
}

TEST(NextRecord, AHeaderInHandIsAnsweredAgainWithoutARead) {
  // The body would block: the header stays in hand for the next call.
  NrSide side({22, 3, 3, 0, 4, 1}, true);
  SSLNextRecord next = side.p()->NextRecord();
  ASSERT_EQ(next.kind, SSLNextRecord::RECORD);
  EXPECT_EQ(side.p()->ReadHskMsg(0), -30);
  next = side.p()->NextRecord();
  EXPECT_EQ(next.kind, SSLNextRecord::RECORD);
  EXPECT_EQ(next.type, 22);
  EXPECT_EQ(next.length, 4);
  EXPECT_EQ(g_nrAt, 6u);
}

TEST(NextRecord, PlainTextStillHeldComesBeforeTheNextHeader) {
  // Two handshake messages in one record: the second is held after the first.
  NrSide hsk({22, 3, 3, 0, 8, 14, 0, 0, 0, 14, 0, 0, 0, 22, 3, 3, 0, 4});
  ASSERT_EQ(hsk.p()->ReadHskMsg(0), 4);
  SSLNextRecord next = hsk.p()->NextRecord();
  EXPECT_EQ(next.kind, SSLNextRecord::HELD);
  EXPECT_EQ(next.type, 22);
  EXPECT_EQ(next.length, 4);
  EXPECT_EQ(hsk.h->inputBuffer.size(), 5u);  // the next header is not taken

  // Application data held counts only once the connection carries data.
  NrSide app({23, 3, 3, 0, 3, 'a', 'b', 'c'});
  ASSERT_EQ(app.p()->NextRecord().kind, SSLNextRecord::RECORD);
  char c = 0;
  ASSERT_EQ(app.p()->SSL_Read(&c, 3, 1), 1);
  app.h->state = SSL_STATE_CONNECT;
  next = app.p()->NextRecord();
  EXPECT_EQ(next.kind, SSLNextRecord::HELD);
  EXPECT_EQ(next.type, 23);
  EXPECT_EQ(next.length, 2);
  app.h->state = SSL_STATE_NEGOTIATE;
  next = app.p()->NextRecord();
  EXPECT_EQ(next.kind, SSLNextRecord::END);
  EXPECT_EQ(next.code, SSL_ERR_CLOSED);
}

TEST(NextRecord, OnceNegotiatedEveryRecordCarriesTheVersion) {
  struct Row {
    const char* name;
    bool negotiated;  // TLS 1.2 chosen, else no version yet
    unsigned char major, minor;
    bool taken;
  } rows[] = {
      {"the negotiated version", true, 3, 3, true},
      {"TLS 1.0 after TLS 1.2 was chosen", true, 3, 1, false},
      {"SSLv3 after TLS 1.2 was chosen", true, 3, 0, false},
      {"TLS 1.0 before a version is chosen", false, 3, 1, true},
      {"SSLv3 before a version is chosen", false, 3, 0, true},
  };
  for (const Row& r : rows) {
    NrSide side({22, r.major, r.minor, 0, 4, 14, 0, 0, 0});
    if (!r.negotiated) side.h->versionMajor = 0;
    if (r.taken) {
      const SSLNextRecord next = side.p()->NextRecord();
      EXPECT_STREQ(nrKindName(next.kind), "RECORD") << r.name;
      EXPECT_EQ(next.length, 4) << r.name;
      continue;
    }
    // The mismatch is the result, traced; no alert goes, and a retry meets it again.
    KitTraceCapture trace;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const SSLNextRecord next = side.p()->NextRecord();
      EXPECT_STREQ(nrKindName(next.kind), "END") << r.name;
      EXPECT_EQ(next.code, SSL_ERR_RECORD_VERSION_MISMATCH) << r.name;
    }
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, SSL_TRACE_ERROR, "message protocol version mismatch"), 2)
        << r.name;
    EXPECT_TRUE(g_nrOut.empty()) << r.name;
    EXPECT_FALSE(side.h->recordHeaderValid) << r.name;
  }
}

// The RC4 and triple-DES limits: the read suite decides for both directions, and each
// limit counts only with its restriction on.
TEST(RecordLimits, TheRestrictionsEndAnRc4OrTripleDesConnectionAtTheirLimit) {
  const uint64_t rc4Last = uint64_t{1} << 26, tdeaLimit = uint64_t{1} << 35;
  struct Row {
    const char* name;
    uint32_t readSuite;
    int restriction;  // the attribute switched on (0: none)
    bool limited;
  } rows[] = {
      {"RC4 with its restriction", 0x0005, NTX_ENFORCE_RC4_RESTRICTION, true},
      {"RC4 without the restriction", 0x0005, 0, false},
      {"RC4 under the triple-DES restriction", 0x0005, NTX_ENFORCE_TDEA_RESTRICTION, false},
      {"triple DES with its restriction", 0x000A, NTX_ENFORCE_TDEA_RESTRICTION, true},
      {"triple DES without the restriction", 0x000A, 0, false},
      {"triple DES under the RC4 restriction", 0x000A, NTX_ENFORCE_RC4_RESTRICTION, false},
  };
  for (const Row& r : rows) {
    for (bool write : {false, true}) {
      NrSide side({});
      if (r.restriction) {
        ASSERT_EQ(ntx_attribute_set_enum(side.envHandle, r.restriction, 1), 0) << r.name;
      }
      side.h->readCipherSpec = *ssl_findCipherSpec(r.readSuite);
      const bool rc4 = r.readSuite == 0x0005;
      uint64_t& sequence = write ? side.h->writeSequence : side.h->readSequence;
      uint64_t& bytes = write ? side.h->writeByteCount : side.h->readByteCount;
      // One short of the limit passes.
      if (rc4) {
        sequence = rc4Last - 1;
        EXPECT_NO_THROW(IncrementSequenceNumber(side.h, sequence)) << r.name;
      } else {
        bytes = tdeaLimit - 10;
        EXPECT_NO_THROW(CountCipherBytes(side.h, write, 9)) << r.name;
      }
      try {
        if (rc4) IncrementSequenceNumber(side.h, sequence);
        else CountCipherBytes(side.h, write, 1);
        EXPECT_FALSE(r.limited) << r.name << (write ? " (write)" : " (read)");
      } catch (const NTXException& e) {
        EXPECT_TRUE(r.limited) << r.name;
        EXPECT_EQ(e.getError(), SSL_ERR_CIPHER_LIMIT_REACHED) << r.name;
        EXPECT_STREQ(e.getMessage().c_str(), rc4 ? "RC4 exhaustion." : "TDEA exhaustion.") << r.name;
      }
    }
  }
}

TEST(RecordLimits, ARecordPastALimitIsNotSentAndNewKeysStartTheCountsAgain) {
  NrSide side({});
  ASSERT_EQ(ntx_attribute_set_enum(side.envHandle, NTX_ENFORCE_RC4_RESTRICTION, 1), 0);
  side.h->readCipherSpec = *ssl_findCipherSpec(0x0005);
  side.h->writeCipherSpec = *ssl_findCipherSpec(0x0002);  // MAC only: no cipher needed here
  side.h->writeMacSecret.bytes.assign(20, 0x6d);
  side.h->writeMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->writeMacSecret.bytes, nullptr));
  side.h->writeSequence = uint64_t{1} << 26;
  const unsigned char data[3] = {'a', 'b', 'c'};
  EXPECT_THROW(side.p()->SSL_WriteCompressedFragment(SSL_CT_APPLICATION, data, sizeof data), NTXException);
  EXPECT_TRUE(side.h->pendingFlight.empty());
  // ChangeCipherSpec zeroes a direction's record and byte counts.
  side.h->readByteCount = side.h->writeByteCount = 12345;
  side.p()->UpdateReadKey();
  side.p()->UpdateWriteKey();
  EXPECT_EQ(side.h->readByteCount, 0u);
  EXPECT_EQ(side.h->writeByteCount, 0u);
  EXPECT_EQ(side.h->readSequence, 0u);
  EXPECT_EQ(side.h->writeSequence, 0u);
}

// The peer's Finished: a wrong value is a handshake failure with its alert; a header
// length other than the value's is malformed without an alert of its own (the alert
// goes out only when the value was wrong too); a message too short for the value ends
// at the reader's bounds.
TEST(FinishedReceived, AWrongValueIsAHandshakeFailureAndAWrongLengthMalformed) {
  struct Row {
    const char* name;
    bool flip;    // one bit of the value flipped
    int length;   // -1 one byte short, 0 as expected, 1 one byte over
    int code, alert;  // 0 accepted; alert -1 none sent
  } rows[] = {
      {"the expected value", false, 0, 0, -1},
      {"one bit flipped", true, 0, SSL_ERR_HANDSHAKE_FAILED, SSL_ALERT_HANDSHAKE_FAILURE},
      {"one byte over", false, 1, SSL_ERR_BAD_MESSAGE, -1},
      {"one bit flipped and one byte over", true, 1, SSL_ERR_BAD_MESSAGE, SSL_ALERT_HANDSHAKE_FAILURE},
      {"one byte short", false, -1, 0, -1},
  };
  for (const Row& r : rows) {
    NrSide side({});
    SSLV3Protocol* p = side.p();
    // The negotiated suite gives TLS 1.2 its Finished hash.
    ASSERT_EQ(p->SetPendingCipherSpec(0x002F, side.h->pendingCipherSpec), 0);
    unsigned char made[36];
    std::size_t madeLength = 0;
    ASSERT_EQ(p->MakeFinishMessage(false, made, &madeLength), 0);  // what this client expects of the server
    NrBytes body(made, made + madeLength);
    const NrBytes expected = body;
    if (r.flip) body[3] ^= 0x10;
    if (r.length < 0) body.pop_back();
    if (r.length > 0) body.push_back(0);
    side.h->handshakeMessage = {SSL_HT_FINISHED, 0, 0, static_cast<unsigned char>(body.size())};
    side.h->handshakeMessage.insert(side.h->handshakeMessage.end(), body.begin(), body.end());
    if (r.length < 0) {
      EXPECT_THROW(p->RcvFinished(), SSLDecodeError) << r.name;
      EXPECT_TRUE(g_nrOut.empty()) << r.name;
      EXPECT_TRUE(side.h->serverVerifyData.empty()) << r.name;
      continue;
    }
    EXPECT_EQ(p->RcvFinished(), r.code) << r.name;
    if (r.code == 0) {
      EXPECT_EQ(side.h->serverVerifyData, expected) << r.name;
      continue;
    }
    EXPECT_TRUE(side.h->serverVerifyData.empty()) << r.name;
    EXPECT_EQ(side.h->state, SSL_STATE_INITIAL) << r.name;
    if (r.alert < 0) {
      EXPECT_TRUE(g_nrOut.empty()) << r.name;
    } else {
      EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, static_cast<unsigned char>(r.alert)})) << r.name;
    }
  }
}

// TLS 1.0 and the versions after it have their own Finished of a 12-byte value; the
// SSLv3 variant takes a 36-byte one, so on a TLS handle it fails before anything is
// read or sent.
static_assert(std::is_same_v<decltype(&TLSV12Protocol::RcvFinished), int (TLSV10Protocol::*)()>);
static_assert(std::is_same_v<decltype(&TLSV12Protocol::SendFinished), int (TLSV10Protocol::*)()>);

TEST(FinishedReceived, EachVariantTakesItsVersionsValueLength) {
  for (bool sslv3Variant : {false, true}) {
    NrSide side({});
    SSLV3Protocol* p = side.p();
    ASSERT_EQ(p->SetPendingCipherSpec(0x002F, side.h->pendingCipherSpec), 0);
    unsigned char made[36];
    std::size_t madeLength = 0;
    ASSERT_EQ(p->MakeFinishMessage(false, made, &madeLength), 0);
    ASSERT_EQ(madeLength, 12u);
    side.h->handshakeMessage = {SSL_HT_FINISHED, 0, 0, 12};
    side.h->handshakeMessage.insert(side.h->handshakeMessage.end(), made, made + madeLength);
    int code = 0;
    KitTraceCapture trace;
    try {
      code = sslv3Variant ? p->SSLV3Protocol::RcvFinished() : p->RcvFinished();
    } catch (const NTXException& e) {
      code = e.getError();
    }
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(code, sslv3Variant ? SSL_STATUS_UNKNOWN : 0) << sslv3Variant;
    // The entry record names the variant that ran.
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, 0x80000000u,
                                     sslv3Variant ? "SSLV3Protocol::RcvFinished" : "TLSV0Protocol::RcvFinished"),
              1);
    EXPECT_EQ(side.h->serverVerifyData.empty(), sslv3Variant);
    EXPECT_TRUE(g_nrOut.empty());
  }
}

// A Finished that cannot be computed (no suite gives TLS 1.2 its hash) ends the step
// with the computation's status and sends nothing.
TEST(FinishedReceived, AFinishedThatCannotBeMadeRaisesItsStatus) {
  NrSide side({});
  side.h->handshakeMessage = {SSL_HT_FINISHED, 0, 0, 12};
  side.h->handshakeMessage.resize(16, 0);
  int code = 0;
  try {
    side.p()->RcvFinished();
  } catch (const NTXException& e) {
    code = e.getError();
  }
  EXPECT_EQ(code, SSL_STATUS_BAD_V3_CIPHER);
  EXPECT_TRUE(g_nrOut.empty());
  EXPECT_TRUE(side.h->serverVerifyData.empty());
}

// CBC padding by the environment's mode: the fewest bytes, the body made a multiple
// of 256 bytes (smart), or the longest padding up to 255 bytes (maximum).
TEST(RecordPadding, TheModeDecidesHowManyPaddingBytesARecordCarries) {
  struct Row {
    const char* name;
    const char* mode;  // the padding keyword, or null for the default
    std::size_t m, block, pad;
  } rows[] = {
      {"normal", nullptr, 37, 16, 10},
      {"normal, already whole", nullptr, 47, 16, 0},
      {"smart", "NTX_PADDINGSMART_ON", 37, 16, 218},
      {"smart over 256", "NTX_PADDINGSMART_ON", 300, 16, 211},
      {"smart, already a multiple of 256", "NTX_PADDINGSMART_ON", 240, 16, 15},
      {"smart, eight-byte blocks", "NTX_PADDINGSMART_ON", 29, 8, 226},
      {"maximum", "NTX_PADDINGMAX_ON", 37, 16, 250},
      {"maximum, eight-byte blocks", "NTX_PADDINGMAX_ON", 29, 8, 250},
      {"normal again after maximum", "NTX_PADDINGNORMAL_ON", 37, 16, 10},
  };
  for (const Row& r : rows) {
    NrSide side({});
    if (r.mode) {
      if (std::string(r.mode) == "NTX_PADDINGNORMAL_ON") {
        ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_USER_ENVPTR, "NTX_PADDINGMAX_ON", 17), 0);
      }
      ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_USER_ENVPTR, r.mode, static_cast<int>(std::strlen(r.mode))),
                0)
          << r.name;
    }
    const std::size_t pad = writePadding(side.h, r.m, r.block);
    EXPECT_EQ(pad, r.pad) << r.name;
    // SSLv3 padding stays within a block whatever the mode.
    side.h->versionMinor = 0;
    EXPECT_EQ(writePadding(side.h, r.m, r.block), (r.block - (r.m + 1) % r.block) % r.block) << r.name;
    side.h->versionMinor = 3;
    EXPECT_EQ((r.m + pad + 1) % r.block, 0u) << r.name;
    EXPECT_LT(pad, 256u) << r.name;
  }
  // A written record: TLS 1.2 with AES-128 and SHA-1, three data bytes (IV 16, data 3,
  // MAC 20): smart padding makes the body 256 bytes.
  NrSide side({});
  ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_USER_ENVPTR, "NTX_PADDINGSMART_ON", 19), 0);
  side.h->writeCipherSpec = *ssl_findCipherSpec(0x002F);
  side.h->writeMacSecret.bytes.assign(20, 0x6d);
  side.h->writeMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->writeMacSecret.bytes, nullptr));
  side.h->writeCipher.reset(new KRYContext(SSLBulk::AES_CBC, SSLBytes(16, 0x4b), SSLBytes(16, 0), true, nullptr));
  const unsigned char data[3] = {'a', 'b', 'c'};
  ASSERT_EQ(side.p()->SSL_WriteCompressedFragment(SSL_CT_APPLICATION, data, sizeof data), 3);
  ASSERT_EQ(side.h->pendingFlight.size(), 5u + 256u);
  EXPECT_EQ(side.h->pendingFlight[3], 1);
  EXPECT_EQ(side.h->pendingFlight[4], 0);
}

}  // namespace

// An alert is two bytes in one record and nothing more: the connection is not ended by
// it, and one is written whatever the connection's state; a fatal refusal ends it.
TEST(AlertSent, TheRecordIsWrittenAndEndingTheConnectionIsTheCallers) {
  NrSide side({});
  EXPECT_EQ(side.p()->SendAlert(2, SSL_ALERT_HANDSHAKE_FAILURE), 2);
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_HANDSHAKE_FAILURE}));
  EXPECT_FALSE(side.h->connectionClosed);
  g_nrOut.clear();
  side.h->connectionClosed = true;
  EXPECT_EQ(side.p()->SendAlert(1, SSL_ALERT_CLOSE_NOTIFY), 2);
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 1, SSL_ALERT_CLOSE_NOTIFY}));
  // The ending of a fatal failure: one alert, then nothing more.
  NrSide other({});
  other.p()->endWithAlert(SSL_ALERT_DECODE_ERROR);
  other.p()->endWithAlert(SSL_ALERT_INTERNAL_ERROR);
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_DECODE_ERROR}));
  EXPECT_TRUE(other.h->connectionClosed);
}

// A write of no data is one empty record; a compression method other than none or
// DEFLATE writes nothing and fails as an I/O error.
TEST(RecordWrite, NoDataIsOneEmptyRecordAndAnUnknownCompressionFails) {
  NrSide side({});
  const unsigned char data[1] = {0};
  EXPECT_EQ(side.p()->SSL_Write(data, 0, SSL_CT_APPLICATION), 0);
  EXPECT_EQ(g_nrOut, (NrBytes{SSL_CT_APPLICATION, 3, 3, 0, 0}));
  g_nrOut.clear();
  side.h->writeCompressionMethod = 2;
  int code = 0;
  std::string text;
  try {
    side.p()->SSL_WriteFragment(SSL_CT_APPLICATION, data, 1);
  } catch (const NTXException& e) {
    code = e.getError();
    text = e.getMessage().c_str();
  }
  EXPECT_EQ(code, SSL_ERR_IO);
  EXPECT_EQ(text, "Error occured reading handshake message");
  EXPECT_TRUE(side.h->pendingFlight.empty());
  EXPECT_TRUE(g_nrOut.empty());
}

// A record whose MAC does not verify gives a bad MAC (-10012) after its alert, and the
// read sequence number has moved on by one; a record under a compression method other
// than none or DEFLATE fails as an I/O error.
TEST(RecordRead, ABadMacAndAnUnknownCompressionFailWithTheirCodes) {
  NrBytes in = {SSL_CT_APPLICATION, 3, 3, 0, 21, 'a'};
  in.insert(in.end(), 20, 0x33);  // not the MAC of 'a'
  NrSide side(in);
  side.h->readCipherSpec = *ssl_findCipherSpec(0x0002);  // MAC only
  side.h->readMacSecret.bytes.assign(20, 0x6d);
  side.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->readMacSecret.bytes, nullptr));
  ASSERT_EQ(side.p()->GetV3Header(), 21);
  KitTraceCapture trace;
  EXPECT_EQ(side.p()->ReadMsg(21), SSL_ERR_BAD_MAC);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Mac did not verify"), 1);
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_BAD_RECORD_MAC}));
  EXPECT_EQ(side.h->readSequence, 1u);
  EXPECT_TRUE(side.h->connectionClosed);

  NrSide plain({SSL_CT_ALERT, 3, 3, 0, 2, 1, 0});
  plain.h->readCompressionMethod = 2;
  ASSERT_EQ(plain.p()->GetV3Header(), 2);
  int code = 0;
  std::string text;
  try {
    plain.p()->ReadMsg(2);
  } catch (const NTXException& e) {
    code = e.getError();
    text = e.getMessage().c_str();
  }
  EXPECT_EQ(code, SSL_ERR_IO);
  EXPECT_EQ(text, "Error occurred reading handshake message");
}

// A protected record with no plain text is the empty-record result (the caller reads
// on), after its MAC was checked and its sequence number used.
TEST(RecordRead, AnEmptyProtectedRecordIsTheEmptyRecordResult) {
  NrSide probe({});
  probe.h->readCipherSpec = *ssl_findCipherSpec(0x0002);  // MAC only
  probe.h->readMacSecret.bytes.assign(20, 0x6d);
  probe.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, probe.h->readMacSecret.bytes, nullptr));
  const SSLBytes mac = probe.p()->CalcMAC(false, SSL_CT_APPLICATION, nullptr, 0);
  NrBytes in = {SSL_CT_APPLICATION, 3, 3, 0, 20};
  in.insert(in.end(), mac.begin(), mac.end());
  NrSide side(in);
  side.h->readCipherSpec = probe.h->readCipherSpec;
  side.h->readMacSecret.bytes.assign(20, 0x6d);
  side.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->readMacSecret.bytes, nullptr));
  ASSERT_EQ(side.p()->GetV3Header(), 20);
  EXPECT_EQ(side.p()->ReadMsg(20), SSL_ERR_EMPTY_RECORD);
  EXPECT_EQ(side.h->readSequence, 1u);
  EXPECT_FALSE(side.h->recordHeaderValid);
  EXPECT_TRUE(g_nrOut.empty());
}

// Read bytes count against the cipher's limit before the cipher takes them, a record
// that then fails too; a record with a MAC and no cipher counts nothing.
TEST(RecordRead, CipherBytesCountBeforeTheRecordIsChecked) {
  const unsigned char data[1] = {'a'};
  {
    NrSide probe({});
    probe.h->readCipherSpec = *ssl_findCipherSpec(0x0002);
    probe.h->readMacSecret.bytes.assign(20, 0x6d);
    probe.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, probe.h->readMacSecret.bytes, nullptr));
    const SSLBytes mac = probe.p()->CalcMAC(false, SSL_CT_APPLICATION, data, 1);
    NrBytes in = {SSL_CT_APPLICATION, 3, 3, 0, 21, 'a'};
    in.insert(in.end(), mac.begin(), mac.end());
    NrSide side(in);
    side.h->readCipherSpec = probe.h->readCipherSpec;
    side.h->readMacSecret.bytes.assign(20, 0x6d);
    side.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->readMacSecret.bytes, nullptr));
    ASSERT_EQ(side.p()->GetV3Header(), 21);
    EXPECT_EQ(side.p()->ReadMsg(21), 1);
    EXPECT_EQ(side.h->readByteCount, 0u);
  }
  // RC4 with SHA-1, a record whose MAC cannot verify: its 21 bytes are counted.
  NrBytes in = {SSL_CT_APPLICATION, 3, 3, 0, 21};
  in.insert(in.end(), 21, 0x44);
  NrSide side(in);
  side.h->readCipherSpec = *ssl_findCipherSpec(0x0005);
  side.h->readCipher.reset(new KRYContext(SSLBulk::RC4, SSLBytes(16, 0x21), SSLBytes(), false, nullptr));
  side.h->readMacSecret.bytes.assign(20, 0x6d);
  side.h->readMacDigest.reset(new SSLHmac(SSLHash::SHA1, side.h->readMacSecret.bytes, nullptr));
  ASSERT_EQ(side.p()->GetV3Header(), 21);
  EXPECT_EQ(side.p()->ReadMsg(21), SSL_ERR_BAD_MAC);
  EXPECT_EQ(side.h->readByteCount, 21u);
}

namespace {

// A client's connection that reads the server's HelloRequest under the environment's
// renegotiation policy: what Receive gives and what the client wrote back.
struct HelloRequestOutcome {
  int rc;
  NrBytes written;
};

HelloRequestOutcome helloRequestUnder(bool onlyExtended, bool any) {
  NrSide side({SSL_CT_HANDSHAKE, 3, 3, 0, 4, SSL_HT_HELLO_REQUEST, 0, 0, 0});
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(side.envHandle);
  env->onlyExtended = onlyExtended;
  env->allowAnyRenegotiation = any;
  side.h->versionMajor = 3;
  side.h->versionMinor = 3;
  side.h->state = SSL_STATE_CONNECT;
  side.h->handshakeComplete = true;
  side.h->renegotiationProtected = false;
  char buffer[16];
  const int rc = side.h->protocolManager->Receive(buffer, sizeof buffer);
  return {rc, g_nrOut};
}

}  // namespace

// With only extended renegotiation allowed, a HelloRequest on a connection that is not
// protected is declined: a warning no_renegotiation, and the read fails.  With no
// renegotiation allowed at all it is ignored, nothing written.
TEST(RecordRead, AHelloRequestIsDeclinedOrIgnoredByThePolicy) {
  const HelloRequestOutcome declined = helloRequestUnder(true, false);
  EXPECT_EQ(declined.rc, SSL_ERR_BAD_MESSAGE);
  ASSERT_GE(declined.written.size(), 7u);
  EXPECT_EQ(NrBytes(declined.written.begin(), declined.written.begin() + 7),
            (NrBytes{SSL_CT_ALERT, 3, 3, 0, 2, 1, SSL_ALERT_NO_RENEGOTIATION}));
  const HelloRequestOutcome ignored = helloRequestUnder(false, false);
  EXPECT_NE(ignored.rc, SSL_ERR_BAD_MESSAGE);
  EXPECT_TRUE(ignored.written.empty());
}

namespace {

// A TLS 1.2 connection past its handshake that reads in as the peer's records.
void connected(NrSide& side) {
  side.h->versionMajor = 3;
  side.h->versionMinor = 3;
  side.h->state = SSL_STATE_CONNECT;
  side.h->handshakeComplete = true;
}

}  // namespace

// A warning from the peer is noted in the connection (received, level, description)
// and the reading goes on.
TEST(AlertReceived, AWarningIsNotedAndTheReadGoesOn) {
  NrSide side({SSL_CT_ALERT, 3, 3, 0, 2, 1, 90});
  connected(side);
  ASSERT_EQ(side.c->alertReceived, 0);
  const SSLNextRecord next = side.p()->NextRecord();
  ASSERT_EQ(next.kind, SSLNextRecord::RECORD);
  EXPECT_EQ(side.p()->ProcessAlertMsg(next.length), 0);
  EXPECT_EQ(side.c->alertReceived, 1);
  EXPECT_EQ(side.c->alertLevel, 1);
  EXPECT_EQ(side.c->alertDescription, 90);
  EXPECT_TRUE(g_nrOut.empty());
}

// An alert body that cannot be read is a read failure (-10010), whatever the read
// answered (here the peer's close inside it).  One not all there yet on a socket that
// would block is waited for.  Nothing is written back and nothing noted.
TEST(AlertReceived, AnAlertThatCannotBeReadIsAReadFailure) {
  struct Row {
    const char* name;
    NrBytes in;
    bool wouldBlock;
    int rc;
  } rows[] = {
      {"CutByTheClose", {SSL_CT_ALERT, 3, 3, 0, 2, 2}, false, SSL_ERR_IO},
      {"NotAllThereYet", {SSL_CT_ALERT, 3, 3, 0, 2, 2}, true, SSL_STATUS_WOULD_BLOCK},
  };
  for (const Row& r : rows) {
    NrSide side(r.in, r.wouldBlock);
    connected(side);
    char buffer[16];
    EXPECT_EQ(side.h->protocolManager->Receive(buffer, sizeof buffer), r.rc) << r.name;
    EXPECT_TRUE(g_nrOut.empty()) << r.name;
    EXPECT_EQ(side.c->alertReceived, 0) << r.name;
  }
}

// A one-byte alert fails the bounds check of the received bytes: the read ends with
// the bounds failure's code, and no alert is sent for it.
TEST(AlertReceived, AOneByteAlertEndsTheReadThroughTheBoundsCheck) {
  NrSide side({SSL_CT_ALERT, 3, 3, 0, 1, 2});
  connected(side);
  char buffer[16];
  const int rc = side.h->protocolManager->Receive(buffer, sizeof buffer);
  EXPECT_LT(rc, 0);
  EXPECT_NE(rc, SSL_ERR_BAD_MESSAGE);
  EXPECT_NE(rc, SSL_ERR_IO);
  EXPECT_TRUE(g_nrOut.empty());
  EXPECT_EQ(side.c->alertReceived, 0);
  EXPECT_FALSE(side.h->connectionClosed);
}

// The server's HelloRequest: its own record of 4 bytes, outside the handshake log;
// a write that fails is -10016 and leaves the last message sent as it was.
TEST(HelloRequestSent, ItIsOneRecordOutsideTheLogOrAHandshakeFailure) {
  NrSide side({});
  connected(side);
  side.h->isServer = true;
  side.h->lastSentType = SSL_HT_FINISHED;
  const std::size_t logged = side.h->handshakeMessages.size();
  EXPECT_EQ(side.p()->SendHelloRequest(), 0);
  EXPECT_EQ(g_nrOut, (NrBytes{SSL_CT_HANDSHAKE, 3, 3, 0, 4, SSL_HT_HELLO_REQUEST, 0, 0, 0}));
  EXPECT_EQ(side.h->lastSentType, SSL_HT_HELLO_REQUEST);
  EXPECT_EQ(side.h->handshakeMessages.size(), logged);
  NrSide failing({});
  connected(failing);
  failing.h->isServer = true;
  failing.h->lastSentType = SSL_HT_FINISHED;
  g_nrWriteFails = true;
  KitTraceCapture trace;
  EXPECT_EQ(failing.p()->SendHelloRequest(), SSL_ERR_HANDSHAKE_FAILED);
  EXPECT_EQ(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "SendHelloRequest bad return"), 1);
  EXPECT_EQ(failing.h->lastSentType, SSL_HT_FINISHED);
  // The renegotiation a server starts is that HelloRequest.
  EXPECT_EQ(failing.h->protocolManager->ReHandshake(), SSL_ERR_HANDSHAKE_FAILED);
  g_nrWriteFails = false;
}

namespace {

// A server's connection, not protected, that reads a client's new hello (offering
// the session id sid) under abbreviated renegotiation alone: what Receive gives,
// what the server wrote, and what it traced.
struct RenegotiationOutcome {
  int rc;
  NrBytes written;
  std::vector<TraceRecord> trace;
};

RenegotiationOutcome abbreviatedRenegotiationWith(const NrBytes& sid) {
  NrBytes body = {3, 3};
  body.insert(body.end(), 32, 5);
  body.push_back(static_cast<unsigned char>(sid.size()));
  body.insert(body.end(), sid.begin(), sid.end());
  body.insert(body.end(), {0, 2, 0, 0x2F, 1, 0});
  NrBytes record = {SSL_CT_HANDSHAKE, 3, 3, 0, static_cast<unsigned char>(body.size() + 4), SSL_HT_CLIENT_HELLO, 0, 0,
                    static_cast<unsigned char>(body.size())};
  record.insert(record.end(), body.begin(), body.end());
  NrSide side(record);
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(side.envHandle);
  env->onlyExtended = false;
  env->allowAbbreviated = true;
  env->allowAnyRenegotiation = false;
  connected(side);
  side.h->isServer = true;
  side.h->renegotiationProtected = false;
  delete side.h->session;
  side.h->session = new NtxSSLSession(true, NTXBuffer("0123456789abcdef", 16));
  const NrBytes current(32, 9);
  side.h->session->data()->sessionId = NTXBuffer(current.data(), 32);
  KitTraceCapture trace;
  char buffer[16];
  const int rc = side.h->protocolManager->Receive(buffer, sizeof buffer);
  return {rc, g_nrOut, trace.stop()};
}

}  // namespace

// Abbreviated renegotiation alone takes an unprotected hello that resumes the session
// in force (the renegotiation-info rules then refuse it, with handshake_failure);
// one naming another session is declined with a warning no_renegotiation.
TEST(RenegotiationPolicy, AbbreviatedTakesAHelloResumingTheSessionInForce) {
  const RenegotiationOutcome same = abbreviatedRenegotiationWith(NrBytes(32, 9));
  EXPECT_EQ(same.rc, SSL_ERR_BAD_MESSAGE);
  EXPECT_EQ(KitTraceCapture::count(same.trace, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE,
                                   "ResumingSameSession = true and allow_abbreviated_renegotiation set."),
            1);
  EXPECT_EQ(same.written, (NrBytes{SSL_CT_ALERT, 3, 3, 0, 2, 2, SSL_ALERT_HANDSHAKE_FAILURE}));
  for (const NrBytes& sid : {NrBytes(32, 8), NrBytes{}}) {
    const RenegotiationOutcome other = abbreviatedRenegotiationWith(sid);
    EXPECT_EQ(other.rc, SSL_ERR_BAD_MESSAGE) << sid.size();
    EXPECT_EQ(KitTraceCapture::count(other.trace, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION,
                                     "ResumingSameSession = false and allow_abbreviated_renegotiation set."),
              1)
        << sid.size();
    EXPECT_EQ(other.written, (NrBytes{SSL_CT_ALERT, 3, 3, 0, 2, 1, SSL_ALERT_NO_RENEGOTIATION})) << sid.size();
  }
}

// A server whose premaster secret failed sends bad_record_mac in place of its Finished,
// and the handshake that would have ended with it stays unconnected.
TEST(FinishedSent, AServerWhosePremasterFailedAnswersBadRecordMac) {
  NrSide side({});
  SSLV3Protocol* p = side.p();
  side.h->isServer = true;
  side.h->premasterSecretFailed = 1;
  ASSERT_EQ(p->SetPendingCipherSpec(0x002F, side.h->pendingCipherSpec), 0);
  KitTraceCapture trace;
  EXPECT_EQ(p->SendFinished(), SSL_ERR_HANDSHAKE_FAILED);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_BAD_RECORD_MAC}));
  EXPECT_TRUE(side.h->serverVerifyData.empty());
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, SSL_TRACE_ERROR, "Premaster Secret is not as expected"), 1);
}

TEST(FinishedSent, AFinishedNotSentAfterThePeersLeavesTheHandshakeUnconnected) {
  NrSide side({});
  SSLV3Protocol* p = side.p();
  side.h->isServer = true;
  side.h->changeCipherSpecSent = true;
  ASSERT_EQ(p->SetPendingCipherSpec(0x002F, side.h->pendingCipherSpec), 0);
  unsigned char made[36];
  std::size_t madeLength = 0;
  ASSERT_EQ(p->MakeFinishMessage(false, made, &madeLength), 0);  // the client's, as this server expects it
  side.h->handshakeMessage = {SSL_HT_FINISHED, 0, 0, static_cast<unsigned char>(madeLength)};
  side.h->handshakeMessage.insert(side.h->handshakeMessage.end(), made, made + madeLength);
  side.h->premasterSecretFailed = 1;
  const int state = side.h->state;
  EXPECT_EQ(p->RcvFinished(), SSL_ERR_HANDSHAKE_FAILED);
  EXPECT_EQ(side.h->state, state);
  EXPECT_FALSE(side.h->handshakeComplete);
  EXPECT_EQ(g_nrOut, (NrBytes{21, 3, 3, 0, 2, 2, SSL_ALERT_BAD_RECORD_MAC}));
}

// The log takes a message whole, except that after a CertificateRequest it takes no
// more than the length of the message in hand.
TEST(HandshakeLog, AfterACertificateRequestNoMoreThanTheMessageInHandIsLogged) {
  struct Row {
    const char* name;
    int lastReceived;
    std::size_t inHand, given, logged;
  } rows[] = {
      {"after a CertificateRequest, longer than the message in hand", SSL_HT_CERTIFICATE_REQUEST, 10, 20, 10},
      {"after a CertificateRequest, as long as the message in hand", SSL_HT_CERTIFICATE_REQUEST, 10, 10, 10},
      {"after a CertificateRequest, shorter", SSL_HT_CERTIFICATE_REQUEST, 10, 4, 4},
      {"after a ServerHelloDone, longer", SSL_HT_SERVER_DONE, 10, 20, 20},
  };
  for (const Row& r : rows) {
    NrSide side({});
    side.h->handshakeMessage.assign(r.inHand, 0x0d);
    side.h->lastReceivedType = r.lastReceived;
    const NrBytes message(r.given, 0x5a);
    EXPECT_EQ(side.p()->SaveV3Msg(message.data(), message.size()), r.logged) << r.name;
    EXPECT_EQ(side.h->handshakeMessages, NrBytes(r.logged, 0x5a)) << r.name;
  }
}
