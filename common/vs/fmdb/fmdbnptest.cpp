// The node, policy and proxy database's built-in exercises: additions and updates of every
// kind of entry, the queries of users, copy groups and proxy rules, and a listing of every
// node's file spaces, against the open database.  Nothing in the client calls them; what
// they do shows in the trace and in the databases.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbfs.h"
#include "common/vs/fmdb/fmdbnp.h"

namespace {

// Drives the open database through its own calls with fixed sample names, and traces each outcome
// instead of stopping at a failure. The additions write the very names that the filtered queries
// look for later, so those queries find the sample entries once the additions have run. The key
// check needs no entries at all, as it works on local buffers. The file-space listing reads the
// user nodes here first and then opens one file-space database after another for them.
constexpr char kStd[] = "STANDARD";
constexpr char kSet[] = "TESTSET";
constexpr char kMc[] = "TESTMC";

void note(const char* who, const char* what, long long rc) {
  TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "%s(): %s rc=%lld\n", who, what, rc);
}

// Cuts a name that is too long at size - 1 characters, ends it with a zero in either case and
// turns a null name into an empty one.
void copyName(char* out, size_t size, const char* name) { std::snprintf(out, size, "%s", name ? name : ""); }

}  // namespace

// Each kind goes through the same round: build into key, parse from key with the recorded pairs,
// compare. When a builder returns null the parser is not called and -1 stands in for its result,
// so the kind counts as bad.
int fmDbNodeProxyDatabase::testKeyParsingMethods() {
  constexpr char who[] = "testKeyParsingMethods";
  const char* const d = "SAMPLEDOMAIN";
  const char* const p = "SAMPLESET";
  const char* const m = "SAMPLECLASS";
  const char* const c = "SAMPLEGROUP";
  const char* const t = "SAMPLETARGET";
  const char* const a = "SAMPLEAGENT";
  int bad = 0;
  char key[FMDB_KEY_SIZE];
  char n1[FMDB_KEY_SIZE], n2[FMDB_KEY_SIZE], n3[FMDB_KEY_SIZE], n4[FMDB_KEY_SIZE];
  // One kind: the key built, its names parsed back with its pairs, and each compared.
  auto check = [&](const char* kind, char* built, int parsed, std::initializer_list<std::pair<const char*, const char*>> names) {
    // The names are compared only after a successful parse. The && stops before the strings are
    // built, so buffers that a failed parse left unfilled are not read.
    bool same = built != nullptr && parsed == 0;
    for (const auto& n : names) same = same && std::string(n.first) == n.second;
    TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "%s(): %s key '%s' parsed back %s\n", who, kind, built ? built : "(none)",
             same ? "unchanged" : "DIFFERENTLY");
    if (!same) ++bad;
  };
  keyCompInfo ki{};
  char* k = buildDomainKey(d, key, &ki);
  check("domain", k, k ? parseDomainKey(key, n1, &ki) : -1, {{d, n1}});
  // Cleared before every build, so that no offset or length from the previous kind can reach the
  // next parse.
  ki = {};
  k = buildPSKey(d, p, key, &ki);
  check("policy set", k, k ? parsePSKey(key, n1, n2, &ki) : -1, {{d, n1}, {p, n2}});
  ki = {};
  k = buildMCKey(d, p, m, key, &ki);
  check("management class", k, k ? parseMCKey(key, n1, n2, n3, &ki) : -1, {{d, n1}, {p, n2}, {m, n3}});
  ki = {};
  k = buildCGKey(d, p, m, c, key, &ki);
  check("copy group", k, k ? parseCGKey(key, n1, n2, n3, n4, &ki) : -1, {{d, n1}, {p, n2}, {m, n3}, {c, n4}});
  ki = {};
  k = buildUserKey(t, key, &ki);
  check("user node", k, k ? parseUserKey(key, n1, &ki) : -1, {{t, n1}});
  ki = {};
  k = buildProxyRuleKey(t, a, key, &ki);
  check("proxy rule", k, k ? parseProxyRuleKey(key, n1, n2, &ki) : -1, {{t, n1}, {a, n2}});
  return bad;
}

