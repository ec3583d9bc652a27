// The OCSP response cache on openssl responses: what is stored and skipped, the
// status of requests from the cache, expiry by nextUpdate or maximum age through the
// time source (no waiting), the key without the hash algorithm, and the hash.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit_trace.h"
#include "ocsp_pki.h"

namespace {
// Seconds since the epoch as the cache entries see them. Tests move it forwards and backwards
// instead of sleeping; SetUp sets it again for each test.
long g_clock = 0;
long fakeNow() { return g_clock; }

// Copies the bytes out, so the result does not depend on the object's lifetime. A value that
// cannot be read comes back as an empty string.
std::string octets(const NTXASNOctetString& o) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  if (o.get_value(p, n) != 0) return std::string();
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Converts to epoch seconds with timegm, which takes the fields as UTC. The fraction and the zone
// offset are read but not used, so it suits the whole-second Z times openssl writes.
long secondsOf(const NTXASNGeneralizedTime& g) {
  unsigned y, mo, d, h, mi, s, fr;
  int oh, om;
  EXPECT_EQ(g.get_value(y, mo, d, h, mi, s, fr, oh, om), 0);
  std::tm t{};
  // tm counts years from 1900 and months from 0, so year 2030, month 1 becomes 130 and 0.
  t.tm_year = static_cast<int>(y) - 1900;
  t.tm_mon = static_cast<int>(mo) - 1;
  t.tm_mday = static_cast<int>(d);
  t.tm_hour = static_cast<int>(h);
  t.tm_min = static_cast<int>(mi);
  t.tm_sec = static_cast<int>(s);
  return static_cast<long>(timegm(&t));
}

class OcspCacheTest : public ::testing::Test {
 protected:
  static OcspPki& pki() { return OcspPki::get(); }
  void SetUp() override {
    ASSERT_TRUE(pki().ok());
    // The fake clock starts at the real time because openssl stamps its responses from the system
    // clock; any other start would put their validity periods out of step.
    g_clock = static_cast<long>(std::time(nullptr));
    NTXOcspCacheEntry::setTimeSource(&fakeNow);
  }
  // The time source is a static setting shared by all entries, so it is cleared to keep the fake
  // clock from leaking into other tests.
  void TearDown() override { NTXOcspCacheEntry::setTimeSource(nullptr); }

