#include "common/ba/scan/basnapdiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A walk of change-log names in the log's byte order: which are skipped because a
// created or deleted directory before them covered them.
TEST(SnapDiffTrees, NamesInsideAHandledTreeAreCovered) {
  struct Step {
    const char* name;
    bool tree;     // a created or deleted directory
    bool covered;  // expected
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"files of a created directory", {{"/d", true, false}, {"/d/a", false, true}, {"/d/sub/b", false, true}}},
      {"a name that only begins like the tree", {{"/d", true, false}, {"/d2", false, false}, {"/dx/a", false, false}}},
      {"any other record drops the tree, a new tree takes its place",
       {{"/d", true, false}, {"/d-x", false, false}, {"/d/a", false, false}, {"/d.y", true, false},
        {"/d.y/b", false, true}}},
      {"past the range the tree is gone", {{"/d", true, false}, {"/d0", false, false}, {"/d/a", false, false}}},
      {"case does not matter inside", {{"/Data", true, false}, {"/data/x", false, true}}},
      {"a modified directory is no tree", {{"/m", false, false}, {"/m/a", false, false}}},
      {"the tree's own name again is not inside", {{"/d", true, false}, {"/d", false, false}}},
      {"two trees side by side", {{"/a", true, false}, {"/a/1", false, true}, {"/b", true, false},
                                  {"/b/1", false, true}, {"/c", false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snapDiffTrees t;
    for (const Step& s : c.steps) {
      EXPECT_EQ(t.covers(s.name), s.covered) << s.name;
      if (!s.covered) t.note(s.name, s.tree);
    }
  }
}

// One tree is held at a time.
TEST(SnapDiffTrees, OneTreeIsHeld) {
  snapDiffTrees t;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/dir%04d", i);
    t.note(name, true);
    EXPECT_EQ(t.size(), 1u) << name;
  }
}

}  // namespace