// The order matters: the set comes before the class in it, the class before its copy groups, and
// the nodes before the rules that name them.
int fmDbNodeProxyDatabase::testAddUpdateMethods() {
  constexpr char who[] = "testAddUpdateMethods";
  int first = 0;
  // Keeps the first non-zero code and lets the later steps run. With codes 0, 104, 0, 108 the
  // method returns 104, and the trace shows all four.
  auto step = [&](const char* what, int rc) {
    note(who, what, rc);
    if (rc != 0 && first == 0) first = rc;
  };
  uint16_t number = 0;
  step("update of the default domain", fmDbNodeProxyDbAddDomain(kStd, 45, "Updated Default Domain", polOpUpdate, 1));
  step("policy set", fmDbNodeProxyDbAddPS(kStd, kSet, 0, "Test Policy Set", polOpAdd, 1));
  step("policy set without the check", fmDbNodeProxyDbAddPS(kStd, "TESTSET2", 0, "Unchecked Policy Set", polOpAdd, 0));
  step("management class", fmDbNodeProxyDbAddMC(kStd, kSet, kMc, 1, "Test Class", polOpAdd, 1, &number));
  step("update of the default copy group",
       fmDbNodeProxyDbAddCG(kStd, kStd, kStd, kStd, 3, 2, 45, 90, "Updated Copy Group", polOpUpdate, 1, &number));
  step("copy group", fmDbNodeProxyDbAddCG(kStd, kSet, kMc, kStd, 2, 1, 30, 60, "Test Copy Group", polOpAdd, 1, &number));
  step("copy group without the check",
       fmDbNodeProxyDbAddCG(kStd, kSet, kMc, "TESTCG2", 5, 1, 10, 20, "Unchecked Copy Group", polOpAdd, 0, &number));
  step("user node 1", fmDbNodeProxyDbAddUser("TESTNODE1", 0, "Linux x86-64", "127.0.0.1", "1501", kStd, 0));
  step("user node 2", fmDbNodeProxyDbAddUser("TESTNODE2", 0, "Linux x86-64", "127.0.0.2", "1502", kStd, 0));
  step("user node 3", fmDbNodeProxyDbAddUser("TESTNODE3", 0, "Solaris SPARC", "127.0.0.3", "1503", kStd, 1));
  // Target first, agent second. Two of these four rules have TESTNODE1 as target (1-2 and 1-3),
  // two have TESTNODE3 as agent (1-3 and 2-3), and one is the pair 1-2; testQueryMethods asks for
  // these same combinations.
  step("proxy rule 1-2", fmDbNodeProxyDbAddProxyRule("TESTNODE1", "TESTNODE2"));
  step("proxy rule 1-3", fmDbNodeProxyDbAddProxyRule("TESTNODE1", "TESTNODE3"));
  step("proxy rule 2-3", fmDbNodeProxyDbAddProxyRule("TESTNODE2", "TESTNODE3"));
  step("proxy rule 3-1", fmDbNodeProxyDbAddProxyRule("TESTNODE3", "TESTNODE1"));
  // The same name a second time, now with updateAccess 1 and another address and port.
  step("update of user node 1", fmDbNodeProxyDbAddUser("TESTNODE1", 1, "Linux x86-64", "127.0.0.9", "1509", kStd, 0));
  return first;
}

