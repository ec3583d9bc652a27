// Certificate validation as an application runs it, in a program linked only with the
// kit's core library (the registry loads the path validation, key database and
// provider plug-ins from the kit's library folder).
//   kit_val_e2e setup BASE PW ROOT.der STRAY.der INT.der
//       a key database: ROOT trusted, STRAY untrusted, INT trusted
//   kit_val_e2e validate BASE PW [options] CERT.der...
//     --ints A.der,B.der   intermediates in a memory source
//     --crls X.crl,Y.crl   CRLs in a memory source behind a CRL cache
//     --http               an HTTP CRL source (the distribution points) as well
//     --ocsp               OCSP through the certificates' responders, with a cache
//   prints, per certificate, "CERT native N pkix N manager N" (the codes), then
//   "chain CERT F1 F2 ..." with the files of the built chain, anchor first.
// A kit exception prints "error CODE" and exits 3.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit/core/val/ntxvalmanager.h"

namespace {
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

std::unique_ptr<NTXDBManager> connect(const std::string& base, const std::string& pw,
                                      NTXDBConnectInfo::ConnectType type, NTXDBConnectInfo::AccessMode mode) {
  NTXDBConnectInfo::FILE info(NTXConstString(base.c_str()), view(pw), type, mode, nullptr);
  return std::unique_ptr<NTXDBManager>(NTXDBManager::connectDB(info));
}

int setup(char** argv) {
  auto manager = connect(argv[2], argv[3], NTXDBConnectInfo::CREATE, NTXDBConnectInfo::READ_WRITE);
  NTXDBDataStore store(*manager, buf(argv[3]));
  const bool trusted[] = {true, false, true};
  for (int i = 0; i < 3; ++i) {
    NTXCertItem item(buf(readAll(argv[4 + i])), buf(std::string("item") + std::to_string(i)));
    item.setTrusted(trusted[i]);
    if (!store.insertItem(item)) return 5;
  }
  std::printf("created\n");
  return 0;
}

int validate(int argc, char** argv) {
  std::vector<std::string> ints, crls, targets;
  bool http = false, ocsp = false;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ints" && i + 1 < argc) ints = split(argv[++i]);
    else if (a == "--crls" && i + 1 < argc) crls = split(argv[++i]);
    else if (a == "--http") http = true;
    else if (a == "--ocsp") ocsp = true;
    else targets.push_back(a);
  }
  auto manager = connect(argv[2], argv[3], NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY);
  NTXDBDataStore store(*manager, buf(argv[3]));
  NTXTrustPoints trust(store);
  // Every file read, for naming the chain's certificates.
  std::vector<std::pair<std::string, std::string>> files;
  NTXASNCertificateContainer* intCerts = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  for (const std::string& f : ints) {
    NTXASNx509Certificate* c = new NTXASNx509Certificate;
    NTXASNUtility::setDEREncoding(view(readAll(f)), *c);
    intCerts->push_back(c);
    files.emplace_back(f, readAll(f));
  }
  NTXASNCRLContainer* crlList = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
  for (const std::string& f : crls) {
    NTXASNCertificateList* c = new NTXASNCertificateList;
    NTXASNUtility::setDEREncoding(view(readAll(f)), *c);
    crlList->push_back(c);
  }
  NTXMemoryDataSource intSource(intCerts, nullptr);
  NTXMemoryDataSource crlDirectory(nullptr, crlList);
  NTXCRLCacheManager crlCache(crlDirectory, 0, 0);
  NTXHttpDataSource httpSource(new NTXHttpCRLClient(204800, 30), true, 50);
  NTXOcspCache ocspCache(128);
  NTXDataSourceSet trustSet, certSet, crlSet;
  trustSet.insert(&trust);
  certSet.insert(&intSource);
  if (!crls.empty()) crlSet.insert(&crlCache);
  if (http) crlSet.insert(&httpSource);
  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  NTXVALManager validators(list, NTXVALManager::OWNER);
  for (int kind = 0; kind < 2; ++kind) {
    std::unique_ptr<NTXVALMethod::X509> m(kind == 0 ? new NTXVALMethod::X509(&trustSet, &certSet, &crlSet, nullptr)
                                                    : new NTXVALMethod::PKIX(&trustSet, &certSet, &crlSet, nullptr));
    if (ocsp) {
      m->ocspEnable = true;
      m->ocspClient = new NTXOcspClient(65536, true, 30);
      m->ocspCache = &ocspCache;
    }
    list->set.insert(NTXValidator::create(*m));
  }
  for (const std::string& t : targets) {
    const std::string der = readAll(t);
    files.emplace_back(t, der);
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(view(der), cert);
    const int native = list->set[0]->validateCertificate(cert, nullptr);
    const int pkix = list->set[1]->validateCertificate(cert, nullptr);
    std::printf("%s native %d pkix %d manager %d\n", t.c_str(), native, pkix, validators.validateCertificate(cert, nullptr));
    NTXValidator::ChainResult built = validators.buildCertificateChain(cert, nullptr);
    std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
    std::printf("chain %s", t.c_str());
    for (uint64_t i = 0; chain && i < chain->size(); ++i) {
      const NTXBuffer d = NTXASNUtility::getDEREncoding(*(*chain)[i]);
      const std::string bytes(reinterpret_cast<const char*>(d.getValue()), d.getLength());
      std::string name = "anchor";
      for (const auto& f : files)
        if (f.second == bytes) name = f.first;
      std::printf(" %s", name.c_str());
    }
    std::printf("\n");
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 7 && std::strcmp(argv[1], "setup") == 0) return setup(argv);
    if (argc >= 5 && std::strcmp(argv[1], "validate") == 0) return validate(argc, argv);
    std::fprintf(stderr, "usage: kit_val_e2e setup|validate ...\n");
    return 2;
  } catch (const NTXException& e) {
    std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
    return 3;
  }
}
