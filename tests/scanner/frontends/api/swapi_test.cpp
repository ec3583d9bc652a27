// The software scan through the stand-in scanner: calls and codes, the configuration and
// signature documents, the run's ends, results by GUID, variables and warnings; and the
// readers of the output and warning documents on hand-written ones.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "api_util.h"
#include "scanner/frontends/api/ScannerRun.h"
#include "scanner/frontends/api/VepContext.h"
#include "scanner/frontends/api/VepSw.h"
#include "scanner/frontends/api/XMLParser.h"

namespace apitest {
namespace {

using scannertest::ShellQuote;

// Both inner and attributes are pasted in as raw markup, so the caller escapes them. The
// attributes follow the guid's closing quote directly and must start with a blank: " match=\"no\""
// gives <Signature guid="G2" match="no"></Signature>.
std::wstring Sig(const std::string& guid, const std::string& inner = "", const std::string& attributes = "") {
  return Wide("<Signature guid=\"" + guid + "\"" + attributes + ">" + inner + "</Signature>");
}

// Gives each test its own scanner copy, API context and scan context, and turns results into short
// texts that can be compared in one line. The helpers work on the member sw, so a test that wants
// to look at another context has to put it there first.
class SwApi : public ApiTest {
 protected:
  // The base class goes first because dir comes from it, and the program is put in place with
  // execute permission before any context exists. A failing ASSERT here skips the test's body but
  // not TearDown, which therefore has to cope with null contexts.
  void SetUp() override {
    ApiTest::SetUp();
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/swsurvey", scannertest::ReadFile(SWSURVEY_STANDIN), 0755));
    ctx = Context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VEP_sw_init(ctx, Recorder::Callback, &log, &sw), 0);
  }
  // The scan context is released before the context it was made from. The check for leftover files
  // comes after both calls, because a run's documents are still readable after an evaluation (the
  // tests read them through Argument) and need to be gone only by this point.
  void TearDown() override {
    if (sw) {
      EXPECT_EQ(VEP_sw_free(sw), 0);
    }
    if (ctx) {
      EXPECT_EQ(VEP_free(ctx), 0);
    }
    EXPECT_TRUE(LeftInTmp().empty());
    ApiTest::TearDown();
  }
  // The path the stand-in got after option in the last run (from its first output line).
  std::string Argument(const std::string& option) {
    // The loop doesn't stop at the first hit: the log grows over all runs of a test, so the last
    // match is the latest run. For "-o", the line "[swsurvey -c /t/a -o /t/b]" gives "/t/b", as
    // the pattern ends at a blank or the closing bracket. A path with a blank would be cut short,
    // and without a match the text is empty.
    std::string found;
    for (const Message& m : log.messages) {
      std::smatch match;
      if (m.text.rfind("STDOUT data: [swsurvey ", 0) == 0 &&
          std::regex_search(m.text, match, std::regex(" " + option + " ([^ \\]]+)")))
        found = match[1].str();
    }
    return found;
  }
  // The results of the last evaluation as "guid(name)" texts.
  std::string Results() {
    // A refused call gives "rc 206" or the like, while an accepted one without results gives an
    // empty text, so the two can be told apart. Every entry leaves a trailing blank, which the
    // expected texts must contain too.
    VEPSwResult** results = nullptr;
    int n = -1;
    int rc = VEP_sw_get_results(sw, &results, &n);
    if (rc) return "rc " + std::to_string(rc);
    std::string out;
    for (int i = 0; i < n; ++i) {
      const wchar_t* guid = nullptr;
      EXPECT_EQ(VEP_sw_get_guid(sw, results[i], &guid), 0);
      out += Narrow(guid) + "(" + Narrow(results[i]->name.c_str()) + ") ";
    }
    return out;
  }
  // Takes the names from the table and looks up each value by its name, so it checks that every
  // listed name can also be found. The order is the table's, and each "name=value" ends with a
  // blank.
  std::string Variables(const VEPSwResult* r) {
    const wchar_t** names = nullptr;
    int n = -1;
    if (int rc = VEP_sw_get_variables(sw, r, &names, &n)) return "rc " + std::to_string(rc);
    std::string out;
    for (int i = 0; i < n; ++i) {
      const wchar_t* v = nullptr;
      EXPECT_EQ(VEP_sw_get_value(sw, r, names[i], &v), 0);
      out += Narrow(names[i]) + "=" + Narrow(v) + " ";
    }
    return out;
  }
  // The pointers borrow the strings in sigs, which live until the call returns. An empty list may
  // make p.data() null, which the API refuses with 202; NothingMatched therefore passes an array
  // of its own with a count of 0.
  int Evaluate(const std::vector<std::wstring>& sigs) {
    std::vector<const wchar_t*> p;
    for (const std::wstring& s : sigs) p.push_back(s.c_str());
    return VEP_sw_evaluate_multi(sw, p.data(), static_cast<unsigned>(p.size()));
  }

