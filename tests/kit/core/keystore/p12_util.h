// Helpers of the PKCS#12 store tests: openssl material made once per program (the key
// database tests' CA and RSA leaf, and an RSA key of a pending request), items made
// from it, stores over files of a temporary folder and the openssl command that reads
// and writes PKCS#12 files from outside (with its legacy provider).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit_kdb.h"
#include "kit_pfx.h"
#include "kit_trace.h"

struct P12Material {
  const KdbMaterial& kdb = kdbMaterial();
  KitTempDir dir;
  std::string reqKeyP8;   // a pending request's RSA-2048 key (PKCS#8 DER)
  std::string reqPubDer;  // its SubjectPublicKeyInfo
  std::string path(const std::string& name) const { return dir.file(name); }
};

inline const P12Material& p12Material() {
  static P12Material* m = [] {
    P12Material* p = new P12Material;
    kitSh(p->dir, "openssl genrsa -out req.key 2048 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in req.key -outform "
                  "DER -out req.p8 && openssl pkey -in req.key -pubout -outform DER -out req.pub && openssl pkey -in "
                  "req.key -pubout -out req.pub.pem");
    p->reqKeyP8 = kitFile(p->dir, "req.p8");
    p->reqPubDer = kitFile(p->dir, "req.pub");
    return p;
  }();
  return *m;
}

inline NTXKRYKey p12PrivateKey(const std::string& p8) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kdbView(p8), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

inline NTXKRYKey p12PublicKey(const std::string& spki) {
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(kdbView(spki), info);
  return NTXKRYUtility::convertPublicKey(info);
}

inline std::unique_ptr<NTXASNUTF8String> p12Utf8(const std::string& text) {
  std::unique_ptr<NTXASNUTF8String> s(new NTXASNUTF8String);
  s->set_value(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
  return s;
}

// The RSA leaf with its key, the CA, and a request for "CN=Pending" with its key.
inline NTXKeyCertItem p12Pair(const std::string& label = "pair") {
  const KdbMaterial& k = p12Material().kdb;
  return NTXKeyCertItem(p12PrivateKey(k.rsaKeyP8), kdbBuf(k.rsaDer), kdbBuf(label));
}
inline NTXCertItem p12Ca(const std::string& label = "ca") { return NTXCertItem(kdbBuf(p12Material().kdb.caDer), kdbBuf(label)); }
inline NTXKeyCertReqItem p12Request(const std::string& label = "request", const std::string& subject = "CN=Pending") {
  const P12Material& m = p12Material();
  NTXASNx500Name name;
  NTXASNUtility::setRFC2253CName(name, subject.c_str(), false);
  return NTXKeyCertReqItem(p12PublicKey(m.reqPubDer), p12PrivateKey(m.reqKeyP8), name, *p12Utf8(label));
}

template <class Item>
std::string p12LabelOf(const Item* item) {
  return item ? std::string(item->getLabelAsString().c_str()) : std::string("<null>");
}

// The labels of a list (which is deleted).
template <class List>
std::vector<std::string> p12Labels(List* list) {
  std::unique_ptr<List> own(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < own->size(); ++i) out.push_back(p12LabelOf((*own)[i]));
  return out;
}

// Every item of an iterator of the store, by label.
inline std::vector<std::string> p12CertLabels(NTXDataStore& s) {
  std::unique_ptr<NTXDataStore::Iterator> it(s.getCertIterator());
  std::vector<std::string> out;
  while (NTXCertItem* i = s.getNextCertItem(*it)) {
    out.push_back(p12LabelOf(i));
    delete i;
  }
  return out;
}
inline std::vector<std::string> p12PairLabels(NTXDataStore& s) {
  std::unique_ptr<NTXDataStore::Iterator> it(s.getKeyCertIterator());
  std::vector<std::string> out;
  while (NTXKeyCertItem* i = s.getNextKeyCertItem(*it)) {
    out.push_back(p12LabelOf(i));
    delete i;
  }
  return out;
}
inline std::vector<std::string> p12RequestLabels(NTXDataStore& s) {
  std::unique_ptr<NTXDataStore::Iterator> it(s.getKeyCertReqIterator());
  std::vector<std::string> out;
  while (NTXKeyCertReqItem* i = s.getNextKeyCertReqItem(*it)) {
    out.push_back(p12LabelOf(i));
    delete i;
  }
  return out;
}

// A PKCS#12 key database descriptor (no extensions: the name is the file).
inline NTXDBConnectInfo::FILE p12Descriptor(const std::string& file, const std::string& password,
                                           NTXDBConnectInfo::ConnectType type,
                                           NTXDBConnectInfo::AccessMode mode = NTXDBConnectInfo::READ_WRITE) {
  return NTXDBConnectInfo::FILE(NTXConstString(file.c_str()), kdbView(password), type, mode, nullptr, "", "", "");
}

// The store's PFX as bytes (its own encryption type), and the bags of bytes decoded.
inline std::string p12Bytes(const NTXP12DataStore& s, NTXASNOID::Type type = NTXASNOID::PKCS12pbeWithSHA1And128BitRC4) {
  NTXBuffer out;
  s.write(out, type);
  return kitBytesOf(out);
}
inline std::unique_ptr<NTXASNPFX> p12Decode(const std::string& bytes, const char* password) {
  std::unique_ptr<NTXASNPFX> pfx(new NTXASNPFX);
  EXPECT_EQ(pfx->decode(password, kitCursor(bytes)), 0);
  return pfx;
}

// openssl's pkcs12 command with the legacy provider, in dir.
inline std::string p12Openssl(const KitTempDir& dir, const std::string& args, int* status = nullptr) {
  int st = 0;
  const std::string out = kitRun("cd '" + dir.path() + "' && openssl pkcs12 -legacy " + args + " 2>&1", &st);
  if (status)
    *status = st;
  else
    EXPECT_EQ(st, 0) << args << "\n" << out;
  return out;
}

// Runs f; a kit exception it throws fails the test with its class, code and message.
template <class F>
void p12NoThrow(F f, const char* what = "") {
  try {
    f();
  } catch (const NTXException& e) {
    ADD_FAILURE() << what << ": " << e.getInstanceName().c_str() << " " << e.getError() << " at " << e.getFile().c_str()
                  << ":" << e.getLine() << " " << e.getMessage().c_str();
  }
}

// The DER of the certificate ("cert") or key ("key") that openssl takes out of a file
// under a friendly name (the PEM block after that name's bag attributes).
inline std::string p12OpensslPart(const KitTempDir& dir, const std::string& file, const std::string& password,
                                  const std::string& kind, const std::string& name) {
  const std::string out = p12Openssl(dir, "-in '" + file + "' -passin pass:" + password +
                                              (kind == "cert" ? " -nokeys" : " -nocerts -nodes"));
  const std::string marker = "friendlyName: " + name + "\n";
  const size_t at = out.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << kind << " named " << name << " in\n" << out;
    return "";
  }
  const size_t begin = out.find("-----BEGIN", at), end = out.find("-----END", begin);
  const size_t stop = out.find('\n', end);
  kitWriteFile(dir.file("part.pem"), out.substr(begin, stop - begin + 1));
  kitSh(dir, kind == "cert" ? "openssl x509 -in part.pem -outform DER -out part.der"
                            : "openssl pkcs8 -topk8 -nocrypt -in part.pem -outform DER -out part.der");
  return kitFile(dir, "part.der");
}

inline long p12Count(const std::string& text, const std::string& piece) {
  long n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
