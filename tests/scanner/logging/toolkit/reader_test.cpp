// The properties reader: its grammar as a table of files and the properties they give,
// message 52 on standard error, and the log-manager target.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/CxPropList.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;
using Props = std::vector<std::pair<std::string, std::string>>;

// One file and what reading it gives. file is a std::string so that it can hold a NUL byte, and
// props is compared only where ok is true.
struct ReadCase {
  const char* name;
  std::string file;
  bool ok;
  Props props;
};

class ReaderTest : public testing::Test {
 protected:
  // The environment belongs to the whole process: a catalogue path left set by one test would
  // change the message texts that the next one compares.
  void TearDown() override { unsetenv("NLSPATH"); }
  // Reads the text as a file into a property list.
  bool Read(const std::string& text, Props* out) {
    std::string path = dir / "p.properties";
    EXPECT_TRUE(scannertest::WriteFile(path, text));
    CxPropList list{};
    bool ok = CxPropListRead(path.c_str(), &list);
    out->clear();
    // An empty list may give an iterator without a list, so that is tested before the key is
    // looked at. Keys and values are peeked at, not handed over, and must be copied into out
    // before the list is discarded.
    for (CxPropListIter it = CxPropListIterator(&list); it.list && CxPropListIterPeekKey(it); it = CxPropListIterNext(it))
      out->push_back({CxPropListIterPeekKey(it), CxPropListIterPeekVal(it)});
    CxPropListDiscard(&list);
    return ok;
  }
  scannertest::TempDir dir{"reader"};
};

TEST_F(ReaderTest, Grammar) {
  // The texts are C++ literals, so a doubled backslash is one in the file: "k=a\\\n   b\n" is a
  // line ending in a backslash and a line "   b", which join to "ab" with the leading blanks
  // dropped. Unicode escapes come out as UTF-8, so 20AC gives the three bytes e2 82 ac. The NUL
  // case passes its length of 6, because the literal would otherwise be cut at the NUL.
  const ReadCase cases[] = {
      {"comments and empty lines only", "# one\n! two\n\n\n   # three\n", true, {}},
      {"blanks after the separator skipped, inside kept", "a.b = c d\n", true, {{"a.b", "c d"}}},
      {"colon separator", "a.b:c\n", true, {{"a.b", "c"}}},
      {"blank separator", "a.b c\n", true, {{"a.b", "c"}}},
      {"blanks then separator", "a.b \t= c\n", true, {{"a.b", "c"}}},
      {"key alone on a line", "a.b\n", false, {}},
      {"key alone as the last line", "x=1\na.b", true, {{"x", "1"}, {"a.b", ""}}},
      {"last line without a line end", "k=v", true, {{"k", "v"}}},
      {"empty value", "k=\n", true, {{"k", ""}}},
      {"continued value", "k=a\\\n   b\n", true, {{"k", "ab"}}},
      {"continued over an empty line", "k=a\\\n\nb\n", true, {{"k", "ab"}}},
      {"continued then ends", "k=a\\\n  \n", true, {{"k", "a"}}},
      {"unicode escapes", "k=\\u00e9\\u00E9\n", true, {{"k", "\xc3\xa9\xc3\xa9"}}},
      {"capital U escape", "k=\\U20AC\n", true, {{"k", "\xe2\x82\xac"}}},
      {"escaped separator in the key", "a\\=b.c=1\n", true, {{"a=b.c", "1"}}},
      {"escaped blank and colon in the key", "a\\ b\\:c=1\n", true, {{"a b:c", "1"}}},
      {"escapes in the value", "k=\\ \\\"\\'\\\\x\n", true, {{"k", " \"'\\x"}}},
      {"separators in a value need no escape", "k=a=b:c\n", true, {{"k", "a=b:c"}}},
      {"separator after leading blanks", "  =x\n", false, {}},
      {"bad hex digit", "k=\\u00g0\n", false, {}},
      {"short unicode escape", "k=\\u00\n", false, {}},
      {"bad escape in the key", "a\\n=1\n", false, {}},
      {"CR LF line ends", "a=1\r\nb=2\r\n", true, {{"a", "1"}, {"b", "2"}}},
      {"CR line ends", "a=1\rb=2", true, {{"a", "1"}, {"b", "2"}}},
      {"a key given twice keeps the later value", "k=1\nk=2\n", true, {{"k", "2"}}},
      {"leading blanks before a key", "  \tk=v\n", true, {{"k", "v"}}},
      {"a NUL byte cuts the text it is in", std::string("k=a\0b\n", 6), true, {{"k", "a"}}},
      {"long line", "k=" + std::string(70000, 'v') + "\n", true, {{"k", std::string(70000, 'v')}}},
  };
  for (const ReadCase& c : cases) {
    Props got;
    EXPECT_EQ(Read(c.file, &got), c.ok) << c.name;
    // What a failed read leaves in the list is not compared here; the next test covers it.
    if (c.ok) {
      EXPECT_EQ(got, c.props) << c.name;
    }
  }
}

