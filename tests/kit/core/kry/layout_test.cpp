// The composite provider with real plug-ins: each case runs in the child program in
// a layout of its own (kit_layout.h) that holds the core library and the stand-in
// provider plug-ins the case names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit_layout.h"

namespace {

struct Case {
  const char* name;                 // KryLayout.<name> in the child program
  std::vector<std::string> standins;
  std::vector<std::string> env;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KryLayoutCase : public ::testing::TestWithParam<Case> {};

TEST_P(KryLayoutCase, PassesInItsOwnProcess) {
  const Case& c = GetParam();
  KitLayout layout;
  for (const std::string& s : c.standins) layout.addStandin(s);
  kitExpectCase(layout.run(c.name, c.env));
}

const std::vector<std::string> kAll = {"ntx8kcrx", "ntx8krsw", "ntx8krrb", "ntx8krnc"};

INSTANTIATE_TEST_SUITE_P(
    Cases, KryLayoutCase,
    ::testing::Values(Case{"DefaultSoftwareSet", {"ntx8kcrx"}, {}},
                      Case{"FipsRefused", {"ntx8kcrx"}, {"NTXKIT_STANDIN_NTX8KCRX=refuse-fips"}},
                      Case{"BsafeFallback", {"ntx8kcrx", "ntx8krsw"}, {"NTXKIT_STANDIN_NTX8KCRX=refuse-all"}},
                      Case{"NothingInstalled", {}, {}},
                      Case{"PemWithoutProvider", {}, {}},
                      Case{"EntryMissing", {"ntx8kcrx"}, {"NTXKIT_STANDIN_NTX8KCRX=silent"}},
                      Case{"EntryMissing", {"ntx8kcrx"}, {"NTXKIT_STANDIN_NTX8KCRX=null"}},
                      Case{"MethodTable", {"ntx8krrb"}, {}},
                      Case{"HandlersAndCopies", kAll, {"NTXKIT_STANDIN_NTX8KRNC=throw"}},
                      Case{"TripleDesKeyRule", {"ntx8krrb"}, {}},
                      Case{"Threads", {"ntx8kcrx"}, {}},
                      Case{"BuiltinRsaWithoutRsa", {"ntx8kcrx"}, {"NTXKIT_STANDIN_NTX8KCRX=none"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

// The registry refuses plug-ins that others than their owner and root may change: one
// writable by everyone, one writable by a group other than root's.
TEST(KryLayoutTrust, WritablePluginsAreRefused) {
  KitLayout layout;
  for (const char* s : {"ntx8kcrx", "ntx8krrb", "ntx8krnc"}) layout.addStandin(s);
  ASSERT_EQ(chmod(layout.file("libntx8krrb_64.so").c_str(), 0757), 0);
  ASSERT_EQ(chmod(layout.file("libntx8kcrx_64.so").c_str(), 0775), 0);
  ASSERT_EQ(chown(layout.file("libntx8kcrx_64.so").c_str(), static_cast<uid_t>(-1), 65534), 0);
  kitExpectCase(layout.run("WritablePluginRefused"));
}

}  // namespace
