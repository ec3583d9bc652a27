// NTXVEXAGSSEnvPKI.
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"

#include <cstring>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

// Looks up key records and checks certificates for the environment stored by setEnvHandle, which
// has to be called first because the constructor leaves the handle null. The two issuer and serial
// lookups share findByIssuerSerial and differ in what they search: the credential's own elements,
// or the record list reached through its container handle. Results point at records that stay in
// those lists. Status 0 is success, 18 an expired credential and 19 no matching record.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, text)

namespace {
// The first record of list whose issuer and serial number equal the given ones.
VEXAKeyRecord* findByIssuerSerial(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                  VEXAKeyRecord* (*at)(void*, std::size_t), void* list, std::size_t count) {
  // The callback at hides the list type, so one loop serves both containers. A record whose stored
  // issuer or serial number does not decode is passed over and does not end the search.
  for (std::size_t i = 0; i < count; ++i) {
    VEXAKeyRecord* r = at(list, i);
    NTXASNx500Name in(NTXASN_ORDINARY);
    NTXASNCBuffer c(r->issuerName.get_storage(), r->issuerName.get_length());
    if (in.read(c) != 0 || NTXASNx500Name::compare(in, issuer) != 0) continue;
    NTXASNInteger sn(NTXASN_ORDINARY);
    NTXASNCBuffer s(r->serialNumber.get_storage(), r->serialNumber.get_length());
    if (sn.read(s) != 0 || NTXVEXAGSSEnvPKI::compareSerialNumbers(sn, serial) != 0) continue;
    return r;
  }
  return nullptr;
}
// The void pointer carries no type: elementAt has to be paired with a VEXAElementContainer and
// recordAt with a VEXAKeyRecordList, since the compiler cannot catch a mix-up.
VEXAKeyRecord* elementAt(void* l, std::size_t i) { return static_cast<VEXAElementContainer*>(l)->set[i]->record; }
VEXAKeyRecord* recordAt(void* l, std::size_t i) { return static_cast<VEXAKeyRecordList*>(l)->set[i]; }
}  // namespace

NTXVEXAGSSEnvPKI::NTXVEXAGSSEnvPKI() : envHandle(nullptr) { SENTRY("NTXVEXAGSSEnvPKI::NTXVEXAGSSEnvPKI"); }

void NTXVEXAGSSEnvPKI::setEnvHandle(VEXAEnvElement* const& handle) {
  SENTRY("NTXVEXAGSSEnvPKI::setEnvHandle#1");
  envHandle = handle;
}

// The int is ignored and only selects this overload. Just the pointer is stored, so the
// environment has to outlive its use here.
void NTXVEXAGSSEnvPKI::setEnvHandle(idup_env_t handle, int) {
  SENTRY("NTXVEXAGSSEnvPKI::setEnvHandle#2");
  envHandle = handle;
}

unsigned NTXVEXAGSSEnvPKI::getSignerInfoFromCred(VEXAKeyRecord** out) const {
  SENTRY("NTXVEXAGSSEnvPKI::getSignerInfoFromCred");
  if (isVEXACredExpired(envHandle->credential)) return 18;
  VEXAElementContainer* c = nullptr;
  getVEXACredRecords(envHandle->credential, &c);
  // An empty container still returns 0, so a caller can detect it only by setting *out to null
  // beforehand.
  if (c && !c->set.empty()) *out = c->set.front()->record;
  return 0;
}

unsigned NTXVEXAGSSEnvPKI::getInfoByIssuerAndSNFromCred(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                                        VEXAKeyRecord** out) const {
  SENTRY("NTXVEXAGSSEnvPKI::getInfoByIssuerAndSNFromCred");
  if (isVEXACredExpired(envHandle->credential)) return 18;
  VEXAElementContainer* c = nullptr;
  getVEXACredRecords(envHandle->credential, &c);
  VEXAKeyRecord* r = c ? findByIssuerSerial(issuer, serial, elementAt, c, c->set.size()) : nullptr;
  if (!r) {
    VEXA_MSG("No certificate to be signer found ");
    return 19;
  }
  *out = r;
  return 0;
}

