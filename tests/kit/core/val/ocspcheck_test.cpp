// Response checking on openssl's responses: status and type, the three stages of the
// signer search (included responder, issuer, trusted sources, by name and by key),
// signers that must be refused, nonces, freshness under the validation clock, the
// version written out, the nesting limit and the no-check extension.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit_trace.h"
#include "ocsp_util.h"
#include "val_util.h"

namespace {
// Turns a code into its name, so that a failed comparison prints names instead of numbers. Zero is
// shown as "0" without asking getErrorString. The std::string is built within the return
// expression, so even a pointer into a temporary lives long enough to be copied.
std::string codeName(int code) { return code == 0 ? "0" : NTXUtility::getErrorString(code).c_str(); }

// Gives each test its own sources and validator, so counters and settings changed by one test do
// not reach the next. The generated certificates come from the shared ValPki.
class OcspCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps gtest from running the test body, so no test goes on with
    // certificates that could not be made.
    ASSERT_TRUE(ValPki::get().ok());
    valStandardSources(sources);
    validator = valMake(false, sources);
  }
  // Runs the check with the intermediate as the issuer, whatever certificate is named. The
  // certificate has to be the one the request q was made for; the default fits requests for
  // "good".
  int check(const NTXASNOcspResponse& r, const NTXASNOcspRequest& q, const char* cert = "good") {
    return r.validateNotRevoked(q, *ValPki::get().cert(cert), *ValPki::get().cert("int"), validator.get(), nullptr);
  }
  ValSources sources;
  // Declared after sources and therefore destroyed before them, which keeps the sources alive as
  // long as the validator built from them.
  std::unique_ptr<NTXValidator> validator;
};