// The reader stores properties as it goes and stops at the fault. The second line holds a
// backslash followed by n, which is no valid escape, so "a" stays, "b" is not stored and "c" is
// not reached.
TEST_F(ReaderTest, PropertiesBeforeAFaultStay) {
  Props got;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Read("a=1\nb=x\\n\nc=3\n", &got));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, (Props{{"a", "1"}}));
  EXPECT_EQ(err,
            "CCG0052E The value of property 'b' in the properties file could not be parsed, because it contains a "
            "backslash character that is not part of a valid escape sequence.\n");
}

TEST_F(ReaderTest, Message52InTheCataloguesLanguage) {
  // In NLSPATH %L stands for the language and %N for the catalogue's name, so with LANG set to
  // de_DE the catalogue is looked for in the de_DE directory of the fixtures.
  setenv("NLSPATH", ZOR_CCG_FIXTURES "/%L/%N.cat", 1);
  setenv("LANG", "de_DE", 1);
  Props got;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Read("key.x=\\t\n", &got));
  std::string err = testing::internal::GetCapturedStderr();
  // TearDown clears NLSPATH but not LANG, so LANG is cleared here, before the check.
  unsetenv("LANG");
  EXPECT_EQ(err, "TEST0052E Eigenschaft 'key.x': falsches Escape.\n");
}

TEST_F(ReaderTest, MissingFileAndNullList) {
  CxPropList list{};
  // The capture keeps the reader's output out of the test log; its text is not compared.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CxPropListRead((dir / "none").c_str(), &list));
  testing::internal::GetCapturedStderr();
  std::string path = dir / "p";
  ASSERT_TRUE(scannertest::WriteFile(path, "a=1\n"));
  // The file exists and is well formed, so the null list is the one reason left for the read to
  // fail.
  EXPECT_FALSE(CxPropListRead(path.c_str(), nullptr));
}

// The part before the last dot names the object and the part after it the property:
// "handlers.traceFile.fileName" is fileName of "handlers.traceFile". The cut is made after escapes
// are resolved, so "a\=b.c" is property c of object "a=b".
TEST_F(ToolkitTest, LogManagerTargetCutsKeysAtTheLastDot) {
  ASSERT_TRUE(Open("handlers.traceFile.fileName=/tmp/trace.log\na\\=b.c=1\n"));
  CCgObjCfg* c = CCgLogMgrGetCfg("handlers.traceFile");
  char* v = CCgGetObjCfgProp(c, "fileName", nullptr);
  EXPECT_STREQ(v, "/tmp/trace.log");
  TosMemoryFree(v);
  EXPECT_TRUE(CCgObjCfgIsFromFile(c));
  CCgReleaseObjCfg(c);
  c = CCgLogMgrGetCfg("a=b");
  v = CCgGetObjCfgProp(c, "c", nullptr);
  EXPECT_STREQ(v, "1");
  TosMemoryFree(v);
  CCgReleaseObjCfg(c);
  // A key without a dot, or with an empty side, cannot be stored: the read fails.
  for (const char* bad : {"level=INFO\n", ".x=1\n", "x.=1\n"}) {
    std::string path = Write("bad.properties", bad);
    EXPECT_FALSE(CCgLogMgrReadProps(path.c_str())) << bad;
  }
  // A failed read does not spoil the log manager: a good file read afterwards still adds its
  // configuration to the open toolkit.
  std::string good = Write("good.properties", "more.p=v\n");
  EXPECT_TRUE(CCgLogMgrReadProps(good.c_str()));
  EXPECT_TRUE(CCgLogMgrHasCfg("more"));
}

}  // namespace
