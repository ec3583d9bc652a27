// The responder on request bytes: the fixed CA sources and CRLs (kitval_fuzz.h), the
// fixed OCSP-signing responder.  A successful answer decodes, holds one single
// response per Request and verifies under the responder's key.
#include <cstdint>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxocsp.h"
#include "kitval_fuzz.h"

// The input goes whole to generate as the request, with no selector byte. Its return code and the
// response status are then checked against each other, and only an answer with status 0 goes on to
// the decoding, count and signature checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  kitvalfuzz::World& w = kitvalfuzz::world();
  // The signing material is decoded on the first input and kept for the process, so later inputs
  // pay only for their own request.
  static NTXASNx509Certificate* responder = kitvalfuzz::decode<NTXASNx509Certificate>(kitvalfuzz::kValResponder);
  static NTXKRYKey* key = [] {
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(kitvalfuzz::kValResponderKey, sizeof kitvalfuzz::kValResponderKey), info);
    return new NTXKRYKey(NTXKRYUtility::convertPrivateKey(info));
  }();
  static NTXASNAlgorithmID* alg = [] {
    NTXASNAlgorithmID* a = new NTXASNAlgorithmID;
    // The 7 is the number of arcs in the identifier, 1.2.840.113549.1.1.11.
    a->algorithm.set_value(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
    return a;
  }();
  static NTXASNCRLContainer* crls = [] {
    NTXASNCRLContainer* c = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
    c->push_back(kitvalfuzz::decode<NTXASNCertificateList>(kitvalfuzz::kValIntCrl));
    return c;
  }();
  NTXASNOcspResponse out;
  // Left unset because the catch block returns, so the code below runs only after generate has
  // assigned it.
  int rc;
  try {
    rc = out.generate(NTXBuffer(data, size), *w.issuer, *key, *alg, *responder, *alg, w.native.get(), nullptr, crls);
  } catch (const NTXException&) {
    long status = -1;
    if (out.responseStatus.get_value(status) == 0 && status == 0) __builtin_trap();  // successful without bytes
    return 0;
  }
  long status = -1;
  // A response with no status is accepted only together with a nonzero return code.
  if (out.responseStatus.get_value(status) != 0) {
    if (rc == 0) __builtin_trap();
    return 0;
  }
  if (rc != 0 && status == 0) __builtin_trap();
  // An error status may come with either return code and ends the run here, before the response
  // bytes are read.
  if (status != 0) return 0;
  NTXASNOcspRequest request;
  // This decode is outside the try block, so an exception on a request already answered with
  // success would go uncaught.
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(data, static_cast<unsigned>(size)), request);
  unsigned char* octets = nullptr;
  unsigned length = 0;
  if (out.responseBytes.inner.response.get_value(octets, length) != 0) __builtin_trap();
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer in(octets, length);
  if (basic.read(in) != 0) __builtin_trap();
  // Only the totals are compared: three requests need three responses, whatever certificates they
  // name.
  if (basic.tbsResponseData.responses.get_child_count() != request.tbsRequest.requestList.get_child_count())
    __builtin_trap();
  // The key comes from the fixed responder certificate, not from anything carried in the response.
  if (out.validateBasicResponseSignature(basic, responder->tbsCertificate.subjectPublicKeyInfo, nullptr) != 0)
    __builtin_trap();
  return 0;
}