  // openssl's request for the certificates (nonce-free) and its answer, decoded.
  static void exchange(const std::string& certs, const std::string& respOptions, NTXASNOcspRequest& req,
                       NTXASNOcspResponse& resp) {
    // The counter spans all tests and gives each exchange its own files, such as creq1.der and
    // cresp1.der. A failed command therefore cannot be hidden by a file from an earlier exchange.
    // The increment in r takes effect before a is built, so both names get the same number.
    static int n = 0;
    const std::string r = "creq" + std::to_string(++n) + ".der", a = "cresp" + std::to_string(n) + ".der";
    pki().sh("openssl ocsp -issuer ca.pem " + certs + " -no_nonce -reqout " + r + " 2>/dev/null");
    pki().sh("openssl ocsp -index db/index.txt -CA ca.pem -rsigner ca.pem -rkey ca.key -reqin " + r + " " +
             respOptions + " -respout " + a + " 2>/dev/null");
    ASSERT_EQ(kitDecodeAll(req, pki().file(r)), 0);
    ASSERT_EQ(kitDecodeAll(resp, pki().file(a)), 0);
  }
  // The basic response inside.
  static void basicOf(const NTXASNOcspResponse& resp, NTXASNOcspBasicResponse& basic) {
    ASSERT_EQ(kitDecodeAll(basic, octets(resp.responseBytes.inner.response)), 0);
  }
  // resp with its basic response replaced (the signature no longer matches; the cache
  // does not look).
  static void replaceBasic(NTXASNOcspResponse& resp, const NTXASNOcspBasicResponse& basic) {
    const std::string der = kitEncodeBytes(basic);
    resp.responseBytes.inner.response.set_value(reinterpret_cast<const unsigned char*>(der.data()),
                                                static_cast<unsigned>(der.size()));
  }
  // A request of one item for certificate file cert.
  static void requestFor(const std::string& cert, NTXASNOcspRequest& req) {
    // Only the request matters here; the matching response is made and dropped, and nothing enters
    // a cache.
    NTXASNOcspResponse unused;
    exchange("-cert " + cert, "-ndays 1", req, unused);
  }
};

TEST(OcspCacheHash, ElfHashInSixtyFourBits) {
  NTXASNInteger serial;
  serial.set_value(1L);
  NTXASNOctetString a, b;
  a.set_value(reinterpret_cast<const unsigned char*>("k"), 1);
  b.set_value(reinterpret_cast<const unsigned char*>("n"), 1);
  NTXOcspCacheEntry e(serial, a, b);
  // Worked through: 'a' gives 0x61, 'b' gives 0x610 + 0x62 = 0x672, and 'c' gives 0x6720 + 0x63 =
  // 0x6783, which is 26499. No fold happens yet, as bits 28 to 31 stay clear.
  EXPECT_EQ(e.computeHash(reinterpret_cast<const unsigned char*>("abc"), 3), 26499u);
  EXPECT_EQ(e.computeHash(reinterpret_cast<const unsigned char*>(""), 0), 0u);
  // Bits above 31 are kept: eight 0xff bytes.
  const unsigned char ff[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  unsigned long h = 0;
  for (unsigned char c : ff) {
    h = (h << 4) + c;
    // The fold first acts on the sixth 0xff: h is 0x10FFFFEF and g is 0x10000000, so XOR with g >>
    // 24 = 0x10 gives 0x10FFFFFF, and clearing g leaves 0x00FFFFFF. After the eighth byte h is
    // 0x10EF.
    const unsigned long g = h & 0xF0000000UL;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  EXPECT_EQ(e.computeHash(ff, 8), h);
  // The key's hash is over serial, key hash and name hash DER, in that order.
  const unsigned char key[] = {0x02, 0x01, 0x01, 0x04, 0x01, 'k', 0x04, 0x01, 'n'};
  // The bytes are INTEGER 1, then OCTET STRING "k", then OCTET STRING "n", matching the
  // constructor's order of serial, key hash and name hash. Tags and lengths take part in the hash.
  EXPECT_EQ(e.Hash(), e.computeHash(key, sizeof key));
}

TEST_F(OcspCacheTest, ThreeResponsesWithoutTheSecondNextUpdate) {
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem -cert revoked.pem -cert unknown.pem", "-ndays 1", req, resp);
  NTXASNOcspBasicResponse basic;
  basicOf(resp, basic);
  // The second single response again, without its nextUpdate.
  NTXASNOcspSingleResponseList& list = basic.tbsResponseData.responses;
  std::vector<std::string> ders;
  // The encodings are saved before the list is emptied, because its elements are not available
  // afterwards.
  for (int i = 0; i < list.get_child_count(); ++i) ders.push_back(kitEncodeBytes(*list.get_element(i)));
  list.emptyi();
  for (size_t i = 0; i < ders.size(); ++i) {
    NTXASNOcspSingleResponse* s = list.add_child();
    ASSERT_EQ(kitDecodeAll(*s, ders[i]), 0);
    if (i == 1) {
      // The three mandatory fields are copied by encoding and decoding each one. nextUpdate is
      // never touched in the new object, so it stays absent.
      NTXASNOcspSingleResponse bare;
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(s->certID).get(), bare.certID);
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(s->certStatus).get(), bare.certStatus);
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(s->thisUpdate).get(), bare.thisUpdate);
      // Decoding into the used element must also clear its old nextUpdate, which the next
      // assertion confirms.
      ASSERT_EQ(kitDecodeAll(*s, kitEncodeBytes(bare)), 0);
      ASSERT_FALSE(s->nextUpdate.is_present());
    }
  }
  replaceBasic(resp, basic);
  NTXOcspCache cache(100);
  {
    KitTraceCapture trace;
    // Skipping an entry is no error: the call returns 0 and still stores the other two. The second
    // argument 0 sets no maximum age.
    EXPECT_EQ(cache.cacheResponse(resp, 0), 0);
    // Stopping the trace hands over the records, so both counts below look at the same set.
    const auto records = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE,
                                     "Warning: nextUpdate is not present, not caching entry"), 1);
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "Caching single entry"), 2);
  }
  NTXASNOcspRequest good, revoked, unknown;
  requestFor("good.pem", good);
  requestFor("revoked.pem", revoked);
  requestFor("unknown.pem", unknown);
  EXPECT_EQ(cache.getResponseStatus(good), 0);
  {
    KitTraceCapture trace;
    // 2 means "not known" here, although the certificate is revoked: its response was the one
    // skipped. The trace message separates this miss from a stored unknown status, which also
    // reads as 2.
    EXPECT_EQ(cache.getResponseStatus(revoked), 2);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "Entry not cached."), 1);
  }
  EXPECT_EQ(cache.getResponseStatus(unknown), 2);
}

