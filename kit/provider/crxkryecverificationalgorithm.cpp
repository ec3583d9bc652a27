// CRXKRYECVerificationAlgorithm: ECDSA verification of a digest of the collected
// message.
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrytrace.h"

// Checks an ECDSA signature against a message with an elliptic-curve public key. The constructor
// refuses other key algorithms, converts the key to a SubjectPublicKeyInfo and loads it into
// d_key. verifyDataInit empties d_data, verifyDataUpdate collects the message there, and
// verifyDataFinal hashes it in one go and compares. The digest chosen here has to be the one used
// for signing, or a good signature is reported as false. d_data survives verifyDataFinal, so each
// new message needs verifyDataInit first.
CRXKRYECVerificationAlgorithm::CRXKRYECVerificationAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& publicKey,
                                                             int digest)
    : d_api(api), d_library(api.getLibraryContext()), d_digestKind(digest), d_data(NTXASN_ORDINARY) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::ctor");
  if (publicKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported key type");
  NTXASNSubjectPublicKeyInfo info;
  NTXKRYUtility::convertPublicKey(publicKey, info);
  // The loader fills an existing key object, so this one is made first. d_key already owns it if
  // the load throws, and it is then released with the other members.
  d_key.reset(new NTX_CRX_EC_KEY(d_api));
  crxkryLoadECPublicKey(d_api, info, *d_key);
  d_digest = crxkryECDigest(d_api, digest, NTX_SRC);
}

CRXKRYECVerificationAlgorithm::~CRXKRYECVerificationAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::dtor");
}

bool CRXKRYECVerificationAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYVerificationAlgorithm::isKindOf(name);
}
NTXString CRXKRYECVerificationAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYECVerificationAlgorithm::getClassName() { return "CRXKRYECVerificationAlgorithm"; }

bool CRXKRYECVerificationAlgorithm::verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::verifyData");
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void CRXKRYECVerificationAlgorithm::verifyDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::verifyDataInit");
  d_data.clear();
}

void CRXKRYECVerificationAlgorithm::verifyDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::verifyDataUpdate");
  d_data.append(data);
}

bool CRXKRYECVerificationAlgorithm::verifyDataFinal(const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYECVerificationAlgorithm::verifyDataFinal");
  const NTXBuffer hash = d_digest->digestData(NTXASNCBuffer(d_data.get_storage(), d_data.get_length()));
  // The library takes the length as an int. A length of 0x80000000 would turn negative in the cast
  // below, so it is refused here.
  if (signature.length() > 0x7FFFFFFFu)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_ECDSA_verify", -1, "");
  const int rc = CRX_ECDSA_verify(d_library, 0, hash.getValue(), static_cast<int>(hash.getLength()),
                                  signature.data(), static_cast<int>(signature.length()), d_key->get());
  // The library's queue holds the reason of a refusal; it is not this caller's.
  if (rc != 1) d_api.getErrorString();
  // 1 means the signature matches and 0 that it does not. Other values, such as -1, are errors and
  // throw, so a caller has to handle false and an exception separately.
  if (rc == 1) return true;
  if (rc == 0) return false;
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_ECDSA_verify", rc, "");
}
