// The memory sources: exact look-ups by the DER of names, the name comparison of the
// plain source when they find nothing, CRLs of the issuer asked for only, shared
// bodies, and the DN-mapped source's exact look-ups.
#include <gtest/gtest.h>

#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit_kdb.h"

namespace {

template <class List, class T>
List* listOf(NTXOwnership o, const std::vector<std::string>& ders) {
  List* l = new List(o);
  for (const std::string& d : ders) l->push_back(kdbDecode<T>(d).release());
  return l;
}

NTXASNCertificateContainer* certs(const std::vector<std::string>& ders) {
  return listOf<NTXASNCertificateContainer, NTXASNx509Certificate>(NTXOWNERSHIP_OWNER, ders);
}
NTXASNCRLContainer* crls(const std::vector<std::string>& ders) {
  return listOf<NTXASNCRLContainer, NTXASNCertificateList>(NTXOWNERSHIP_OWNER, ders);
}

// The DER of each element.
template <class List>
std::vector<std::string> ders(List* list) {
  std::unique_ptr<List> own(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < own->size(); ++i) out.push_back(kdbDer(*(*own)[i]));
  return out;
}

std::unique_ptr<NTXASNx500Name> name(const char* text) {
  std::unique_ptr<NTXASNx500Name> n(new NTXASNx500Name);
  EXPECT_EQ(n->set_value_C(text, '?'), 0) << text;
  return n;
}

TEST(KdbMemorySources, CertificatesByNameExactThenCompared) {
  const KdbMaterial& m = kdbMaterial();
  NTXMemoryDataSource plain(certs({m.twinDer[0], m.leafDer[0], m.twinDer[1], m.printableDer}), nullptr);
  NTXDNMappedMemoryDataSource mapped(certs({m.twinDer[0], m.printableDer}), nullptr);
  const auto twin = kdbDecode<NTXASNx509Certificate>(m.twinDer[0]);
  EXPECT_EQ(ders(plain.getCACertificates(twin->tbsCertificate.subject)),
            (std::vector<std::string>{m.twinDer[0], m.twinDer[1]}));
  EXPECT_EQ(ders(plain.getUserCertificates(twin->tbsCertificate.subject)).size(), 2u);
  // Only the case of a value differs: found by comparing, not by the DER.
  auto upper = name("/CN=MIXED CASE");
  EXPECT_EQ(ders(plain.getCACertificates(*upper)), (std::vector<std::string>{m.printableDer}));
  EXPECT_EQ(ders(mapped.getCACertificates(*upper)).size(), 0u);
  // The empty name: every certificate, or those with an empty subject.
  NTXASNx500Name empty;
  EXPECT_EQ(ders(plain.getCACertificates(empty)).size(), 4u);
  EXPECT_EQ(ders(mapped.getCACertificates(empty)).size(), 0u);
  EXPECT_EQ(ders(plain.getCertificates()).size(), 4u);
  EXPECT_TRUE(plain.isKindOf("NTXMemoryDataSource") && plain.isKindOf("NTXDataSource"));
  EXPECT_TRUE(mapped.isKindOf("NTXDNMappedMemoryDataSource") && !mapped.isKindOf("NTXMemoryDataSource"));
}

TEST(KdbMemorySources, CrlsOfTheIssuerElseAll) {
  const KdbMaterial& m = kdbMaterial();
  NTXMemoryDataSource plain(nullptr, crls({m.crlDer[0], m.otherCrlDer}));
  const auto ca = kdbDecode<NTXASNx509Certificate>(m.caDer);
  EXPECT_EQ(ders(plain.getCRLs(ca->tbsCertificate.subject)), (std::vector<std::string>{m.crlDer[0]}));
  EXPECT_EQ(ders(plain.getARLs(ca->tbsCertificate.subject)).size(), 1u);
  // An issuer without CRLs here gets every CRL, in index order; so does a URI.
  auto nobody = name("/CN=Nobody");
  EXPECT_EQ(ders(plain.getCRLs(*nobody)), ders(plain.getCRLs()));
  EXPECT_EQ(ders(plain.getCRLs(*nobody)).size(), 2u);
  EXPECT_EQ(ders(plain.getViaURI("ldap://somewhere/x")).size(), 2u);
  NTXDNMappedMemoryDataSource mapped(nullptr, crls({m.crlDer[0]}));
  EXPECT_EQ(ders(mapped.getCRLs(*nobody)).size(), 0u);
  EXPECT_EQ(ders(plain.getCRLs()).size(), 2u);
  NTXMemoryDataSource none(nullptr, nullptr);
  EXPECT_EQ(ders(none.getCRLs(*nobody)).size(), 0u);
  EXPECT_EQ(ders(none.getCACertificates(*nobody)).size(), 0u);
}

TEST(KdbMemorySources, CopiesShareTheBody) {
  const KdbMaterial& m = kdbMaterial();
  NTXMemoryDataSource* first = new NTXMemoryDataSource(certs({m.leafDer[0]}), crls({m.crlDer[0]}));
  std::unique_ptr<NTXDataSource> copy(first->duplicate());
  delete first;
  const auto leaf = kdbDecode<NTXASNx509Certificate>(m.leafDer[0]);
  EXPECT_EQ(ders(copy->getCACertificates(leaf->tbsCertificate.subject)), (std::vector<std::string>{m.leafDer[0]}));
  EXPECT_EQ(std::string(copy->getInstanceName().c_str()), "NTXMemoryDataSource");
}

}  // namespace
