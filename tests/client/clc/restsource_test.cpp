// The restore front end's source steps that need no server: the path prefix a source
// in a system-state file space takes.
#include <gtest/gtest.h>

#include <string>

#include "client/clc/zrcrest.h"
#include "common/filem/fmname.h"
#include "clc_fixture.h"
#include "common/rs/rsrequest.h"

namespace {

TEST(RestSource, ASystemStateSourceMatchesItsPathAtAnyDepth) {
  // The whole name has to match: the row with \SystemState\NUL, a mere beginning of it, keeps its
  // path.
  const std::string ss = "\\SystemState\\NULL\\System State\\SystemState";
  const struct {
    const char* name;
    std::string fs;
    const char* hl;
    bool prefixed;
    const char* after;
  } rows[] = {
      {"a path in the system-state file space", ss, "/Boot/x", true, "*/Boot/x"},
      {"a path that begins with a backslash", ss, "\\Boot", false, "\\Boot"},
      {"a path that holds a bar", ss, "/a|b", false, "/a|b"},
      {"no path", ss, "", false, ""},
      {"another file space", "/home", "/Boot/x", false, "/Boot/x"},
      {"a name that only begins like it", "\\SystemState\\NUL", "/x", false, "/x"},
  };
  for (const auto& r : rows) {
    fileSpec_t* fs = fmNewFileSpec(r.fs.c_str(), r.hl, "/f");
    ASSERT_NE(fs, nullptr) << r.name;
    EXPECT_EQ(restSystemStatePrefix(fs), r.prefixed) << r.name;
    // The path may be null afterwards, and EXPECT_STREQ tells a null pointer from an empty string,
    // so null is compared as empty.
    EXPECT_STREQ(fs->hl ? fs->hl : "", r.after) << r.name;
    EXPECT_STREQ(fs->ll, "/f") << r.name;
    fmDeleteFileSpec(fs);
  }
  EXPECT_FALSE(restSystemStatePrefix(nullptr));
}

using RestSpecShell = clctest::Shell;

// The request's wildcard mark is any wildcard in the source's name, whatever
// WILDCARDSARELITERAL says.
TEST_F(RestSpecShell, TheWildcardMarkIsAnyWildcardOfTheSource) {
  const struct {
    const char* name;
    const char* ll;
    int literal;
    int wildcard;
    int allFiles;
  } rows[] = {
      {"a star", "/a*", 0, 1, 0},
      {"a star with wildcards literal", "/a*", 1, 1, 0},
      {"every file of the directory with wildcards literal", "/*", 1, 1, 1},
      {"no wildcard", "/a", 1, 0, 0},
  };
  for (const auto& r : rows) {
    optionsP->wildcardsAreLiteral = r.literal;
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    req->srcFileSpec = fmNewFileSpec("/fs", "/d", r.ll);
    ASSERT_NE(req->srcFileSpec, nullptr);
    // Both marks are worked out from srcFileSpec, so the spec has to be in the request before this
    // call; the option is set beforehand too, so that it could take effect.
    InitRestSpec(req, "/fs");
    EXPECT_EQ(req->wildcard, r.wildcard) << r.name;
    EXPECT_EQ(req->allFiles, r.allFiles) << r.name;
    fmDeleteFileSpec(req->srcFileSpec);
    // The test frees the spec itself, and the cleared pointer keeps delete_RestoreSpec from
    // meeting a spec that is already gone.
    req->srcFileSpec = nullptr;
    delete_RestoreSpec(req);
  }
}

}  // namespace
