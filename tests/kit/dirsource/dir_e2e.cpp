// A program linked only with the kit's core library, as a user's program is: it asks the
// core for a directory manager of an LDAP server and writes what the look-ups of one
// name give, one line a value: "ca HEX", "crl HEX", "arl HEX"; or validates certificates
// with the directory as the CRL source, the CA file as the trust point, printing
// "CERT native N pkix N" (the codes of the two validators).
//   ntxkit_dir_e2e HOST PORT NAME
//   ntxkit_dir_e2e validate HOST PORT CA.der CERT.der...
// Exit 0 after the look-ups, 3 with "error CODE MESSAGE" when one throws, 2 on usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/core/runtime/ntxexception.h"

namespace {
void print(const char* label, const NTXASNObject& o) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(o);
  std::printf("%s ", label);
  for (unsigned i = 0; i < der.getLength(); ++i) std::printf("%02x", der.getValue()[i]);
  std::printf("\n");
}
template <class C>
void printAll(const char* label, C* container) {
  std::unique_ptr<C> owned(container);
  for (size_t i = 0; i < owned->size(); ++i) print(label, *(*owned)[i]);
}

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T* decoded(const char* path) {
  const std::string der = readAll(path);
  std::unique_ptr<T> o(new T);
  NTXASNUtility::setDEREncoding(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size())), *o);
  return o.release();
}

NTXDIRConnectInfo::LDAP infoOf(const char* host, const char* port) {
  return NTXDIRConnectInfo::LDAP(NTXConstString(host), std::atoi(port), NTXConstString(""), NTXASNCBuffer(),
                                 NTXConstString(""), nullptr, NTXDIRConnectInfo::LDAP_V3,
                                 NTXDIRConnectInfo::LDAP_ERRORS_ALL);
}

int validate(int argc, char** argv) {
  NTXASNCertificateContainer* anchors = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  anchors->push_back(decoded<NTXASNx509Certificate>(argv[4]));
  NTXMemoryDataSource trust(anchors, nullptr);
  NTXDIRDataSource directory(NTXDIRManager::connectDIR(infoOf(argv[2], argv[3])));
  NTXDataSourceSet trustSet, certSet, crlSet;
  trustSet.insert(&trust);
  crlSet.insert(&directory);
  NTXVALMethod::X509 native(&trustSet, &certSet, &crlSet, nullptr);
  NTXVALMethod::PKIX pkix(&trustSet, &certSet, &crlSet, nullptr);
  std::unique_ptr<NTXValidator> validators[] = {std::unique_ptr<NTXValidator>(NTXValidator::create(native)),
                                                std::unique_ptr<NTXValidator>(NTXValidator::create(pkix))};
  for (int i = 5; i < argc; ++i) {
    std::unique_ptr<NTXASNx509Certificate> cert(decoded<NTXASNx509Certificate>(argv[i]));
    const int a = validators[0]->validateCertificate(*cert, nullptr);
    const int b = validators[1]->validateCertificate(*cert, nullptr);
    std::printf("%s native %d pkix %d\n", argv[i], a, b);
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "validate") == 0) {
    try {
      return validate(argc, argv);
    } catch (const NTXException& e) {
      std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
      return 3;
    }
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST PORT NAME\n", argv[0]);
    return 2;
  }
  try {
    std::unique_ptr<NTXDIRManager> manager(NTXDIRManager::connectDIR(infoOf(argv[1], argv[2])));
    NTXASNx500Name name;
    NTXASNUtility::setRFC2253CName(name, argv[3], false);
    printAll("ca", manager->getCACertificates(name));
    printAll("crl", manager->getCRLs(name));
    printAll("arl", manager->getARLs(name));
  } catch (const NTXException& e) {
    std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
    return 3;
  }
  return 0;
}
