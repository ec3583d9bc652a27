// The directory binding and source through the kit's directory plug-in, loaded by the
// registry from the layout, against the slapd the parent started (NTXKIT_DIR_PORT) with
// the CA entry "cn=Layout CA,o=test" of the layout's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit_layout_child.h"

namespace {

std::string dirFile(const std::string& name) { return kitReadFile(layoutDir() + "/" + name); }

int dirPort() {
  const char* p = std::getenv("NTXKIT_DIR_PORT");
  return p ? std::atoi(p) : 0;
}

NTXDIRConnectInfo::LDAP dirInfo(const std::string& user, const std::string& password,
                                NTXDIRConnectInfo::LDAPErrorLevel level = NTXDIRConnectInfo::LDAP_ERRORS_ALL,
                                int port = dirPort()) {
  return NTXDIRConnectInfo::LDAP(NTXConstString("127.0.0.1"), port, NTXConstString(user.c_str()), kitCursor(password),
                                 NTXConstString(""), nullptr, NTXDIRConnectInfo::LDAP_V3, level);
}

template <class T>
std::unique_ptr<T> dirDecode(const std::string& der) {
  std::unique_ptr<T> o(new T);
  NTXASNUtility::setDEREncoding(kitCursor(der), *o);
  return o;
}

std::string dirDer(const NTXASNObject& o) { return kitBytesOf(NTXASNUtility::getDEREncoding(o)); }

TEST(StoreDirLayout, TheSourceReadsTheDirectoryThroughThePlugin) {
  ASSERT_NE(dirPort(), 0);
  const std::unique_ptr<NTXASNx509Certificate> ca = dirDecode<NTXASNx509Certificate>(dirFile("ca.der"));
  const NTXASNx500Name& caName = ca->tbsCertificate.subject;
  NTXDIRManager* manager = NTXDIRManager::connectDIR(dirInfo("cn=admin,o=test", "secret"));
  EXPECT_TRUE(manager->validateConnection());
  EXPECT_TRUE(manager->isKindOf("LDAPDIRManager"));
  NTXDIRDataSource source(manager);
  std::unique_ptr<NTXASNCertificateContainer> cas(source.getCACertificates(caName));
  ASSERT_EQ(cas->size(), 1u);
  EXPECT_EQ(dirDer(*(*cas)[0]), dirFile("ca.der"));
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(source.getUserCertificates(caName))->size(), 0u);
  std::unique_ptr<NTXASNCRLContainer> crls(source.getCRLs(caName));
  ASSERT_EQ(crls->size(), 1u);
  EXPECT_EQ(dirDer(*(*crls)[0]), dirFile("crl0.der"));
  std::unique_ptr<NTXASNCRLContainer> arls(source.getARLs(caName));
  ASSERT_EQ(arls->size(), 2u);
  EXPECT_EQ(dirDer(*(*arls)[0]), dirFile("crl1.der")) << "the authority list before the CRL";
  EXPECT_EQ(dirDer(*(*arls)[1]), dirFile("crl0.der"));
  const std::string url = "ldap://127.0.0.1:" + std::to_string(dirPort()) +
                          "/cn=Layout%20CA,o=test?certificateRevocationList;binary";
  std::unique_ptr<NTXASNCRLContainer> byUrl(source.getViaURI(url.c_str()));
  ASSERT_EQ(byUrl->size(), 1u);
  EXPECT_EQ(dirDer(*(*byUrl)[0]), dirFile("crl0.der"));
  // Error level 0 (the callers' level): a name without an entry is a failure.
  NTXASNx500Name nobody;
  NTXASNUtility::setRFC2253CName(nobody, "CN=Nobody,O=test", false);
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { delete source.getCRLs(nobody); }, &message, &instance), 576004);
  EXPECT_EQ(instance, "NTXDIRException");
  // A duplicate owns a manager of its own.
  std::unique_ptr<NTXDataSource> copy(source.duplicate());
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(caName))->size(), 1u);
  EXPECT_TRUE(copy->isKindOf("NTXDIRDataSource") && copy->isKindOf("NTXDataSource"));
}

TEST(StoreDirLayout, BindsAndErrorLevels) {
  ASSERT_NE(dirPort(), 0);
  // A wrong bind password, and a server that does not answer.
  std::unique_ptr<NTXDIRManager> wrong(NTXDIRManager::connectDIR(dirInfo("cn=admin,o=test", "wrong")));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { wrong->validateConnection(); }, &message), 576009);
  EXPECT_EQ(message.rfind("Cannot bind to LDAP server, 127.0.0.1 userDN=cn=admin,o=test ldap_simple_bind() rc=49. ", 0),
            0u)
      << message;
  NTXASNx500Name nobody;
  NTXASNUtility::setRFC2253CName(nobody, "CN=Nobody,O=test", false);
  const int dead = 1;  // nothing listens on port 1 of the loop-back address
  const struct {
    const char* name;
    int port;
    NTXDIRConnectInfo::LDAPErrorLevel level;
    int code;
  } rows[] = {
      {"NoSuchObjectAtLevel0", dirPort(), NTXDIRConnectInfo::LDAP_ERRORS_ALL, 576004},
      {"NoSuchObjectAtLevel1", dirPort(), NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT, 0},
      {"NoServerAtLevel1", dead, NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT, 576002},
      {"NoServerAtLevel2", dead, NTXDIRConnectInfo::LDAP_ERRORS_NONE, 0},
  };
  for (const auto& r : rows) {
    std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(dirInfo("", "", r.level, r.port)));
    EXPECT_EQ(kitErrorOf([&] { delete m->getCACertificates(nobody); }), r.code) << r.name;
  }
  // The plug-in's own checks of its argument.
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8drld", "");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(kitErrorOf([&] { entry(nullptr); }, &message), 571002);
  EXPECT_EQ(message, "args cannot be NULL");
}

}  // namespace
