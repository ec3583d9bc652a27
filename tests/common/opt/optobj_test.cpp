// The option object and the general parser.
#include <gtest/gtest.h>

#include <string>

#include "common/opt/base/optobj.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "opt_fixture.h"

namespace {

using opttest::check;

// One parser case: the keyword and value given to check and the code expected back. The name
// appears in the failure message.
struct Row {
  const char* name;
  const char* keyword;
  const char* value;
  int rc;
};

TEST(OptGeneralParser, ResultsByKind) {
  // The values sit on the edges of the rules. 0x5DC is 5*256 + 13*16 + 12 = 1500, a valid port.
  // 4294968796 is 2^32 + 1500, so a parser that cut the number to 32 bits would wrongly take it
  // for port 1500. The rows for another platform or program return 0 even with nonsense values,
  // because such values are not examined.
  const Row rows[] = {
      {"port 0 below the bound", "TCPPORT", "0", 400},
      {"port above the bound", "TCPPORT", "32768", 400},
      {"port in hexadecimal", "TCPPORT", "0x5DC", 0},
      {"text after the number", "TCPPORT", "1500x", 400},
      {"port far beyond the field", "TCPPORT", "4294968796", 400},
      {"size below the bound", "TXNBYTELIMIT", "299", 400},
      {"unknown unit", "TXNBYTELIMIT", "25T", 400},
      {"no digits", "TXNBYTELIMIT", "M", 400},
      {"toggle word", "COMPRESSION", "youbetcha", 0},
      {"no abbreviation of toggle words", "COMPRESSION", "yess", 400},
      {"not a toggle word", "COMPRESSION", "maybe", 400},
      {"PROMPTED needs two letters", "SCHEDMODE", "p", 400},
      {"abbreviation of GENERATE", "PASSWORDACCESS", "g", 0},
      {"a single slash is no directory", "STAGINGDIRECTORY", "/", 400},
      {"unbalanced quote", "JOURNALPIPE", "\"/tmp/a pipe", 402},
      {"empty value where one is needed", "TCPPORT", "", 400},
      {"keyword without a row", "EXTERNALHSMNOTIFYALL", "yes", 400},
      {"other keyword without a row", "STREAMSEQ", "1", 400},
      {"option of another platform", "SUBFILECACHESIZE", "no number at all", 0},
      {"option of another program", "ERRORPROG", "not a path", 0},
      {"never given as text", "SIZE", "1", 429},
  };
  for (const Row& r : rows) {
    // Each row gets a fresh store, so no result depends on a value left by the row before.
    clientOptions o;
    ASSERT_TRUE(o.usable());
    // VM_ANY lifts the limit on where an option may stand, so 400 and 402 come from the value or
    // the keyword. SIZE still gives 429 under it.
    o.validMode = VM_ANY;
    EXPECT_EQ(check(o, r.keyword, r.value), r.rc) << r.name;
  }
}

TEST(OptGeneralParser, StoredValues) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(check(o, "TCPPORT", "0x5DC"), 0);
  EXPECT_EQ(o.tcpPort, 1500);
  ASSERT_EQ(check(o, "TXNBYTELIMIT", "25M"), 0);
  // 25M is 25 * 1048576 = 26214400.
  EXPECT_EQ(o.txnByteLimit, 26214400u);
  ASSERT_EQ(check(o, "TXNBYTELIMIT", "32G"), 0);
  // 32 * 2^30 does not fit into 32 bits, so this case also proves that the unit is multiplied in
  // 64 bits and the field is wide enough.
  EXPECT_EQ(o.txnByteLimit, 34359738368ULL);
  ASSERT_EQ(check(o, "TXNBYTELIMIT", "25MB"), 0) << "text after the unit letter is ignored";
  EXPECT_EQ(o.txnByteLimit, 26214400u);
  ASSERT_EQ(check(o, "ERRORLOGMAX", "2047"), 0);
  // The megabytes are stored as bytes: 2047 * 1048576 = 2146435072, one megabyte short of 2^31.
  // The next value, 2048, would reach 2^31 and is refused when stored.
  EXPECT_EQ(o.errorLogMax, 2146435072u);
  EXPECT_EQ(check(o, "ERRORLOGMAX", "2048", 0), 0) << "a check-only call accepts it";
  EXPECT_EQ(check(o, "ERRORLOGMAX", "2048"), 400) << "storing checks the megabytes";
  EXPECT_EQ(o.errorLogMax, 2146435072u) << "a failed store leaves the value";
  for (const char* yes : {"youbetcha", "y", "ye"}) {
    // The field goes back to 0 in each round, so a 1 has to come from the word just parsed and not
    // from the previous one.
    o.compression = 0;
    ASSERT_EQ(check(o, "COMPRESSION", yes), 0);
    EXPECT_EQ(o.compression, 1) << yes;
  }
  // The loop left compression at 1, so the 0 below shows that this word was accepted as a "no" and
  // stored.
  ASSERT_EQ(check(o, "COMPRESSION", "bogus"), 0);
  EXPECT_EQ(o.compression, 0);
  ASSERT_EQ(check(o, "PASSWORDACCESS", "g"), 0);
  EXPECT_EQ(o.passwordAccess, 1);
  ASSERT_EQ(check(o, "SCHEDMODE", "pr"), 0);
  EXPECT_EQ(o.schedMode, 2);
  // Trailing slashes are cut off before the path is stored. A path of a single slash is refused
  // instead, as the table above shows.
  ASSERT_EQ(check(o, "STAGINGDIRECTORY", "/var/stage///"), 0);
  EXPECT_STREQ(o.stagingDirectory, "/var/stage");
  ASSERT_EQ(check(o, "JOURNALPIPE", "\"/tmp/A pipe\""), 0);
  EXPECT_STREQ(o.journalPipe, "/tmp/A pipe");
  ASSERT_EQ(check(o, "DEFAULTSERVER", "lower"), 0);
  EXPECT_STREQ(o.defaultServer, "LOWER") << "kind 3 upper-cases";
  ASSERT_EQ(check(o, "SUBFILECACHESIZE", "5"), 0);
  EXPECT_EQ(o.subfileCacheSize, 10485760u) << "another platform's option keeps its default";
}

