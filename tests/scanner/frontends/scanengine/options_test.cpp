// The command line of hwsurvey: which arguments are options, their values, repeats, the
// summary built while the options are read, and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_util.h"
#include "scanner/frontends/scanengine/hwsurvey.h"

namespace enginetest {
namespace {

// Calls the option reader directly, without starting the program, and compares its return code and
// the options it filled in. Parse builds an argument vector as main would receive it and passes a
// callback that stands for building the summary; CountPlain counts its calls, which shows when in
// the reading it ran. Shown turns the options into one short text, so a whole case fits on a line
// of the table. The remaining tests compare the usage text, the document's head and end and two
// small helpers.
struct Parsed {
  int rc;
  HwOptions o;
  int plainCalls = 0;
};

// The pointer is the last argument given to parseHwOptions, here the address of plainCalls.
// Returning 0 lets the reading go on.
int CountPlain(void* calls) {
  ++*static_cast<int*>(calls);
  return 0;
}

Parsed Parse(std::vector<std::string> args, int (*onPlain)(void*) = CountPlain) {
  // The program name has to be inserted before the pointers are taken, since the insertion can
  // move the strings and leave earlier pointers dangling.
  args.insert(args.begin(), "hwsurvey");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is not counted: the count passed on is that of args, program name included.
  argv.push_back(nullptr);
  Parsed p;
  p.rc = parseHwOptions(static_cast<int>(args.size()), argv.data(), p.o, onPlain, &p.plainCalls);
  return p;
}

// The options as one text: c=, o=, then the set flags.
std::string Shown(const HwOptions& o) {
  std::string s = "c=" + o.config + " o=" + o.output;
  if (o.mif) s += " m";
  if (o.zip) s += " zip";
  if (o.plain) s += " l";
  // The order of the two options is shown only when the wide one is set, so "-w -l" gives
  // "w-before-l" and "-l -w" gives "w".
  if (o.wide) s += o.wideBeforePlain ? " w-before-l" : " w";
  if (o.help) s += " h";
  return s;
}

TEST(HwOptions, Recognition) {
  // The two lengths on either side of the limit: a name of 255 bytes is taken, one of 256 is
  // refused.
  const std::string name255(255, 'n'), name256(256, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int rc;
    std::string shown;  // when rc is 0
  } const cases[] = {
      {"none", {}, 0, "c= o=stdout"},
      {"config_and_output", {"-c", "cfg.xml", "-o", "out.xml"}, 0, "c=cfg.xml o=out.xml"},
      {"any_order", {"-o", "out.xml", "-m", "-c", "cfg.xml"}, 0, "c=cfg.xml o=out.xml m"},
      {"third_character_i", {"-ci", "cfg.xml", "-mi"}, 0, "c=cfg.xml o=stdout m"},
      {"third_character_other", {"-cx", "cfg.xml"}, 1, ""},
      {"long_word_of_c", {"-config", "cfg.xml"}, 1, ""},
      {"not_an_option", {"cfg.xml"}, 1, ""},
      {"dash_alone", {"-"}, 1, ""},
      {"unknown_letter", {"-x"}, 1, ""},
      {"capital_letter", {"-C", "cfg.xml"}, 1, ""},
      {"config_last", {"-c"}, 1, ""},
      {"output_last", {"-m", "-o"}, 1, ""},
      {"output_twice", {"-o", "a", "-o", "b"}, 1, ""},
      {"config_twice", {"-c", "a", "-c", "a"}, 1, ""},
      {"mif_twice", {"-m", "-m"}, 1, ""},
      {"plain_twice", {"-l", "-l"}, 1, ""},
      {"wide_twice", {"-l", "-w", "-w"}, 1, ""},
      {"zip", {"-zip", "-o", "f"}, 0, "c= o=f zip"},
      {"zip_longer", {"-zipped", "-o", "f"}, 0, "c= o=f zip"},
      {"zip_twice", {"-zip", "-zip"}, 0, "c= o=stdout zip"},
      {"z_alone", {"-z"}, 1, ""},
      {"zi", {"-zi"}, 1, ""},
      {"zix", {"-zix"}, 1, ""},
      {"zap", {"-zap"}, 1, ""},
      {"plain_then_wide", {"-l", "-w"}, 0, "c= o=stdout l w"},
      {"wide_then_plain", {"-w", "-l"}, 0, "c= o=stdout l w-before-l"},
      {"help_stops_reading", {"-c", "a", "-h", "-x"}, 0, "c=a o=stdout h"},
      {"help_with_i", {"-hi"}, 0, "c= o=stdout h"},
      {"name_of_255_bytes", {"-o", name255}, 0, "c= o=" + name255},
      {"name_of_256_bytes", {"-o", name256}, 1, ""},
      {"config_of_256_bytes", {"-c", name256}, 1, ""},
      {"empty_config_name", {"-c", ""}, 0, "c= o=stdout"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.rc, c.rc) << c.name;
    // After a refused command line the options may be half filled, so they are compared only when
    // 0 is expected.
    if (c.rc == 0) {
      EXPECT_EQ(Shown(p.o), c.shown) << c.name;
    }
  }
}

TEST(HwOptions, SummaryIsBuiltWhenItsOptionIsRead) {
  // The callback runs as soon as -l is read, so it is counted once although the next argument
  // makes the whole line fail. In the opposite order the reading stops before -l and the count
  // stays 0.
  Parsed p = Parse({"-l", "-x"});
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.plainCalls, 1) << "built before the bad option is met";
  p = Parse({"-x", "-l"});
  EXPECT_EQ(p.plainCalls, 0);
  // A callback that fails ends the reading with 8, so the -m behind it is not seen.
  p = Parse({"-l", "-m"}, [](void*) { return -1; });
  EXPECT_EQ(p.rc, 8);
  EXPECT_FALSE(p.o.mif) << "the reading ends at the failed summary";
}

TEST(HwOptions, UsageText) {
  // The text names -c, -o, -m and -zip only; -l, -w and -h are accepted without being listed.
  EXPECT_EQ(Printed([](FILE* f) { printHwUsage(f); }),
            "Usage:  hwsurvey [-c <config_file>] [-o <output_file>] [-m] [-zip]\n"
            "where:\n"
            "  -c <config_file> Specifies the configuration file that lists the components\n"
            "                   to scan for.\n"
            "  -o              Specifies the output file name (default stdout).\n"
            "  -m              Generate the MIF output for hardware scan.\n"
            "  -zip            Compress output file.\n");
}

TEST(HwOptions, SmallHelpers) {
  // An array and not a pointer to a literal, because the letters are changed in place. Digits,
  // blanks and the underscore stay as they are.
  char text[] = "Mixed CASE 09_z";
  lowerCase(text);
  EXPECT_STREQ(text, "mixed case 09_z");
  lowerCase(nullptr);
  EXPECT_EQ(getMobilityHostname(), nullptr);
  // The first argument selects the form: 1 gives the XML head and end, 0 those of the MIF
  // component.
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printHwHeader(1, f), 0); }),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n");
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printHwFooter(1, f), 0); }), "\n\n</Hardware>\n");
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printHwHeader(0, f), 0); }),
            "Start Component\nName = \"Vantor Hardware Inventory UNIX MIF Generator\"");
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printHwFooter(0, f), 0); }), "\nEnd Component\n");
}

}  // namespace
}  // namespace enginetest
