// The provider plug-in in installed layouts: each case runs in a child program of its
// own in a folder that holds the core, the system library, the plug-in and the crypto
// binding with a chosen set of crypto library builds (kit_layout.h).
#include <gtest/gtest.h>

#include <tuple>

#include "kit_layout.h"

namespace {

using crxlayout::Build;
using crxlayout::Builds;

// The two fields are positional: the new crypto library build comes first, the classic one second,
// as kNewOnly and kClassicOnly show. Swapping them still compiles but lays out the wrong folder
// for every case that uses the constant.
const Builds kBoth{Build::Regular, Build::Regular};
const Builds kNewOnly{Build::Regular, Build::None};
const Builds kClassicOnly{Build::None, Build::Regular};
// Build::None is not the same state as Build::Missing. The two NoBuild cases below use one each
// and expect different error texts, so one cannot stand in for the other.
const Builds kNone{Build::None, Build::None};

// The name becomes the first half of a test name, so it must be unique here and hold only letters,
// digits and underscores. The fips flag does not change the folder; it only picks the mode handed
// to the child.
struct Combination {
  const char* name;
  Builds builds;
  bool fips;
};

// Every mode over every layout where it attaches (over the new build alone FIPS mode
// does not).
const Combination kCombinations[] = {
    {"BothFips", kBoth, true},
    {"BothStandard", kBoth, false},
    {"NewStandard", kNewOnly, false},
    {"ClassicFips", kClassicOnly, true},
    {"ClassicStandard", kClassicOnly, false},
};

// The known-answer tables, one child case per algorithm family.
const char* const kTables[] = {"Digests",   "Hmac",     "Ciphers",  "AesGcm",   "Rsa",    "Dsa",
                               "Ecdsa",     "Ecdh",     "KeyPairs", "Derivation", "Base64", "Deflate"};

struct TableCase {
  Combination combination;
  const char* table;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TableCase. Without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.combination.name << " " << c.table; }

class CrxKnownAnswers : public ::testing::TestWithParam<TableCase> {};

// The table name doubles as the name of the child's case in its CrxTables suite, so an entry of
// kTables must match a case there. The answers are compared in the child; this side only builds
// the folder, starts the run and passes its result to kitExpectCase.
TEST_P(CrxKnownAnswers, MatchOutsideAnswers) {
  const TableCase& c = GetParam();
  KitLayout layout("ntxkit_crx_child", "CrxTables");
  layout.addProvider(c.combination.builds);
  // The std::string around the literal is needed: without it both operands of the plus would be
  // character pointers, which does not compile.
  kitExpectCase(layout.run(c.table, {std::string("NTXKIT_CRX_MODE=") + (c.combination.fips ? "fips" : "standard")}));
}

// Crosses 5 combinations with 12 tables into 60 cases, the tables varying fastest: index 13 is
// BothStandard with Hmac. A new entry in either array is picked up without a change here.
std::vector<TableCase> tableCases() {
  std::vector<TableCase> v;
  for (const Combination& c : kCombinations)
    for (const char* t : kTables) v.push_back({c, t});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrxKnownAnswers, ::testing::ValuesIn(tableCases()),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           // Gives names such as BothFips_Digests. GoogleTest requires parameter
                           // names to be unique within an instantiation.
                           return std::string(info.param.combination.name) + "_" + info.param.table;
                         });

