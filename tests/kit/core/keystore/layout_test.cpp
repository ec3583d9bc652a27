// The key stores' cases over the real provider and the key database file plug-in,
// each in a process and a layout of kit files of its own (kit_layout.h): the plug-in
// is loaded by the registry from the layout's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "kit_layout.h"

namespace {

// How the plug-in file stands in the layout when the child runs: under its own name, behind a
// link, with mode 0666, or absent.
enum class Plugin { Regular, Symlinked, Untrusted, None };

// A suite and name pair does not identify a case: ThePluginFromTheKitFolder runs once with Regular
// and once with Symlinked.
struct StoreCase {
  const char* suite;
  const char* name;
  Plugin plugin;
};

// googletest finds this by argument-dependent look-up, so it must stay in StoreCase's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.suite << "." << c.name; }

class KdbLayoutCase : public ::testing::TestWithParam<StoreCase> {};

TEST_P(KdbLayoutCase, PassesInItsOwnProcess) {
  const StoreCase& c = GetParam();
  KitLayout layout("ntxkit_kdb_child", c.suite);
  layout.addProvider();
  std::vector<std::string> env;
  const std::string plugin = ZOR_KIT_LIB_DIR "/libntx8dbfl_64.so";
  switch (c.plugin) {
    case Plugin::Regular:
      layout.place(plugin);
      break;
    case Plugin::Symlinked:
      layout.place(plugin, "real/dbfile-plugin.so");
      // The target is relative, so it resolves from the folder that holds the link. The same text
      // goes to the child in the variable below, and the two must change together.
      std::filesystem::create_symlink("real/dbfile-plugin.so", layout.file("libntx8dbfl_64.so"));
      env.push_back("NTXKIT_PLUGIN_FILE=real/dbfile-plugin.so");
      break;
    case Plugin::Untrusted:
      // A file others may change is refused, as provider plug-ins are.
      layout.place(plugin);
      // The file is present and complete here, yet the case runs the same child test as
      // Plugin::None.
      chmod(layout.file("libntx8dbfl_64.so").c_str(), 0666);
      break;
    case Plugin::None:
      break;
  }
  kitExpectCase(layout.run(c.name, env));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KdbLayoutCase,
    ::testing::Values(StoreCase{"KdbStoreLayout", "OverTheMemoryManager", Plugin::None},
                      StoreCase{"KdbStoreLayout", "OverThePlugin", Plugin::Regular},
                      StoreCase{"KdbRequestLayout", "AnRsaItemStartsWithShaOneAndAnEcItemWithEcdsa", Plugin::None},
                      StoreCase{"KdbRequestLayout", "FieldsCopiesAndRefusals", Plugin::None},
                      StoreCase{"KdbConversionLayout", "RecordsAndItems", Plugin::None},
                      StoreCase{"KdbConversionLayout", "IdsLabelsDigestsAndDowncasts", Plugin::None},
                      StoreCase{"KdbConversionLayout", "ConnectDescriptors", Plugin::None},
                      StoreCase{"KdbSourcesLayout", "TrustPointsAndTheCertificateSource", Plugin::Regular},
                      StoreCase{"KdbBindingLayout", "ThePluginFromTheKitFolder", Plugin::Regular},
                      StoreCase{"KdbBindingLayout", "ThePluginFromTheKitFolder", Plugin::Symlinked},
                      StoreCase{"KdbBindingLayout", "AKitWithoutThePlugin", Plugin::None},
                      StoreCase{"KdbBindingLayout", "AKitWithoutThePlugin", Plugin::Untrusted},
                      StoreCase{"KdbConversionLayout", "RequestItemsBothWays", Plugin::None}),
    [](const ::testing::TestParamInfo<StoreCase>& info) {
      // The index keeps the names unique, as googletest requires: the repeated pair gives
      // KdbBindingLayout_ThePluginFromTheKitFolder_8 and _9. A case inserted earlier in the list
      // shifts these numbers.
      return std::string(info.param.suite) + "_" + info.param.name + "_" + std::to_string(info.index);
    });

}  // namespace
