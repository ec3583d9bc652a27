// NTXValidator: the certificate validator interface.  Validators live in the path
// validation plug-in "libntx8valn_64"; create loads it (short name "ntx8valn") and
// asks its entry for a native validator (an NTXVALMethod::X509 method) or an RFC 5280
// one (NTXVALMethod::PKIX).  Validation results are codes (0 or 575001 to 575071);
// misuse and an unusable plug-in are NTXVALExceptions.
#pragma once

#include <functional>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"

// The validation codes; NTXUtility::getErrorString gives their names.
enum NTXVAL_ERR {
  NTXVAL_ERR_UNKNOWN_ERROR = 575001,
  NTXVAL_ERR_ASN_ERROR = 575002,
  NTXVAL_ERR_KRY_ERROR = 575003,
  NTXVAL_ERR_DB_ERROR = 575004,
  NTXVAL_ERR_DIR_ERROR = 575005,
  NTXVAL_ERR_INVALID_IMPL_LIBRARY = 575006,
  NTXVAL_ERR_FAILED = 575007,
  NTXVAL_ERR_NO_APPROPRIATE_VALIDATOR = 575008,
  NTXVAL_ERR_ROOT_NOT_TRUSTED = 575009,
  NTXVAL_ERR_NO_CHAIN_BUILT = 575010,
  NTXVAL_ERR_SIGALG_MISMATCH = 575011,
  NTXVAL_ERR_SIGNATURE_MISMATCH = 575012,
  NTXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS = 575013,
  NTXVAL_ERR_VER_EXCLUDES_EXTNS = 575014,
  NTXVAL_ERR_UNKNOWN_VERSION = 575015,
  NTXVAL_ERR_BAD_VALIDITY_RANGE = 575016,
  NTXVAL_ERR_CERT_NOT_YET_VALID = 575017,
  NTXVAL_ERR_CERT_EXPIRED = 575018,
  NTXVAL_ERR_UNKNOWN_CRIT_XTNS = 575019,
  NTXVAL_ERR_DUP_XTNS = 575020,
  NTXVAL_ERR_DIRNAMES_DONT_MATCH = 575021,
  NTXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH = 575022,
  NTXVAL_ERR_KEY_IDS_DONT_MATCH = 575023,
  NTXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME = 575024,
  NTXVAL_ERR_BASIC_CONTRAINTS_NOT_CA = 575025,
  NTXVAL_ERR_PATHLENGTH_WITH_NONCA = 575026,
  NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED = 575027,
  NTXVAL_ERR_NO_SIGN_AUTH = 575028,
  NTXVAL_ERR_NONCA_SIGNED = 575029,
  NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME = 575030,
  NTXVAL_ERR_INVALID_CHAIN = 575031,
  NTXVAL_ERR_REVOKED_CERT = 575032,
  NTXVAL_ERR_UNRECOGNIZED_DISTRIBUTION_POINT = 575033,
  NTXVAL_ERR_NAME_CHAINING_FAILED = 575034,
  NTXVAL_ERR_CERT_NOT_IN_CHAIN = 575035,
  NTXVAL_ERR_CRL_NOT_YET_VALID = 575036,
  NTXVAL_ERR_CRL_EXPIRED = 575037,
  NTXVAL_ERR_VER_EXCLUDES_CRIT_EXTNS = 575038,
  NTXVAL_ERR_UNKNOWN_CRL_DIST_PTS = 575039,
  NTXVAL_ERR_NO_CRLS_FOR_CRL_DIST_PTS = 575040,
  NTXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED = 575041,
  NTXVAL_ERR_MISSING_ISSUING_DIST_POINT_NAME = 575042,
  NTXVAL_ERR_DIST_PTS_DONT_MATCH = 575043,
  NTXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE = 575044,
  NTXVAL_ERR_NULL_CA_SUBJECT = 575045,
  NTXVAL_ERR_NAMES_DONT_CHAIN = 575046,
  NTXVAL_ERR_MISSING_SUBJECTALTNAME = 575047,
  NTXVAL_ERR_UNIQUEID_MISMATCH = 575048,
  NTXVAL_ERR_NAME_NOT_PERMITTED = 575049,
  NTXVAL_ERR_NAME_EXCLUDED = 575050,
  NTXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT = 575051,
  NTXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL = 575052,
  NTXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO = 575053,
  NTXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT = 575054,
  NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT = 575055,
  NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS = 575056,
  NTXVAL_ERR_BAD_CERT_POLICIES = 575057,
  NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE = 575058,
  NTXVAL_ERR_BAD_ACCEPTABLE_POLICIES = 575059,
  NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL = 575060,
  NTXVAL_ERR_INHIBITANYPOLICY_NOT_CRITICAL = 575061,
  NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED = 575062,
  NTXVAL_ERR_EXTKEYUSG_BADAUTH = 575063,
  NTXVAL_ERR_OCSP_UNKNOWNVERSION = 575064,
  NTXVAL_ERR_OCSP_UNKNOWNRESPONSE = 575065,
  NTXVAL_ERR_OCSP_BAD_KEYUSAGE_XTN = 575066,
  NTXVAL_ERR_OCSP_BAD_NONCE = 575067,
  NTXVAL_ERR_OCSP_MISSING_NONCE = 575068,
  NTXVAL_ERR_OCSP_NO_CLIENT = 575069,
  NTXVAL_ERR_OCSP_OLDBUTGOOD = 575070,
  NTXVAL_ERR_OCSP_OLDBUTREVOKED = 575071
};