unsigned NTXVEXAGSSEnvPKI::getInfoByIssuerAndSNFromAllCert(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                                           VEXAKeyRecord** out) const {
  SENTRY("NTXVEXAGSSEnvPKI::getInfoByIssuerAndSNFromAllCert");
  if (isVEXACredExpired(envHandle->credential)) return 18;
  NTXVEXACConManager::Handle h = nullptr;
  getVEXACredContainerHandle(envHandle->credential, &h);
  VEXAKeyRecordList* list = nullptr;
  // A failure to get the list keeps its own code, so statuses other than 18 and 19 can come back.
  if (unsigned rc = NTXVEXACConManager::getCredContDBMgrPtr(h, &list)) return rc;
  VEXAKeyRecord* r = list ? findByIssuerSerial(issuer, serial, recordAt, list, list->set.size()) : nullptr;
  if (!r) {
    VEXA_MSG("No certificate to be signer found ");
    return 19;
  }
  *out = r;
  return 0;
}

unsigned NTXVEXAGSSEnvPKI::getInfoByLabelFromAllCert(const NTXVEXAInternalName* name, VEXAKeyRecord** out) const {
  SENTRY("NTXVEXAGSSEnvPKI::getInfoByLabelFromAllCert");
  NTXASNBuffer label(NTXASN_ORDINARY);
  unsigned long pos = 0;
  VEXAKeyRecordList* list = nullptr;
  NTXVEXACConManager::Handle h = nullptr;
  // A null or unreadable name, a failed list lookup and an unknown label all end in the same 19.
  // The match is case-sensitive, and records without a label are skipped.
  if (name && name->Read(&label, pos) == 0) {
    getVEXACredContainerHandle(envHandle->credential, &h);
    if (NTXVEXACConManager::getCredContDBMgrPtr(h, &list) == 0 && list) {
      for (VEXAKeyRecord* r : list->set) {
        if (r->label.getLength() &&
            std::strcmp(reinterpret_cast<const char*>(r->label.getValue()),
                        reinterpret_cast<const char*>(label.get_storage())) == 0) {
          *out = r;
          return 0;
        }
      }
    }
  }
  VEXA_MSG("No certificate to be signer found ");
  return 19;
}

unsigned NTXVEXAGSSEnvPKI::validateCert(const NTXASNx509Certificate& certificate, bool* valid) const {
  SENTRY("NTXVEXAGSSEnvPKI::validateCert");
  *valid = false;
  // The status is 0 on every path, so the verdict is in *valid alone; an expired credential or a
  // null container handle leaves it false.
  if (isVEXACredExpired(envHandle->credential)) return 0;
  NTXVEXACConManager::Handle h = nullptr;
  getVEXACredContainerHandle(envHandle->credential, &h);
  if (!h) return 0;
  *valid = NTXVEXACConManager::validateCert(h, certificate);
  return 0;
}

NTXVEXASignerCertCallbacks* NTXVEXAGSSEnvPKI::getSignerCertCallback() const {
  SENTRY("NTXVEXAGSSEnvPKI::getSignerCertCallback");
  return &envHandle->callbacks;
}

const NTXKRYAlgorithmFactory* NTXVEXAGSSEnvPKI::getAlgorithm() const {
  SENTRY("NTXVEXAGSSEnvPKI::getAlgorithm");
  return envHandle->factory;
}

int NTXVEXAGSSEnvPKI::compareSerialNumbers(const NTXASNInteger& a, const NTXASNInteger& b) {
  unsigned char* pa = nullptr;
  unsigned char* pb = nullptr;
  unsigned na = 0, nb = 0;
  if (a.get_value(pa, na) != 0) na = 0;
  if (b.get_value(pb, nb) != 0) nb = 0;
  // DER puts a zero octet before a positive INTEGER whose top bit is set. Stripped, 00 8F 12 and
  // 8F 12 are both two octets and compare equal.
  while (na && *pa == 0) {
    ++pa;
    --na;
  }
  while (nb && *pb == 0) {
    ++pb;
    --nb;
  }
  // Without leading zeros the longer value is the larger: 01 00 against FF gives 2 - 1 = 1. Two
  // zero values both have length 0 and skip memcmp.
  if (na != nb) return static_cast<int>(na) - static_cast<int>(nb);
  return na ? std::memcmp(pa, pb, na) : 0;
}
