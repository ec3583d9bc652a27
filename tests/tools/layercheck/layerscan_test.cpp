/*
 * Tests the layer rules on texts in memory. parseTable turns a table text into a Table, and the
 * checks hold includes, object symbols or return code constants against it and give findings,
 * which show() joins into one string, so a comparison covers path, line, wording and order
 * together. The list functions turn what occurs into lines for the table. Many include tests share
 * kTable, whose one listed climb must occur in their sources, or a finding about the table is
 * added.
 */
#include "tools/layercheck/layerscan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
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

// Uses EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
// that returns one.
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

// Each text breaks one rule and the error names the line that broke it. Only the table without a
// layer has no line to name. With no family line the family is common, so "layer common/ut" is
// refused there, and after "family kit" it is "layer kit/ssl".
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
      {"UnknownWord", "layer a\nlayers b\n",
       "line 2: expected \"layer\", \"climb\", \"call\", \"interposer\" or \"family\", not \"layers\""},
      {"InterposerWithoutReason", "layer a\ninterposer common/a/p.cpp\n",
       "line 2: an interposer reads \"interposer FILE : reason\""},
      {"CallWithoutReason", "layer a\ncall common/a/x.cpp -> common/b/y.cpp :\n",
       "line 2: the call common/a/x.cpp -> common/b/y.cpp gives no reason"},
      {"CallTwice", "layer a\ncall x -> y : r\ncall x -> y : s\n", "line 3: the call x -> y is listed twice"},
      {"FamilyAfterLayers", "layer a\nfamily kit\n", "line 2: the family comes before the layers"},
      {"FamilyWithSlash", "family kit/core\nlayer a\n", "line 1: a family is a top folder of the tree, as in \"family kit\""},
      {"LayerWithFamilyPrefix", "family kit\nlayer kit/ssl\n", "line 2: a layer is a folder below kit/, as in \"layer ut/base\""},
      {"NoLayer", "# nothing\n", "the table lists no layer"},
  };
  for (const Case& c : cases) {
    Table t;
    std::string error;
    EXPECT_FALSE(layerscan::parseTable(c.text, &t, &error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
  }
}

// Without a table the layer is the whole folder path below common/, so restloop.cpp gives
// "ba/restore" and not just "ba". A file under another top folder, or directly in common/, gives
// the empty string.
TEST(LayerOf, TheFolderBelowCommon) {
  EXPECT_EQ("ut", layerscan::layerOf("common/ut/trace.h"));
  EXPECT_EQ("ba/restore", layerscan::layerOf("common/ba/restore/restloop.cpp"));
  EXPECT_EQ("", layerscan::layerOf("client/clc/zrcmain.cpp"));
  EXPECT_EQ("", layerscan::layerOf("common/top.h"));
}

TEST(LayerCheck, DownwardAndSameLayerIncludesPass) {
  // The includes go down or stay in their layer, except the one in a.cpp, which is listed; one row
  // covers it both times. Blanks around the # are accepted, and includes of <vector> and of tests/
  // do not matter.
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
  // Both files include the same header, but the row names a.cpp, so b.cpp in the same folder still
  // fails.
  std::vector<Source> src = {
      {"common/low/a.cpp", "#include \"common/top/t.h\"\n"},
      {"common/low/b.cpp", "#include \"common/top/t.h\"\n"},
  };
  EXPECT_EQ("common/low/b.cpp:1: includes common/top/t.h: low is below top (a climb that is not on the table's "
            "list of remaining climbs)\n",
            show(layerscan::check(table(), src)));
}

// An include that reaches an unknown folder is reported at its line. The folder itself is reported
// once, at n.h, the first of its files in the list, and not again for n.cpp.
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

// A climb made twice in one file gives one line. A listed climb keeps its reason, and one not yet
// listed gets a question mark in its place.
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

// With another family both the folder of the layers and the includes that count change: here only
// kit/ is judged, and the include of common/ut/x.h is passed over.
TEST(LayerCheck, AFamilyHasItsOwnFolderAndIncludes) {
  Table t;
  std::string error;
  ASSERT_TRUE(layerscan::parseTable("family kit\nlayer core/runtime\nlayer ssl\n", &t, &error)) << error;
  EXPECT_EQ("kit", t.family);
  EXPECT_EQ("core/runtime", layerscan::layerOf("kit/core/runtime/ntxbuffer.h", "kit"));
  EXPECT_EQ("", layerscan::layerOf("common/ut/trace.h", "kit"));
  std::vector<Source> src = {
      {"kit/core/runtime/b.cpp", "#include \"kit/ssl/s.h\"\n#include \"common/ut/x.h\"\n"},
      {"kit/ssl/s.cpp", "#include \"kit/core/runtime/b.h\"\n"},
  };
  EXPECT_EQ("kit/core/runtime/b.cpp:1: includes kit/ssl/s.h: core/runtime is below ssl (a climb that is not on "
            "the table's list of remaining climbs)\n",
            show(layerscan::check(t, src)));
}

// An include is first resolved against the folder of its file and counts if that gives one of the
// sources. "../mid/../low/l.h" from common/low/ is common/low/l.h, and "../../common/low/l.h" from
// common/mid/ is the same file.
TEST(LayerCheck, AnIncludeBesideItsFileIsFoundAsTheCompilerFindsIt) {
  // "../top/t.h" from common/low/ is common/top/t.h; "l2.h" from common/low/ is a file of
  // its own folder; "t.h" written from common/mid/ names no file beside it.
  std::vector<Source> src = {
      {"common/low/b.cpp", "#include \"../top/t.h\"\n#include \"l2.h\"\n#include \"./l2.h\"\n"},
      {"common/low/l2.h", "#include \"../mid/../low/l.h\"\n"},
      {"common/low/l.h", "\n"},
      {"common/mid/m.cpp", "#include \"t.h\"\n#include \"../../common/low/l.h\"\n#include \"sub/s.h\"\n"},
      {"common/mid/sub/s.h", "\n"},
      {"common/top/t.h", "\n"},
  };
  EXPECT_EQ(":6: the listed climb common/low/a.cpp -> common/top/t.h no longer occurs: drop it from the list\n"
            "common/low/b.cpp:1: includes common/top/t.h: low is below top (a climb that is not on the table's list "
            "of remaining climbs)\n"
            "common/mid/m.cpp:3: includes common/mid/sub/s.h: mid is below mid/sub (a climb that is not on the "
            "table's list of remaining climbs)\n",
            show(layerscan::check(table(), src)));
  // A listed climb written relatively is listed by the file it reaches.
  src.push_back({"common/low/a.cpp", "#include \"../top/t.h\"\n"});
  // With a.cpp added the listed climb occurs, so neither the file nor the row may be reported any
  // more.
  const std::string shown = show(layerscan::check(table(), src));
  EXPECT_EQ(std::string::npos, shown.find("common/low/a.cpp")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("no longer occurs")) << shown;
  EXPECT_EQ((std::vector<std::string>{
                "climb common/low/a.cpp -> common/top/t.h : the ground calls back into the top",
                "climb common/low/b.cpp -> common/top/t.h : ?",
                "climb common/mid/m.cpp -> common/mid/sub/s.h : ?",
            }),
            layerscan::listClimbs(table(), src));
}

// A file with no layer folder around it needs a "file" row with a reason. As with climbs, a row
// whose file is gone is reported itself.
TEST(LayerCheck, AFileDirectlyInTheFamilysFolderFailsUnlessTheTableNamesIt) {
  Table t;
  std::string error;
  ASSERT_TRUE(layerscan::parseTable("layer low\nfile common/kept.h : the tree's one loose header\n"
                                    "file common/gone.h : moved long ago\n",
                                    &t, &error))
      << error;
  ASSERT_EQ(2u, t.files.size());
  EXPECT_EQ("common/kept.h", t.files[0].from);
  EXPECT_EQ(2u, t.files[0].line);
  std::vector<Source> src = {
      {"common/new.cpp", "#include \"common/low/l.h\"\n"},
      {"common/kept.h", "\n"},
      {"common/low/l.h", "#include \"../kept.h\"\n#include \"common/new.h\"\n"},
  };
  EXPECT_EQ(":3: the listed file common/gone.h no longer exists: drop it from the list\n"
            "common/new.cpp:0: lies directly in common/, which is no layer: move it into the folder of its layer (or "
            "name it in the table: \"file common/new.cpp : reason\")\n",
            show(layerscan::check(t, src)));
  // A family of its own folder has the same rule; the tree's top folders have no such folder.
  ASSERT_TRUE(layerscan::parseTable("family kit\nlayer ssl\n", &t, &error)) << error;
  EXPECT_EQ("kit/k.h:0: lies directly in kit/, which is no layer: move it into the folder of its layer (or name it "
            "in the table: \"file kit/k.h : reason\")\n",
            show(layerscan::check(t, {{"kit/k.h", "\n"}, {"kit/ssl/s.h", "\n"}})));
  // The family "." makes the top folders themselves the layers, so lib/x.h is in the layer lib.
  ASSERT_TRUE(layerscan::parseTable("family .\nlayer lib\n", &t, &error)) << error;
  EXPECT_EQ("", show(layerscan::check(t, {{"lib/x.h", "\n"}})));
  // A file line without its reason is a bad line.
  EXPECT_FALSE(layerscan::parseTable("layer low\nfile common/x.h\n", &t, &error));
  EXPECT_EQ("line 2: a file reads \"file FILE : reason\"", error);
}

// ---- return codes

const char kCodes[] =
    "#pragma once\n"
    "inline constexpr int RC_OK = 0;\n"
    "inline constexpr int RC_SESSION_GONE = -72;  // gone\n"
    "inline constexpr int RC_CONTINUE = 140;\n"
    "inline constexpr int RC_MORE = RC_CONTINUE;  // an alias: no number of its own\n"
    "inline constexpr int RC_VCD_REFUSED = 4004;\n"
    "inline constexpr int RC_SECOND = 4004;       // a second name in the header counts once\n";

// RC_MORE is left out because it takes its value from a name. RC_SECOND is left out because 4004
// already belongs to RC_VCD_REFUSED, the name that the messages then suggest.
TEST(ReturnCodes, TheHeaderGivesEachNumberItsFirstName) {
  EXPECT_EQ((std::map<long long, std::string>{
                {-72, "RC_SESSION_GONE"}, {0, "RC_OK"}, {140, "RC_CONTINUE"}, {4004, "RC_VCD_REFUSED"}}),
            layerscan::codesOf(kCodes));
}

// RC has to stand as a word of its own, between underscores or by its capitals: kRcUnsafeRoot and
// dsmRC count. TRC, Src and Arc only contain the letters, RCV goes on after them, and a plain rc
// is a variable's name.
TEST(ReturnCodes, NamesThatReadAsReturnCodes) {
  const std::pair<const char*, bool> cases[] = {
      {"RC_OK", true},         {"IE_RC_UNICODE_NOT_FOUND", true}, {"SESS_RC", true}, {"kRcUnsafeRoot", true},
      {"kStrRcNoConvert", true}, {"sendRc", true},                {"RcFull", true},  {"dsmRC", true},
      {"LDAP_TRC_IO", false},  {"kSrc", false},                   {"Arc", false},    {"RCV_BUF", false},
      {"rc", false},           {"ORC_X", false},                  {"kRcv", false},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(code, layerscan::looksLikeReturnCode(name)) << name;
}

TEST(ReturnCodes, ABareRedefinitionFailsAndAnAliasOrAnotherConstantPasses) {
  const std::vector<Source> src = {
      {"common/ut/base/rc.h", kCodes},
      {"common/ie/ie.h",
       "enum IeCodes {\n"
       "  IE_RC_UNICODE_NOT_FOUND = 140,\n"          // fails
       "  IE_RC_ALIASED = RC_CONTINUE,  // an alias\n"  // passes
       "  IE_RC_NEXT,\n"                              // counted on: passes
       "  IE_RC_OWN = 7001,\n"                        // a number of its own: passes
       "};\n"
       "constexpr int kRcUnsafeRoot = (140);\n"       // fails
       "static const long SESS_RC_GONE{-72};\n"       // fails
       "#define PI_RC_NO_HANDLE 4004u\n"              // fails
       "#define PI_RC_FROM_NAME RC_VCD_REFUSED\n"     // passes
       "#define PI_RC_MACRO(x) 4004\n"                // function-like: passes
       "constexpr int kMaxNames = 140, kLimitRc = 0x8c;\n"  // the second fails
       "const int kBufferSize = 4004;\n"              // no return code: passes
       "int RC_VARIABLE = 140;\n"                     // no constant: passes
       "// constexpr int RC_COMMENTED = 140;\n"
       "const char* text = \"const int RC_QUOTED = 140;\";\n"
       "/* enum { X_RC_OLD = 140 }; */\n"
       "enum class ReturnCode : int { kGone = -72, kFine = 5 };\n"  // kGone fails: the enum says return code
       "enum Sizes { kSmall = 140 };\n"               // passes
       "typedef enum { kFirst = 0 } DmRc;\n"         // fails: the typedef name is a return code's
       "void f(const int RC_DEFAULT = 140);\n"       // a default argument: passes
       "int g() const { return 140; }\n"},
  };
  EXPECT_EQ("common/ie/ie.h:2: IE_RC_UNICODE_NOT_FOUND = 140 gives rc.h's RC_CONTINUE a second name by its number: "
            "write IE_RC_UNICODE_NOT_FOUND = RC_CONTINUE (with a comment of its meaning here), or use RC_CONTINUE\n"
            "common/ie/ie.h:7: kRcUnsafeRoot = 140 gives rc.h's RC_CONTINUE a second name by its number: write "
            "kRcUnsafeRoot = RC_CONTINUE (with a comment of its meaning here), or use RC_CONTINUE\n"
            "common/ie/ie.h:8: SESS_RC_GONE = -72 gives rc.h's RC_SESSION_GONE a second name by its number: write "
            "SESS_RC_GONE = RC_SESSION_GONE (with a comment of its meaning here), or use RC_SESSION_GONE\n"
            "common/ie/ie.h:9: PI_RC_NO_HANDLE = 4004 gives rc.h's RC_VCD_REFUSED a second name by its number: write "
            "PI_RC_NO_HANDLE = RC_VCD_REFUSED (with a comment of its meaning here), or use RC_VCD_REFUSED\n"
            "common/ie/ie.h:12: kLimitRc = 140 gives rc.h's RC_CONTINUE a second name by its number: write "
            "kLimitRc = RC_CONTINUE (with a comment of its meaning here), or use RC_CONTINUE\n"
            "common/ie/ie.h:18: kGone = -72 gives rc.h's RC_SESSION_GONE a second name by its number: write "
            "kGone = RC_SESSION_GONE (with a comment of its meaning here), or use RC_SESSION_GONE\n"
            "common/ie/ie.h:20: kFirst = 0 gives rc.h's RC_OK a second name by its number: write kFirst = RC_OK "
            "(with a comment of its meaning here), or use RC_OK\n",
            show(layerscan::checkCodes(layerscan::codesOf(kCodes), "common/ut/base/rc.h", src)));
}

// Whatever its name, a constant is a return code where it is used as one.
TEST(ReturnCodes, AConstantUsedAsACodeIsOneWhateverItsName) {
  // A constant counts when it stands whole, or as a branch of a ?:, where a code is returned,
  // assigned, set, compared by == or != or used as a case label. The other side must read as a
  // code, such as sendRc, openResult or errCode. Part of a sum, an argument of an inner call, >=
  // and += do not count, and neither do names like encode, codes or verbCode.
  const std::pair<const char*, bool> cases[] = {
      {"int f() { return kNoCode; }", true},
      {"int f() { return (kNoCode); }", true},
      {"int f(bool b) { return b ? 0 : kNoCode; }", true},
      {"void f(int* rc) { *rc = kNoCode; }", true},
      {"void f() { int sendRc = kNoCode; }", true},
      {"void f() { openResult = kNoCode; }", true},
      {"bool f(int rc) { return rc == kNoCode; }", true},
      {"bool f(int ret) { return kNoCode != ret; }", true},
      {"void f(int rc) { switch (rc) { case kNoCode: break; } }", true},
      {"void f() { code = kNoCode; }", true},
      {"bool f(int status) { return status != kNoCode; }", true},
      {"void f() { int errCode = kNoCode; }", true},
      {"bool f(int err) { return kNoCode == err; }", true},
      {"void f(Req* r) { r->setRc(kNoCode); }", true},
      {"void f(Obj* o) { tlSetFuncSpecRC(o, kNoCode); }", true},
      {"void f(bool b) { SetStatus(b ? 0 : kNoCode); }", true},
      {"void f(int code) { switch (code) { case kNoCode: break; } }", true},
      {"void f(int errNo) { switch (errNo) { case kNoCode: break; } }", true},
      {"void f() { int encode = kNoCode; }", false},
      {"void f() { int codes = kNoCode; }", false},
      {"void f() { setSize(kNoCode); }", false},
      {"void f() { codeSet(kNoCode); }", false},
      {"void f(int verbCode) { if (verbCode == kNoCode) g(); }", false},
      {"void f() { setStatusKind(kNoCode); }", false},
      {"void f() { setRc(kNoCode + 1); }", false},
      {"void f(int rc) { setRc(g(kNoCode)); }", false},
      {"void f() { char b[kNoCode]; }", false},
      {"void f() { int n = kNoCode; }", false},
      {"int f() { return g(kNoCode); }", false},
      {"int f() { return kNoCode + 1; }", false},
      {"bool f(int n) { return n == kNoCode; }", false},
      {"bool f(int rc) { return rc >= kNoCode; }", false},
      {"void f(int rc) { rc += kNoCode; }", false},
      {"void f(int n) { switch (n) { case kNoCode: break; } }", false},
      {"// return kNoCode;\nconst char* s = \"rc = kNoCode;\";", false},
  };
  // codeUses only collects names: none of these texts defines kNoCode, and its number plays no
  // part here. count() is 0 or 1, so comparing it with 1 gives the bool.
  for (const auto& [text, used] : cases)
    EXPECT_EQ(used, layerscan::codeUses({{"common/ie/ie.cpp", text}}).count("kNoCode") == 1) << text;
}

TEST(ReturnCodes, AnAreaConstantUsedAsACodeFails) {
  // Three numbers are added to the shared header, so that the constants below can collide with a
  // refusal, a wait and a skip answer.
  const std::string header = std::string(kCodes) +
                             "inline constexpr int RC_USER_REFUSED = 928;\n"
                             "inline constexpr int RC_ANS_MEDIA_WAIT = 908;\n"
                             "inline constexpr int RC_ANS_MEDIA_SKIP_ALL = 912;\n";
  // Definition and use lie in different files: MOUNT_WAIT is defined in cldialog.h and compared
  // with rc in restmount.cpp. The uses therefore have to be gathered over the sources before a
  // definition can be judged.
  const std::vector<Source> src = {
      {"common/ut/base/rc.h", header},
      {"common/fs/fsstats.h",
       "enum : int {\n"
       "  FS_STATS_NOT_ROOT = 928,\n"   // returned: fails
       "  FS_STATS_NAME_BUF = 1028,\n"  // no code: passes
       "};\n"},
      {"common/fs/fsstats.cpp", "int DumpFSStats() { if (!root()) return FS_STATS_NOT_ROOT; return 0; }\n"},
      {"common/opt/con/cldialog.h",
       "enum : int {\n"
       "  MOUNT_WAIT = 908,\n"                // compared with a result: fails
       "  MOUNT_SKIP_ALL = RC_ANS_MEDIA_SKIP_ALL,  // the shared name: passes\n"
       "};\n"},
      {"common/ba/restore/restmount.cpp",
       "void ask(int rc) { switch (rc) { case MOUNT_SKIP_ALL: break; } if (rc == MOUNT_WAIT) wait(); }\n"},
      {"common/ba/restore/restloop.cpp",
       "constexpr int kMountWaitYes = 4;\n"       // one of the small numbers every numbering starts with: passes
       "constexpr int kPollMs = 140;\n"           // a measure: passes
       "enum Kind { kKindDir = 140 };\n"          // a named enumeration's member: passes
       "int f() { return kMountWaitYes; }\nint g() { return kPollMs; }\nKind h() { return kKindDir; }\n"},
      {"kit/ssl/sslerr.h", "enum : int { SSL_ERR_GONE = 140 };\nint f() { return SSL_ERR_GONE; }\n"},
  };
  // Built by hand, since only the family and the order of the layers matter. kit stands first and
  // is thus below common, so it may not include rc.h and could not use its names. That is why
  // SSL_ERR_GONE = 140 is passed over with this table and reported without it.
  Table top;
  top.family = ".";
  top.layers = {"kit", "common"};
  // The kit lies below the header: its numbers are its own.
  EXPECT_EQ("common/fs/fsstats.h:2: FS_STATS_NOT_ROOT = 928 gives rc.h's RC_USER_REFUSED a second name by its "
            "number: write FS_STATS_NOT_ROOT = RC_USER_REFUSED (with a comment of its meaning here), or use "
            "RC_USER_REFUSED\n"
            "common/opt/con/cldialog.h:2: MOUNT_WAIT = 908 gives rc.h's RC_ANS_MEDIA_WAIT a second name by its "
            "number: write MOUNT_WAIT = RC_ANS_MEDIA_WAIT (with a comment of its meaning here), or use "
            "RC_ANS_MEDIA_WAIT\n",
            show(layerscan::checkCodes(layerscan::codesOf(header), "common/ut/base/rc.h", src, &top)));
  // Without a table every file can read the header.
  EXPECT_NE(std::string::npos,
            show(layerscan::checkCodes(layerscan::codesOf(header), "common/ut/base/rc.h", src)).find("SSL_ERR_GONE"));
}

using layerscan::Object;

TEST(LayerCheck, TopFoldersMayLendASubFolderALayerOfItsOwn) {
  // lib/base below stub/ below the rest of lib/: the stub builds on the base, the rest
  // of lib/ uses the stub; a file of lib/ outside base is in the layer "lib".
  Table t;
  std::string error;
  ASSERT_TRUE(layerscan::parseTable("family .\nlayer lib/base\nlayer stub\nlayer lib\n", &t, &error)) << error;
  // With a table the most exact listed folder wins: lib/base/s.h is in "lib/base" although "lib"
  // is listed too.
  EXPECT_EQ("lib/base", layerscan::layerOf("lib/base/s.h", t));
  // Whole folder names are compared, not just their first letters: baseline begins with base but
  // is a folder of its own, so it falls back to "lib".
  EXPECT_EQ("lib", layerscan::layerOf("lib/baseline/x.h", t));
  EXPECT_EQ("lib", layerscan::layerOf("lib/front/f.cpp", t));
  EXPECT_EQ("stub", layerscan::layerOf("stub/r.cpp", t));
  std::vector<Source> src = {
      {"stub/r.cpp", "#include \"lib/base/s.h\"\n"},
      {"lib/front/f.cpp", "#include \"stub/r.h\"\n#include \"lib/base/s.h\"\n"},
      {"lib/base/s.cpp", "#include \"stub/r.h\"\n"},
  };
  // Only the base reaching up to the stub fails. The stub using the base, and lib/front using
  // both, go downward in the table's order.
  EXPECT_EQ("lib/base/s.cpp:1: includes stub/r.h: lib/base is below stub (a climb that is not on the table's list "
            "of remaining climbs)\n",
            show(layerscan::check(t, src)));
  // The same three relations as symbols: an object's path, then what it defines, then what it
  // uses. The order of the objects does not follow the layers, so the layers have to come from the
  // table.
  const std::vector<Object> objs = {
      {"lib/base/s.cpp", {"base"}, {"stubbed"}},
      {"stub/r.cpp", {"stubbed"}, {"base"}},
      {"lib/front/f.cpp", {}, {"stubbed", "base"}},
  };
  // The line is 0 because an object does not tell in which line of its source a symbol is used.
  EXPECT_EQ("lib/base/s.cpp:0: uses stubbed of stub/r.cpp: lib/base is below stub (a call climb that is not on the "
            "table's list of remaining climbs)\n",
            show(layerscan::checkCalls(t, objs)));
}


// low uses what top defines (a climb), mid uses what low defines, and both low and top
// define "shared": its lowest definition counts.
std::vector<Object> objects() {
  // printf is defined by none of the objects and tests/x.cpp lies outside the layers, so neither
  // gives a finding. The shared that mid uses is taken from low and not from top, which keeps it
  // from being a climb.
  return {
      {"common/low/a.cpp", {"_Z3lowv", "shared"}, {"_ZN2ns3TopC1Ei", "_Z6helperv", "shared"}},
      {"common/mid/m.cpp", {"_Z6helperv"}, {"_Z3lowv", "shared", "printf"}},
      {"common/top/t.cpp", {"_ZN2ns3TopC1Ei", "_ZN2ns3TopC2Ei", "shared"}, {}},
      {"tests/x.cpp", {}, {"_ZN2ns3TopC1Ei"}},
  };
}

Table callTable(const std::string& calls) {
  Table t;
  std::string error;
  EXPECT_TRUE(layerscan::parseTable("layer low\nlayer mid\nlayer top\n" + calls, &t, &error)) << error;
  return t;
}

// Symbols are shown demangled and without their parameters: _Z6helperv becomes helper, and the
// constructor _ZN2ns3TopC1Ei becomes ns::Top::Top. Each finding names the file that defines the
// symbol, as a row of the list would need it.
TEST(LayerCalls, AUseOfAHigherDefinitionFailsNamingItsSymbol) {
  EXPECT_EQ("common/low/a.cpp:0: uses helper of common/mid/m.cpp: low is below mid (a call climb that is not on "
            "the table's list of remaining climbs)\n"
            "common/low/a.cpp:0: uses ns::Top::Top of common/top/t.cpp: low is below top (a call climb that is not "
            "on the table's list of remaining climbs)\n",
            show(layerscan::checkCalls(callTable(""), objects())));
}

TEST(LayerCalls, ListedCallsPassAndAGoneOneFailsOnlyWhenBothObjectsAreThere) {
  const Table t = callTable(
      "call common/low/a.cpp -> common/mid/m.cpp : the ground asks the middle\n"
      "call common/low/a.cpp -> common/top/t.cpp : the ground builds the top's object\n"
      "call common/mid/m.cpp -> common/top/t.cpp : gone\n"
      "call common/mid/m.cpp -> common/top/missing.cpp : not built here\n");
  EXPECT_EQ(":6: the listed call common/mid/m.cpp -> common/top/t.cpp no longer occurs: drop it from the list\n",
            show(layerscan::checkCalls(t, objects())));
  // Only calls that occur are printed, with the reasons of their rows, so the stale row and the
  // one for missing.cpp drop out.
  EXPECT_EQ((std::vector<std::string>{
                "call common/low/a.cpp -> common/mid/m.cpp : the ground asks the middle",
                "call common/low/a.cpp -> common/top/t.cpp : the ground builds the top's object",
            }),
            layerscan::listCalls(t, objects()));
  // Without a row the reason is filled with the symbol that is taken, where listClimbs would put a
  // question mark.
  EXPECT_EQ((std::vector<std::string>{
                "call common/low/a.cpp -> common/mid/m.cpp : takes helper",
                "call common/low/a.cpp -> common/top/t.cpp : takes ns::Top::Top",
            }),
            layerscan::listCalls(callTable(""), objects()));
}

// Only what t.cpp defines is left out. helper comes from the middle layer, so its use in low stays
// a climb.
TEST(LayerCalls, AnInterposersDefinitionsAreNoOnesCalls) {
  // top/t.cpp wraps what low uses: listed as an interposer, low's uses are no climb.
  EXPECT_EQ("common/low/a.cpp:0: uses helper of common/mid/m.cpp: low is below mid (a call climb that is not on "
            "the table's list of remaining climbs)\n",
            show(layerscan::checkCalls(callTable("interposer common/top/t.cpp : wraps the system's calls\n"),
                                       objects())));
}

// Sources are given relative to the root, objects in full. The first object comes from -o in the
// command and the second from "output", each joined to its "directory". gen.cpp lies outside /src
// and is left out.
TEST(LayerCalls, CompileCommandsNameEachObjectsSource) {
  const std::string json = R"([
{
  "directory": "/b",
  "command": "/usr/bin/c++ -I/src -o CMakeFiles/x.dir/common/ut/a.cpp.o -c /src/common/ut/a.cpp",
  "file": "/src/common/ut/a.cpp"
},
{
  "directory": "/b/kit",
  "command": "/usr/bin/c++ -DQ="a b" -c /src/kit/s.cpp",
  "file": "/src/kit/s.cpp",
  "output": "CMakeFiles/k.dir/s.cpp.o"
},
{
  "directory": "/b",
  "command": "/usr/bin/c++ -o gen.o -c /b/generated/gen.cpp",
  "file": "/b/generated/gen.cpp"
}
])";
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"common/ut/a.cpp", "/b/CMakeFiles/x.dir/common/ut/a.cpp.o"},
                {"kit/s.cpp", "/b/kit/CMakeFiles/k.dir/s.cpp.o"},
            }),
            layerscan::objectsOfCompileCommands(json, "/src"));
}