class NTXASNx509Certificate;
class NTXASNCertificateList;
class NTXASNCertificateContainer;
class NTXDataSource;
template <class T, class Equal>
class NTXPrioritySet;
namespace NTXVALMethod {
class OBJECT;
class X509;
}  // namespace NTXVALMethod

// A value with a return code.
template <class T>
struct NTXRCPair {
  NTXRCPair(T v, int code) : value(v), rc(code) {}
  T value;
  int rc;
};

class NTXVALException : public NTXException {
 public:
  NTXVALException(const NTXString& file, int line, int error, const NTXString& message);
  NTXVALException(const NTXString& file, int line, int error, const NTXString& message, int extra);
  NTXVALException(const NTXVALException& other);
  ~NTXVALException() override;
  // True for "NTXVALException", else NTXException's answer.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXValidator {
 public:
  typedef NTXPrioritySet<NTXDataSource*, std::equal_to<NTXDataSource*>> DataSourceSet;
  typedef NTXRCPair<NTXASNCertificateContainer*> ChainResult;

  NTXValidator();
  virtual ~NTXValidator();

  // An independent copy: its own method copy, source copies and counter value.
  virtual NTXValidator* duplicate() const = 0;
  // 0 when the certificate is valid, else a validation code; extra may be null.
  virtual int validateCertificate(const NTXASNx509Certificate& certificate,
                                  const NTXASNCertificateContainer* extra) = 0;
  // The chain anchor first.
  virtual int validateCertificateChain(const NTXASNCertificateContainer& chain) = 0;
  // The chain built for the certificate, anchor first (the caller's; null when none
  // was built), and a code.
  virtual ChainResult buildCertificateChain(const NTXASNx509Certificate& certificate,
                                            const NTXASNCertificateContainer* extra) = 0;
  // The chain of the CRL's signer, found from the certificate the CRL is for.
  virtual ChainResult buildCRLCertificateChain(const NTXASNCertificateList& crl,
                                               const NTXASNx509Certificate& certificate,
                                               const NTXASNCertificateContainer* extra) = 0;
  // The validator's own copy of the method it was made from.
  virtual NTXVALMethod::OBJECT* getValidationMethod() = 0;
  // Adds to the nesting counter (1 after construction) atomically: the value before.
  virtual long addRecursionLevel(long increment) = 0;
  // Appends each trust-point (certificate) source the target lacks; they stay the
  // validator's.
  virtual void addTrustPointsTo(DataSourceSet& target) = 0;
  virtual void addCertSourcesTo(DataSourceSet& target) = 0;
  // True for "NTXValidator" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // A new validator from the plug-in for the method (an NTXVALMethod::PKIX passes as
  // its base): NTXVALException 575006 when the plug-in cannot be had or gives none;
  // the plug-in's own exceptions pass through.
  static NTXValidator* create(const NTXVALMethod::X509& method);

 private:
  NTXValidator(const NTXValidator&) = delete;
  NTXValidator& operator=(const NTXValidator&) = delete;
};
