// The OCSP types on openssl's requests and responses: each decodes and re-encodes to
// the same bytes, and its fields read as openssl made them; the version DEFAULT, the
// empty lists left out, the status reader and the responder key usage check.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/val/ntxocsp.h"
#include "kit_trace.h"
#include "ocsp_pki.h"

namespace {
// Fixture for tests that may need the openssl material. SetUp asserts ok(), so a machine where the
// material could not be made fails here and not with obscure decode errors later.
class OcspTypes : public ::testing::Test {
 protected:
  static OcspPki& pki() { return OcspPki::get(); }
  void SetUp() override { ASSERT_TRUE(pki().ok()); }

  // The DER of an openssl ocsp request made with these options.
  static std::string request(const std::string& name, const std::string& options) {
    // The file stays in the shared folder after the call, so a later response() can name it as its
    // req argument. Names must differ between uses, or one test overwrites the file of another.
    pki().sh("openssl ocsp -issuer ca.pem " + options + " -reqout " + name + " 2>/dev/null");
    return pki().file(name);
  }
  // The response to request file req, signed as the options say.
  static std::string response(const std::string& name, const std::string& req, const std::string& options) {
    // The answer's statuses come from db/index.txt: a serial with a valid row is good, a revoked
    // row gives revoked, and a serial without a row gives unknown.
    pki().sh("openssl ocsp -index db/index.txt -CA ca.pem -reqin " + req + " " + options + " -respout " + name +
             " 2>/dev/null");
    return pki().file(name);
  }
};

// Decodes der into object and demands that encoding gives back identical bytes. The object keeps
// the decoded value, so callers go on to inspect its fields.
template <class T>
void roundTrip(const std::string& der, T& object, const char* what) {
  // A fatal assertion leaves only this function; the calling test continues with the object as it
  // stands.
  ASSERT_FALSE(der.empty()) << what;
  ASSERT_EQ(kitDecodeAll(object, der), 0) << what;
  EXPECT_EQ(kitEncodeBytes(object), der) << what << ": re-encoding differs";
}

TEST_F(OcspTypes, OpensslRequestsDecodeAndReEncode) {
  // openssl adds a nonce unless -no_nonce is given, which is why "nonce" and "signed_with_certs"
  // expect request extensions. The md5 option stands before -cert because it applies to the
  // certificate IDs that follow it.
  struct Case {
    const char* name;
    std::string options;
    unsigned items;
    bool nonce, signature, certs;
  } cases[] = {
      {"plain", "-cert good.pem -no_nonce", 1, false, false, false},
      {"nonce", "-cert good.pem", 1, true, false, false},
      {"md5", "-md5 -cert good.pem -no_nonce", 1, false, false, false},
      {"several", "-cert good.pem -cert revoked.pem -cert unknown.pem -no_nonce", 3, false, false, false},
      {"signed_with_certs", "-cert good.pem -signer responder.pem -signkey responder.key", 1, true, true, true},
      {"signed_no_certs", "-cert good.pem -signer responder.pem -signkey responder.key -no_certs -no_nonce", 1, false,
       true, false},
  };
  for (const Case& c : cases) {
    NTXASNOcspRequest req;
    roundTrip(request(std::string("req_") + c.name + ".der", c.options), req, c.name);
    EXPECT_EQ(static_cast<unsigned>(req.tbsRequest.requestList.get_child_count()), c.items) << c.name;
    EXPECT_EQ(req.tbsRequest.requestExtensions.is_present(), c.nonce) << c.name;
    EXPECT_EQ(req.optionalSignature.is_present(), c.signature) << c.name;
    // Read even for unsigned requests: the inner object exists when the optional signature is
    // absent, and its certs must then be absent too.
    EXPECT_EQ(req.optionalSignature.inner.certs.is_present(), c.certs) << c.name;
    if (c.signature) {
      // Signing with openssl also fills in the requestor name from the signer's subject, hence the
      // directory name form.
      EXPECT_TRUE(req.tbsRequest.requestorName.is_present()) << c.name;
      EXPECT_EQ(req.tbsRequest.requestorName.inner.selected(), NTXASNGeneralName::DIRECTORY_NAME);
    }
    // The requests omit the version, so a return of 0 shows that the getter falls back on the
    // default instead of reporting an unset value.
    NTXASNOcspVersionType v;
    EXPECT_EQ(req.tbsRequest.version.get_value(v), 0);
    const NTXASNOcspRequestCertID& id = req.tbsRequest.requestList.get_element(0)->reqCert;
    // All rows but "md5" leave the digest to openssl's default for certificate IDs, SHA-1. Both
    // object identifiers have six arcs, so the same length fits either comparison.
    const bool md5 = std::string(c.name) == "md5";
    EXPECT_TRUE(id.hashAlgorithm.algorithm.is_equal(md5 ? NTXASNOID::VALUE_MD5DigestAlgorithm
                                                        : NTXASNOID::VALUE_SHA1DigestAlgorithm, 6)) << c.name;
    // The hash lengths follow the digest: 16 bytes for MD5 and 20 for SHA-1.
    EXPECT_EQ(octetsOf(id.issuerNameHash).size(), md5 ? 16u : 20u);
    EXPECT_EQ(octetsOf(id.issuerKeyHash).size(), md5 ? 16u : 20u);
  }
}

TEST_F(OcspTypes, OpensslResponsesDecodeAndReEncode) {
  // Called for the file it writes, which every case below answers. Without -no_nonce the request
  // carries a nonce, and the last check of the loop needs it to come back.
  request("req_three.der", "-cert good.pem -cert revoked.pem -cert unknown.pem");
  // The responder number is 0 for identification by name and 1 by key hash, which -resp_key_id
  // selects. nextUpdate is expected only in the rows with -nmin or -ndays, since openssl leaves it
  // out otherwise.
  struct Case {
    const char* name;
    std::string options;
    int responder;  // ResponderID alternative
    bool certs, nextUpdate;
  } cases[] = {
      {"by_ca", "-rsigner ca.pem -rkey ca.key", 0, true, false},
      {"by_key", "-rsigner ca.pem -rkey ca.key -resp_key_id", 1, true, false},
      {"no_certs", "-rsigner ca.pem -rkey ca.key -resp_no_certs", 0, false, false},
      {"delegated", "-rsigner responder.pem -rkey responder.key -nmin 5", 0, true, true},
      {"delegated_by_key", "-rsigner responder.pem -rkey responder.key -resp_key_id -resp_no_certs -ndays 1", 1, false,
       true},
  };
  for (const Case& c : cases) {
    NTXASNOcspResponse resp;
    roundTrip(response(std::string("resp_") + c.name + ".der", "req_three.der", c.options), resp, c.name);
    NTXASNOcspResponseStatusType status;
    EXPECT_EQ(resp.get_responseStatus(status), 0);
    EXPECT_EQ(status, NTXASN_OCSP_successful);
    ASSERT_TRUE(resp.responseBytes.is_present());
    // The identifier 1.3.6.1.5.5.7.48.1.1 has ten arcs, hence the length.
    EXPECT_TRUE(resp.responseBytes.inner.responseType.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_basic, 10));
    NTXASNOcspBasicResponse basic;
    // The basic response is DER wrapped in an OCTET STRING, so decoding the outer response leaves
    // it as plain bytes. It needs a second decode, and gets its own round trip.
    roundTrip(octetsOf(resp.responseBytes.inner.response), basic, c.name);
    const NTXASNOcspBasicTBSResponseData& data = basic.tbsResponseData;
    EXPECT_EQ(data.responderID.selected(), c.responder) << c.name;
    EXPECT_EQ(basic.certs.is_present(), c.certs) << c.name;
    ASSERT_EQ(data.responses.get_child_count(), 3) << c.name;
    // Good, revoked and unknown as CertStatus alternatives, in the order in which req_three.der
    // lists the certificates.
    const int statuses[] = {0, 1, 2};
    for (unsigned i = 0; i < 3; ++i) {
      const NTXASNOcspSingleResponse* s = data.responses.get_element(i);
      EXPECT_EQ(s->certStatus.selected(), statuses[i]) << c.name << " item " << i;
      EXPECT_EQ(s->nextUpdate.is_present(), c.nextUpdate) << c.name;
    }
    // Element 1 is revoked.pem. Only the revoked alternative carries this structure, so the
    // selection check above has to hold for the fields to mean anything.
    const NTXASNOcspRevokedInfo& info = data.responses.get_element(1)->certStatus.revoked.inner;
    ASSERT_TRUE(info.revocationReason.is_present());
    // Starts at a value that is no reason code, so a getter that left it untouched could not pass
    // the comparison with 1.
    long reason = -1;
    EXPECT_EQ(info.revocationReason.inner.get_value(reason), 0);
    EXPECT_EQ(reason, 1) << "keyCompromise";
    EXPECT_TRUE(data.responseExtensions.is_present()) << "the nonce comes back";
  }
}

