// Helpers of the key-database tests: openssl material made once per program (a CA,
// leaf certificates, CRLs, certificates with large extensions), connect descriptors,
// records built from it and the bytes of database files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit_openssl.h"
#include "kit_test_util.h"

struct KdbMaterial {
  KitTempDir dir;
  std::string caDer;                  // self-signed RSA CA "Test CA"
  std::vector<std::string> leafDer;   // EC leaves by the CA: "CN=Leaf 0".. "CN=Leaf 5", serials 100+
  std::string twinDer[2];             // two leaves with the subject "CN=Twin"
  std::string caseDer;                // subject "CN=Case Name"
  std::string bigDer;                 // a record of it needs 5,001 to 6,000 bytes
  std::string biggerDer;              // a record of it needs about 6,200 bytes
  std::string crlDer[2];              // two CRLs of the CA (numbers 1000 and 1001)
  std::string otherCrlDer;            // a CRL of another issuer
  std::string otherCaDer;             // that issuer: a self-signed EC certificate
  std::string otherCaKeyP8;           // its private key (PKCS#8 DER)
  std::string selfDer;                // another self-signed certificate, "CN=Self"
  std::vector<std::string> leafKeyP8; // the leaves' private keys (PKCS#8 DER, unencrypted)
  std::string rsaDer, rsaKeyP8;       // an RSA leaf "CN=RSA Leaf" by the CA and its key
  std::string printableDer;           // subject "CN=Mixed Case" as a PrintableString
  std::string path(const std::string& name) const { return dir.file(name); }
};

inline void kdbLeaf(const KitTempDir& d, const std::string& name, const std::string& subject, int serial,
                    const std::string& extra = "") {
  kitSh(d, "openssl ecparam -name prime256v1 -genkey -noout -out " + name + ".key && openssl req -new -key " +
               name + ".key -subj '" + subject + "' -out " + name + ".csr " + extra +
               " && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
               std::to_string(serial) + " -days 365 -copy_extensions copyall -outform DER -out " + name + ".der");
}

inline const KdbMaterial& kdbMaterial() {
  static KdbMaterial* m = [] {
    KdbMaterial* k = new KdbMaterial;
    const KitTempDir& d = k->dir;
    kitMakeCa(d);
    k->caDer = kitFile(d, "ca.der");
    for (int i = 0; i < 6; ++i) {
      kdbLeaf(d, "leaf" + std::to_string(i), "/CN=Leaf " + std::to_string(i), 100 + i);
      k->leafDer.push_back(kitFile(d, "leaf" + std::to_string(i) + ".der"));
      kitSh(d, "openssl pkcs8 -topk8 -nocrypt -in leaf" + std::to_string(i) + ".key -outform DER -out leaf" +
                   std::to_string(i) + ".p8");
      k->leafKeyP8.push_back(kitFile(d, "leaf" + std::to_string(i) + ".p8"));
    }
    kitSh(d, "openssl req -newkey rsa:2048 -nodes -keyout rsa.key -subj '/CN=RSA Leaf' -out rsa.csr && "
             "openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -set_serial 500 -days 365 -outform DER "
             "-out rsa.der && openssl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa.p8");
    kitWriteFile(d.file("printable.cnf"), "[req]\ndistinguished_name = dn\nstring_mask = default\n[dn]\n");
    kitSh(d, "openssl ecparam -name prime256v1 -genkey -noout -out printable.key && openssl req -new -config "
             "printable.cnf -key printable.key -subj '/CN=Mixed Case' -out printable.csr && openssl x509 -req -in "
             "printable.csr -CA ca.pem -CAkey ca.key -set_serial 600 -days 365 -outform DER -out printable.der");
    k->printableDer = kitFile(d, "printable.der");
    k->rsaDer = kitFile(d, "rsa.der");
    k->rsaKeyP8 = kitFile(d, "rsa.p8");
    kdbLeaf(d, "twin0", "/CN=Twin", 200);
    kdbLeaf(d, "twin1", "/CN=Twin", 201);
    k->twinDer[0] = kitFile(d, "twin0.der");
    k->twinDer[1] = kitFile(d, "twin1.der");
    kdbLeaf(d, "case", "/CN=Case Name", 300);
    k->caseDer = kitFile(d, "case.der");
    kdbLeaf(d, "big", "/CN=Big", 400, "-addext '1.2.3.4=ASN1:UTF8String:" + std::string(4800, 'x') + "'");
    k->bigDer = kitFile(d, "big.der");
    kdbLeaf(d, "bigger", "/CN=Bigger", 401, "-addext '1.2.3.4=ASN1:UTF8String:" + std::string(5850, 'y') + "'");
    k->biggerDer = kitFile(d, "bigger.der");
    for (int i = 0; i < 2; ++i) {
      kitSh(d, "openssl ca -config ca.cnf -gencrl -out crl" + std::to_string(i) +
                   ".pem && openssl crl -in crl" + std::to_string(i) + ".pem -outform DER -out crl" +
                   std::to_string(i) + ".der");
      k->crlDer[i] = kitFile(d, "crl" + std::to_string(i) + ".der");
    }
    kitSh(d, "mkdir -p other/db && cd other && : > db/index.txt && echo 2000 > db/crlnumber && "
             "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
             "-subj '/CN=Other CA' -days 30 && sed 's/crl_extensions = crlext/#/' ../ca.cnf > ca.cnf && "
             "openssl ca -config ca.cnf -gencrl -out crl.pem && openssl crl -in crl.pem -outform DER -out crl.der");
    k->otherCrlDer = kitFile(d, "other/crl.der");
    kitSh(d, "openssl x509 -in other/ca.pem -outform DER -out other/ca.der && openssl pkcs8 -topk8 -nocrypt -in "
             "other/ca.key -outform DER -out other/ca.p8");
    k->otherCaDer = kitFile(d, "other/ca.der");
    k->otherCaKeyP8 = kitFile(d, "other/ca.p8");
    kitSh(d, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout self.key "
             "-subj '/CN=Self' -days 30 -outform DER -out self.der");
    k->selfDer = kitFile(d, "self.der");
    return k;
  }();
  return *m;
}