// The total counts results, not distinct entries: one that several of the queries return is added
// once for each of them.
int fmDbNodeProxyDatabase::testQueryMethods() {
  constexpr char who[] = "testQueryMethods";
  int total = 0;
  auto run = [&](const char* what, fmDbQueryType_t type, const void* criteria) {
    fmQueryHandle* h = fmDbNodeProxyDbQueryBegin(type, criteria);
    // A query that cannot begin is traced as -1 and adds nothing to the total; the remaining
    // queries still run.
    if (!h) {
      note(who, what, -1);
      return;
    }
    int n = 0;
    void* r = nullptr;
    while (fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      // Every result is released before the next is fetched, with the type the query was begun
      // with, because that type selects how the result is freed.
      fmDbNodeProxyDbFreeQueryResult(type, r);
      ++n;
    }
    fmDbNodeProxyDbQueryEnd(h);
    note(who, what, n);
    total += n;
  };
  fmDbUserQueryCriteria users{};
  run("all user nodes", fmDbQueryUserNode, &users);
  copyName(users.nodeName, sizeof users.nodeName, "TESTNODE1");
  run("one user node", fmDbQueryUserNode, &users);
  fmDbPolicyQueryCriteria groups{};
  run("all copy groups", fmDbQueryCopyGroup, &groups);
  copyName(groups.domain, sizeof groups.domain, kStd);
  copyName(groups.policySet, sizeof groups.policySet, kSet);
  copyName(groups.mgmtClass, sizeof groups.mgmtClass, kMc);
  run("copy groups of a class", fmDbQueryCopyGroup, &groups);
  fmDbProxyRuleQueryCriteria rules{};
  run("all proxy rules", fmDbQueryProxyRule, &rules);
  copyName(rules.targetNode, sizeof rules.targetNode, "TESTNODE1");
  run("proxy rules of a target", fmDbQueryProxyRule, &rules);
  // A fresh, zeroed structure, since rules already carries a target and would narrow this query by
  // it.
  fmDbProxyRuleQueryCriteria byAgent{};
  copyName(byAgent.agentNode, sizeof byAgent.agentNode, "TESTNODE3");
  run("proxy rules of an agent", fmDbQueryProxyRule, &byAgent);
  // The target TESTNODE1 is still set from above, so this asks for the single pair 1-2.
  copyName(rules.agentNode, sizeof rules.agentNode, "TESTNODE2");
  run("proxy rules of both", fmDbQueryProxyRule, &rules);
  return total;
}

// Returns -1 only when the set-up fails. A node whose database cannot be opened is traced and left
// out, and the count covers the others.
int fmDbNodeProxyDatabase::QueryNodeFilespaces(const char* directory) {
  constexpr char who[] = "QueryNodeFilespaces";
  auto fs = std::make_unique<fmDbFilespaceDatabase>();
  int rc = fs->fmDbFSDbInit(directory, 7, 1);
  if (rc != 0) {
    note(who, "file-space database set-up", rc);
    return -1;
  }
  // The names are copied out and the query ended before any file-space database is opened; the
  // copies are needed because each result is freed straight away.
  std::vector<std::string> nodes;
  fmDbUserQueryCriteria all{};
  if (fmQueryHandle* h = fmDbNodeProxyDbQueryBegin(fmDbQueryUserNode, &all)) {
    void* r = nullptr;
    while (fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      nodes.emplace_back(static_cast<fmDbUserQueryResults*>(r)->nodeName);
      fmDbNodeProxyDbFreeQueryResult(fmDbQueryUserNode, r);
    }
    fmDbNodeProxyDbQueryEnd(h);
  }
  int listed = 0;
  for (const std::string& node : nodes) {
    rc = fs->fmDbFSDbOpen(node.c_str(), 1, 60, 0);
    if (rc != 0) {
      note(who, node.c_str(), rc);
      continue;
    }
    if (fmQueryHandle* h = fs->fmDbFSDbQueryBegin("")) {
      fmDbFSQueryResults* r = nullptr;
      while (fs->fmDbFSDbGetNextQueryResult(h, &r) == 0) {
        TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "%s(): node '%s' file space '%s' fsid %u\n", who, node.c_str(),
                 r->fsName ? r->fsName : "", r->info.fsid);
        fs->fmDbFSDbFree(r);
        ++listed;
      }
      fs->fmDbFSDbQueryEnd(h);
    }
    // The one object serves all nodes in turn, so it is closed here before the next node's
    // database is opened with it.
    fs->fmDbFSDbClose(0, 0);
  }
  return listed;
}
