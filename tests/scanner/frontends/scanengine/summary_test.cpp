// The plain summary from hand-built tables of the six groups: which entries are formed,
// their replacements, the memory and disk arithmetic, the line format and the printer's
// targets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "engine_util.h"
#include "scanner/frontends/scanengine/EntryBuilder.h"

namespace enginetest {
namespace {

// A group that hands out a copy of its rows, each row given as (attribute id, value).
struct Attr {
  unsigned long id;
  // Decides which of the next two fields holds the value: string when true, number otherwise.
  bool text;
  unsigned long long number;
  const char* string;
  // The default lets N and S leave this field out of their braces.
  bool time = false;
};
// Leaves the stored type open: getTable later picks unsigned long long or unsigned long from the
// dictionary's type for the id.
Attr N(unsigned long id, unsigned long long v) { return {id, false, v, nullptr}; }
Attr S(unsigned long id, const char* v) { return {id, true, 0, v}; }
// The time passes through the unsigned field and is cast back to long in getTable, which selects
// the constructor for times.
Attr T(unsigned long id, long when) { return {id, false, static_cast<unsigned long long>(when), nullptr, true}; }

// Keyed by the dictionary's group name with its spaces, such as "Scan Info". Tests fill it,
// FromTables reads it when the builder asks for a group, and a name that is not in it stands for a
// group the scan did not deliver.
std::map<std::string, std::vector<std::vector<Attr>>> tables;

class TableGroup : public KelGroup {
 public:
  TableGroup(unsigned long id, const std::vector<std::vector<Attr>>& rows) : KelGroup(id, 1), rows(rows) {}
  // Builds a new table on each call from the stored rows and returns it without keeping a pointer
  // to it.
  KelTable* getTable() override {
    KelTable* t = new KelTable(getGroupId(), 1);
    for (const std::vector<Attr>& r : rows) {
      KelTableRow* row = new KelTableRow;
      for (const Attr& a : r) {
        // May be null for an id the dictionary does not know; the d check below then lets the
        // number fall through to unsigned long.
        const kelAttribDef* d = getAttribDefinitionFromId(getGroupDefinitionFromId(getGroupId()), a.id);
        if (a.text)
          row->addAttrib(new KelTableAttrib(a.id, a.string));
        else if (a.time)
          row->addAttrib(new KelTableAttrib(a.id, static_cast<long>(a.number)));
        else if (d && d->type == KEL_ULONGLONG)
          row->addAttrib(new KelTableAttrib(a.id, a.number));
        else
          row->addAttrib(new KelTableAttrib(a.id, static_cast<unsigned long>(a.number)));
      }
      t->addRow(row);
    }
    return t;
  }
  // A copy, so a group already handed out is unaffected when a test changes the map.
  std::vector<std::vector<Attr>> rows;
};

// Installed as the EntryBuilder's group source. Each call returns a newly allocated group that is
// not tracked here, or null when the test gave no table of that name.
KelGroup* FromTables(const String& name) {
  std::string n = static_cast<const char*>(name);
  auto it = tables.find(n);
  if (it == tables.end()) return nullptr;
  return new TableGroup(getGroupIdFromName(name), it->second);
}

class Summary : public testing::Test {
 protected:
  void SetUp() override {
    tables.clear();
    // The source is set on the class, not on one builder, so it holds for every builder until
    // TearDown resets it to null.
    EntryBuilder::setGroupSource(FromTables);
  }
  void TearDown() override { EntryBuilder::setGroupSource(nullptr); }
  // The summary's lines for the tables.
  std::string Lines() {
    // A new builder for each call, so a test can change the tables and call Lines again without
    // entries left from before.
    EntryBuilder b;
    EXPECT_EQ(b.BuildAllEntries(1), 0);
    std::string out;
    PlainFormatter f;
    // The formatter's text has no line end, so one is added here. Each value is followed by a
    // blank, hence the space before each \n in the expected texts.
    for (IEntry* e : b.getEntries()) out += f.format(e) + "\n";
    return out;
  }
};

// Operating System: Name 1, Major Version 3, Minor Version 4, OS Arch 10, OS Kernel Mode 11.
TEST_F(Summary, AllNineLines) {
  // Two processors with different speeds: the line shows 2400, the first row's, not a sum or the
  // lowest. Hostname and guid likewise come from the first IP Address row.
  tables["Processor"] = {{N(1, 0), S(2, "a"), N(4, 2400)}, {N(1, 1), S(2, "b"), N(4, 1800)}};
  const long when = 1700000000;
  tables["Scan Info"] = {{S(1, "maker"), T(4, when)}};
  tables["IP Address"] = {{S(2, "10.0.0.2"), S(3, "host1"), S(10, "00:11:22:33:44:55")},
                          {S(2, "10.0.0.3"), S(3, "host2"), S(10, "66:77:88:99:aa:bb")}};
  tables["Operating System"] = {{S(1, "SunOS"), N(3, 5), N(4, 11), S(10, "i86pc"), S(11, "64-bit")}};
  // Counted in kilobytes: 2097152 / 1024 gives the 2048 of ram_mbytes. The two partitions below
  // give 20 + 5 = 25 for hdd_gbytes.
  tables["Memory"] = {{N(1, 2097152)}};
  tables["Partition"] = {{N(1, 0), N(3, 3), N(5, 20ULL << 20)}, {N(1, 1), N(3, 3), N(5, 5ULL << 20)}};
  char date[32];
  struct tm tm;
  const time_t t = when;
  // The expected date is worked out in local time, as the summary's is, so the test holds in any
  // time zone.
  localtime_r(&t, &tm);
  strftime(date, sizeof date, "%Y-%m-%d-%H.%M.%S.000000", &tm);
  EXPECT_EQ(Lines(),
            "cpu_mhertz:\t2400 \n"
            "scandate:\t" + std::string(date) + " \n"
            "guid:\t00:11:22:33:44:55 \n"
            "hostname:\thost1 \n"
            "osType:\tSOLARIS \n"
            "osVersion:\t5.11 \n"
            "hwPlatform:\tIA64 \n"
            "ram_mbytes:\t2048 \n"
            "hdd_gbytes:\t25 \n");
  tables["Scan Info"] = {{S(1, "maker")}};
  EXPECT_EQ(Lines().find("scandate"), std::string::npos) << "no Scan Date: no line";
}

// Matching is case-sensitive and its order matters: "sparc" gives IA32 but "Sparc" gives SPARC,
// and "Sparc64" gives IA64 because the 64 wins.
TEST_F(Summary, OperatingSystemAndPlatform) {
  struct Case {
    const char* name;
    const char* os;
    const char* arch;   // null: absent
    const char* kernel;
    const char* lines;  // the osType and hwPlatform lines
  } const cases[] = {
      {"sunos", "SunOS", "i86pc", "32-bit", "osType:\tSOLARIS \nhwPlatform:\tIA32 \n"},
      {"hp_anywhere", "XHPY", "sparc", nullptr, "osType:\tHPUX \nhwPlatform:\tIA32 \n"},
      {"unknown_as_is", "Plan Nine", "Sparc64", "", "osType:\tPlan Nine \nhwPlatform:\tIA64 \n"},
      {"linux_x86_64", "Linux", "x86_64", "64", "osType:\tLINUX \nhwPlatform:\tIA64 \n"},
      {"sparc", "Solaris", "Sparc", nullptr, "osType:\tSOLARIS \nhwPlatform:\tSPARC \n"},
      {"risc", "HP-UX", "PA-RISC", nullptr, "osType:\tHPUX \nhwPlatform:\tPARISC \n"},
      {"no_platform_texts", "Windows XP", nullptr, nullptr, "osType:\tWINDOWSXP \n"},
      {"empty_platform_texts", "Windows Server 2003", "", "", "osType:\tWINDOWS2003 \n"},
  };
  for (const Case& c : cases) {
    std::vector<Attr> row = {S(1, c.os)};
    // A null text leaves the attribute out of the row, while an empty one is added with no
    // characters. Both must end without an hwPlatform line when neither text says anything.
    if (c.arch) row.push_back(S(10, c.arch));
    if (c.kernel) row.push_back(S(11, c.kernel));
    tables["Operating System"] = {row};
    EXPECT_EQ(Lines(), c.lines) << c.name;
  }
}

TEST_F(Summary, VersionNeedsBothParts) {
  tables["Operating System"] = {{S(1, "Linux"), N(3, 6)}};
  EXPECT_EQ(Lines(), "osType:\tLINUX \n");
  // The minor version 1 is in the first row and the major version 6 in the second, and they still
  // join to 6.1.
  tables["Operating System"] = {{S(1, "Linux"), N(4, 1)}, {N(3, 6)}};
  EXPECT_EQ(Lines(), "osType:\tLINUX \nosVersion:\t6.1 \n") << "the first of each, from any row";
}

TEST_F(Summary, DiskSizes) {
  const unsigned long long gib = 1ULL << 20;  // Physical Size counts kilobytes
  // Local disks, marked 3, displace removable ones even when listed later: 100 removable, then 50
  // local, gives 50. A local disk without a size still shuts out the removable 9. Each size is
  // rounded before adding: twice 2 * gib - 1 gives 1 + 1 = 2, where rounding the sum would give 3.
  // The last two cases need a sum wider than 32 bits and a result above 2147483647.
  struct Case {
    const char* name;
    std::vector<std::vector<Attr>> rows;
    const char* line;
  } const cases[] = {
      {"only_removable_sizes", {{N(3, 2), N(5, 8 * gib)}, {N(3, 5), N(5, 1 * gib)}}, ""},
      {"local_after_removable",
       {{N(3, 2), N(5, 100 * gib)}, {N(3, 3), N(5, 50 * gib)}, {N(3, 4), N(5, 7 * gib)}},
       "hdd_gbytes:\t50 \n"},
      {"local_without_size_then_removable", {{N(3, 3)}, {N(3, 2), N(5, 9 * gib)}}, ""},
      {"sizes_rounded_down_each", {{N(3, 3), N(5, 2 * gib - 1)}, {N(3, 3), N(5, 2 * gib - 1)}}, "hdd_gbytes:\t2 \n"},
      {"past_a_32_bit_sum", {{N(3, 3), N(5, 1500 * 1024 * gib)}, {N(3, 3), N(5, 1500 * 1024 * gib)}},
       "hdd_gbytes:\t3072000 \n"},
      {"past_an_int", {{N(3, 3), N(5, 3000000000ULL * gib)}}, "hdd_gbytes:\t3000000000 \n"},
  };
  for (const Case& c : cases) {
    tables["Partition"] = c.rows;
    EXPECT_EQ(Lines(), c.line) << c.name;
  }
}

TEST_F(Summary, MissingGroupsAreLeftOut) {
  // 1023 kilobytes round down to 0 megabytes, and the line is still written; a zero value differs
  // from a missing group.
  tables["Memory"] = {{N(1, 1023)}};
  EXPECT_EQ(Lines(), "ram_mbytes:\t0 \n");
  tables.clear();
  EXPECT_EQ(Lines(), "");
}

TEST_F(Summary, RetrieveTakesOnlyTheAskedNames) {
  tables["IP Address"] = {{S(2, "10.0.0.2"), S(3, "h1")}, {S(3, "h2"), S(4, "dom")}};
  EntryBuilder b;
  std::vector<std::string> names = {"Hostname", "Domain"};
  // A leftover pair that the call must remove, as the result list is replaced and not appended to.
  std::vector<NVPair> pairs = {NVPair("stale", "x")};
  // Three matches: Hostname from both rows and Domain from the second. Address is present but was
  // not asked for.
  EXPECT_EQ(b.RetrieveAttributeValue(String(L"IP Address"), &names, &pairs), 3);
  ASSERT_EQ(pairs.size(), 3U);
  EXPECT_EQ(pairs[0].name + "=" + pairs[0].value, "Hostname=h1");
  EXPECT_EQ(pairs[2].name + "=" + pairs[2].value, "Domain=dom");
  // FromTables returns null for this name; the call then reports 0 and still empties the list.
  EXPECT_EQ(b.RetrieveAttributeValue(String(L"No Such Group"), &names, &pairs), 0);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(b.RetrieveAttributeValue(String(L"IP Address"), nullptr, &pairs), 0);
}

TEST(SummaryValues, TextOfEachType) {
  struct Case {
    const char* name;
    // Allocated in the case table and deleted at the end of its loop pass. The casts in the table
    // choose the constructor and with it the type under test.
    KelTableAttrib* attribute;
    const char* text;
  } const cases[] = {
      {"uchar", new KelTableAttrib(1, static_cast<unsigned char>('Q')), "Q"},
      {"ushort_has_none", new KelTableAttrib(1, static_cast<unsigned short>(5)), ""},
      {"ulong", new KelTableAttrib(1, 4294967295UL), "4294967295"},
      {"ulonglong", new KelTableAttrib(1, 18446744073709551615ULL), "18446744073709551615"},
      {"longlong", new KelTableAttrib(1, -42LL), "-42"},
      {"float", new KelTableAttrib(1, 2.5f), "2.5"},
      {"double_six_digits", new KelTableAttrib(1, 1234567.0), "1.23457e+06"},
      {"string", new KelTableAttrib(1, "text here"), "text here"},
      {"empty_string", new KelTableAttrib(1, ""), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryBuilder::GetKELAttributeAsString(c.attribute->getAttribPtr()), c.text) << c.name;
    delete c.attribute;
  }
}

// Reads as strtoll does: leading white space and one sign are accepted, reading stops at the first
// character that is no digit, and text without digits gives 0. In "- 5" the blank after the sign
// ends the number before it starts. Too large a value is held at the long long maximum.
TEST(SummaryValues, IntegerFromText) {
  struct Case {
    const char* text;
    long long value;
  } const cases[] = {{"42", 42},   {"  -7x", -7}, {"+3", 3},   {"abc", 0},
                     {"", 0},      {"\t12 3", 12}, {"99999999999999999999", 9223372036854775807LL},
                     {"- 5", 0}};
  for (const Case& c : cases) EXPECT_EQ(ReadEntryInteger(c.text), c.value) << c.text;
}

// A match replaces the whole value, so "cab" becomes "second" and not "csecondb".
TEST(SummaryReplacing, FirstPatternInByteOrder) {
  AttributeReplacingEntry e;
  e.SetReplacement("b", "B");
  e.SetReplacement("a", "A");
  e.SetReplacement("a", "second");
  e.addEntryAttribute("cab");
  e.addEntryAttribute("xyz");
  EXPECT_EQ(e.getEntryAttribute(0), "second") << "\"a\" comes before \"b\"; the later setting wins";
  EXPECT_EQ(e.getEntryAttribute(1), "xyz");
  // Set after the values were added and still effective for "xyz", so replacement cannot be fixed
  // at the time of adding.
  e.SetDefaultReplacement("D");
  EXPECT_EQ(e.getEntryAttribute(1), "D");
  EXPECT_EQ(e.getAttributeNumber(), 2);
}

TEST(SummaryPrinter, TargetsAndLineFormat) {
  SimpleEntry a, b;
  a.setEntryID("one");
  a.addEntryAttribute("x");
  a.addEntryAttribute("y");
  b.setEntryID("two");
  // The null entry must be skipped without a line, and b, which has no values, still gets its name
  // and tab. The list refers to local objects, which have to outlive the printing.
  std::vector<IEntry*> entries = {&a, nullptr, &b};
  PlainPrinter p;
  p.SetEntries(&entries);
  scannertest::TempDir dir("summary");
  std::string file = dir / "out.txt";
  // Longer than the summary, so any old text left behind the new would show in the comparison.
  ASSERT_TRUE(scannertest::WriteFile(file, "old content that is longer than the summary\n"));
  EXPECT_TRUE(p.Print(file.c_str()));
  EXPECT_EQ(scannertest::ReadFile(file), "one:\tx y \ntwo:\t\n");
  EXPECT_FALSE(p.Print(nullptr));
  EXPECT_FALSE(p.Print((dir / "missing/out.txt").c_str()));
  ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(p.Print((dir / "link").c_str())) << "never written through a link";
  // A refused link must also leave its target's content unchanged.
  EXPECT_EQ(scannertest::ReadFile(file), "one:\tx y \ntwo:\t\n");
  EXPECT_TRUE(p.Print("/dev/null")) << "any file that opens for writing takes the summary";
  EXPECT_EQ(PlainFormatter().format(nullptr), "");
}

}  // namespace
}  // namespace enginetest