  VEPCtx* ctx = nullptr;
  VEPSwCtx* sw = nullptr;
};

// The result r is null as well, yet the answer is 3 and not the 207 that a null result gives with
// a valid context. The context is thus judged before the other arguments.
TEST_F(SwApi, NullContextIsThreeEverywhere) {
  int n = 0;
  const wchar_t* w = nullptr;
  const wchar_t** names = nullptr;
  VEPSwResult** rs = nullptr;
  const VEPSwResult* r = nullptr;
  const wchar_t* sigs[] = {L"x"};
  EXPECT_EQ(VEP_sw_setopt_variable(nullptr, L"a", L"b", L"c"), 3);
  EXPECT_EQ(VEP_sw_setopt_config(nullptr, L"a", L"b", L"c"), 3);
  EXPECT_EQ(VEP_sw_evaluate(nullptr, L"x"), 3);
  EXPECT_EQ(VEP_sw_evaluate_multi(nullptr, sigs, 1), 3);
  EXPECT_EQ(VEP_sw_evaluate_file(nullptr, L"x"), 3);
  EXPECT_EQ(VEP_sw_get_results(nullptr, &rs, &n), 3);
  EXPECT_EQ(VEP_sw_get_value(nullptr, r, L"a", &w), 3);
  EXPECT_EQ(VEP_sw_get_variables(nullptr, r, &names, &n), 3);
  EXPECT_EQ(VEP_sw_get_guid(nullptr, r, &w), 3);
  EXPECT_EQ(VEP_sw_get_metadata(nullptr, r, &w), 3);
  EXPECT_EQ(VEP_sw_get_returncode(nullptr, &n), 3);
  EXPECT_EQ(VEP_sw_find_result_by_guid(nullptr, L"g", &r), 3);
  EXPECT_EQ(VEP_sw_find_results_by_guid(nullptr, L"g", &rs, &n), 3);
  EXPECT_EQ(VEP_sw_get_warnings(nullptr, &names, &n), 3);
  EXPECT_EQ(VEP_sw_free(nullptr), 3);
}

// Before the first evaluation the last return code is -1, and that is enough for
// VEP_sw_get_results to refuse with 206. A null argument gives 7 in the setters, 202 in the
// evaluate calls and 209 for an output pointer.
TEST_F(SwApi, FreshContext) {
  EXPECT_EQ(Results(), "rc 206");
  EXPECT_TRUE(log.Has(0, "VEP_sw_get_results", "ERROR: Wrong last return code"));
  int rc = 0;
  EXPECT_EQ(VEP_sw_get_returncode(sw, &rc), 0);
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(log.Has(2, "VEP_sw_get_returncode", "Returning previous rc [-1] [FALSE]"));
  EXPECT_EQ(VEP_sw_get_returncode(sw, nullptr), 209);
  EXPECT_EQ(VEP_sw_setopt_variable(sw, L"a", nullptr, L"c"), 7);
  EXPECT_TRUE(log.Has(0, "VEP_sw_setopt_variables", "Error: some of the attributes are NULL"));
  EXPECT_EQ(VEP_sw_setopt_config(sw, L"a", L"b", nullptr), 7);
  EXPECT_TRUE(log.Has(0, "VEP_sw_setopt_config", "Error: some of the attributes are NULL"));
  EXPECT_EQ(VEP_sw_evaluate(sw, nullptr), 202);
  // A null array is refused even with a count of 0, whereas a non-null array with a count of 0 is
  // a valid empty evaluation (see NothingMatched).
  EXPECT_EQ(VEP_sw_evaluate_multi(sw, nullptr, 0), 202);
  EXPECT_EQ(VEP_sw_evaluate_file(sw, nullptr), 202);
}

// The fixed text around the optional PresetVariables and Plugins sections. Without settings the
// document is this head followed directly by kFrameEnd. The comparison is byte for byte, so the
// mix of blanks and tabs matters.
const char kFrameHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
    "    <VEP>\n\t\t<XSE version=\"1.0\">\n";
const char kFrameEnd[] = "\t\t</XSE>\n    </VEP>\n</QRN>\n";

TEST_F(SwApi, ConfigurationAndSignatureDocuments) {
  // The first run has no settings, so it shows the bare frame; the second, on the same context,
  // shows that settings made between two evaluations reach the next configuration document.
  ASSERT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), 0) << log.All();
  EXPECT_EQ(scannertest::ReadFile(Argument("-c")), std::string(kFrameHead) + kFrameEnd);
  EXPECT_EQ(scannertest::ReadFile(Argument("-i")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signatures>\n<Signature guid=\"G1\"></Signature></Signatures>\n");
  // Each name is a prefix, digits, six to ten letters or digits, ".xml_" and digits again. The
  // letter class ends at y, so a lower-case z in that part would fail the check.
  EXPECT_TRUE(std::regex_search(Argument("-c"), std::regex("/cfg_[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+$")));
  EXPECT_TRUE(std::regex_search(Argument("-i"), std::regex("/sig_[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+$")));
  EXPECT_TRUE(std::regex_search(Argument("-o"), std::regex("/out_[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+$")));
  EXPECT_TRUE(std::regex_search(Argument("-e"), std::regex("/warning_[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+$")));

  // Variables are keyed by name: the second alpha replaces both value and scope of the first, and
  // alpha is written before zeta although it was set later. Plug-in settings add up instead: both
  // values of k under "first" stay, in the order of the calls, and the plug-ins are sorted by
  // name.
  ASSERT_EQ(VEP_sw_setopt_variable(sw, L"zeta", L"1", L"G1"), 0);
  ASSERT_EQ(VEP_sw_setopt_variable(sw, L"alpha", L"old", L"old"), 0);
  // Names and values reach the document as the caller gives them: markup is the caller's.
  ASSERT_EQ(VEP_sw_setopt_variable(sw, L"alpha", L"a&amp;b &quot;c&quot; &lt;d&gt;", L"*"), 0);
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"second", L"k", L"v"), 0);
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"first", L"k", L"1"), 0);
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"first", L"k", L"2"), 0);
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"first", L"x&lt;y", L"\u00e9"), 0);
  EXPECT_TRUE(log.Has(0, "VEP_sw_setopt_config", "Plugin [second] config set [k] = [v]"));
  EXPECT_TRUE(log.Has(2, "VEP_sw_setopt_variables", "Variable [zeta] set with value [1] for scope [G1]"));
  const std::wstring two[] = {Sig("G1", "<Variable name=\"own\" value=\"x\"/>"), L"<Signature guid=\"G2\"/>"};
  ASSERT_EQ(Evaluate({two[0], two[1]}), 0) << log.All();
  const std::string config = scannertest::ReadFile(Argument("-c"));
  EXPECT_EQ(config, std::string(kFrameHead) +
                        "\t\t\t<PresetVariables>\n"
                        "\t\t\t\t<Variable name=\"alpha\" value=\"a&amp;b &quot;c&quot; &lt;d&gt;\" guid=\"*\" />\n"
                        "\t\t\t\t<Variable name=\"zeta\" value=\"1\" guid=\"G1\" />\n"
                        "\t\t\t</PresetVariables>\n"
                        "\t\t\t<Plugins>\n"
                        "\t\t\t\t<Plugin name=\"first\" version=\"1.0\">\n"
                        "\t\t\t\t\t<Attribute name=\"k\" value=\"1\"/>\n"
                        "\t\t\t\t\t<Attribute name=\"k\" value=\"2\"/>\n"
                        "\t\t\t\t\t<Attribute name=\"x&lt;y\" value=\"\xc3\xa9\"/>\n"
                        "\t\t\t\t</Plugin>\n"
                        "\t\t\t\t<Plugin name=\"second\" version=\"1.0\">\n"
                        "\t\t\t\t\t<Attribute name=\"k\" value=\"v\"/>\n"
                        "\t\t\t\t</Plugin>\n"
                        "\t\t\t</Plugins>\n" +
                        kFrameEnd);
  int status = -1;
  // The schema check catches a document that matches the expected text but isn't valid. Error
  // output is joined to standard output so that the validator's message appears when the test
  // fails.
  std::string lint = scannertest::Shell(std::string(XMLLINT_PATH) + " --noout --schema " +
                                            ShellQuote(std::string(VEPCFG_DATA_DIR) + "/vepcli.xsd") + " " +
                                            ShellQuote(Argument("-c")) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(scannertest::ReadFile(Argument("-i")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signatures>\n" +
                                                       Narrow(two[0].c_str()) + Narrow(two[1].c_str()) +
                                                       "</Signatures>\n");
  // The preset variables reached the scanner: both G1 results carry them.
  const VEPSwResult* r = nullptr;
  ASSERT_EQ(VEP_sw_find_result_by_guid(sw, L"G1", &r), 0);
  // The value of alpha has made the whole trip: "&amp;" is decoded by the scanner program, escaped
  // again in its output and decoded by the reader to "&". The program writes own before the
  // presets, so the order alpha, own, zeta comes from the API's sorting. Scope "*" and scope "G1"
  // both apply to this result.
  EXPECT_EQ(Variables(r), "alpha=a&b \"c\" <d> own=x zeta=1 ");
}

TEST_F(SwApi, ResultsByGuid) {
  // The first signature holds the edge cases: names differing only in case, a name given twice,
  // and a variable without a value. G2 doesn't match and so gives no result, and G1 comes twice to
  // give two results with one GUID.
  ASSERT_EQ(Evaluate({Sig("G1", "<Variable name=\"b\" value=\"1\"/><Variable name=\"B\" value=\"2\"/>"
                                "<Variable name=\"a\" value=\"3\"/><Variable name=\"a\" value=\"4\"/>"
                                "<Variable name=\"empty\"/><Metadata>meta text</Metadata>",
                          " name=\"one\""),
                      Sig("G2", "", " name=\"two\" match=\"no\""), Sig("G3", "", " name=\"three\""),
                      Sig("G1", "", " name=\"four\"")}),
            0)
      << log.All();
  EXPECT_EQ(Results(), "G1(one) G3(three) G1(four) ");
  const VEPSwResult* first = nullptr;
  ASSERT_EQ(VEP_sw_find_result_by_guid(sw, L"G1", &first), 0);
  EXPECT_EQ(Narrow(first->name.c_str()), "one");
  // B and b are separate variables, a keeps its second value 4, and the variable without a value
  // attribute is kept with an empty value.
  EXPECT_EQ(Variables(first), "B=2 a=4 b=1 empty= ") << "name order, upper case first; a second value replaces";
  const wchar_t* meta = nullptr;
  ASSERT_EQ(VEP_sw_get_metadata(sw, first, &meta), 0);
  EXPECT_EQ(Narrow(meta), "<Metadata>meta text</Metadata>\n");
  const wchar_t* v = L"untouched";
  // The lookup is exact about case: a exists but A doesn't. A failed lookup leaves the caller's
  // pointer alone.
  EXPECT_EQ(VEP_sw_get_value(sw, first, L"A", &v), 208);
  EXPECT_EQ(Narrow(v), "untouched");
  EXPECT_EQ(VEP_sw_get_value(sw, first, nullptr, &v), 208);
  EXPECT_EQ(VEP_sw_get_value(sw, nullptr, L"a", &v), 207);
  EXPECT_EQ(VEP_sw_get_value(sw, first, L"a", nullptr), 209);
  EXPECT_EQ(VEP_sw_get_guid(sw, nullptr, &meta), 207);
  EXPECT_TRUE(log.Has(0, "VEP_sw_get_results", "ERROR: Wrong result"));
  VEPSwResult** all = nullptr;
  int n = 0;
  ASSERT_EQ(VEP_sw_find_results_by_guid(sw, L"G1", &all, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(Narrow(all[1]->name.c_str()), "four");
  EXPECT_TRUE(log.Has(2, "VEP_sw_find_results_by_guid", "generating new results"));
  VEPSwResult** again = nullptr;
  // Asking again for the same GUID must not build a new array, since the caller may still hold the
  // first one.
  ASSERT_EQ(VEP_sw_find_results_by_guid(sw, L"G1", &again, &n), 0);
  EXPECT_EQ(again, all) << "the same array until the next evaluation";
  EXPECT_TRUE(log.Has(2, "VEP_sw_find_results_by_guid", "Using cached results"));
  // The search for G1 above logged the same text, so the log is emptied to count just the two
  // searches for G2.
  log.messages.clear();
  EXPECT_EQ(VEP_sw_find_results_by_guid(sw, L"G2", &all, &n), 210);
  EXPECT_EQ(VEP_sw_find_results_by_guid(sw, L"G2", &all, &n), 210);
  int searches = 0;
  for (const Message& m : log.messages) searches += m.text == "generating new results";
  EXPECT_EQ(searches, 2) << "a GUID without results is searched again";
  EXPECT_EQ(VEP_sw_find_results_by_guid(sw, L"G1", nullptr, &n), 209);
  const wchar_t** names = nullptr;
  const VEPSwResult* three = nullptr;
  ASSERT_EQ(VEP_sw_find_result_by_guid(sw, L"G3", &three), 0);
  // Set to -1 so that the 0 below must have been written by the call. A result without variables
  // is a success with a null table, and missing metadata is an empty text, not a null pointer.
  n = -1;
  ASSERT_EQ(VEP_sw_get_variables(sw, three, &names, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, nullptr);
  ASSERT_EQ(VEP_sw_get_metadata(sw, three, &meta), 0);
  EXPECT_EQ(Narrow(meta), "");
}

// Two kinds of call after a good evaluation: one refused at its arguments keeps the results
// available, while a new setting puts the last return code back to -1. That closes
// VEP_sw_get_results with 206 but doesn't delete the results, so the search by GUID still finds
// G1.
TEST_F(SwApi, SettingsAndFailedCallsAfterAnEvaluation) {
  ASSERT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), 0);
  EXPECT_EQ(VEP_sw_evaluate(sw, nullptr), 202);
  EXPECT_EQ(Results(), "G1() ") << "a call refused at its arguments changes nothing";
  ASSERT_EQ(VEP_sw_setopt_variable(sw, L"n", L"v", L"s"), 0);
  EXPECT_EQ(Results(), "rc 206");
  const VEPSwResult* r = nullptr;
  EXPECT_EQ(VEP_sw_find_result_by_guid(sw, L"G1", &r), 0) << "the ungated calls still reach the results";
  int rc = 0;
  VEP_sw_get_returncode(sw, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(VEP_sw_find_result_by_guid(sw, L"nope", &r), 210);
}

TEST_F(SwApi, NothingMatched) {
  // The array itself is non-null, which the call insists on; with a count of 0 its null entry does
  // no harm.
  const wchar_t* none[] = {nullptr};
  ASSERT_EQ(VEP_sw_evaluate_multi(sw, none, 0), 0) << log.All();
  EXPECT_EQ(scannertest::ReadFile(Argument("-i")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signatures>\n</Signatures>\n");
  // The odd pointer values are never followed; they show whether a call writes its outputs. With
  // nothing to return, VEP_sw_get_results overwrites both outputs with null and 0, but
  // VEP_sw_get_warnings returns 0 and writes neither, so callers must initialise theirs.
  VEPSwResult** results = reinterpret_cast<VEPSwResult**>(0x1);
  int n = -1;
  ASSERT_EQ(VEP_sw_get_results(sw, &results, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(results, nullptr);
  EXPECT_TRUE(log.Has(2, "VEP_sw_get_results", "No results, passing NULL"));
  const wchar_t** warnings = reinterpret_cast<const wchar_t**>(0x2);
  n = 99;
  EXPECT_EQ(VEP_sw_get_warnings(sw, &warnings, &n), 0);
  EXPECT_EQ(n, 99) << "without warnings the outputs stay as they were";
  EXPECT_EQ(warnings, reinterpret_cast<const wchar_t**>(0x2));
}

TEST_F(SwApi, Warnings) {
  ASSERT_EQ(Evaluate({Sig("G1", "", " warn=\"first &amp; worst\""), Sig("G2", "", " warn=\"second\"")}), 0);
  const wchar_t** warnings = nullptr;
  int n = 0;
  ASSERT_EQ(VEP_sw_get_warnings(sw, &warnings, &n), 0);
  ASSERT_EQ(n, 2);
  // A warning is handed out as the printed element, so its tags and the escaped "&amp;" remain,
  // unlike variable values, which arrive decoded.
  EXPECT_EQ(Narrow(warnings[0]), "<Event>first &amp; worst</Event>");
  EXPECT_EQ(Narrow(warnings[1]), "<Event>second</Event>");
  EXPECT_EQ(VEP_sw_get_warnings(sw, nullptr, &n), 209);
}

// Each case separates three things: what the evaluation returns, the scanner's own exit code, and
// whether results can be fetched. The last follows the exit code: with 204 the code is 0, so the
// results are empty rather than refused, and with 205 the results already read stay available.
TEST_F(SwApi, EndsOfTheScanner) {
  struct Case {
    const char* name;
    // The name of the attribute under plug-in "standin" that the scanner program obeys; value is
    // that attribute's text.
    const wchar_t* order;
    const wchar_t* value;
    int rc;
    int code;
    const char* results;  // after the evaluation
  } const cases[] = {
      {"exit_3", L"exit", L"3", 202, 3, "rc 206"},
      {"exit_9", L"exit", L"9", 203, 9, "rc 206"},
      {"output_not_xml", L"output", L"garbage", 204, 0, ""},
      {"no_output", L"output", L"none", 204, 0, ""},
      {"warnings_not_xml", L"warnings", L"garbage", 205, 0, "G1() "},
      {"error_stream_flood", L"stderr", L"4000000", 0, 0, "G1() "},
  };
  for (const Case& c : cases) {
    // A new context for each case, because plug-in settings add up and an earlier order would
    // still be in force.
    VEPSwCtx* one = nullptr;
    ASSERT_EQ(VEP_sw_init(ctx, Recorder::Callback, &log, &one), 0);
    ASSERT_EQ(VEP_sw_setopt_config(one, L"standin", c.order, c.value), 0);
    // Results() reads the member sw, so the case's context is swapped in. Only EXPECT checks stand
    // between the two swaps, so the second one is reached even when a check fails, and TearDown
    // finds the fixture's own context again.
    std::swap(one, sw);
    EXPECT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), c.rc) << c.name << log.All();
    int code = -7;
    VEP_sw_get_returncode(sw, &code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(Results(), c.results) << c.name;
    std::swap(one, sw);
    EXPECT_EQ(VEP_sw_free(one), 0);
  }
}

TEST_F(SwApi, OutputLinesAndTheEnvironment) {
  // Written as character references because a literal line break inside an XML attribute is read
  // as a blank. The program prints "x", carriage return, line feed, "unended": the first line is
  // logged without either line-end character, and the rest, having no line feed, isn't logged.
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"standin", L"stdout", L"x&#13;&#10;unended"), 0);
  // Set but empty: the scanner must then see the bin directory alone, with no separator after it,
  // since an empty entry in this variable means the current directory.
  setenv("LD_LIBRARY_PATH", "", 1);
  ASSERT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), 0) << log.All();
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_TRUE(log.Has(2, "SW_ExecuteScanner()", "STDOUT data: [x]")) << log.All();
  EXPECT_FALSE(log.Holds("STDOUT data: [unended")) << "a last line without its line feed";
  // The / binds tighter than +, so "bin]" is joined to dir first and the closing bracket ends up
  // in the expected text.
  EXPECT_TRUE(log.Has(2, "SW_ExecuteScanner()", "STDOUT data: [LD_LIBRARY_PATH=" + dir / "bin]")) << log.All();
  EXPECT_TRUE(log.Has(2, "SW_ExecuteScanner()", "Executing command: [" + dir / "bin/swsurvey -c \"")) << log.All();
}

// The array is valid and its first entry good, so the null is met while the signature document is
// being written. The code is the same 202 as for a null array, and TearDown still expects no
// partly written file to be left.
TEST_F(SwApi, NullSignatureInTheList) {
  const wchar_t* sigs[] = {L"<Signature guid=\"G1\"/>", nullptr};
  EXPECT_EQ(VEP_sw_evaluate_multi(sw, sigs, 2), 202);
  EXPECT_TRUE(log.Has(0, "SW_CreateSignatures()", "Error during write [")) << log.All();
}

TEST_F(SwApi, CallersOwnSignatureFile) {
  ASSERT_TRUE(scannertest::WriteFile(dir / "mine.xml",
                                     "<?xml version=\"1.0\"?>\n<Signatures><Signature guid=\"F\"/></Signatures>\n"));
  ASSERT_EQ(VEP_sw_evaluate_file(sw, Wide(dir / "mine.xml").c_str()), 0) << log.All();
  // The scanner gets the caller's path itself, not a copy under a temporary name.
  EXPECT_EQ(Argument("-i"), dir / "mine.xml");
  EXPECT_EQ(Results(), "F() ");
}

TEST_F(SwApi, EmptyLocationCannotRunTheScanner) {
  // With no location the program can't be started. That is reported like an unexpected exit code,
  // 203, with 255 as the scanner's return code.
  sw->location.clear();
  EXPECT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), 203);
  int code = 0;
  VEP_sw_get_returncode(sw, &code);
  EXPECT_EQ(code, 255);
}