// Each row has openssl answer a real request and compares the resulting code. Who signs, and
// whether the signer's certificate travels in the response, decides which stage of the signer
// search can succeed.
TEST_F(OcspCheck, SignersAndStatuses) {
  struct Row {
    const char* what;
    const char* cert;
    // Arguments for openssl ocsp: -rsigner and -rkey choose the signer, -resp_no_certs leaves its
    // certificate out of the response, and -resp_key_id names the responder by key hash instead of
    // by subject name.
    std::string options;
    int code;
  } rows[] = {
      {"issuer-signed good", "good", "-rsigner int.pem -rkey int.key -resp_no_certs", 0},
      {"issuer-signed revoked", "revoked", "-rsigner int.pem -rkey int.key", NTXVAL_ERR_REVOKED_CERT},
      {"delegated responder included", "good", "-rsigner responder.pem -rkey responder.key", 0},
      {"delegated responder, revoked", "revoked", "-rsigner responder.pem -rkey responder.key",
       NTXVAL_ERR_REVOKED_CERT},
      {"delegated responder by key", "good", "-rsigner responder.pem -rkey responder.key -resp_key_id", 0},
      {"delegated responder not included", "good", "-rsigner responder.pem -rkey responder.key -resp_no_certs",
       NTXVAL_ERR_SIGNATURE_MISMATCH},
      {"signer without OCSPSigning", "good", "-rsigner plain.pem -rkey plain.key", NTXVAL_ERR_SIGNATURE_MISMATCH},
      // A self-signed certificate of the trust stores is a locally trusted responder.
      {"the trusted root signs for the intermediate's certificate", "good",
       "-rsigner root.pem -rkey root.key -resp_no_certs", 0},
      {"the trusted root signs, included", "good", "-rsigner root.pem -rkey root.key", 0},
      // A self-signed responder that is not trusted: its validation's code.
      {"another root signs", "good", "-rsigner other.pem -rkey other.key", NTXVAL_ERR_ROOT_NOT_TRUSTED},
  };
  for (const Row& r : rows) {
    // The request is named after the certificate, so the "good" rows share req_good.der and the
    // "revoked" rows req_revoked.der. The response has to be made from the same file that the
    // request object q stands for.
    const std::string req = std::string("req_") + r.cert + ".der";
    std::unique_ptr<NTXASNOcspRequest> q = ocspRequest(r.cert, req);
    std::unique_ptr<NTXASNOcspResponse> resp = ocspRespond(req, "resp.der", r.options);
    EXPECT_EQ(codeName(check(*resp, *q, r.cert)), codeName(r.code)) << r.what;
  }
  // An issuer the index does not know: the responder answers unknown.
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("otherleaf", "req_other.der");
  std::unique_ptr<NTXASNOcspResponse> resp = ocspRespond("req_other.der", "resp.der", "-rsigner int.pem -rkey int.key");
  // The signature is the issuer's and valid, so this code comes from the status itself: unknown
  // counts neither as good nor as revoked.
  EXPECT_EQ(codeName(check(*resp, *q, "otherleaf")), codeName(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  // A response for another certificate matches nothing.
  std::unique_ptr<NTXASNOcspRequest> mine = ocspRequest("good", "req_good.der");
  std::unique_ptr<NTXASNOcspRequest> theirs = ocspRequest("revoked", "req_revoked.der");
  std::unique_ptr<NTXASNOcspResponse> forRevoked = ocspRespond("req_revoked.der", "resp.der", "-rsigner int.pem -rkey int.key");
  KitTraceCapture trace;
  // The request and the certificate are both "good", while the one single response speaks of
  // "revoked". Its revoked status must not be applied to "good".
  EXPECT_EQ(codeName(check(*forRevoked, *mine)), codeName(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  // An unknown status ends in the same code, so the trace is what shows that the response was
  // passed over for not matching.
  EXPECT_GT(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "OCSP Response not matching request"), 0);
  (void)theirs;
}

// A validator whose certificate validation fails with an exception that is not the
// kit's: the candidate is dropped like any failed one and the search ends in a code.
class ThrowingValidator : public NTXValidator {
 public:
  // Takes ownership of inner, which is why the test hands in a duplicate and not the fixture's own
  // validator.
  explicit ThrowingValidator(NTXValidator* inner) : d_inner(inner) {}
  // The copy wraps a copy of the inner validator. If it returned the bare inner duplicate, a check
  // that works on a duplicate would validate normally and the exception would never be thrown.
  NTXValidator* duplicate() const override { return new ThrowingValidator(d_inner->duplicate()); }
  // Counts before it throws, so that the test can tell a dropped candidate from one that was never
  // validated. The other overrides forward to the inner validator.
  int validateCertificate(const NTXASNx509Certificate&, const NTXASNCertificateContainer*) override {
    ++s_calls;
    throw std::runtime_error("validation failed");
  }
  int validateCertificateChain(const NTXASNCertificateContainer& chain) override {
    return d_inner->validateCertificateChain(chain);
  }
  ChainResult buildCertificateChain(const NTXASNx509Certificate& c, const NTXASNCertificateContainer* e) override {
    return d_inner->buildCertificateChain(c, e);
  }
  ChainResult buildCRLCertificateChain(const NTXASNCertificateList& crl, const NTXASNx509Certificate& c,
                                       const NTXASNCertificateContainer* e) override {
    return d_inner->buildCRLCertificateChain(crl, c, e);
  }
  // Hands out the inner validator's own settings object, so changes made through the wrapper reach
  // the validator that does the work.
  NTXVALMethod::OBJECT* getValidationMethod() override { return d_inner->getValidationMethod(); }
  long addRecursionLevel(long increment) override { return d_inner->addRecursionLevel(increment); }
  void addTrustPointsTo(DataSourceSet& target) override { d_inner->addTrustPointsTo(target); }
  void addCertSourcesTo(DataSourceSet& target) override { d_inner->addCertSourcesTo(target); }
  // Static because the call may arrive at a duplicate; a counter in each object would leave the
  // test's own instance at zero.
  static int s_calls;

 private:
  std::unique_ptr<NTXValidator> d_inner;
};
int ThrowingValidator::s_calls = 0;

TEST_F(OcspCheck, AnyExceptionOfACandidatesValidationDropsOnlyThatCandidate) {
  ThrowingValidator throwing(validator->duplicate());
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  std::unique_ptr<NTXASNOcspResponse> delegated =
      ocspRespond("req_good.der", "resp.der", "-rsigner responder.pem -rkey responder.key");
  ThrowingValidator::s_calls = 0;
  // Starts at a value that is not the expected code, so an exception that prevents the assignment
  // cannot look like a result.
  int rc = -1;
  EXPECT_NO_THROW(rc = delegated->validateNotRevoked(*q, *ValPki::get().cert("good"),
                                                      *ValPki::get().cert("int"), &throwing, nullptr));
  // The same response is accepted with the normal validator. Here its included responder is
  // dropped and no other signer fits, which leaves the general mismatch code.
  EXPECT_EQ(codeName(rc), codeName(NTXVAL_ERR_SIGNATURE_MISMATCH));
  // Without this the mismatch could also come from a search that found no candidate to validate.
  EXPECT_GT(ThrowingValidator::s_calls, 0);
  // The issuer's own signature needs no validation: the same validator accepts it.
  std::unique_ptr<NTXASNOcspResponse> byIssuer =
      ocspRespond("req_good.der", "resp.der", "-rsigner int.pem -rkey int.key -resp_no_certs");
  EXPECT_EQ(codeName(byIssuer->validateNotRevoked(*q, *ValPki::get().cert("good"), *ValPki::get().cert("int"),
                                                  &throwing, nullptr)),
            "0");
}

// These responses end the check before any signature is looked at, so they are written by hand
// instead of being made by openssl.
TEST_F(OcspCheck, StatusesBeforeTheBasicResponse) {
  struct Row {
    const char* what;
    // Built with an explicit length because the bytes may contain zeros. The five bytes of
    // "successful without bytes" end in one, and a plain literal would be cut to four.
    std::string der;
    int code;
  } rows[] = {
      {"tryLater", std::string("\x30\x03\x0a\x01\x03", 5), NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED},
      {"status 4 is no status", std::string("\x30\x03\x0a\x01\x04", 5), NTXVAL_ERR_OCSP_UNKNOWNRESPONSE},
      {"successful without bytes", std::string("\x30\x03\x0a\x01\x00", 5), ASN_INVALID_VALUE},
      {"another response type",
       std::string("\x30\x11\x0a\x01\x00\xa0\x0c\x30\x0a\x06\x03\x2a\x03\x04\x04\x03\x30\x01\x00", 19),
       NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED},
  };
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  for (const Row& r : rows) {
    NTXASNOcspResponse resp;
    // Decoding has to succeed for each row, even for the status that does not exist, so the code
    // compared next comes from the check and not from the decoder.
    ASSERT_EQ(kitDecodeAll(resp, r.der), 0) << r.what;
    EXPECT_EQ(codeName(check(resp, *q)), codeName(r.code)) << r.what;
  }
}

// The last argument of ocspRequest asks for a nonce. Two requests for the same certificate then
// differ in their nonce, while "plain" has none.
TEST_F(OcspCheck, Nonces) {
  std::unique_ptr<NTXASNOcspRequest> withNonce = ocspRequest("good", "req_n1.der", true);
  std::unique_ptr<NTXASNOcspRequest> other = ocspRequest("good", "req_n2.der", true);
  std::unique_ptr<NTXASNOcspRequest> plain = ocspRequest("good", "req_plain.der");
  const std::string sign = "-rsigner int.pem -rkey int.key";
  std::unique_ptr<NTXASNOcspResponse> echoed = ocspRespond("req_n1.der", "r1.der", sign);
  std::unique_ptr<NTXASNOcspResponse> none = ocspRespond("req_plain.der", "r2.der", sign);
  for (bool required : {false, true}) {
    // nonceRequired belongs to the response object and not to the validator, so it is set on both
    // responses before each round.
    echoed->nonceRequired = required;
    none->nonceRequired = required;
    EXPECT_EQ(check(*echoed, *withNonce), 0) << required;
    // Another request's nonce: refused only when the nonce is required.
    EXPECT_EQ(codeName(check(*echoed, *other)), codeName(required ? NTXVAL_ERR_OCSP_BAD_NONCE : 0)) << required;
    EXPECT_EQ(codeName(check(*none, *withNonce)), codeName(required ? NTXVAL_ERR_OCSP_MISSING_NONCE : 0)) << required;
    // When required, a nonce must be in the response even if the request did not send one. A
    // request without a nonce therefore fails as well.
    EXPECT_EQ(codeName(check(*none, *plain)), codeName(required ? NTXVAL_ERR_OCSP_MISSING_NONCE : 0)) << required;
  }
}

TEST_F(OcspCheck, FreshnessUnderTheValidationClock) {
  std::unique_ptr<NTXASNOcspRequest> good = ocspRequest("good", "req_good.der");
  std::unique_ptr<NTXASNOcspRequest> revoked = ocspRequest("revoked", "req_revoked.der");
  const std::string sign = "-rsigner int.pem -rkey int.key";
  // -nmin 1 sets nextUpdate one minute after thisUpdate. Without the option, as for goodOpen
  // below, openssl writes no nextUpdate at all.
  std::unique_ptr<NTXASNOcspResponse> goodMin = ocspRespond("req_good.der", "g1.der", sign + " -nmin 1");
  std::unique_ptr<NTXASNOcspResponse> revokedMin = ocspRespond("req_revoked.der", "r1.der", sign + " -nmin 1");
  std::unique_ptr<NTXASNOcspResponse> goodOpen = ocspRespond("req_good.der", "g2.der", sign);
  // Read after the responses were made, so their nextUpdate is at most now + 60. The step to now +
  // 120 is then past it by a minute or more.
  const long now = ntxval_now();
  ValClock clock(now);
  EXPECT_EQ(check(*goodMin, *good), 0);
  clock.set(now + 120);  // past nextUpdate
  KitTraceCapture trace;
  EXPECT_EQ(codeName(check(*goodMin, *good)), codeName(NTXVAL_ERR_OCSP_OLDBUTGOOD));
  // A stale response keeps its answer: good and revoked have separate codes, so a caller can still
  // tell them apart.
  EXPECT_EQ(codeName(check(*revokedMin, *revoked, "revoked")), codeName(NTXVAL_ERR_OCSP_OLDBUTREVOKED));
  EXPECT_GT(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "OCSP Response is stale but using anyway"), 0);
  // Without nextUpdate: always fresh, and thisUpdate is not looked at.
  EXPECT_EQ(check(*goodOpen, *good), 0);
  // Ten days, 864000 seconds, after the response was made: no age limit takes the place of the
  // missing nextUpdate.
  clock.set(now + 10 * 86400);
  EXPECT_EQ(check(*goodOpen, *good), 0);
  clock.set(now - 3600);  // thisUpdate an hour ahead of the clock
  EXPECT_EQ(check(*goodOpen, *good), 0);
}

// A single response for another certificate is traced as not matching in each pass.
TEST_F(OcspCheck, ANonMatchingSingleResponseIsTracedInBothPasses) {
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  std::unique_ptr<NTXASNOcspResponse> base = ocspRespond("req_good.der", "g.der", "-rsigner int.pem -rkey int.key -nmin 1");
  unsigned char* octets = nullptr;
  unsigned length = 0;
  ASSERT_EQ(base->responseBytes.inner.response.get_value(octets, length), 0);
  NTXASNOcspBasicResponse basic;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(octets, length), basic);
  NTXASNOcspSingleResponse* matching = basic.tbsResponseData.responses.add_child();
  // Copies the single response by encoding and decoding it. This has to happen before the next
  // step changes the first one, since the copy must keep the serial number of "good".
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*basic.tbsResponseData.responses.get_element(0)).get(),
                                *matching);
  // Now the first entry matches nothing and the appended copy is the match, so a pass meets the
  // wrong one before the right one.
  ASSERT_EQ(basic.tbsResponseData.responses.get_element(0)->certID.serialNumber.set_value(424242L), 0);
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kitCursor(ValPki::get().file("int.p8")), info);
  const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(info);
  // The signature covers exactly this encoding, so it is taken after the last change to the
  // responses. Signing earlier would end in a signature mismatch.
  const NTXBuffer tbs = NTXASNUtility::getDEREncoding(basic.tbsResponseData);
  NTXKRYUtility::signData(key, basic.signatureAlgorithm, tbs.get(), basic.signature, nullptr);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(basic);
  ASSERT_EQ(base->responseBytes.inner.response.set_value(der.getValue(), der.getLength()), 0);
  ValClock clock(ntxval_now() + 120);  // the matching one is past its nextUpdate: a second pass
  KitTraceCapture trace;
  EXPECT_EQ(codeName(check(*base, *q)), codeName(NTXVAL_ERR_OCSP_OLDBUTGOOD));
  // One entry that does not match, seen in two passes, gives 2. The first pass finds no fresh
  // match, and the second one settles for the stale match.
  EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "OCSP Response not matching request"), 2);
}