TEST_F(OcspCacheTest, StatusOfRequestsWithSeveralItems) {
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem -cert revoked.pem -cert unknown.pem", "-ndays 1", req, resp);
  NTXOcspCache cache(100);
  ASSERT_EQ(cache.cacheResponse(resp, 0), 0);
  // The first item that is not good decides. The third item is unknown and would give 2, but the
  // revoked second one already settles the answer as 1.
  EXPECT_EQ(cache.getResponseStatus(req), 1) << "good, then revoked";
  NTXASNOcspRequest goodTwice, revokedFirst, unknownFirst, missingFirst, none;
  NTXASNOcspResponse unused;
  exchange("-cert good.pem -cert good.pem", "-ndays 1", goodTwice, unused);
  EXPECT_EQ(cache.getResponseStatus(goodTwice), 0);
  exchange("-cert revoked.pem -cert good.pem", "-ndays 1", revokedFirst, unused);
  EXPECT_EQ(cache.getResponseStatus(revokedFirst), 1);
  exchange("-cert unknown.pem -cert good.pem", "-ndays 1", unknownFirst, unused);
  {
    KitTraceCapture trace;
    EXPECT_EQ(cache.getResponseStatus(unknownFirst), 2);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "Entry has an unknown status"), 1);
  }
  // The responder certificate is in openssl's index, but its answer was only decoded into unused
  // and never cached, so the lookup misses and the good second item cannot help.
  exchange("-cert responder.pem -cert good.pem", "-ndays 1", missingFirst, unused);
  EXPECT_EQ(cache.getResponseStatus(missingFirst), 2);
  // With no item to object, the answer stays at its starting value 0; a caller cannot take 0 as
  // proof that a certificate was looked up.
  EXPECT_EQ(cache.getResponseStatus(none), 0) << "no items";
  cache.reset();
  EXPECT_EQ(cache.getResponseStatus(goodTwice), 2);
}

TEST_F(OcspCacheTest, MaximumAgeAgainstNextUpdate) {
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem", "-ndays 1", req, resp);
  NTXASNOcspBasicResponse basic;
  basicOf(resp, basic);
  const long next = secondsOf(basic.tbsResponseData.responses.get_element(0)->nextUpdate.inner);
  const long start = g_clock;
  // -ndays 1 puts nextUpdate about 86400 seconds ahead. The bound leaves room for slow commands
  // and makes sure that 600 falls before nextUpdate, while 200000 clearly falls after it.
  ASSERT_GT(next - start, 80000);
  // The earlier of the two limits wins. A maximum age of 600 is still valid at 590 and expired at
  // 610, while 200000 changes nothing because nextUpdate comes first. A maximum age of 0 means no
  // such limit.
  struct Case {
    const char* name;
    unsigned long maxAge;
    long validAt, invalidAt;  // offsets from start
  } cases[] = {
      {"no_maximum_age", 0, next - start - 10, next - start + 1},
      {"shorter_than_next_update", 600, 590, 610},
      {"longer_than_next_update", 200000, next - start - 10, next - start + 1},
  };
  for (const Case& c : cases) {
    NTXOcspCache cache(100);
    g_clock = start;
    ASSERT_EQ(cache.cacheResponse(resp, c.maxAge), 0) << c.name;
    g_clock = start + c.validAt;
    EXPECT_EQ(cache.getResponseStatus(req), 0) << c.name;
    g_clock = start + c.invalidAt;
    EXPECT_EQ(cache.getResponseStatus(req), 2) << c.name;
    // Turning the clock back shows whether the expired lookup really removed the entry; one that
    // was merely judged expired would be valid again and give 0.
    g_clock = start;
    EXPECT_EQ(cache.getResponseStatus(req), 2) << c.name << ": the expired entry was removed";
  }
}