TEST_F(SwApi, SlowScannerIsWaitedForWithoutTimeLimit) {
  // The program sleeps before it writes its documents, so an evaluation that returned early would
  // find no output and give 204. The test takes at least three seconds.
  ASSERT_EQ(VEP_sw_setopt_config(sw, L"standin", L"sleep", L"3"), 0);
  EXPECT_EQ(VEP_sw_evaluate(sw, Sig("G1").c_str()), 0) << log.All();
  int code = -1;
  VEP_sw_get_returncode(sw, &code);
  EXPECT_EQ(code, 0);
}

// The readers on documents written by hand.
class SwParse : public SwApi {
 protected:
  // Feeds the reader directly, without a scanner run. Earlier results are deleted first so that a
  // test can parse several times. The return code is set to 0 by hand, even when reading failed,
  // because otherwise it would still be -1 and Results() would give "rc 206".
  unsigned Parse(const std::string& output, const std::string& warnings) {
    SW_deleteResults(sw);
    EXPECT_TRUE(scannertest::WriteFile(dir / "out.xml", output));
    EXPECT_TRUE(scannertest::WriteFile(dir / "warn.xml", warnings));
    unsigned rc = SW_ParseOutput(sw, Wide(dir / "out.xml"), Wide(dir / "warn.xml"));
    sw->lastReturnCode = 0;
    return rc;
  }
};