TEST(LayerCalls, NmLinesGiveStrongDefinitionsAndUndefinedUses) {
  // Two objects belong to one source, as when a file is built into two targets.
  const std::vector<std::pair<std::string, std::string>> built = {
      {"common/a.cpp", "/b/1.o"}, {"common/a.cpp", "/b/2.o"}, {"common/c.cpp", "/b/3.o"}};
  std::vector<Object> objs;
  // Each line gives the object, the symbol and nm's letter for its kind. T, D, B and C are taken
  // as definitions and U as a use. The weak w and the local s are dropped, because neither shows
  // that others depend on this source. The object /b/9.o is not among the built ones, and the line
  // without the right form is skipped.
  layerscan::addSymbols("/b/1.o: f T 0 10\n/b/1.o: g U\n/b/1.o: w W 0 4\n/b/1.o: s t 0 4\n/b/2.o: v D 0 8\n"
                        "/b/9.o: x T 0 1\nnot a line\n/b/3.o: r B 0 4\n/b/3.o: c C 4 4\n",
                        built, &objs);
  // The two objects of common/a.cpp are merged into one entry, which thus has f from the first and
  // v from the second.
  ASSERT_EQ(2u, objs.size());
  EXPECT_EQ("common/a.cpp", objs[0].path);
  EXPECT_EQ((std::vector<std::string>{"f", "v"}), objs[0].defines);
  EXPECT_EQ((std::vector<std::string>{"g"}), objs[0].uses);
  EXPECT_EQ((std::vector<std::string>{"r", "c"}), objs[1].defines);
}

}  // namespace