TEST_F(OcspTypes, RevokedWithoutReasonLeavesTheReasonAbsent) {
  // RevokedInfo [1] with revocationTime only.
  const std::string der = kitBytes("A1 11 18 0F 32 30 32 36 30 31 30 31 30 30 30 30 30 30 5A");
  NTXASNOcspCertStatusDetail status;
  // A1 11 opens the constructed alternative [1] with 17 bytes: the two header bytes 18 0F and a
  // GeneralizedTime of 15 characters. Nothing is left for a reason.
  roundTrip(der, status, "revoked");
  EXPECT_EQ(status.selected(), 1);
  EXPECT_FALSE(status.revoked.inner.revocationReason.is_present());
  NTXASNOcspCertStatusDetail good, unknown;
  // Good is an implicitly tagged NULL, so it is just a primitive tag [0] with length zero; unknown
  // below has the same form with tag [2].
  roundTrip(kitBytes("80 00"), good, "good");
  EXPECT_EQ(good.selected(), 0);
  roundTrip(kitBytes("82 00"), unknown, "unknown");
  EXPECT_EQ(unknown.selected(), 2);
}

TEST_F(OcspTypes, ErrorResponsesHaveOnlyTheStatus) {
  // The error responses come from Python's cryptography package, so this test needs python3 with
  // that package installed. Each response is printed as one line of hex.
  const char* script =
      "from cryptography.x509 import ocsp\n"
      "from cryptography.hazmat.primitives.serialization import Encoding\n"
      "import sys\n"
      "for s in (ocsp.OCSPResponseStatus.MALFORMED_REQUEST, ocsp.OCSPResponseStatus.INTERNAL_ERROR,\n"
      "          ocsp.OCSPResponseStatus.TRY_LATER, ocsp.OCSPResponseStatus.SIG_REQUIRED,\n"
      "          ocsp.OCSPResponseStatus.UNAUTHORIZED):\n"
      "    sys.stdout.write(ocsp.OCSPResponseBuilder.build_unsuccessful(s).public_bytes(Encoding.DER).hex() + '\\n')\n";
  kitWriteFile(pki().dir().file("errors.py"), script);
  const std::string out = pki().sh("/usr/bin/python3 errors.py");
  std::istringstream lines(out);
  std::string hex;
  // The OCSP status codes in the order the script writes them. 4 is missing because the standard
  // leaves it unused.
  const int expected[] = {1, 2, 3, 5, 6};
  int i = 0;
  // The bound on i keeps surplus output from reading past expected.
  while (std::getline(lines, hex) && i < 5) {
    std::string der;
    // Each pair of digits becomes one byte: "30030a0101" gives the five bytes 30 03 0A 01 01. The
    // k + 1 bound skips a lone last digit.
    for (size_t k = 0; k + 1 < hex.size(); k += 2) der += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    NTXASNOcspResponse resp;
    roundTrip(der, resp, hex.c_str());
    EXPECT_FALSE(resp.responseBytes.is_present());
    NTXASNOcspResponseStatusType status;
    EXPECT_EQ(resp.get_responseStatus(status), 0);
    EXPECT_EQ(static_cast<int>(status), expected[i++]);
  }
  // Catches a script that failed or printed too little; with no output the loop body never runs
  // and would check nothing.
  EXPECT_EQ(i, 5);
}