TEST_F(OcspCheck, AStaleMatchYieldsToAFreshOne) {
  // Two single responses for the certificate: the first past its nextUpdate and good,
  // the second fresh and revoked.
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  // With -nmin 5 the response has a nextUpdate, and so does the copy made from it. Both are
  // overwritten below, one with a later and one with an earlier time.
  std::unique_ptr<NTXASNOcspResponse> base = ocspRespond("req_good.der", "g.der", "-rsigner int.pem -rkey int.key -nmin 5");
  unsigned char* octets = nullptr;
  unsigned length = 0;
  ASSERT_EQ(base->responseBytes.inner.response.get_value(octets, length), 0);
  NTXASNOcspBasicResponse basic;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(octets, length), basic);
  NTXASNOcspSingleResponse* fresh = basic.tbsResponseData.responses.add_child();
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*basic.tbsResponseData.responses.get_element(0)).get(),
                                *fresh);
  // The second one: revoked and fresh for a day.
  NTXASNOcspSingleResponse& stale = *basic.tbsResponseData.responses.get_element(0);
  NTXASNMorayTime t;
  ASSERT_EQ(ntxval_setTime(t, ntxval_now() + 86400), 0);
  NTXASNGeneralizedTime g;
  t.get_value(g);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(g).get(), fresh->nextUpdate.inner);
  // A revoked status needs a revocation time; the response's own thisUpdate serves as one.
  // Alternative 1 of the status choice, selected next, is revoked.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(fresh->thisUpdate).get(),
                                fresh->certStatus.revoked.inner.revocationTime);
  fresh->certStatus.select(1);
  ASSERT_EQ(ntxval_setTime(t, ntxval_now() - 60), 0);
  t.get_value(g);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(g).get(), stale.nextUpdate.inner);
  // Signed again by the issuer's key.
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kitCursor(ValPki::get().file("int.p8")), info);
  const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(info);
  const NTXBuffer tbs = NTXASNUtility::getDEREncoding(basic.tbsResponseData);
  NTXKRYUtility::signData(key, basic.signatureAlgorithm, tbs.get(), basic.signature, nullptr);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(basic);
  ASSERT_EQ(base->responseBytes.inner.response.set_value(der.getValue(), der.getLength()), 0);
  // Had the first match been taken, the code would be NTXVAL_ERR_OCSP_OLDBUTGOOD. The fresh entry
  // wins although it comes second and its answer is the worse one.
  EXPECT_EQ(codeName(check(*base, *q)), codeName(NTXVAL_ERR_REVOKED_CERT));
}