TEST(OptGeneralParser, OptionalToggleBySource) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(check(o, "QUIET", nullptr, 1, SRC_FILE), 0);
  EXPECT_EQ(o.verbosity, 0);
  EXPECT_EQ(check(o, "QUIET", "yes", 1, SRC_FILE), 400);
  // Verbosity is raised by hand first, because it is already 0 from the call above and the effect
  // of "yes" would not be visible.
  o.verbosity = 4;
  ASSERT_EQ(check(o, "QUIET", "yes", 1, SRC_SERVER), 0) << "the server's value is a toggle";
  EXPECT_EQ(o.verbosity, 0);
  // A "no" to QUIET does not just leave the field alone: it sets verbosity from 0 back to 4, the
  // same value VERBOSE gives.
  ASSERT_EQ(check(o, "QUIET", "no", 1, SRC_SERVER_FORCED), 0);
  EXPECT_EQ(o.verbosity, 4);
  ASSERT_EQ(check(o, "VERBOSE", nullptr, 1, SRC_FILE), 0);
  EXPECT_EQ(o.verbosity, 4);
}

TEST(OptGeneralParser, TextFieldLimit) {
  clientOptions o;
  o.validMode = VM_ANY;
  // The two lengths lie on either side of the limit of 64 characters. The longer one must be
  // refused whole, not shortened to fit.
  std::string fits(64, 'a'), over(65, 'a');
  ASSERT_EQ(check(o, "TCPSERVERADDRESS", fits.c_str()), 0);
  EXPECT_EQ(std::string(o.tcpServerAddress), fits);
  EXPECT_EQ(check(o, "TCPSERVERADDRESS", over.c_str()), 400);
  EXPECT_EQ(std::string(o.tcpServerAddress), fits) << "unchanged after a failure";
}

// A choice or a flag row of a type it cannot fill is refused by a check as by a store.
TEST(OptGeneralParser, RowTypeCheckedWithoutStoring) {
  // The entry with a null name ends the list.
  static const keywordListEntry kWords[] = {{"ALPHA", 1, 3}, {nullptr, 0, 0}};
  optionEntry choice{};
  choice.id = 1;
  choice.fieldOffset = 1;
  choice.parseKind = K_CHOICE;
  choice.keywordList = kWords;
  optionEntry flag = choice;
  flag.parseKind = K_FLAG;
  flag.keywordList = nullptr;
  clientOptions o;
  char token[1300];
  struct Case {
    const char* name;
    const optionEntry* row;
    int32_t type;
    int rc;
  };
  const Case cases[] = {
      {"choice into a text field", &choice, T_TEXT, 400},
      {"choice into an owned text", &choice, T_OWNED, 400},
      {"choice into a boolean", &choice, T_BOOL, 400},
      {"choice into a 32-bit number", &choice, T_I32, 0},
      {"choice into an enumeration", &choice, T_ENUM, 0},
      {"flag into a 32-bit number", &flag, T_I32, 400},
      {"flag into a list", &flag, T_LIST, 400},
      {"flag into a byte", &flag, T_BYTE, 0},
  };
  for (const Case& c : cases) {
    optionEntry row = *c.row;
    row.type = c.type;
    for (int store : {0, 1}) {
      if (store == 1 && c.rc == 0) continue;  // a good row's store is the stored-values test's
      // The callback takes a non-const char*, so it gets a writable copy, made anew for each call.
      // A flag row has no value and is given null.
      char value[] = "alpha";
      char* v = row.parseKind == K_FLAG ? nullptr : value;
      EXPECT_EQ(optGeneralCallback(&o, v, token, 0, &row, store, 0x80), c.rc) << c.name << ", store " << store;
    }
  }
}