TEST_F(OcspTypes, UndefinedStatusesReadAsUnauthorized) {
  // Each value is a SEQUENCE holding a one-byte ENUMERATED: the unused 4, then 7 past the last
  // defined code, then FF, which is -1 as a signed number. Decoding and re-encoding accept them;
  // only get_responseStatus refuses.
  for (const char* hex : {"30 03 0A 01 04", "30 03 0A 01 07", "30 03 0A 01 FF"}) {
    KitTraceCapture trace;
    NTXASNOcspResponse resp;
    roundTrip(kitBytes(hex), resp, hex);
    // Preset to the most harmful wrong answer, so the test proves that the getter overwrites it. A
    // caller that ignores the return code then sees unauthorized, not successful.
    NTXASNOcspResponseStatusType status = NTXASN_OCSP_successful;
    EXPECT_EQ(resp.get_responseStatus(status), ASN_INVALID_VALUE) << hex;
    EXPECT_EQ(status, NTXASN_OCSP_unauthorized) << hex;
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "OCSP Response Type Invalid"), 1);
  }
  // An unset status differs from an undefined one: the getter returns another code and leaves the
  // caller's variable as it was.
  NTXASNOcspResponse empty;
  NTXASNOcspResponseStatusType status = NTXASN_OCSP_tryLater;
  EXPECT_EQ(empty.get_responseStatus(status), ASN_VALUE_NOT_SET);
  EXPECT_EQ(status, NTXASN_OCSP_tryLater);
}

