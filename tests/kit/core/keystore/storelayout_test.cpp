// The cases of the token, directory and Windows stores, each in a process and a layout
// of kit files of its own (kit_layout.h): the plug-ins are loaded by the registry from
// the layout's folder.  A token case gets a SoftHSM2 token made here with
// softhsm2-util and filled with pkcs11-tool (an RSA pair and its CA); a directory case
// a folder standing for the directory server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit_kdb.h"
#include "kit_layout.h"

namespace {

const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";

enum Setup { None = 0, Token = 1, Directory = 2, AllPlugins = 4 };

struct StoreCase {
  const char* suite;
  const char* name;
  int setup;
  const char* words;  // the plug-ins' NTXKIT_STANDIN_* words
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.suite << "." << c.name; }

class StoreLayoutCase : public ::testing::TestWithParam<StoreCase> {};

void makeToken(KitLayout& layout, std::vector<std::string>& env) {
  const KdbMaterial& m = kdbMaterial();
  const std::string conf = layout.file("softhsm2.conf");
  ASSERT_EQ(mkdir(layout.file("tokens").c_str(), 0700), 0);
  kitWriteFile(conf, "directories.tokendir = " + layout.file("tokens") + "\nobjectstore.backend = file\nlog.level = ERROR\n");
  env.push_back("SOFTHSM2_CONF=" + conf);
  env.push_back(std::string("NTXKIT_P11_MODULE=") + kSoftHsm);
  const std::string tool = std::string("SOFTHSM2_CONF='") + conf + "' pkcs11-tool --module " + kSoftHsm +
                           " --token-label t --login --pin 1234 ";
  int status = 0;
  const std::string out =
      kitRun("cd '" + layout.path() + "' && SOFTHSM2_CONF='" + conf +
                 "' softhsm2-util --init-token --free --label t --pin 1234 --so-pin 5678 && " + tool +
                 "--write-object '" + m.path("rsa.key") + "' --type privkey --id 01 --label pair && " + tool +
                 "--write-object '" + m.path("rsa.der") + "' --type cert --id 01 --label pair && " + tool +
                 "--write-object '" + m.path("ca.der") + "' --type cert --id 02 --label ca 2>&1",
             &status);
  ASSERT_EQ(status, 0) << out;
  layout.place(m.path("rsa.der"));
  layout.place(m.path("ca.der"));
  layout.place(m.path("leaf0.der"), "leaf.der");
}

void makeDirectory(KitLayout& layout) {
  const KdbMaterial& m = kdbMaterial();
  layout.place(m.path("ca.der"), "server/ca-1.der");
  layout.place(m.path("rsa.der"), "server/user-1.der");
  layout.place(m.path("crl0.der"), "server/crl-1.der");
  layout.place(m.path("crl1.der"), "server/arl-1.der");
  layout.place(m.path("crl0.der"), "server/url-1.der");
  kitWriteFile(layout.file("server/url-1.url"), "ldap://server/cn=Test%20CA?certificateRevocationList");
  kitWriteFile(layout.file("server/password"), "secret");
  layout.place(m.path("ca.der"));
  layout.place(m.path("crl0.der"));
  layout.place(m.path("crl1.der"));
}

TEST_P(StoreLayoutCase, PassesInItsOwnProcess) {
  const StoreCase& c = GetParam();
  KitLayout layout("ntxkit_store_child", c.suite);
  layout.addProvider();
  std::vector<std::string> env;
  if (c.setup & Token) {
    layout.addStandin("ntx8p11");
    makeToken(layout, env);
  }
  if (c.setup & Directory) {
    layout.addStandin("ntx8drld");
    makeDirectory(layout);
  }
  if (c.setup & AllPlugins)
    for (const char* p : {"ntx8p11", "ntx8drld", "ntx8msca", "ntx8mscng"}) layout.addStandin(p);
  if (c.words[0])
    for (const char* p : {"NTX8P11", "NTX8DRLD", "NTX8MSCA", "NTX8MSCNG"})
      env.push_back(std::string("NTXKIT_STANDIN_") + p + "=" + c.words);
  kitExpectCase(layout.run(c.name, env));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreLayoutCase,
    ::testing::Values(StoreCase{"StoreP11Layout", "TheSlotStoreListsReadsInsertsAndDeletes", Token, ""},
                      StoreCase{"StoreP11Layout", "DuplicatesShareOneLogin", Token, ""},
                      StoreCase{"StoreP11Layout", "TrustPointsAndTheCertificateSource", Token, ""},
                      StoreCase{"StoreP11Layout", "TheCompositeAttachesTokensThroughTheSlotManager", Token, ""},
                      StoreCase{"StoreDirLayout", "TheSourceReadsTheDirectoryThroughThePlugin", Directory, ""},
                      StoreCase{"StoreDirLayout", "BindsAndErrorLevels", Directory, ""},
                      StoreCase{"StoreWinLayout", "NoPluginsInstalled", None, ""},
                      StoreCase{"StoreWinLayout", "PluginsWithoutAnEntry", AllPlugins, "silent"},
                      StoreCase{"StoreWinLayout", "EntriesAnsweringNull", AllPlugins, "null"},
                      StoreCase{"StoreWinLayout", "TheCompositeAttachesNoWindowsProvider", None, ""}),
    [](const ::testing::TestParamInfo<StoreCase>& info) {
      return std::string(info.param.suite) + "_" + info.param.name;
    });

}  // namespace
