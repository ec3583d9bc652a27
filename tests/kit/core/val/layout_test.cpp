// The validator factory in layouts of kit files (one process per case): no plug-in,
// and stand-in plug-ins that answer null or throw; the provider plug-in gives the
// methods their default provider.
#include <gtest/gtest.h>

#include "kit_layout.h"

namespace {
TEST(ValFactoryLayout, WithoutThePlugin) {
  KitLayout layout("ntxkit_val_child", "ValLayout");
  layout.addProvider();
  kitExpectCase(layout.run("NoPluginTwice"));
}

TEST(ValFactoryLayout, StandinEntries) {
  KitLayout layout("ntxkit_val_child", "ValLayout");
  layout.addProvider();
  layout.addStandin("ntx8valn");
  kitExpectCase(layout.run("EntryAnswersNull"));
  kitExpectCase(layout.run("EntryThrows", {"NTXKIT_VALN_STANDIN=throw"}));
}
}  // namespace