TEST_F(OcspCheck, AVersionWrittenOutIsAcceptedOnTheSecondTry) {
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  std::unique_ptr<NTXASNOcspResponse> r = ocspRespond("req_good.der", "g.der", "-rsigner int.pem -rkey int.key");
  unsigned char* octets = nullptr;
  unsigned length = 0;
  ASSERT_EQ(r->responseBytes.inner.response.get_value(octets, length), 0);
  // The same basic response with v1 written out (BER), signed over that encoding.
  NTXASNOcspBasicResponse basic;
  // DER leaves out a field that equals its default. With a default that no version has, v1 differs
  // from it and the encoder writes it. This must be in place before the response is decoded and
  // encoded again.
  basic.tbsResponseData.version.set_default_value(static_cast<NTXASNOcspVersionType>(0xFFFF));
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(octets, length), basic);
  // openssl's encoding does not contain the version, so decoding cannot supply v1 and it is set by
  // hand.
  ASSERT_EQ(basic.tbsResponseData.version.set_value(NTXASN_OCSP_V1), 0);
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kitCursor(ValPki::get().file("int.p8")), info);
  const NTXBuffer tbs = NTXASNUtility::getDEREncoding(basic.tbsResponseData);
  // The explicit [0] version, a0 03 02 01 00, right after the header.
  ASSERT_NE(kitBytesOf(tbs).substr(0, 8).find(std::string("\xa0\x03\x02\x01\x00", 5)), std::string::npos);
  NTXKRYUtility::signData(NTXKRYUtility::convertPrivateKey(info), basic.signatureAlgorithm, tbs.get(), basic.signature,
                          nullptr);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(basic);
  ASSERT_EQ(r->responseBytes.inner.response.set_value(der.getValue(), der.getLength()), 0);
  KitTraceCapture trace;
  EXPECT_EQ(check(*r, *q), 0);
  // Shows that the first try, with the default left out, did not fit the signature and that the
  // second encoding was the one accepted.
  EXPECT_GT(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "trying BER encoding on the default value"), 0);
  // v2 is no version a basic response may have.
  NTXASNOcspBasicResponse v2;
  NTXASNUtility::setDEREncoding(der.get(), v2);
  // Versions count from 0, so the value 1 means v2. The version check is called directly, so this
  // changed response needs no new signature.
  ASSERT_EQ(v2.tbsResponseData.version.inner.set_value(1L), 0);
  EXPECT_EQ(r->validateBasicResponseVersion(v2), ASN_INVALID_VALUE);
}