TEST_F(OcspCacheTest, ValidEntryIsKeptUntilItExpires) {
  NTXASNOcspRequest req, later;
  NTXASNOcspResponse shortLived, longLived;
  // Both responses are for the same certificate and so share one cache key; they differ in
  // lifetime, one minute against one day.
  exchange("-cert good.pem", "-nmin 1", req, shortLived);
  exchange("-cert good.pem", "-ndays 1", later, longLived);
  NTXOcspCache cache(100);
  const long start = g_clock;
  ASSERT_EQ(cache.cacheResponse(shortLived, 0), 0);
  // Returns 0 although the entry already there is still valid and is kept. Success does not mean
  // that the newer response replaced it.
  ASSERT_EQ(cache.cacheResponse(longLived, 0), 0);
  g_clock = start + 120;
  EXPECT_EQ(cache.getResponseStatus(req), 2) << "the first entry stayed, and it has expired";
  g_clock = start;
  // The expired lookup above removed the short-lived entry, so the same response now gets in and
  // outlives the 120 seconds.
  ASSERT_EQ(cache.cacheResponse(longLived, 0), 0);
  g_clock = start + 120;
  EXPECT_EQ(cache.getResponseStatus(req), 0);
}

TEST_F(OcspCacheTest, FractionalNextUpdateExpiresAsATime) {
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem", "-ndays 1", req, resp);
  NTXASNOcspBasicResponse basic;
  basicOf(resp, basic);
  NTXASNOcspSingleResponse* single = basic.tbsResponseData.responses.get_element(0);
  // An hour ahead, so the probes at 3500 and 3700 seconds fall 100 seconds on either side.
  std::time_t at = static_cast<std::time_t>(g_clock + 3600);
  std::tm t;
  gmtime_r(&at, &t);
  ASSERT_EQ(single->nextUpdate.inner.set_value(static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                                               static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                                               static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec), 500, 0, 0),
            0);
  // Makes sure the fraction really reaches the encoding: 500 is written as ".5", without trailing
  // zeros. Otherwise the test would pass without exercising fractional times.
  ASSERT_NE(kitEncodeBytes(single->nextUpdate).find(".5Z"), std::string::npos);
  replaceBasic(resp, basic);
  NTXOcspCache cache(100);
  ASSERT_EQ(cache.cacheResponse(resp, 0), 0);
  const long start = g_clock;
  g_clock = start + 3500;
  EXPECT_EQ(cache.getResponseStatus(req), 0);
  g_clock = start + 3700;
  EXPECT_EQ(cache.getResponseStatus(req), 2) << "a fraction does not keep the entry alive";
}

TEST_F(OcspCacheTest, KeyLeavesOutTheHashAlgorithm) {
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem", "-ndays 1", req, resp);
  NTXOcspCache cache(100);
  ASSERT_EQ(cache.cacheResponse(resp, 0), 0);
  const std::string der = kitEncodeBytes(req);
  NTXASNOcspRequest otherAlgorithm;
  ASSERT_EQ(kitDecodeAll(otherAlgorithm, der), 0);
  const unsigned sha256[] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
  // Only the algorithm identifier changes; the hash bytes remain the SHA-1 ones. The entry is
  // still found, so the lookup depends on serial, key hash and name hash alone.
  otherAlgorithm.tbsRequest.requestList.get_element(0)->reqCert.hashAlgorithm.algorithm.set_value(sha256, 9);
  EXPECT_EQ(cache.getResponseStatus(otherAlgorithm), 0);
  // The counterpart: each pass starts from a fresh copy and changes one of the three key fields,
  // which must be enough to miss.
  for (int field = 0; field < 3; ++field) {
    NTXASNOcspRequest changed;
    ASSERT_EQ(kitDecodeAll(changed, der), 0);
    NTXASNOcspRequestCertID& id = changed.tbsRequest.requestList.get_element(0)->reqCert;
    // Keeps the SHA-1 length of 20 bytes, 9 followed by zeros, so the mismatch comes from content
    // and not from length.
    const unsigned char other[20] = {9};
    if (field == 0) id.serialNumber.set_value(4242L);
    if (field == 1) id.issuerKeyHash.set_value(other, 20);
    if (field == 2) id.issuerNameHash.set_value(other, 20);
    EXPECT_EQ(cache.getResponseStatus(changed), 2) << "field " << field;
  }
}

