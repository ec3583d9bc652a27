// The OCSP manager's fetch and cache: validateNotRevoked of the fixed good certificate
// (kitval_fuzz.h) through a client whose every fetch answers with the input's reply, so
// the reply's head (max-age), the stripped body, the response check and the cache of the
// deciding single response all run on outside bytes.  Byte 0: bit 0 a configured
// responder URL (else the certificate's own responder), bit 1 nonce check, bit 2 nonce
// generation, bit 3 a cache, bit 4 GET, bit 5 every fetch fails; the rest is the reply,
// head and body.  Every answer is a result code; a second check answered without a fetch
// (from the cache) gives the first check's verdict.
#include <cstdint>

#include "kit/core/http/ntxocspclient.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxocspcache.h"
#include "kitval_fuzz.h"

namespace {

const uint8_t* gReply = nullptr;
size_t gReplySize = 0;
bool gFail = false;
int gFetches = 0;

// A client that never connects: each fetch gets the input's reply.
class FeedClient : public NTXOcspClient {
 public:
  explicit FeedClient(bool post) : NTXOcspClient(65536, post, 10) {}
  int getHttpResponse(const NTXBuffer&, const NTXBuffer&, NTXBuffer& response, bool) override {
    ++gFetches;
    if (gFail) return 573503;
    response = NTXBuffer(gReply, static_cast<unsigned>(gReplySize));
    return 0;
  }
  NTXOcspClient* duplicate() const override { return new FeedClient(viaPOST); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 30000) return 0;
  kitvalfuzz::World& w = kitvalfuzz::world();
  static NTXASNx509Certificate* good = kitvalfuzz::decode<NTXASNx509Certificate>(kitvalfuzz::kValGood);
  const uint8_t flags = data[0];
  gReply = data + 1;
  gReplySize = size - 1;
  gFail = (flags & 0x20) != 0;
  gFetches = 0;

  NTXVALMethod::OBJECT* m = w.native->getValidationMethod();
  m->clear();
  delete m->ocspClient;
  m->ocspClient = new FeedClient((flags & 0x10) == 0);
  m->ocspEnable = (flags & 1) == 0;
  static const char kUrl[] = "http://127.0.0.1:9/";
  m->ocspURL = (flags & 1) ? NTXBuffer(kUrl, sizeof kUrl - 1) : NTXBuffer();
  m->ocspNonceCheck = (flags & 2) != 0;
  m->ocspNonceGeneration = (flags & 4) != 0;
  NTXOcspCache cache(16);
  m->ocspCache = (flags & 8) ? &cache : nullptr;

  try {
    NTXOCSPManager manager{w.native.get(), nullptr};
    NTXBuffer body;
    const int first = manager.validateNotRevoked(*good, *w.issuer, &body, nullptr);
    if (!kitvalfuzz::isResultCode(first)) __builtin_trap();
    if (body.getLength() > gReplySize) __builtin_trap();
    const int fetched = gFetches;
    const int second = manager.validateNotRevoked(*good, *w.issuer, nullptr, nullptr);
    if (!kitvalfuzz::isResultCode(second)) __builtin_trap();
    if (gFetches == fetched && second != first) __builtin_trap();
  } catch (const NTXException&) {
  }
  m->ocspCache = nullptr;
  return 0;
}
