// CRXKRYECSignatureAlgorithm: ECDSA over a digest of the collected message.
#include <vector>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrytrace.h"

namespace {
// Signs a message with an elliptic-curve private key. The constructor accepts EC keys only, loads
// the key and picks the digest. signDataInit empties d_data, signDataUpdate appends to it, and
// signDataFinal hashes the whole collection and signs the hash. Nothing is hashed before that last
// step, so the message stays in memory until then. signDataFinal leaves d_data filled, so
// signDataInit has to run before the next message.
const char kSrc[] = "crxkryecsignaturealgorithm";
}  // namespace

CRXKRYECSignatureAlgorithm::CRXKRYECSignatureAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& privateKey, int digest)
    : d_api(api), d_library(api.getLibraryContext()), d_digestKind(digest), d_data(NTXASN_ORDINARY) {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::ctor");
  // Tested before the load, so a key of another algorithm ends in this error and not in a decoding
  // failure. Type and format are not tested here; the factory's ecPrivate does that.
  if (privateKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC)
    throw NTXCRXException(kSrc, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported key type");
  crxkryLoadECPrivateKey(d_api, privateKey, d_key, kSrc);
  d_digest = crxkryECDigest(d_api, digest, kSrc);
}

CRXKRYECSignatureAlgorithm::~CRXKRYECSignatureAlgorithm() {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::dtor");
}

bool CRXKRYECSignatureAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYSignatureAlgorithm::isKindOf(name);
}
NTXString CRXKRYECSignatureAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYECSignatureAlgorithm::getClassName() { return "CRXKRYECSignatureAlgorithm"; }

NTXBuffer CRXKRYECSignatureAlgorithm::signData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::signData");
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}

void CRXKRYECSignatureAlgorithm::signDataInit() {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::signDataInit");
  d_data.clear();
}

void CRXKRYECSignatureAlgorithm::signDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::signDataUpdate");
  d_data.append(data);
}

NTXBuffer CRXKRYECSignatureAlgorithm::signDataFinal() {
  NTXTraceSentry sentry(kSrc, __LINE__, kCrxTrace, "CRXKRYECSignatureAlgorithm::signDataFinal");
  const NTXBuffer hash = d_digest->digestData(NTXASNCBuffer(d_data.get_storage(), d_data.get_length()));
  // At least 256 bytes; a fixed 256 would be overrun by the signature of a key whose
  // explicit curve has a larger order.
  const int size = CRX_ECDSA_size(d_library, d_key->get());
  // The reported size is an upper bound for the key: 72 still gives an area of 256 bytes, while
  // 300 gives 300.
  std::vector<unsigned char> area(size > 256 ? static_cast<size_t>(size) : 256);
  unsigned int written = 0;
  const int rc = CRX_ECDSA_sign(d_library, 0, hash.getValue(), static_cast<int>(hash.getLength()), area.data(),
                                &written, d_key->get());
  if (rc != 1)
    throw NTXCRXException(kSrc, __LINE__, NTXKRY_ERR_SIGNATURE_FAILED, "CRX_ECDSA_sign", rc, "");
  // Only the bytes in use are returned, because a DER-encoded ECDSA signature varies in length and
  // is usually shorter than area.
  return NTXBuffer(static_cast<unsigned long>(written), area.data());
}
