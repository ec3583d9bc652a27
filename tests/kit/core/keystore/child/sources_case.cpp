// The key database's certificate source and trust points over the plug-in, and the
// binding of the plug-in by the registry: from the kit's folder, its reported path,
// and a kit without it.
#include <dlfcn.h>
#include <stdlib.h>

#include "child_util.h"
#include "kit/core/keystore/ntxdbdatasource.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbtrustpoints.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

using CI = NTXDBConnectInfo;

std::vector<std::string> ders(NTXASNCertificateContainer* list) {
  std::unique_ptr<NTXASNCertificateContainer> own(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < own->size(); ++i) out.push_back(kdbDer(*(*own)[i]));
  return out;
}

size_t crlCount(NTXASNCRLContainer* list) {
  std::unique_ptr<NTXASNCRLContainer> own(list);
  return own->size();
}

const NTXASNx500Name& subjectOf(const std::string& der) {
  static std::vector<std::unique_ptr<NTXASNx509Certificate>> keep;
  keep.push_back(kdbDecode<NTXASNx509Certificate>(der));
  return keep.back()->tbsCertificate.subject;
}

TEST(KdbSourcesLayout, TrustPointsAndTheCertificateSource) {
  const KdbMaterial& m = kdbMaterial();
  const std::string base = layoutDir() + "/db";
  auto manager = kdbConnect(base, "pw", CI::CREATE);
  {
    NTXDBDataStore store(*manager, kdbBuf("pw"));
    auto trusted = [](NTXCertItem i) {
      i.setTrusted(true);
      return i;
    };
    store.insertItem(trusted(NTXCertItem(kdbBuf(m.caDer), kdbBuf("ca"))));
    store.insertItem(trusted(NTXCertItem(kdbBuf(m.leafDer[0]), kdbBuf("leaf"))));
    store.insertItem(NTXCertItem(kdbBuf(m.selfDer), kdbBuf("self")));
    NTXKeyCertItem own(kdbPrivateKey(m.otherCaKeyP8), kdbBuf(m.otherCaDer), kdbBuf("own"));
    own.setTrusted(true);
    store.insertItem(own);
    store.insertItem(NTXCrlItem(*kdbDecode<NTXASNCertificateList>(m.crlDer[0]), kdbBuf("crl")));
  }
  {
  // The trust points need no password: a store with another one is not involved.
  NTXDBTrustPoints points(*manager);
  EXPECT_EQ(ders(points.getCACertificates(subjectOf(m.caDer))), std::vector<std::string>{m.caDer});
  EXPECT_EQ(ders(points.getCACertificates(subjectOf(m.leafDer[0]))).size(), 0u) << "trusted, not self-signed";
  EXPECT_EQ(ders(points.getCACertificates(subjectOf(m.selfDer))).size(), 0u) << "self-signed, not trusted";
  EXPECT_EQ(ders(points.getCACertificates(subjectOf(m.otherCaDer))), std::vector<std::string>{m.otherCaDer});
  EXPECT_EQ(ders(points.getUserCertificates(subjectOf(m.caDer))).size(), 0u);
  EXPECT_EQ(crlCount(points.getCRLs(subjectOf(m.caDer))), 0u);
  EXPECT_EQ(crlCount(points.getViaURI("http://x")), 0u);
  std::unique_ptr<NTXDataSource> pointsCopy(points.duplicate());
  EXPECT_TRUE(pointsCopy->isKindOf("NTXDBTrustPoints") && pointsCopy->isKindOf("NTXDataSource"));

  NTXDBDataSource source(*manager);
  EXPECT_EQ(ders(source.getCACertificates(subjectOf(m.leafDer[0]))), std::vector<std::string>{m.leafDer[0]});
  EXPECT_EQ(ders(source.getUserCertificates(subjectOf(m.selfDer))).size(), 0u);
  EXPECT_EQ(crlCount(source.getCRLs(subjectOf(m.caDer))), 1u);
  EXPECT_EQ(crlCount(source.getARLs(subjectOf(m.caDer))), 1u);
  EXPECT_EQ(crlCount(source.getViaURI("http://x")), 0u);
  // The certificates outlive the source.
  NTXASNCertificateContainer* kept = nullptr;
  {
    NTXDBDataSource shortLived(*manager);
    kept = shortLived.getCACertificates(subjectOf(m.caDer));
  }
  EXPECT_EQ(ders(kept), std::vector<std::string>{m.caDer});
  }
  // Without a CRL table: empty lists, no exception.
  manager.reset();
  ::unlink((base + ".crl").c_str());
  auto noCrl = kdbConnect(base, "pw", CI::OPEN, CI::READ_ONLY);
  NTXDBDataSource withoutCrls(*noCrl);
  EXPECT_EQ(crlCount(withoutCrls.getCRLs(subjectOf(m.caDer))), 0u);
}

TEST(KdbBindingLayout, ThePluginFromTheKitFolder) {
  auto manager = kdbConnect(layoutDir() + "/db", "pw", CI::CREATE);
  EXPECT_TRUE(manager->isKindOf("FileDBManager"));
  auto where = reinterpret_cast<char* (*)()>(dlsym(RTLD_DEFAULT, "ntxdbfl_loaded_from"));
  ASSERT_NE(where, nullptr);
  char* path = where();
  ASSERT_NE(path, nullptr);
  char real[4096];
  const char* expected = std::getenv("NTXKIT_PLUGIN_FILE");
  ASSERT_NE(realpath((layoutDir() + "/" + (expected ? expected : "libntx8dbfl_64.so")).c_str(), real), nullptr);
  EXPECT_EQ(std::string(path), real);
  free(path);
}

TEST(KdbBindingLayout, AKitWithoutThePlugin) {
  NTXDBConnectInfo::FILE d = kdbDescriptor(layoutDir() + "/db", "pw", CI::CREATE);
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { delete NTXDBManager::connectDB(d); }, &message, &instance), NTX_ERR_LOAD_LIBRARY_FAILED);
  EXPECT_EQ(kitErrorOf([&] { delete NTXDBManager::connectDB(d); }, &message, &instance), NTXDB_ERR_INVALID_IMPL_LIBRARY);
  EXPECT_EQ(message, "ntx8dbfl");
  EXPECT_EQ(instance, "NTXDBException");
  EXPECT_EQ(std::string(NTXUtility::getErrorString(574001).c_str()), "NTXDB_ERR_INVALID_IMPL_LIBRARY");
  EXPECT_EQ(std::string(NTXUtility::getErrorString(574008).c_str()), "NTXDB_ERR_DB_READ_FAILED");
  EXPECT_EQ(std::string(NTXUtility::getErrorString(574032).c_str()), "574032");
  EXPECT_EQ(kdbSize(layoutDir() + "/db.kdb"), -1);
}

}  // namespace
