// A program linked only with the core library, run by the HTTP and OCSP end-to-end
// test against real peers.  Commands:
//   crl URL OUT [IF-MODIFIED-SINCE]    GET a file; prints "status N", "last-modified: V";
//                                      the body into OUT
//   ocsp URL post|get CA CERT OUT [PROXY-HOST PROXY-PORT]
//                                      a nonce request for CERT; prints "status N",
//                                      "content-type: V", "cert-status N", "nonce equal",
//                                      "reencoded equal"; the OCSP response DER into OUT
//   cache CA (RESPONSE CERT)...        caches every response, then prints
//                                      "cached-status N" for a request per CERT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxhttpparser.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxocspcache.h"

namespace {
// Reads in binary mode so DER bytes arrive unchanged. A file that cannot be opened gives an empty
// string here, not an error.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const char* path, const unsigned char* p, unsigned n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(p), n);
}

// Fills an object that the caller has already constructed, so one template serves certificates and
// OCSP responses alike. The buffer passed to the decoder points into der, which lives until the
// call returns.
template <class T>
void load(const char* path, T& object) {
  const std::string der = readFile(path);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()),
                                              static_cast<unsigned>(der.size())),
                                object);
}

NTXBuffer text(const char* s) { return NTXBuffer(s, std::strlen(s)); }

// Builds the hash identifier used for the certificate IDs in requests. The SHA-1 OID has six arcs
// (1.3.14.3.2.26), and the parameters are an explicit DER NULL, read from its two-byte encoding:
// tag 5, length 0.
void sha1Id(NTXASNAlgorithmID& id) {
  id.algorithm.set_value(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6);
  const unsigned char null[2] = {5, 0};
  NTXASNCBuffer c(null, 2);
  id.parameters.read(c);
}

// Finds the first extension whose OID equals all the given arcs and whose value can be read, and
// returns the raw bytes inside extnValue. The copy goes by length, so zero bytes survive. A
// missing extension and an unreadable value both give an empty string, which is why ocsp tests for
// empty before it compares.
std::string extensionValue(const NTXASNx509Extensions& exts, const unsigned* arcs, unsigned count) {
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e->extnID.is_equal(arcs, count)) continue;
    unsigned char* p = nullptr;
    unsigned n = 0;
    if (e->extnValue.get_value(p, n) == 0) return std::string(reinterpret_cast<char*>(p), n);
  }
  return std::string();
}

// One exchange with its reply parsed: 0, or the program's exit code after a message.
int exchange(NTXHttpClient& client, const char* url, const NTXBuffer& request, NTXBuffer& reply,
             NTXHttpResponse& parsed) {
  const int rc = client.getHttpResponse(text(url), request, reply, true);
  if (rc != 0) {
    std::cout << "error " << rc << "\n";
    return 1;
  }
  NTXHttpResponseParser parser;
  // A reply that does not parse ends the program with code 2, and nothing is printed for it.
  return parser.parseHttpResponse(parsed, reply) ? 0 : 2;
}

int crl(int argc, char** argv) {
  NTXHttpCRLClient client(1 << 20, 30);
  std::string extra;
  // The header line carries its own CRLF. Without a date the string stays empty and a zero-length
  // buffer goes to the client.
  if (argc > 4) extra = std::string("If-Modified-Since:") + argv[4] + "\r\n";
  NTXBuffer reply;
  NTXHttpResponse response;
  if (const int rc = exchange(client, argv[2], NTXBuffer(extra.data(), extra.size()), reply, response)) return rc;
  NTXString modified;
  response.containsHeader("Last-Modified", modified);
  std::cout << "status " << response.getStatusCode() << "\nlast-modified:" << modified.c_str() << "\n";
  // The body is written whatever the status was, and writeFile truncates, so a reply without a
  // body leaves OUT empty.
  writeFile(argv[3], response.getBody().getValue(), response.getBody().getLength());
  return 0;
}

