#include "kit/keymgmt/qemval.h"

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmframe.h"

QEMVALManager::QEMVALManager(NTXDataStore& store, int methodFlags) : d_methodFlags(methodFlags) {
  KM_SCOPE("QEMVALManager::QEMVALManager()");
  d_factory.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  std::unique_ptr<NTXASNCertificateContainer> selfSigned(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNCertificateContainer> others(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNCRLContainer> crls(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  auto take = [&](const NTXASNx509Certificate& c) {
    auto* copy = new NTXASNx509Certificate;
    KMCMS_CopyObject(c, *copy);
    if (NTXKRYUtility::isSelfSigned(*copy, &d_factory))
      selfSigned->push_back(copy);
    else
      others->push_back(copy);
  };
  std::unique_ptr<NTXDataStore::Iterator> certs(store.getCertIterator());
  while (std::unique_ptr<NTXCertItem> item{store.getNextCertItem(*certs)}) {
    if (!item->isTrusted()) continue;
    NTXASNx509Certificate c;
    take(item->getCertificate(c));
  }
  std::unique_ptr<NTXDataStore::Iterator> keys(store.getKeyCertIterator());
  while (std::unique_ptr<NTXKeyCertItem> item{store.getNextKeyCertItem(*keys)}) {
    if (!item->isTrusted()) continue;
    NTXASNx509Certificate c;
    take(item->getCertificate(c));
  }
  d_anchorCount = selfSigned->size();
  d_otherCount = others->size();
  d_anchors.reset(new NTXMemoryDataSource(selfSigned.release(), nullptr));
  d_others.reset(new NTXMemoryDataSource(others.release(), crls.release()));
  d_trustPoints.insert(d_anchors.get());
  d_certSources.insert(d_others.get());
  initVALManager(nullptr);
}

QEMVALManager::~QEMVALManager() { d_manager.reset(); }

void QEMVALManager::initVALManager(const NTXDataSourceSet* crlSources) {
  KM_SCOPE("QEMVALManager::initVALManager()");
  const NTXDataSourceSet* crl = crlSources && !crlSources->empty() ? crlSources : nullptr;
  std::unique_ptr<NTXValidatorContainer> list(new NTXValidatorContainer(1));
  if (d_methodFlags & 2) {
    const NTXVALMethod::PKIX pkix(&d_trustPoints, &d_certSources, crl, &d_factory);
    list->set.insert(NTXValidator::create(pkix));
  }
  if (d_methodFlags & 1) {
    const NTXVALMethod::X509 x509(&d_trustPoints, &d_certSources, crl, &d_factory);
    list->set.insert(NTXValidator::create(x509));
  }
  std::unique_ptr<NTXVALManager> made(new NTXVALManager(list.get(), NTXVALManager::OWNER));
  list.release();
  d_manager = std::move(made);
}

void QEMVALManager::insertLDAPInfo(NTXDataSource* ldapSource) {
  KM_SCOPE("QEMVALManager::insertLDAPInfo()");
  NTXDataSourceSet crls;
  if (ldapSource) crls.insert(ldapSource);
  initVALManager(&crls);
}