TEST_F(SwParse, AttributeNamesAndChildren) {
  // Case counts differently by place: GUID and Name are accepted on a MatchedSignature, but a
  // Variable needs a lower-case name that isn't empty, and the elements matchedsignature and event
  // are passed over. Loose text and unknown elements are skipped as well.
  ASSERT_EQ(Parse("<R>text<MatchedSignature GUID=\"up\" Name=\"n\"><Variable Name=\"skipped\" value=\"1\"/>"
                  "<Variable value=\"no name\"/><Variable name=\"\" value=\"empty name\"/>"
                  "<Variable name=\"kept\" value=\"2\"/><Metadata>first</Metadata>"
                  "<Metadata><\xc3\xa9>x</\xc3\xa9></Metadata></MatchedSignature><matchedsignature guid=\"x\"/>"
                  "<Other guid=\"y\"/></R>",
                  "<W><Event>one</Event><event>skipped</event><Event a=\"1\"/></W>"),
            0U);
  EXPECT_EQ(Results(), "up(n) ");
  const VEPSwResult* r = nullptr;
  ASSERT_EQ(VEP_sw_find_result_by_guid(sw, L"up", &r), 0);
  EXPECT_EQ(Variables(r), "kept=2 ");
  EXPECT_EQ(r->metadata, L"<Metadata>\n  <\u00c3\u00a9>x</\u00c3\u00a9>\n</Metadata>\n")
      << "the later Metadata, as printed, one character a byte";
  const wchar_t** warnings = nullptr;
  int n = 0;
  ASSERT_EQ(VEP_sw_get_warnings(sw, &warnings, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(Narrow(warnings[1]), "<Event a=\"1\"/>");
}

TEST_F(SwParse, UnreadableDocuments) {
  // The output is judged before the warnings matter: an unclosed output gives 204 and no results,
  // while unclosed warnings give 205 after the results have been read.
  EXPECT_EQ(Parse("<R>", "<W/>"), 204U);
  EXPECT_EQ(Results(), "");
  EXPECT_EQ(Parse("<R><MatchedSignature guid=\"g\"/></R>", "<W>"), 205U);
  EXPECT_EQ(Results(), "g() ") << "the output's results stay";
  EXPECT_EQ(SW_parseOutData(nullptr, nullptr), 3U);
  EXPECT_EQ(SW_parseOutData(sw, nullptr), 0U) << "no tree: nothing read";
}

// A table that could not be allocated when the documents were read hands out no count.
TEST_F(SwParse, ATableThatCouldNotBeMadeGivesNoCount) {
  // One variable, two results and two warnings, so that all three tables exist and the counts in
  // the messages below can be told from a default.
  ASSERT_EQ(Parse("<R><MatchedSignature guid=\"g\"><Variable name=\"v\" value=\"1\"/></MatchedSignature>"
                  "<MatchedSignature guid=\"h\"/></R>",
                  "<W><Event>one</Event><Event>two</Event></W>"),
            0U);
  ASSERT_NE(sw->resultArray, nullptr);
  ASSERT_NE(sw->warningArray, nullptr);
  VEPSwResult* r = sw->results.front();
  ASSERT_NE(r->variableNames, nullptr);
  // Imitates a failed allocation after the fact. Each pointer is set to null once freed, both to
  // look like a table that was never made and to keep the later clean-up from freeing it twice.
  free(sw->resultArray);
  sw->resultArray = nullptr;
  free(sw->warningArray);
  sw->warningArray = nullptr;
  free(r->variableNames);
  r->variableNames = nullptr;

  // outputs the caller set beforehand
  VEPSwResult* callersResults[1] = {nullptr};
  const wchar_t* callersTexts[1] = {L"set by the caller"};
  // The outputs start as non-null pointers and -1, so the null and 0 expected below must come from
  // the call. A caller that ignores the error then loops over nothing instead of using a count
  // without a table.
  VEPSwResult** results = callersResults;
  int n = -1;
  EXPECT_EQ(VEP_sw_get_results(sw, &results, &n), VEP_ERR_ALLOCATION);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(results, nullptr);
  const wchar_t** names = callersTexts;
  n = -1;
  EXPECT_EQ(VEP_sw_get_variables(sw, r, &names, &n), VEP_ERR_ALLOCATION);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, nullptr);
  const wchar_t** warnings = callersTexts;
  n = -1;
  EXPECT_EQ(VEP_sw_get_warnings(sw, &warnings, &n), VEP_ERR_ALLOCATION);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(warnings, nullptr);
  // The numbers come from the data that was read, not from the missing tables: g and h, the
  // variable v, and two events.
  EXPECT_TRUE(log.Has(0, "VEP_sw_get_results", "ERROR: no memory for the table of 2 results"));
  EXPECT_TRUE(log.Has(0, "VEP_sw_get_variables", "ERROR: no memory for the table of 1 variable names"));
  EXPECT_TRUE(log.Has(0, "VEP_sw_get_warnings", "ERROR: no memory for the table of 2 warnings"));
  // the calls that need no table still answer
  const VEPSwResult* found = nullptr;
  EXPECT_EQ(VEP_sw_find_result_by_guid(sw, L"h", &found), 0);
  const wchar_t* v = nullptr;
  EXPECT_EQ(VEP_sw_get_value(sw, r, L"v", &v), 0);
}

}  // namespace
}  // namespace apitest