TEST_F(OcspCacheTest, ResponsesThatAreNotBasicAreRefused) {
  NTXOcspCache cache(100);
  NTXASNOcspResponse error;
  // An error response with status 1 and no response bytes, so there is nothing to cache.
  ASSERT_EQ(kitDecodeAll(error, kitBytes("30 03 0A 01 01")), 0);
  EXPECT_EQ(cache.cacheResponse(error, 0), ASN_INVALID_VALUE);
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem", "-ndays 1", req, resp);
  // The content remains a proper basic response and only the type label changes, which shows that
  // the type is checked before anything is stored. The lookup below confirms that the cache stayed
  // empty.
  resp.responseBytes.inner.responseType.set_value(NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10);
  EXPECT_EQ(cache.cacheResponse(resp, 0), ASN_INVALID_VALUE);
  EXPECT_EQ(cache.getResponseStatus(req), 2);
  NTXASNOcspResponse garbled;
  exchange("-cert good.pem", "-ndays 1", req, garbled);
  // A SEQUENCE header that announces five bytes with only one following. The type is still right,
  // so this failure comes from decoding the inner response.
  garbled.responseBytes.inner.response.set_value(reinterpret_cast<const unsigned char*>("\x30\x05\x01"), 3);
  EXPECT_NE(cache.cacheResponse(garbled, 0), 0);
}

TEST_F(OcspCacheTest, BadRequestCertIdGivesUnknown) {
  NTXOcspCache cache(100);
  NTXASNOcspRequest req;
  // The item exists but its certificate ID cannot be encoded into a key. The result must be
  // unknown, not the 0 that a request without items gets.
  req.tbsRequest.requestList.add_child();  // a CertID with nothing set
  KitTraceCapture trace;
  EXPECT_EQ(cache.getResponseStatus(req), 2);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "Bad asn.1 in request.CertID, returning unknown status"),
            1);
}

// cacheResponse and getResponseStatus from eight threads on one cache.
TEST_F(OcspCacheTest, EightThreadsCacheAndAsk) {
  // Drops the fake clock that SetUp installed, so the threads do not depend on g_clock. The
  // responses last a day, so expiry plays no part in the run.
  NTXOcspCacheEntry::setTimeSource(nullptr);
  NTXASNOcspRequest req;
  NTXASNOcspResponse resp;
  exchange("-cert good.pem -cert revoked.pem -cert unknown.pem", "-ndays 1", req, resp);
  NTXASNOcspRequest good, revoked;
  requestFor("good.pem", good);
  requestFor("revoked.pem", revoked);
  NTXOcspCache cache(32);
  std::vector<std::thread> threads;
  // Threads count failures here instead of asserting, and the total is checked once after they
  // have all ended.
  std::atomic<int> wrong{0};
  // ASN.1 objects belong to one thread each: every thread decodes its own copies.
  const std::string respDer = kitEncodeBytes(resp), goodDer = kitEncodeBytes(good), revokedDer = kitEncodeBytes(revoked);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      NTXASNOcspResponse myResp;
      NTXASNOcspRequest myGood, myRevoked;
      if (kitDecodeAll(myResp, respDer) != 0 || kitDecodeAll(myGood, goodDer) != 0 ||
          kitDecodeAll(myRevoked, revokedDer) != 0)
        ++wrong;
      for (int i = 0; i < 30; ++i) {
        // Adding t staggers the work: thread 0 stores in rounds 0, 3 and 6, thread 1 in rounds 2,
        // 5 and 8. Storing, asking and resetting thus overlap.
        if ((i + t) % 3 == 0 && cache.cacheResponse(myResp, 0) != 0) ++wrong;
        const unsigned short g = cache.getResponseStatus(myGood), r = cache.getResponseStatus(myRevoked);
        // 2 is allowed at any time, because another thread may just have reset the cache or
        // nothing may be stored yet. A good certificate must never read as revoked, nor a revoked
        // one as good.
        if ((g != 0 && g != 2) || (r != 1 && r != 2)) ++wrong;
        if (i % 10 == 9) cache.reset();
      }
    });
  // All threads must end before wrong is read and before the locals they capture by reference go
  // away.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The cache must still work after the contention; with one thread left, the exact statuses can
  // be demanded.
  ASSERT_EQ(cache.cacheResponse(resp, 0), 0);
  EXPECT_EQ(cache.getResponseStatus(good), 0);
  EXPECT_EQ(cache.getResponseStatus(revoked), 1);
}

TEST_F(OcspCacheTest, EntryWithoutNextUpdateIsRefused) {
  NTXASNOcspSingleResponse single;
  std::string message;
  // Building an entry directly is stricter than cacheResponse, which skips such a response with a
  // warning. The expected error number is 0, so the message is what identifies the refusal.
  EXPECT_EQ(kitErrorOf([&] { NTXOcspCacheEntry e(single, 0); }, &message), 0);
  EXPECT_EQ(message, "Next update not present. Not a valid cache entry.");
}
}  // namespace