TEST_F(OcspTypes, StatusMessagesAreTraced) {
  const std::pair<const char*, const char*> rows[] = {
      {"30 03 0A 01 01", "OCSP Response Type Indicates: OCSP_malformedRequest"},
      {"30 03 0A 01 02", "OCSP Response Type Indicates: OCSP_internalError"},
      {"30 03 0A 01 03", "OCSP Response Type Indicates: OCSP_tryLater"},
      {"30 03 0A 01 05", "OCSP Response Type Indicates: OCSP_sigRequired"},
      {"30 03 0A 01 06", "OCSP Response Type Indicates: OCSP_unauthorized"}};
  for (const auto& r : rows) {
    // A new capture for each row keeps messages of earlier rows out of the count of exactly one.
    KitTraceCapture trace;
    NTXASNOcspResponse resp;
    ASSERT_EQ(kitDecodeAll(resp, kitBytes(r.first)), 0);
    NTXASNOcspResponseStatusType status;
    EXPECT_EQ(resp.get_responseStatus(status), 0);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, r.second), 1) << r.second;
  }
}

TEST_F(OcspTypes, VersionDefaultAndExplicitForms) {
  NTXASNOcspTBSRequest tbs;
  // A SEQUENCE that holds only an empty request list. The version is absent on input and must not
  // appear on output.
  ASSERT_EQ(kitDecodeAll(tbs, kitBytes("30 02 30 00")), 0);
  EXPECT_EQ(kitEncodeChecked(tbs), "30 02 30 00");
  NTXASNOcspTBSRequest explicitZero;
  // A0 03 02 01 00 is the explicit tag [0] around INTEGER 0. The default written out is accepted
  // on reading; re-encoding is not compared here, since DER omits default values.
  ASSERT_EQ(kitDecodeAll(explicitZero, kitBytes("30 07 A0 03 02 01 00 30 00")), 0);
  NTXASNOcspVersionType v;
  EXPECT_EQ(explicitZero.version.get_value(v), 0);
  EXPECT_EQ(v, NTXASN_OCSP_V1);
  NTXASNOcspTBSRequest one;
  // Version 1 on the wire decodes, and the refusal comes only when the value is read. A caller
  // must therefore check the result of get_value.
  ASSERT_EQ(kitDecodeAll(one, kitBytes("30 07 A0 03 02 01 01 30 00")), 0);
  EXPECT_EQ(one.version.get_value(v), ASN_INVALID_VALUE);
  NTXASNOcspVersion version;
  EXPECT_EQ(version.set_value(NTXASN_OCSP_V1), 0);
  EXPECT_EQ(kitEncodeChecked(version), "");
  // With a default that equals no real version, v1 is no longer the default and so gets written.
  // Restoring v1 as default makes the encoding empty again.
  EXPECT_EQ(version.set_default_value(static_cast<NTXASNOcspVersionType>(0xFFFF)), 0);
  EXPECT_EQ(kitEncodeChecked(version), "A0 03 02 01 00");
  EXPECT_EQ(version.set_default_value(NTXASN_OCSP_V1), 0);
  EXPECT_EQ(kitEncodeChecked(version), "");
  // Both setters reject ordinary undefined versions; the marker 0xFFFF is the exception shown
  // above for set_default_value.
  EXPECT_EQ(version.set_value(static_cast<NTXASNOcspVersionType>(1)), ASN_INVALID_VALUE);
  EXPECT_EQ(version.set_default_value(static_cast<NTXASNOcspVersionType>(2)), ASN_INVALID_VALUE);
}

