// Certificate description files: one entry read by NTXCertificateReader (template mode:
// parsed only; build mode: key pair generated and certificate built and signed), all
// entries of a stream by NTXCertificateReaderList, ordered by certificate ID.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/keytool/testutils/ntxasntextrep.h"

class NTXCertificateReaderList;

class NTXCertificateReader : public NTXASNTextRep {
 public:
  explicit NTXCertificateReader(std::istream& in);
  NTXCertificateReader(std::istream& in, const NTXCertificateReaderList& built, std::ostream* progress);

  void parseInputStream(std::istream& in);
  void buildCertificate(NTXASNx509Certificate& out, const NTXCertificateReaderList& built);

  bool validCert = true;
  uint64_t certId = 0;
  uint64_t issuerId = 0;
  uint64_t modulusBits = 1024;  // when the file gives none
  std::unique_ptr<NTXASNObjectID> keyPairAlgorithm;
  std::unique_ptr<NTXASNObjectID> outerSignatureAlgorithm;
  std::unique_ptr<NTXASNInteger> serialNumber;
  int version = 2;
  std::unique_ptr<NTXASNValidity> validity;
  std::unique_ptr<NTXASNx500Name> subjectName;
  std::unique_ptr<NTXASNBitString> issuerUniqueId;
  std::unique_ptr<NTXASNBitString> subjectUniqueId;
  std::unique_ptr<NTXASNObjectID> innerSignatureAlgorithm;
  NTXASNXtnList extensions;
  std::unique_ptr<NTXASNx509Certificate> certificate;
  NTXKRYKey privateKey;
  NTXBuffer label;
  NTXBuffer issuerLabel;

  // The readers of one key each: true when tok is the reader's key (value read from
  // in, next word in tok), false with nothing read otherwise.
  bool readValidCert(std::istream& in, NTXString& tok);
  bool readLabel(std::istream& in, NTXString& tok);
  bool readID(std::istream& in, NTXString& tok);
  bool readIssuerID(std::istream& in, NTXString& tok);
  bool readIssuer(std::istream& in, NTXString& tok);
  bool readModulusBits(std::istream& in, NTXString& tok);
  bool readKeyPairAlgID(std::istream& in, NTXString& tok);
  bool readOuterSignatureID(std::istream& in, NTXString& tok);
  bool readSerialNumber(std::istream& in, NTXString& tok);
  bool readVersion(std::istream& in, NTXString& tok);
  bool readValidity(std::istream& in, NTXString& tok);
  bool readSubjectName(std::istream& in, NTXString& tok);
  bool readIssuerUniqueID(std::istream& in, NTXString& tok);
  bool readSubjectUniqueID(std::istream& in, NTXString& tok);
  bool readInnerSignatureID(std::istream& in, NTXString& tok);
  // The extension keys: each appends one extension to extensions.
  bool readSubjectKeyID(std::istream& in, NTXString& tok);
  bool readOCSPNoCheck(std::istream& in, NTXString& tok);
  bool readSubjectAltName(std::istream& in, NTXString& tok);
  bool readKeyUsage(std::istream& in, NTXString& tok);
  bool readExtKeyUsage(std::istream& in, NTXString& tok);
  bool readBasicConstraints(std::istream& in, NTXString& tok);
  bool readPrivateKeyUsagePeriod(std::istream& in, NTXString& tok);
  bool readCRLDistributionPoints(std::istream& in, NTXString& tok);
  bool readAuthorityInfoAccess(std::istream& in, NTXString& tok);
  bool readNameConstraints(std::istream& in, NTXString& tok);
  bool readCertificatePolicies(std::istream& in, NTXString& tok);
  bool readPolicyMappings(std::istream& in, NTXString& tok);
  bool readPolicyConstraints(std::istream& in, NTXString& tok);

 private:
  // One key of the entry, offered to the readers in order: true when one took it (value
  // read, next word in tok).
  bool readKey(std::istream& in, NTXString& tok);
};

std::istream& strip_comments(std::istream& in);

// An owning pointer map from certificate ID to reader, lowest ID first; the commands
// make it with ownership 1, so that it deletes its readers.
class NTXCertificateReaderList : public NTXPtrMap<std::map<uint64_t, NTXCertificateReader*>> {
 public:
  typedef std::map<uint64_t, NTXCertificateReader*> Map;
  explicit NTXCertificateReaderList(int ownership) : NTXPtrMap(ownership) {}
  // Template mode.
  void read(std::istream& in);
  // Build mode.
  void read(std::istream& in, std::ostream* progress);

  Map::const_iterator begin() const { return map.begin(); }
  Map::const_iterator end() const { return map.end(); }
  Map::const_iterator find(uint64_t id) const { return map.find(id); }
  std::size_t count(uint64_t id) const { return map.count(id); }
  std::size_t size() const { return map.size(); }
  bool empty() const { return map.empty(); }
  // The reader with the ID, or null.
  NTXCertificateReader* operator[](uint64_t id) const {
    Map::const_iterator it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }

 private:
  // Inserts the reader under its ID; a taken ID fails and the reader goes.
  void insert(std::unique_ptr<NTXCertificateReader> reader);
};