inline NTXBuffer kdbBuf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
inline NTXASNCBuffer kdbView(const std::string& s) { return kitCursor(s); }

// A file descriptor of the database at base (no extension).
inline NTXDBConnectInfo::FILE kdbDescriptor(const std::string& base, const std::string& password,
                                            NTXDBConnectInfo::ConnectType type,
                                            NTXDBConnectInfo::AccessMode mode = NTXDBConnectInfo::READ_WRITE) {
  return NTXDBConnectInfo::FILE(NTXConstString(base.c_str()), kdbView(password), type, mode, nullptr);
}

template <class T>
std::unique_ptr<T> kdbDecode(const std::string& der) {
  std::unique_ptr<T> o(new T);
  NTXASNUtility::setDEREncoding(kdbView(der), *o);
  return o;
}

// A certificate-only key record (record id 0) with a VisibleString label and flags.
inline std::unique_ptr<NTXASNKeyRecord> kdbCertRecord(const std::string& certDer, const std::string& label,
                                                      bool trusted = false, bool isDefault = false) {
  NTXCertItem item(kdbBuf(certDer), kdbBuf(label));
  item.setTrusted(trusted);
  item.setDefault(isDefault);
  std::unique_ptr<NTXASNKeyRecord> r(new NTXASNKeyRecord);
  NTXDBUtility::buildASNRecord(item, *r);
  return r;
}

inline std::unique_ptr<NTXASNCRLRecord> kdbCrlRecord(const std::string& crlDer, const std::string& label) {
  std::unique_ptr<NTXASNCertificateList> crl = kdbDecode<NTXASNCertificateList>(crlDer);
  NTXCrlItem item(*crl, kdbBuf(label));
  std::unique_ptr<NTXASNCRLRecord> r(new NTXASNCRLRecord);
  NTXDBUtility::buildASNRecord(item, *r);
  return r;
}

inline unsigned kdbIdOf(const NTXASNInteger& id) { return NTXDBUtility::asnToRecordID(id); }

inline std::string kdbDer(const NTXASNObject& o) { return kitBytesOf(NTXASNUtility::getDEREncoding(o)); }

inline std::unique_ptr<NTXASNLabelString> kdbLabelKey(const std::string& text) {
  std::unique_ptr<NTXASNLabelString> l(new NTXASNLabelString);
  NTXDBUtility::buildASNLabelString(kdbBuf(text), *l, true);
  return l;
}

inline long kdbSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The kit error code of the exception f throws (0 for none), with its message.
template <class F>
int kdbCode(F f, std::string* message = nullptr) {
  return kitErrorOf(f, message);
}

inline std::unique_ptr<NTXDBManager> kdbConnect(const std::string& base, const std::string& password,
                                                NTXDBConnectInfo::ConnectType type,
                                                NTXDBConnectInfo::AccessMode mode = NTXDBConnectInfo::READ_WRITE) {
  return std::unique_ptr<NTXDBManager>(NTXDBManager::connectDB(kdbDescriptor(base, password, type, mode)));
}

// The connect's error code (0 when it connects).
inline int kdbConnectCode(const std::string& base, const std::string& password, NTXDBConnectInfo::ConnectType type,
                          NTXDBConnectInfo::AccessMode mode = NTXDBConnectInfo::READ_WRITE,
                          std::string* message = nullptr) {
  return kitErrorOf([&] { kdbConnect(base, password, type, mode); }, message);
}

// The same bytes; otherwise where they first differ (and the lengths).
inline ::testing::AssertionResult kdbSameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto around = [&](const std::string& s) {
    return i < s.size() ? kitHex(s.substr(i, 16)) : std::string("(end)");
  };
  return ::testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << i << ": " << around(actual) << " / "
                                       << around(expected);
}
