// The path validators of the plug-in: NativePathValidator for NTXVALMethod::X509
// methods and PkixPathValidator (RFC 5280) for NTXVALMethod::PKIX ones.  A validator
// holds its own method copy and a duplicate of every data source of it; the copy's
// three sets list those duplicates.  DESIGN.md beside this folder tells the chain
// building, the checks with their codes and the revocation order.
#pragma once

#include <memory>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

namespace pathval {

// Names (and RDNs) equal under the comparison of certificate path processing: case
// and blanks of directory strings folded (pathnamematch.cpp).
bool sameName(const NTXASNx500Name& a, const NTXASNx500Name& b);
bool sameRdn(const NTXASNRDN& a, const NTXASNRDN& b);

// One certificate of a chain with what the checks read of its extensions.
struct ChainCert {
  // Lent: the certificate outlives the chain (the caller's, for one call).
  explicit ChainCert(const NTXASNx509Certificate& certificate);
  // Taken over (a source's answer).
  explicit ChainCert(NTXASNx509Certificate* certificate);
  ChainCert(const ChainCert&) = delete;
  ChainCert& operator=(const ChainCert&) = delete;

  std::unique_ptr<NTXASNx509Certificate> owned;  // null when lent
  const NTXASNx509Certificate& cert;
  NTXBuffer der;
  bool selfIssued = false;
  bool fromTrust = false;       // a trust-point source holds it: the anchor
  bool signatureKnown = false;  // the next certificate's signature verified under it
};

typedef std::vector<std::unique_ptr<ChainCert>> Chain;  // anchor first

}  // namespace pathval

class NativePathValidator : public NTXValidator {
 public:
  NativePathValidator(const NTXVALMethod::X509& method, bool pkix);
  NativePathValidator(const NativePathValidator& other);
  ~NativePathValidator() override;

  NTXValidator* duplicate() const override;
  int validateCertificate(const NTXASNx509Certificate& certificate, const NTXASNCertificateContainer* extra) override;
  int validateCertificateChain(const NTXASNCertificateContainer& chain) override;
  ChainResult buildCertificateChain(const NTXASNx509Certificate& certificate,
                                    const NTXASNCertificateContainer* extra) override;
  ChainResult buildCRLCertificateChain(const NTXASNCertificateList& crl, const NTXASNx509Certificate& certificate,
                                       const NTXASNCertificateContainer* extra) override;
  NTXVALMethod::OBJECT* getValidationMethod() override;
  long addRecursionLevel(long increment) override;
  void addTrustPointsTo(DataSourceSet& target) override;
  void addCertSourcesTo(DataSourceSet& target) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  static constexpr unsigned maxChainLength = 16;

 protected:
  // Chain building (pathchain.cpp): 0, 575010 (no issuer, a loop, too long) or 575009
  // (a root no trust point holds).
  int buildChain(const NTXASNx509Certificate& target, const NTXASNCertificateContainer* extra, pathval::Chain& chain);
  // Whether a trust-point source holds the certificate.
  bool heldByTrustPoint(const NTXASNx509Certificate& certificate, const NTXBuffer& der);
  // The checks of a chain anchor first (pathchecks.cpp): 0 or the first failure's
  // code, with the failing position.
  int checkChain(const pathval::Chain& chain, unsigned& failed);
  // Revocation of every certificate but the anchor (pathrevocation.cpp).
  int checkRevocation(const pathval::Chain& chain, unsigned& failed);
  int checkCertificateRevocation(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                                 bool isCA);
  int checkCRLs(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer, bool isCA,
                bool& determined);
  // A CRL of the issuer's name signed by another key: 0 when a certificate of that
  // name and key, allowed to sign CRLs, has a valid path of its own; -1 when the
  // only signers may not sign CRLs or the signers nest too deep; 575012 otherwise.
  int checkCRLSigner(const NTXASNCertificateList& crl, const NTXASNx509Certificate& issuer);
  // The whole validation of a built or given chain, with the failure recorded.
  int validateChain(const pathval::Chain& chain);
  // The failure of a certificate into the method's log and failure list.
  void recordFailure(int code, const NTXASNx509Certificate& certificate);
  bool hasNoSources() const;
  const NTXKRYAlgorithmFactory* factory() const { return method->kryAlgFactory; }

  bool pkix;
  NTXVALMethod::X509* method;           // own copy, its sets list the sources below
  std::vector<NTXDataSource*> sources;  // owned duplicates
  long recursionLevel;
  int crlSignerDepth = 0;  // inside the check of a CRL signer's own path
};

class PkixPathValidator : public NativePathValidator {
 public:
  explicit PkixPathValidator(const NTXVALMethod::PKIX& method);
  PkixPathValidator(const PkixPathValidator& other);
  ~PkixPathValidator() override;
  NTXValidator* duplicate() const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