TEST_F(OcspCheck, NestingIsRefusedBeyondTenLevelsAndNoCheckSwitchesRevocationOff) {
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("good", "req_good.der");
  // A delegated responder is used because its certificate has to be validated, which is where the
  // nesting counts. The issuer's own signature would pass at any level.
  std::unique_ptr<NTXASNOcspResponse> delegated =
      ocspRespond("req_good.der", "d.der", "-rsigner responder.pem -rkey responder.key");
  // The counter at 10: the duplicate's level 11 is refused... at 9 it is allowed.
  validator->addRecursionLevel(8);  // 9
  EXPECT_EQ(check(*delegated, *q), 0);
  validator->addRecursionLevel(1);  // 10: the duplicate adds one and sees 10
  EXPECT_EQ(check(*delegated, *q), 0);
  validator->addRecursionLevel(1);  // 11
  KitTraceCapture trace;
  // The refusal drops the candidate like any failed validation, so the caller sees a mismatch; the
  // trace below names the real reason.
  EXPECT_EQ(codeName(check(*delegated, *q)), codeName(NTXVAL_ERR_SIGNATURE_MISMATCH));
  EXPECT_GT(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "TILT! OCSP Recursion too deep"), 0);
  // Adding 0 reads the counter. It started at 1, and 1 + 8 + 1 + 1 = 11, so the three checks left
  // no increments of their own behind.
  EXPECT_EQ(validator->addRecursionLevel(0), 11);

  // The responder carries the no-check extension: its own validation asks no CRL,
  // although the validator's CRLs would call it revoked... here: not known, so the
  // CRL check would only record it; with no-check nothing is recorded.
  NTXASNOcspResponse any;
  // The answer depends on the certificate alone, so an empty response object is enough to ask.
  EXPECT_TRUE(any.isNoCertCRLChecking(*ValPki::get().cert("responder")));
  EXPECT_FALSE(any.isNoCertCRLChecking(*ValPki::get().cert("good")));
  ValSources s;
  // Loads the CRLs of the intermediate and the root, so revocation checking has something to work
  // with if it is not switched off for the responder.
  valStandardSources(s, {"int", "root"});
  std::unique_ptr<NTXValidator> withCrls = valMake(false, s, [](NTXVALMethod::OBJECT& m) { m.ocspEnable = true; });
  EXPECT_EQ(delegated->validateNotRevoked(*q, *ValPki::get().cert("good"), *ValPki::get().cert("int"), withCrls.get(),
                                          nullptr),
            0);
  EXPECT_TRUE(withCrls->getValidationMethod()->ocspEnable);  // the caller's copy is untouched
  // Stays empty: validating the responder added no name to the caller's list of certificates with
  // unknown revocation.
  EXPECT_TRUE(withCrls->getValidationMethod()->unknownRevocationSubjectNames.empty());
}
}  // namespace