// The cases of the registry-loaded plug-in in one layout each.
struct LayoutCase {
  const char* name;  // CrxLayout.<name>
  Builds builds;
  // Entries of the form NAME=value, handed to the child's run. They tell apart cases that share a
  // name and a layout, such as the two AttachFailures rows, which differ only in the mode.
  std::vector<std::string> env;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class CrxLayoutCase : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CrxLayoutCase, PassesInItsOwnProcess) {
  const LayoutCase& c = GetParam();
  KitLayout layout("ntxkit_crx_child", "CrxLayout");
  layout.addProvider(c.builds);
  kitExpectCase(layout.run(c.name, c.env));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrxLayoutCase,
    ::testing::Values(LayoutCase{"DefaultSoftwareSet", kBoth, {}},
                      LayoutCase{"NewBuildAlone", kNewOnly, {}},
                      LayoutCase{"ClassicBuildAlone", kClassicOnly, {}},
                      LayoutCase{"NoBuild", kNone, {"NTXKIT_EXPECT=cannot open shared object file"}},
                      LayoutCase{"NoBuild", {Build::Missing, Build::Missing}, {"NTXKIT_EXPECT=CRX_ERROR=CRX_"}},
                      LayoutCase{"OldBuilds", {Build::Old, Build::Old}, {}},
                      LayoutCase{"NewBuildAlone", {Build::Regular, Build::Missing}, {}},
                      LayoutCase{"OnlyFipsAttach", kBoth, {}},
                      LayoutCase{"OneBindingInstance", kBoth, {}},
                      LayoutCase{"Entry", kBoth, {}},
                      LayoutCase{"EntryWithoutFips", kNewOnly, {}},
                      LayoutCase{"AttachRecords", kBoth, {}},
                      LayoutCase{"AttachFailures", kBoth, {"NTXKIT_CRX_MODE=fips"}},
                      LayoutCase{"AttachFailures", kBoth, {"NTXKIT_CRX_MODE=standard"}},
                      LayoutCase{"IgnoreFips", kBoth, {"CRX_IGNORE_FIPS=yes"}},
                      LayoutCase{"PemDump", kBoth, {}},
                      LayoutCase{"Threads", kBoth, {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      // The index keeps repeated names apart: NoBuild appears twice and becomes NoBuild_3 and
      // NoBuild_4. A row inserted in the middle therefore renames every case after it, which
      // matters to saved test filters; appending leaves the old names alone.
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

// Cases that reach the plug-in's classes, in a process and layout of their own.
class CrxUnitCase : public ::testing::TestWithParam<const char*> {};

// These cases run in a different child program from the other suites, ntxkit_crx_unit, and always
// with both builds. The parameter is itself the case name, and no extra environment is passed.
TEST_P(CrxUnitCase, PassesInItsOwnProcess) {
  KitLayout layout("ntxkit_crx_unit", "CrxUnit");
  layout.addProvider(kBoth);
  kitExpectCase(layout.run(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrxUnitCase,
                         ::testing::Values("ReleaseEndsTheLastHolder", "SelfAssignment", "ClassicRandomPath",
                                           "GeneratorRandomPath", "SettingsReachTheLibrary"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The crypto helper, password-protected keys, key sizes and signature checks and the
// built-in RSA signatures over the plug-in, one case per process, over both crypto
// library builds and over the new build alone.
struct KitCase {
  // The suite travels with each case because this table spans several child suites, where the
  // fixtures above fix one suite for all their cases.
  const char* suite;
  const char* name;
};

void PrintTo(const KitCase& c, std::ostream* os) { *os << c.suite << "." << c.name; }

// The bool of the tuple selects the layout: true is the new build alone, false is both builds.
class KryKitLayoutCase : public ::testing::TestWithParam<std::tuple<KitCase, bool>> {};

TEST_P(KryKitLayoutCase, PassesInItsOwnProcess) {
  const KitCase& c = std::get<0>(GetParam());
  KitLayout layout("ntxkit_crx_child", c.suite);
  // The name generator at the end of the file reads the same bool for its suffix. Change both
  // together, or a test would report a layout it did not run in.
  layout.addProvider(std::get<1>(GetParam()) ? kNewOnly : kBoth);
  kitExpectCase(layout.run(c.name));
}

// Each pair must name an existing case of ntxkit_crx_child and be able to pass in both layouts,
// since a row here cannot be limited to one of them.
const KitCase kKitCases[] = {
    {"KryHelperLayout", "NullProviderRecords"}, {"KryHelperLayout", "DigestsAndHmacs"},
    {"KryHelperLayout", "Ciphers"},             {"KryHelperLayout", "SignaturesAndKeyPairs"},
    {"KryHelperLayout", "PasswordKeys"},        {"KryHelperLayout", "Selftest"},
    {"KryHelperLayout", "Threads"},             {"KryHelperLayout", "PasswordEncryptor"},
    {"KryHelperLayout", "MemoryEncryptor"},
    {"Pkcs8Layout", "RoundTrips"},
    {"Pkcs8Layout", "WithOpenssl"},             {"Pkcs8Layout", "RawPasswordSchemes"},
    {"Pkcs8Layout", "Refusals"},                {"Pkcs8Layout", "NonAsciiPasswords"},
    {"Pkcs8Layout", "DamagedInnerKey"},         {"KeySizeLayout", "AllForms"},
    {"KeySizeLayout", "SignatureChecks"},       {"KeySizeLayout", "SignByIdentifier"},
    {"BuiltinRsaLayout", "OpensslSignatures"},  {"BuiltinRsaLayout", "HandMadeBlocks"},
    {"SpkacLayout", "PublicKeyAndChallenge"},   {"SpkacLayout", "CertificatesOnlySignedData"},
    {"Pkcs12Layout", "KitFilesReadByOpenssl"},  {"Pkcs12Layout", "OpensslFilesDecode"},
    {"Pkcs12Layout", "EncodedLayout"},          {"Pkcs12Layout", "Passwords"},
    {"Pkcs12Layout", "BagsAndRefusals"},         {"Pkcs12Layout", "MacIterationCounts"},
    {"Pkcs12Layout", "AShortOrEmptyStoredDigestIsNoMac"},
    {"Pkcs12Layout", "NonAsciiPasswordsWithOpenssl"}, {"KitEndToEndLayout", "KeysSignaturesAndFiles"},
};

// Combine crosses the 31 pairs with both bool values, giving 62 child runs, so each added pair
// costs two.
INSTANTIATE_TEST_SUITE_P(Cases, KryKitLayoutCase,
                         ::testing::Combine(::testing::ValuesIn(kKitCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<KitCase, bool>>& info) {
                           const KitCase& c = std::get<0>(info.param);
                           // For example, Pkcs8Layout with RoundTrips gives
                           // Pkcs8Layout_RoundTrips_Both and Pkcs8Layout_RoundTrips_NewBuild.
                           // Without the suffix the two layouts of a pair would collide on one
                           // name.
                           return std::string(c.suite) + "_" + c.name + (std::get<1>(info.param) ? "_NewBuild" : "_Both");
                         });

}  // namespace