TEST(OptObject, WhereValidAndValidMode) {
  clientOptions o;
  o.validMode = VM_SYSFILE;
  EXPECT_EQ(check(o, "STAGINGDIRECTORY", "/x"), 429);
  EXPECT_EQ(check(o, "ERRORPROG", "/bin/true"), 0) << "valid everywhere";
  o.validMode = VM_USERFILE;
  EXPECT_EQ(check(o, "STAGINGDIRECTORY", "/x"), 0);
  // A mode is accepted when it has a bit within 0x3F. 0x40 & 0x3F is 0, so the call gives 109 and
  // the old mode stays.
  EXPECT_EQ(o.optSetValidMode(0x40), 109);
  EXPECT_EQ(o.validMode, VM_USERFILE);
  // 0x102 & 0x3F is 0x02, which is enough. The value is then stored whole, including the bit
  // outside the mask.
  EXPECT_EQ(o.optSetValidMode(0x102), 0) << "any value with a bit in 0x3F";
  EXPECT_EQ(o.validMode, 0x102u);
  EXPECT_EQ(o.optSetValidMode(0xFF), 0);
  EXPECT_EQ(o.validMode, 0xFFu);
  uint32_t m = 0;
  EXPECT_EQ(o.optGetValidMode(&m), 0);
  EXPECT_EQ(m, 0xFFu);
}

TEST(OptObject, LookupsAndValueNames) {
  clientOptions o;
  // The qualified call picks the base class version, whatever clientOptions declares itself. A
  // failed lookup is a negative code, which cannot be mistaken for an option id.
  EXPECT_EQ(o.optionObject::optGetOptionId("DET"), -405);
  EXPECT_STREQ(o.optGetFullOptName("TCPS"), "TCPSERVERADDRESS");
  // The name lookup has no null result here: an abbreviation without a usable match gives the name
  // of the table's last entry, so callers have to compare with that name.
  EXPECT_STREQ(o.optGetFullOptName("DET"), "ZZZLASTENTRY");
  int32_t type = -1;
  void* addr = nullptr;
  EXPECT_STREQ(o.optGetOptionInfo(OPTID_TCPPORT, &type, &addr), "TCPPORT");
  EXPECT_EQ(type, T_I32);
  // The address is that of the live field in this store, so writing through it would change the
  // option directly.
  EXPECT_EQ(addr, static_cast<void*>(&o.tcpPort));
  // Both ids have no entry, one far beyond the others and one lower, and the lookup answers null
  // for each.
  EXPECT_EQ(o.optGetOptEntry(1000), nullptr);
  EXPECT_EQ(o.optGetOptEntry(340), nullptr);
  EXPECT_STREQ(getKeywordString(kListEncryptionType, 2), "AES256");
  // A value outside the list and a missing list both give a printable word, so the result can go
  // straight into a message.
  EXPECT_STREQ(getKeywordString(kListEncryptionType, 7), "Unknown");
  EXPECT_STREQ(getKeywordString(nullptr, 0), "Unknown");
}

TEST(OptObject, ResetKeepsTheKeptOptions) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(check(o, "TCPPORT", "1600"), 0);
  ASSERT_EQ(check(o, "ERRORLOGNAME", "/var/log/e.log"), 0);
  ASSERT_EQ(check(o, "SERVERNAME", "srv"), 0);
  ASSERT_EQ(check(o, "ARCHMC", "cls"), 0);
  EXPECT_STREQ(o.archMc, "CLS");
  // The port falls back to its default of 1500, while the error log name and the server name
  // survive the reset.
  o.setDefaults(0);
  EXPECT_EQ(o.tcpPort, 1500);
  EXPECT_STREQ(o.errorLogName, "/var/log/e.log");
  EXPECT_STREQ(o.serverName, "SRV");
  // The pointer must become null and not just be released, or the destructor of the store would
  // meet the old address again.
  EXPECT_EQ(o.archMc, nullptr) << "an owned text goes (and is released)";
}

}  // namespace