int ocsp(int argc, char** argv) {
  NTXASNx509Certificate ca, cert;
  load(argv[4], ca);
  load(argv[5], cert);
  NTXASNAlgorithmID sha1;
  sha1Id(sha1);
  NTXASNOcspRequest request;
  // Set before the request is generated and encoded, because the check at the end needs a nonce in
  // the request that was sent.
  request.nonceEnabled = true;
  request.generateSingleUnsignedRequest(cert, ca, sha1, nullptr, nullptr);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(request);
  // Any word other than "post" selects GET.
  const bool post = std::strcmp(argv[3], "post") == 0;
  NTXOcspClient client(1 << 16, post, 30);
  // The proxy needs both host and port, which makes nine arguments with the program name; a host
  // alone is ignored.
  if (argc > 8) client.setProxy(argv[7], static_cast<unsigned>(std::atoi(argv[8])));
  // POST carries the DER bytes themselves, while GET carries the same DER as base64 text, since it
  // has to travel in the URL.
  const NTXBuffer payload = post ? der : NTXKRYUtility::encodeData_BASE64(der.get(), nullptr);
  NTXBuffer reply;
  NTXHttpResponse http;
  if (const int rc = exchange(client, argv[2], payload, reply, http)) return rc;
  NTXString type;
  http.containsHeader("content-type", type);
  std::cout << "status " << http.getStatusCode() << "\ncontent-type:" << type.c_str() << "\n";
  // Unlike crl, which takes the parsed body, this cuts the headers off the raw reply and works on
  // what is left.
  NTXBuffer body(reply);
  NTXHttpUtils::stripHeaders(body);
  NTXASNOcspResponse response;
  NTXASNUtility::setDEREncoding(body.get(), response);
  // Decoding and encoding again must reproduce the responder's bytes exactly. A difference is not
  // an error here; it shows only as a missing output line.
  if (NTXASNUtility::getDEREncoding(response).compare(body) == 0) std::cout << "reencoded equal\n";
  writeFile(argv[6], body.getValue(), body.getLength());
  unsigned char* octets = nullptr;
  unsigned length = 0;
  // The basic response is a second DER structure wrapped in an octet string, so it needs its own
  // decoding step. When the octets cannot be read the exit code is 3, with OUT already written.
  if (response.responseBytes.inner.response.get_value(octets, length) != 0) return 3;
  NTXASNOcspBasicResponse basic;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(octets, length), basic);
  std::cout << "cert-status " << basic.tbsResponseData.responses.get_element(0)->certStatus.selected() << "\n";
  const std::string sent = extensionValue(request.tbsRequest.requestExtensions.inner,
                                          NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10);
  const std::string got = extensionValue(basic.tbsResponseData.responseExtensions.inner,
                                         NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10);
  unsigned char* nonce = nullptr;
  unsigned nonceLength = 0;
  request.nonce.get_value(nonce, nonceLength);
  // The extension value is itself a DER octet string. For an 8-byte nonce it is ten bytes, 04 08
  // and then the nonce, so dropping the first two leaves the bytes held in request.nonce. The line
  // is printed only if the responder echoed the value and it matches the request's own nonce.
  if (!sent.empty() && sent == got && nonceLength == 8 &&
      got.substr(2) == std::string(reinterpret_cast<char*>(nonce), nonceLength))
    std::cout << "nonce equal\n";
  return 0;
}

int cache(int argc, char** argv) {
  NTXASNx509Certificate ca;
  load(argv[2], ca);
  NTXOcspCache cache(100);
  // Responses sit at odd indexes from 3 and their certificates at even ones from 4: with argc 7
  // the pairs are (3,4) and (5,6). A last response without a certificate is skipped. Every
  // response is cached before the first query, so each answer comes from the filled cache.
  for (int i = 3; i + 1 < argc; i += 2) {
    NTXASNOcspResponse response;
    load(argv[i], response);
    if (cache.cacheResponse(response, 0) != 0) return 4;
  }
  NTXASNAlgorithmID sha1;
  sha1Id(sha1);
  for (int i = 4; i < argc; i += 2) {
    NTXASNx509Certificate cert;
    load(argv[i], cert);
    // Each certificate gets a fresh request with the same CA and hash, and nothing is sent over
    // the network.
    NTXASNOcspRequest request;
    request.generateSingleUnsignedRequest(cert, ca, sha1, nullptr, nullptr);
    std::cout << "cached-status " << cache.getResponseStatus(request) << "\n";
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    // The count is tested first, so argv[1] is read only when it exists. A known command with too
    // few arguments falls through to the usage text and code 64.
    if (argc >= 4 && std::strcmp(argv[1], "crl") == 0) return crl(argc, argv);
    if (argc >= 7 && std::strcmp(argv[1], "ocsp") == 0) return ocsp(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "cache") == 0) return cache(argc, argv);
  } catch (const NTXException& e) {
    std::cout << "exception " << e.getError() << " " << e.getMessage().c_str() << "\n";
    return 5;
  }
  std::cerr << "usage: crl URL OUT [SINCE] | ocsp URL post|get CA CERT OUT [HOST PORT] | cache CA (RESP CERT)...\n";
  return 64;
}