TEST_F(OcspTypes, TheVersionTypeHoldsTheMarkerValue) {
  // 0xFFFF (and any other number) must be a value of the type, not only v1.
  static_assert(std::is_same<std::underlying_type<NTXASNOcspVersionType>::type, int>::value, "fixed type");
  const NTXASNOcspVersionType marker = static_cast<NTXASNOcspVersionType>(0xFFFF);
  EXPECT_EQ(static_cast<int>(marker), 0xFFFF);
  NTXASNOcspVersion version;
  ASSERT_EQ(version.set_value(NTXASN_OCSP_V1), 0);
  EXPECT_EQ(version.set_default_value(marker), 0);
  EXPECT_EQ(kitEncodeChecked(version), "A0 03 02 01 00");
}

TEST_F(OcspTypes, EmptyOptionalListsAreLeftOut) {
  NTXASNOcspRequest req;
  NTXASNOcspRequestItem* item = req.tbsRequest.requestList.add_child();
  ASSERT_NE(item, nullptr);
  NTXASNOcspRequestCertID& id = item->reqCert;
  const unsigned sha1[] = {1, 3, 14, 3, 2, 26};
  id.hashAlgorithm.algorithm.set_value(sha1, 6);
  id.hashAlgorithm.parameters.set_value(reinterpret_cast<const unsigned char*>(""), 0);
  // The hashes and serial are kept tiny so that no content or length byte equals A0 or A2. The
  // searches at the end can then treat any such byte as a tag.
  const unsigned char h[2] = {1, 2};
  id.issuerNameHash.set_value(h, 2);
  id.issuerKeyHash.set_value(h, 2);
  id.serialNumber.set_value(5L);
  // Adding and deleting a child leaves a list that has been touched but is empty, a different
  // state from one never used. Both extension lists get this treatment.
  req.tbsRequest.requestExtensions.inner.add_child();
  req.tbsRequest.requestExtensions.inner.delete_child(0);
  item->singleRequestExtensions.inner.add_child();
  item->singleRequestExtensions.inner.delete_child(0);
  const std::string der = kitEncodeBytes(req);
  // A2 would be the tag [2] of the request extensions. A0 below would be the tag [0] of the item's
  // extensions, or of a version that should have been left out.
  EXPECT_EQ(der.find("\xa2"), std::string::npos) << kitHex(der);
  EXPECT_EQ(der.find("\xa0"), std::string::npos) << kitHex(der);
}

TEST_F(OcspTypes, ResponderKeyUsage) {
  // "ekulater" lists OCSPSigning third, so the check must look past the first purpose, and
  // anyExtendedKeyUsage counts as permission. The CA is refused because this check looks for the
  // key usage extension, which ca.der lacks.
  const std::pair<const char*, bool> rows[] = {{"responder.der", true}, {"anyeku.der", true},
                                               {"ekulater.der", true},  {"serveronly.der", false},
                                               {"noext.der", false},    {"badeku.der", false},
                                               {"ca.der", false}};
  for (const auto& r : rows) {
    KitTraceCapture trace;
    NTXASNx509Certificate cert;
    ASSERT_EQ(kitDecodeAll(cert, pki().file(r.first)), 0) << r.first;
    NTXASNOcspResponse resp;
    EXPECT_EQ(resp.validateResponderCertExtensions(cert), r.second) << r.first;
    // A refusal must leave exactly one message and an acceptance none, so the count also guards
    // against noise on good certificates.
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE,
                          "OCSP Response missing extended key usage extenstion or is invalid"),
              r.second ? 0 : 1)
        << r.first;
  }
}

TEST_F(OcspTypes, IssuerMapOwnsItsCertificates) {
  NTXASNOcspResponse* resp = new NTXASNOcspResponse();
  // Must come from the heap: the response deletes it through the map. After the assignment below
  // the test must not delete it itself.
  NTXASNx509Certificate* cert = new NTXASNx509Certificate();
  ASSERT_EQ(kitDecodeAll(*cert, pki().file("ca.der")), 0);
  resp->issuerNameMap[NTXBuffer("k", 1)] = cert;
  resp->issuerNameMapBuilt[54] = true;
  delete resp;  // the sanitizer build reports a leak otherwise
}
}  // namespace
