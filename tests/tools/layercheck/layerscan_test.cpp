#include "tools/layercheck/layerscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using layerscan::Finding;
using layerscan::Source;
using layerscan::Table;

const char kTable[] =
    "# three floors\n"
    "layer low      the ground\n"
    "layer mid\n"
    "layer mid/sub  # a sub-folder is a layer of its own\n"
    "layer top\n"
    "climb common/low/a.cpp -> common/top/t.h : the ground calls back into the top\n";

Table table() {
  Table t;
  std::string error;
  EXPECT_TRUE(layerscan::parseTable(kTable, &t, &error)) << error;
  return t;
}

std::string show(const std::vector<Finding>& fs) {
  std::string s;
  for (const Finding& f : fs) s += f.path + ":" + std::to_string(f.line) + ": " + f.text + "\n";
  return s;
}

TEST(LayerTable, LayersInOrderAndClimbsWithReasons) {
  Table t = table();
  EXPECT_EQ((std::vector<std::string>{"low", "mid", "mid/sub", "top"}), t.layers);
  ASSERT_EQ(1u, t.climbs.size());
  EXPECT_EQ("common/low/a.cpp", t.climbs[0].from);
  EXPECT_EQ("common/top/t.h", t.climbs[0].to);
  EXPECT_EQ("the ground calls back into the top", t.climbs[0].reason);
  EXPECT_EQ(6u, t.climbs[0].line);
}

TEST(LayerTable, BadLinesNameTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"LayerTwice", "layer a\nlayer a\n", "line 2: layer a is listed twice"},
      {"ClimbWithoutReason", "layer a\nclimb common/a/x.h -> common/b/y.h :\n",
       "line 2: the climb common/a/x.h -> common/b/y.h gives no reason"},
      {"ClimbWithoutArrow", "layer a\nclimb common/a/x.h common/b/y.h : why\n",
       "line 2: a climb reads \"climb FROM -> TO : reason\""},
      {"ClimbTwice", "layer a\nclimb x -> y : r\nclimb x -> y : s\n", "line 3: the climb x -> y is listed twice"},
      {"LayerWithPrefix", "layer common/ut\n", "line 1: a layer is a folder below common/, as in \"layer ut/base\""},
      {"UnknownWord", "layer a\nlayers b\n", "line 2: expected \"layer\" or \"climb\", not \"layers\""},
      {"NoLayer", "# nothing\n", "the table lists no layer"},
  };
  for (const Case& c : cases) {
    Table t;
    std::string error;
    EXPECT_FALSE(layerscan::parseTable(c.text, &t, &error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
  }
}

TEST(LayerOf, TheFolderBelowCommon) {
  EXPECT_EQ("ut", layerscan::layerOf("common/ut/trace.h"));
  EXPECT_EQ("ba/restore", layerscan::layerOf("common/ba/restore/restloop.cpp"));
  EXPECT_EQ("", layerscan::layerOf("client/clc/zrcmain.cpp"));
  EXPECT_EQ("", layerscan::layerOf("common/top.h"));
}

TEST(LayerCheck, DownwardAndSameLayerIncludesPass) {
  std::vector<Source> src = {
      {"common/top/t.h", "#include \"common/mid/sub/s.h\"\n#include \"common/low/l.h\"\n"},
      {"common/mid/sub/s.h", "#include \"common/mid/m.h\"\n"},
      {"common/mid/m.h", "  #  include \"common/mid/m2.h\"\n#include <vector>\n#include \"tests/x.h\"\n"},
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n#include \"common/top/t.h\"\n"},
  };
  EXPECT_EQ("", show(layerscan::check(table(), src)));
}

TEST(LayerCheck, AClimbNotOnTheListFailsAtItsLine) {
  std::vector<Source> src = {
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n"},
      {"common/mid/m.cpp", "// the mid floor\n#include \"common/low/l.h\"\n#include \"common/mid/sub/s.h\"\n"},
  };
  EXPECT_EQ("common/mid/m.cpp:3: includes common/mid/sub/s.h: mid is below mid/sub (a climb that is not on the "
            "table's list of remaining climbs)\n",
            show(layerscan::check(table(), src)));
}

TEST(LayerCheck, AListedClimbThatNoLongerOccursFails) {
  std::vector<Source> src = {{"common/low/a.cpp", "#include \"common/low/l.h\"\n"}};
  EXPECT_EQ(":6: the listed climb common/low/a.cpp -> common/top/t.h no longer occurs: drop it from the list\n",
            show(layerscan::check(table(), src)));
}

TEST(LayerCheck, AListedClimbAllowsOnlyItsOwnFile) {
  std::vector<Source> src = {
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n"},
      {"common/low/b.cpp", "#include \"common/top/t.h\"\n"},
  };
  EXPECT_EQ("common/low/b.cpp:1: includes common/top/t.h: low is below top (a climb that is not on the table's "
            "list of remaining climbs)\n",
            show(layerscan::check(table(), src)));
}

TEST(LayerCheck, FoldersThatAreNoLayerFail) {
  std::vector<Source> src = {
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n#include \"common/new/n.h\"\n"},
      {"common/new/n.h", "\n"},
      {"common/new/n.cpp", "#include \"common/new/n.h\"\n"},
  };
  EXPECT_EQ("common/low/a.cpp:2: includes common/new/n.h, whose folder common/new is no layer\n"
            "common/new/n.h:0: common/new is no layer of the table: add it in its place\n",
            show(layerscan::check(table(), src)));
}

TEST(LayerCheck, ListPrintsEveryClimbAsATableLine) {
  std::vector<Source> src = {
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n#include \"common/top/t.h\"\n"},
      {"common/mid/m.cpp", "#include \"common/top/t.h\"\n"},
  };
  EXPECT_EQ((std::vector<std::string>{
                "climb common/low/a.cpp -> common/top/t.h : the ground calls back into the top",
                "climb common/mid/m.cpp -> common/top/t.h : ?",
            }),
            layerscan::listClimbs(table(), src));
}

}  // namespace
