// What the shared library shows its callers: its public names and its DOM level in the
// symbols it exports, and nothing of the parser in the headers most callers include.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// The defined dynamic symbols of the library, demangled, one a line.
std::string exportedSymbols() {
  const std::string cmd = std::string(ZOR_NM_BIN) + " -D --defined-only -C " + XMLTOOLS_LIB;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
  return out;
}

}  // namespace

TEST(XmlExports, PublicNamesOnly) {
  const std::string syms = exportedSymbols();
  ASSERT_FALSE(syms.empty());
  for (const char* want : {"cXML_Utility::Parse(char const*, unsigned int, bool)", "cXMLiterator::operator++()",
                           "cTextException::what() const", "Base64Encode(", "Base64Decode(", "_cpBase64Encoding",
                           "ConvertBase64ToBinary(", "ReadNodeData(cXML_Utility const&", "TrimLeft(", "FindAndRepleace(",
                           "CreateTabs"})
    EXPECT_NE(syms.find(want), std::string::npos) << want;
  // The DOM level is there for callers that work on the parser's nodes.
  for (const char* want : {"ParseBuffer(", "ParseFile(", "DOM2STLstring", "XMLUtilError::fatalError(",
                           "cNodeIterator::operator++()", "(cNodeIterator const&)", "StrX::StrX(",
                           "GetNamedAttributeValue(", "SetNodeAttribute(", "TestForGarbage(", "outputContent("})
    EXPECT_NE(syms.find(want), std::string::npos) << want;
  // The library's own character-set helpers stay inside.
  for (const char* never : {"XmlFromLocal", "XmlToCharset", "XmlStartPlatform"})
    EXPECT_EQ(syms.find(never), std::string::npos) << never;
}

TEST(XmlExports, PublicHeadersIncludeOnlyTheStandardLibraryAndEachOther) {
  const std::set<std::string> ours = {"\"shared/xml/xmlutil/xmlexport.h\"", "\"shared/xml/xmlutil/xmlutil.h\"",
                                      "\"shared/xml/xmlutil/xmltext.h\"", "\"shared/xml/xmlutil/base64.h\""};
  const std::regex include("^\\s*#\\s*include\\s+(\\S+)");
  const std::regex standard("<[a-z_]+>");
  for (const char* header : {"xmlutil.h", "xmltext.h", "base64.h", "xmlexport.h"}) {
    std::ifstream in(std::string(XMLTOOLS_SRC_DIR) + "/" + header);
    ASSERT_TRUE(in) << header;
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string what = m[1];
      EXPECT_TRUE(ours.count(what) || std::regex_match(what, standard)) << header << ": " << what;
    }
  }
}
