// The shared keyword table and the option table, pinned.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/opt/base/optobj.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"

namespace {

TEST(OptSharedTable, RowsAndTerminator) {
  // Asserted rather than expected because index 438 below is the last of 439 rows; with a shorter
  // table the reference would run past the end.
  ASSERT_EQ(optSharedOptionTableRows, 439u);
  const optSharedOptionTableEntry_t& last = optSharedOptionTable[438];
  EXPECT_STREQ(last.keyword, "ZZZLASTENTRY");
  EXPECT_EQ(last.minimum, 3);
  EXPECT_EQ(last.id, 999);
  int marks = 0, server = 0;
  for (size_t i = 0; i < optSharedOptionTableRows; ++i) {
    marks += optSharedOptionTable[i].mark;
    server += optSharedOptionTable[i].kind == OPT_KW_SERVER_OPTION;
  }
  EXPECT_EQ(marks, 8);
  EXPECT_EQ(server, 127);
  EXPECT_EQ(optSharedOptionTable[0].id, 443) << "ABSOLUTE first";
  EXPECT_EQ(optSharedOptionTable[0].kind, OPT_KW_COMMAND);
}

struct LookupRow {
  const char* word;
  int id;
};

TEST(OptSharedTable, LookupCases) {
  // 999, passed here, is the terminator row's id and also what the lookup returns for a word it
  // does not accept.
  optSharedTable t(optSharedOptionTable, 999);
  ASSERT_TRUE(t.hasIndex());
  // Matching respects case, and a keyword has its own shortest form. TCPS and TCPSE abbreviate
  // TCPSERVERADDRESS (368); TCPSEND no longer fits that word and is one letter too short for
  // TCPSENDBUFFSIZE, so it gives 999; TCPSENDB gives 838. A negative result is the id with its
  // sign turned: DET and DETAIL both give -405.
  const LookupRow rows[] = {
      {"DOM", 167},          {"DOMN", 999},        {"DOMNO", 620},  {"INCLUDE.VM", 779},
      {"INCLUDE.", 814},     {"TCPS", 368},        {"TCPSE", 368},  {"TCPSEND", 999},
      {"TCPSENDB", 838},     {"DETAIL", -405},     {"DET", -405},   {"DE", 999},
      {"dom", 999},          {"ZZZLASTENTRY", 999}, {"", 999},      {"SERVERNAME", 348},
      {"SE", 348},           {"PP", -421},         {"PRESERVEPATH", -421},
  };
  for (const LookupRow& r : rows) EXPECT_EQ(t.optSTStringToId(r.word), r.id) << "'" << r.word << "'";
  // The terminator's own id, a negative id and one past the range each give a null pointer, so a
  // caller must test the result before using it as text.
  EXPECT_EQ(t.optSTGetKeyWord(999), nullptr);
  EXPECT_EQ(t.optSTGetKeyWord(-5), nullptr);
  EXPECT_EQ(t.optSTGetKeyWord(1000), nullptr);
  EXPECT_STREQ(t.optSTGetKeyWord(367), "TCPPORT");
  EXPECT_STREQ(t.optSTGetKeyWord(864), "EXPORTPARAMETER");
  EXPECT_STREQ(t.optSTGetKeyWord(421), "PRESERVEPATH") << "the last row of an id is indexed";
  // ZZZ is as long as the terminator's minimum of 3 and a prefix of its keyword, yet it is
  // refused. For id 367 the shortest form has four letters: TCPP passes, and TCP, also a prefix of
  // TCPPORT, does not.
  EXPECT_FALSE(t.optSTAbbrev("ZZZ", 999));
  EXPECT_TRUE(t.optSTAbbrev("TCPP", 367));
  EXPECT_FALSE(t.optSTAbbrev("TCP", 367));
  EXPECT_EQ(optGetOptionId("DETAIL"), 405) << "the free lookup does not negate";
  EXPECT_EQ(optGetOptionId("tcpport"), 999) << "callers upper-case first";
}

TEST(OptionTable, RowsIdsAndTerminator) {
  ASSERT_EQ(optionTableRows, 352u);
  std::set<int> ids;
  // The second member of insert's result is false when the id is already in the set, so each
  // repeated id gets a failure of its own.
  for (size_t i = 0; i < optionTableRows; ++i)
    EXPECT_TRUE(ids.insert(optionTable[i].id).second) << "duplicate id " << optionTable[i].id;
  const optionEntry& last = optionTable[351];
  EXPECT_EQ(last.id, 999);
  EXPECT_STREQ(last.keyword, "ZZZLASTENTRY");
  EXPECT_EQ(last.type, T_I32);
  EXPECT_EQ(last.parseKind, K_END);
  EXPECT_EQ(last.modifier, M_OWN);
  EXPECT_EQ(last.whereValid(), 0xFFu);
  EXPECT_EQ(last.clientMask(), 0xFFFFu);
}

TEST(OptionTable, EveryOptionKeywordHasARowButTwo) {
  std::set<int> rows;
  for (size_t i = 0; i < optionTableRows; ++i) rows.insert(optionTable[i].id);
  std::set<std::string> missing;
  for (size_t i = 0; i + 1 < optSharedOptionTableRows; ++i) {
    const optSharedOptionTableEntry_t& k = optSharedOptionTable[i];
    // A command keyword must have no option row, so it is checked the other way round and never
    // reaches the missing set.
    if (k.kind == OPT_KW_COMMAND) {
      EXPECT_EQ(rows.count(k.id), 0u) << k.keyword << " is a command keyword";
      continue;
    }
    if (!rows.count(k.id)) missing.insert(k.keyword);
  }
  // Comparing whole sets catches both directions: a third keyword without a row fails, and so does
  // adding a row for one of these two without changing this list.
  EXPECT_EQ(missing, (std::set<std::string>{"EXTERNALHSMNOTIFYALL", "STREAMSEQ"}));
}

TEST(OptionTable, RowKeywordsMatchTheSharedTable) {
  for (size_t i = 0; i + 1 < optionTableRows; ++i) {
    const optionEntry& r = optionTable[i];
    bool found = false;
    // Id and keyword have to match in the same shared row. The scan does not stop at the first row
    // with the id, since that row may spell another keyword.
    for (size_t k = 0; k < optSharedOptionTableRows; ++k)
      if (optSharedOptionTable[k].id == r.id && !strcmp(optSharedOptionTable[k].keyword, r.keyword)) found = true;
    EXPECT_TRUE(found) << r.keyword << " " << r.id;
  }
}

TEST(OptionTable, FieldsFitTheStore) {
  for (size_t i = 0; i + 1 < optionTableRows; ++i) {
    const optionEntry& r = optionTable[i];
    // A stored offset is one more than the byte position, which leaves 0 free to mean no field.
    // Such rows are settled here, because subtracting 1 from 0 further down would not give a
    // position in the store.
    if (r.fieldOffset == 0) {
      EXPECT_TRUE(r.parseKind == K_INCLEXCL || r.id == OPTID_TESTFLAGS) << r.keyword << " has no field";
      continue;
    }
    // Text and block rows give their width in size, and a date takes 7 bytes. A row with offset 1
    // and width 4 covers bytes 0 to 3, so offset - 1 + width is the first byte after the field; it
    // may equal sizeof(clientOptions) but not pass it.
    size_t width = r.type == T_TEXT || r.type == T_BLOCK ? r.size : r.type == T_DATE ? 7 : 4;
    EXPECT_LE(r.fieldOffset - 1 + width, sizeof(clientOptions)) << r.keyword;
    if (r.type == T_TEXT) {
      EXPECT_GE(static_cast<int64_t>(r.size), 1) << r.keyword;
    }
    // For these two kinds param2 is the longest text accepted: a row of size 65 may allow 64
    // characters at most, as the last byte is needed for the terminating zero.
    if (r.type == T_TEXT && (r.parseKind == K_QTEXTU || r.parseKind == K_DIR)) {
      EXPECT_LE(r.param2, static_cast<int64_t>(r.size) - 1) << r.keyword << ": the maximum fits with the terminator";
    }
  }
}

// The rows the table gives in full, field by field.
struct FullRow {
  const char* keyword;
  int id, type;
  unsigned size;
  uint32_t platforms, where, clients;
  int kind;
  // The rows themselves need 64 bits: TXNBYTELIMIT has 34359738368 and IMAGEGAPSIZE 4294967295 as
  // p2, both beyond a signed 32-bit int.
  int64_t p1, p2;
  int mod, keep;
  int64_t def;
  const char* text;
};

TEST(OptionTable, RowsGivenInFull) {
  const uint32_t A = 0xFFFFFFFFu;
  const FullRow rows[] = {
      {"TCPPORT", 367, 3, 0, A, 0x03, 0xFFFF, 6, 1, 32767, 1, 0, 1500, nullptr},
      // The acceptor daemon serves the web client unless told otherwise; the scheduler runs itself.
      {"MANAGEDSERVICES", 494, 3, 0, A, 0x03, 0xFFFF, 13, 0, 0, 1, 0, 2, nullptr},
      {"TCPSERVERADDRESS", 368, 7, 65, A, 0x03, 0xFFFF, 3, 1, 64, 4, 0, 0, nullptr},
      {"TCPWINDOWSIZE", 369, 3, 0, A, 0x03, 0xFFFF, 12, 0, 1024, 1, 0, 64512, nullptr},
      {"TCPBUFFSIZE", 362, 4, 0, A, 0x03, 0xFFFF, 12, 1, 0, 1, 0, 32768, nullptr},
      {"TCPSENDBUFFSIZE", 838, 3, 0, A, 0x03, 0xFFFF, 12, 0, 1024, 1, 0, -1, nullptr},
      {"COMMMETHOD", 144, 3, 0, A, 0x03, 0xFFFF, 12, 0, 0, 1, 0, 1, nullptr},
      {"COMPRESSION", 149, 6, 0, A, 0x03, 0x365, 1, 1, 0, 1, 0, 0, nullptr},
      {"QUIET", 322, 3, 0, A, 0x05, 0x325, 2, 0, 4, 1, 0, 4, nullptr},
      {"VERBOSE", 391, 3, 0, A, 0x05, 0x325, 2, 4, 0, 1, 0, 4, nullptr},
      {"SUBDIR", 356, 3, 0, A, 0x05, 0x321, 1, 1, 2, 1, 0, 2, nullptr},
      {"TXNBYTELIMIT", 377, 5, 0, A, 0x03, 0xFFFF, 11, 307200, 34359738368LL, 2, 0, 26214400, nullptr},
      {"ERRORLOGMAX", 614, 4, 0, A, 0x03, 0xFFFF, 6, 0, 2146435072, 3, 1, 0, nullptr},
      {"ERRORLOGRETENTION", 184, 2, 0, A, 0x03, 0xFFFF, 12, 0, 9999, 1, 1, 10000, nullptr},
      {"ERRORLOGNAME", 183, 7, 1280, A, 0x03, 0xFFFF, 12, 0, 0, 1, 1, 0, nullptr},
      {"DOMAIN", 167, 10, 0, A, 0x07, 0x305, 12, 0, 0, 1, 0, 0, nullptr},
      {"INCLUDE", 223, 3, 0, A, 0x1B, 0x365, 9, 1, 1, 0, 0, 0, nullptr},
      {"EXCLUDE.DIR", 189, 10, 0, A, 0x1B, 0x325, 9, 2, 6, 0, 0, 0, nullptr},
      {"INCLEXCL", 222, 10, 0, A, 0x03, 0x365, 12, 0, 0, 1, 0, 0, nullptr},
      {"PASSWORDACCESS", 303, 3, 0, A, 0x03, 0x345, 13, 0, 0, 1, 0, 0, nullptr},
      {"REPLACE", 334, 3, 0, A, 0x05, 0x305, 13, 2, 3, 1, 0, 1, nullptr},
      {"ENCRYPTIONTYPE", 467, 3, 0, 0x26, 0x03, 0x345, 13, 0, 0, 1, 0, 1, nullptr},
      {"SCHEDMODE", 344, 3, 0, A, 0x03, 0x3C5, 13, 0, 0, 1, 0, 1, nullptr},
      {"HTTPPORT", 434, 3, 0, A, 0x03, 0x384, 6, 1000, 32767, 1, 0, 1581, nullptr},
      {"SHMPORT", 349, 3, 0, A, 0x03, 0xFFFF, 6, 1000, 32767, 1, 0, 1510, nullptr},
      {"RESOURCEUTILIZATION", 313, 3, 0, A, 0x03, 0x305, 6, 1, 100, 1, 0, 2, nullptr},
      {"MAXCMDRETRIES", 256, 1, 0, A, 0x03, 0x305, 6, 0, 9999, 1, 0, 2, nullptr},
      {"SUBFILECACHESIZE", 479, 4, 0, 0x4, 0x01, 0x305, 6, 1, 1024, 3, 0, 10485760, nullptr},
      {"DEDUPCACHESIZE", 781, 4, 0, A, 0x03, 0x345, 6, 1, 2048, 1, 0, 256, nullptr},
      {"IMAGEGAPSIZE", 580, 4, 0, 0x6, 0x03, 0x345, 10, 0, 4294967295LL, 1, 0, 32, nullptr},
      {"JOURNALPIPE", 724, 7, 256, A, 0x03, 0xFFFF, 3, 1, 255, 4, 0, 0, "/tmp/kvtjbbd.pipe.jnlSessionMgr"},
      {"LANFREETCPSERVERADDRESS", 529, 7, 65, 0x200009A4, 0x03, 0xFFFF, 3, 1, 64, 4, 0, 0, "127.0.0.1"},
      {"VERIFYVAPP", 856, 6, 0, 0x804, 0x20, 0xFFFF, 14, 1, 0, 7, 0, 0, nullptr},
      {"ERRORPROG", 185, 7, 128, A, 0xFF, 0x20, 7, 0, 127, 1, 0, 0, nullptr},
      {"STAGINGDIRECTORY", 776, 7, 1024, A, 0x05, 0xFFFF, 8, 1, 1023, 8, 0, 0, nullptr},
      {"HSMREPARSETAG", 621, 4, 0, 0x4, 0x01, 0xFFFF, 5, 0, 0, 1, 0, 0, nullptr},
      {"VMTIMEOUT", 825, 3, 0, 0x804, 0x03, 0xFFFF, 6, 180, 500, 1, 0, 180, nullptr},
      {"VIRTUALNODENAME", 395, 7, 65, A, 0x05, 0x265, 12, 0, 64, 1, 0, 0, nullptr},
  };
  clientOptions o;
  ASSERT_TRUE(o.usable());
  for (const FullRow& f : rows) {
    // The row is fetched by id through a newly built store, so its lookup is covered too. A null
    // result ends the test, since the checks below dereference it.
    const optionEntry* r = o.optGetOptEntry(f.id);
    ASSERT_NE(r, nullptr) << f.keyword;
    EXPECT_STREQ(r->keyword, f.keyword);
    EXPECT_EQ(r->type, f.type) << f.keyword;
    EXPECT_EQ(r->size, f.size) << f.keyword;
    EXPECT_EQ(r->platformMask, f.platforms) << f.keyword;
    EXPECT_EQ(r->whereValid(), f.where) << f.keyword;
    EXPECT_EQ(r->clientMask(), f.clients) << f.keyword;
    EXPECT_EQ(r->parseKind, f.kind) << f.keyword;
    EXPECT_EQ(r->param1, f.p1) << f.keyword;
    EXPECT_EQ(r->param2, f.p2) << f.keyword;
    EXPECT_EQ(r->modifier, f.mod) << f.keyword;
    EXPECT_EQ(r->keepOnReset, f.keep) << f.keyword;
    if (r->type == T_TEXT) {
      // Text is read out of the store at the row's offset, so this checks that construction put
      // the default into the right field. For ERRORLOGNAME the expected text is the errorLogName
      // member itself, which shows that the offset leads there whatever text it holds.
      EXPECT_STREQ(static_cast<const char*>(o.GetFieldAddress(r->fieldOffset)),
                   f.text ? f.text : (f.id == OPTID_ERRORLOGNAME ? o.errorLogName : ""))
          << f.keyword;
    } else if (r->type != T_LIST && r->type != T_OWNED) {
      EXPECT_EQ(r->defaultNumber, f.def) << f.keyword;
    }
  }
  // 10 * 1048576 = 10485760: the field holds bytes, while the SUBFILECACHESIZE row above has
  // bounds of 1 and 1024.
  EXPECT_EQ(o.subfileCacheSize, 10485760u) << "10 megabytes as bytes";
  EXPECT_EQ(o.vmBackupType, 1) << "FULLVM";
}

TEST(OptionTable, IncludeExcludeRowsAndToggles) {
  int ie = 0, toggles = 0, on = 0;
  for (size_t i = 0; i + 1 < optionTableRows; ++i) {
    const optionEntry& r = optionTable[i];
    if (r.parseKind == K_INCLEXCL) {
      ++ie;
      EXPECT_EQ(r.fieldOffset, 0u) << r.keyword;
      EXPECT_EQ(r.modifier, M_OWN) << r.keyword;
    }
    if (r.parseKind == K_TOGGLE) {
      ++toggles;
      // For a T_BOOL toggle, on means a default of 1; for other types it means that the default
      // equals param1. A toggle with param1 1, param2 2 and default 2 therefore counts as off.
      on += r.type == T_BOOL ? r.defaultNumber == 1 : r.defaultNumber == r.param1;
    }
  }
  EXPECT_EQ(ie, 42);
  EXPECT_EQ(on, 22) << "the toggles that default to on";
  // This is a lower bound, so toggles that default to off can be added freely, while one more
  // include-exclude row or one more toggle that is on changes an exact count above.
  EXPECT_GE(toggles, 98);
}

// Exactly the options whose values are passwords: PASSWORD, ICATPASSWORD, VMCPW and
// VCDPW.  Every other keyword of the table, command keywords included, is not secret.
TEST(OptionTable, SecretOptionsAreThePasswordOptions) {
  const std::set<int> secret = {302, 732, 759, 846};
  for (size_t i = 0; i < optSharedOptionTableRows; ++i) {
    const optSharedOptionTableEntry_t& r = optSharedOptionTable[i];
    SCOPED_TRACE(r.keyword);
    EXPECT_EQ(optIsSecretOption(r.id), secret.count(r.id) == 1);
    // The sign matters: optSTStringToId gives some ids negated, and a negated id is not recognised
    // as secret even when its positive form is.
    EXPECT_FALSE(optIsSecretOption(-static_cast<int>(r.id)));
  }
  EXPECT_FALSE(optIsSecretOption(OPT_LAST_ID));
}

TEST(OptionTable, SecretKeywordsAsAnOptionsFileSpellsThem) {
  const struct {
    const char* word;
    bool secret;
  } cases[] = {
      {"PASSWORD", true},        {"password", true},      {"PAS", true},          {"Pass", true},
      {"PA", false},             {"PASSWORDACCESS", false}, {"PASSWORDA", false}, {"PASSWORDDIR", false},
      {"ICATPASSWORD", true},    {"icatpass", true},      {"ICATPAS", false},     {"VMCPW", true},
      {"vmcp", true},            {"VMC", false},          {"VMCUSER", false},     {"VMCHOST", false},
      {"VCDPW", true},           {"vcdp", true},          {"VCDUSER", false},     {"VCDHOST", false},
      {"ENCRYPTKEY", false},     {"PASSWORDX", false},    {"", false},
      {"PASSWORDPASSWORDPASSWORDPASSWORDPASSWORDPASSWORDPASSWORDPASSWORD", false},
  };
  // Case is ignored here, unlike in optSTStringToId. The shortest forms differ: PAS is enough for
  // PASSWORD, but ICATPAS and VMC are each one letter short. A longer word that merely begins with
  // a secret one, such as PASSWORDX, is not secret.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(optIsSecretKeyword(c.word, std::strlen(c.word)), c.secret);
  }
  EXPECT_FALSE(optIsSecretKeyword(nullptr, 3));
  EXPECT_TRUE(optIsSecretKeyword("VMCPW tail", 5)) << "only the given length is the keyword";
}

}  // namespace
