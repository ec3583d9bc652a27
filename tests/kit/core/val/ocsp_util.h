// OCSP requests of the kit for the test PKI's certificates and openssl's responses to
// them (openssl ocsp over the intermediate's index).
#pragma once

#include <memory>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/val/ntxocsp.h"
#include "val_pki.h"

inline const NTXASNAlgorithmID& ocspSha1() {
  static NTXASNAlgorithmID* a = [] {
    NTXASNAlgorithmID* id = new NTXASNAlgorithmID;
    id->algorithm.set_value(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6);
    return id;
  }();
  return *a;
}

// A request for the certificate issued by issuer, written to "<file>".
inline std::unique_ptr<NTXASNOcspRequest> ocspRequest(const std::string& cert, const std::string& file,
                                                      bool nonce = false, const std::string& issuer = "int") {
  ValPki& pki = ValPki::get();
  std::unique_ptr<NTXASNOcspRequest> r(new NTXASNOcspRequest);
  r->nonceEnabled = nonce;
  r->generateSingleUnsignedRequest(*pki.cert(cert), *pki.cert(issuer), ocspSha1(), nullptr, nullptr);
  kitWriteFile(pki.path(file), kitBytesOf(NTXASNUtility::getDEREncoding(*r)));
  return r;
}

// openssl's response to the request file, signed as options say ("-rsigner X.pem
// -rkey X.key" and more), read back.
inline std::unique_ptr<NTXASNOcspResponse> ocspRespond(const std::string& requestFile, const std::string& responseFile,
                                                       const std::string& options) {
  ValPki& pki = ValPki::get();
  pki.sh("openssl ocsp -index int/index.txt -CA int.pem -reqin " + requestFile + " " + options + " -respout " +
         responseFile + " 2>/dev/null");
  std::unique_ptr<NTXASNOcspResponse> r(new NTXASNOcspResponse);
  NTXASNUtility::setDEREncoding(kitCursor(pki.file(responseFile)), *r);
  return r;
}
