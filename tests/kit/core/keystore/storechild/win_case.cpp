// The Windows store front ends and the missing plug-ins: connects fail with the
// registry's code first and the family's code after; a plug-in without an entry, or
// with one that answers null, fails too.  The same for the PKCS#11 and directory
// plug-ins; the kit's directory plug-in always registers an entry that answers, so its
// rows register in this process what such a plug-in would leave in the registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxwinstores.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit_layout_child.h"

namespace {

NTXDIRConnectInfo::LDAP winDir() {
  return NTXDIRConnectInfo::LDAP("host", 389, "", kitCursor(""), "", nullptr, NTXDIRConnectInfo::LDAP_V3,
                                 NTXDIRConnectInfo::LDAP_ERRORS_ALL);
}

// Each connect of the four families, with its code and message, twice.
struct Connect {
  const char* name;
  std::function<void()> call;
};

// A directory entry that answers null, noting the descriptor it was lent.
bool s_dirEntryLentLdap = false;
void* dirEntryAnsweringNull(void* arg) {
  const NTXDIRConnectInfo::OBJECT* info = static_cast<const NTXDIRConnectInfo::OBJECT*>(arg);
  s_dirEntryLentLdap = info && info->isKindOf("NTXDIRConnectInfo::LDAP");
  return nullptr;
}

std::vector<Connect> connects() {
  return {{"capi", [] { delete NTXCAPIManager::connectCAPI(); }},
          {"cng", [] { delete NTXMSCNGManager::connectMSCNG(); }},
          {"p11", [] { delete NTXPKCS11Manager::connectPKCS11("/opt/token.so"); }},
          {"dir", [] { delete NTXDIRManager::connectDIR(winDir()); }}};
}

TEST(StoreWinLayout, NoPluginsInstalled) {
  const char* again[] = {"ntx8msca", "ntx8mscng", "ntx8p11", ""};
  const int codes[] = {578001, 579001, 577001, 576001};
  const char* instances[] = {"NTXCAPIException", "NTXMSCNGException", "NTXPKCS11Exception", "NTXDIRException"};
  int i = 0;
  for (const Connect& c : connects()) {
    std::string message, instance;
    EXPECT_EQ(kitErrorOf(c.call, &message, &instance), 571011) << c.name;
    EXPECT_EQ(instance, "NTXException") << c.name;
    EXPECT_EQ(kitErrorOf(c.call, &message, &instance), codes[i]) << c.name;
    EXPECT_EQ(message, again[i]) << c.name;
    EXPECT_EQ(instance, instances[i]) << c.name;
    ++i;
  }
  EXPECT_EQ(std::string(NTXUtility::getErrorString(578001).c_str()), "578001");
}

TEST(StoreWinLayout, PluginsWithoutAnEntry) {
  // A directory plug-in loaded without registering leaves its name with no entry.
  NTXLibraryManager::addLibEntry("ntx8drld", nullptr);
  const char* messages[] = {"ntx8msca", "ntx8mscng", "ntx8p11", ""};
  const int codes[] = {578001, 579001, 577001, 576001};
  int i = 0;
  for (const Connect& c : connects()) {
    std::string message;
    EXPECT_EQ(kitErrorOf(c.call, &message), codes[i]) << c.name;
    EXPECT_EQ(message, messages[i]) << c.name;
    ++i;
  }
}

TEST(StoreWinLayout, EntriesAnsweringNull) {
  NTXLibraryManager::addLibEntry("ntx8drld", &dirEntryAnsweringNull);
  const char* messages[] = {"connect failed", "connect failed", "connect failed", ""};
  const int codes[] = {578001, 579001, 577001, 576001};
  int i = 0;
  for (const Connect& c : connects()) {
    std::string message;
    EXPECT_EQ(kitErrorOf(c.call, &message), codes[i]) << c.name;
    EXPECT_EQ(message, messages[i]) << c.name;
    ++i;
  }
  EXPECT_TRUE(s_dirEntryLentLdap);
  NTXLibraryManager::removeLibEntries(&dirEntryAnsweringNull);
  // What the Windows entries were lent.
  const std::string log = kitReadFile(layoutDir() + "/log");
  EXPECT_NE(log.find("ntx8msca kind=yes dll=0"), std::string::npos) << log;
  EXPECT_NE(log.find("ntx8mscng kind=yes"), std::string::npos) << log;
}

TEST(StoreWinLayout, TheCompositeAttachesNoWindowsProvider) {
  NTXKRYCompositeAlgorithmFactory c;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCAPI("Microsoft Base")); }), 571011);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCAPI("Microsoft Base")); }, &message), 578001);
  EXPECT_EQ(message, "ntx8msca");
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCNG()); }), 571011);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCNG()); }, &message), 579001);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
}

TEST(StoreWinLayout, TheCompositeAttachesWhatAnsweringPluginsProvide) {
  NTXKRYCompositeAlgorithmFactory c;
  const NTXKRYAlgorithmFactory* capi = c.attachImpl(NTXKRYAttachInfo::MSCAPI("Base CSP"));
  ASSERT_NE(capi, nullptr);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 1u);
  const NTXKRYAlgorithmFactory* cng = c.attachImpl(NTXKRYAttachInfo::MSCNG());
  ASSERT_NE(cng, nullptr);
  EXPECT_NE(cng, capi);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 2u);
  // Each manager is used once and deleted; the CSP manager before the one that opened it.
  const std::string log = kitReadFile(layoutDir() + "/log");
  const size_t open = log.find("ntx8msca open Base CSP 1\n"), made = log.find("ntx8msca createAlgorithmFactory\n"),
               csp = log.find("ntx8msca csp deleted\n"), manager = log.find("ntx8msca capi deleted\n");
  ASSERT_NE(manager, std::string::npos) << log;
  EXPECT_TRUE(open < made && made < csp && csp < manager) << log;
  const size_t cngMade = log.find("ntx8mscng makeAlgorithmFactory\n"), cngGone = log.find("ntx8mscng cng deleted\n");
  ASSERT_NE(cngGone, std::string::npos) << log;
  EXPECT_LT(cngMade, cngGone) << log;
}

}  // namespace
