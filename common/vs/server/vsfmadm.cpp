// The catalog personality's administrator sign-on and its small command language:
// policy objects, nodes, file spaces, queries, dumps and space reclamation.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbfs.h"
#include "common/vs/fmdb/fmdbnp.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"

namespace {

// Handles the administrator's sign-on and the text commands sent on a session. DoAdmCmd reads one
// command, ProcessAdminCommand cuts it into upper-case words and picks a handler by the first, and
// the handler works on the node, file space and object databases, opening them for that command.
// Two results travel apart: the return value reports a broken session and stops the exchange,
// while resultCode reports how the command went and reaches the client in the end verb. Text for
// the client goes out through sendLine, ahead of that verb. The object database is used only
// between ObjDbLockAndOpen and ObjDbUnlock.
constexpr char kAdm[] = "ZccFMVirtualServerSessionManager::DoAdmCmd";
constexpr char kProc[] = "ZccFMVirtualServerSessionManager::ProcessAdminCommand";
constexpr char kMarker[] = "*ZQM*";
constexpr char kDefaultDumpFile[] = "VSDBDUMP.TXT";

// These numbers are sent to the client in the end verb, so renumbering them changes what the
// client receives. ADM_DB covers failed opens, failed database calls and lack of memory alike.
enum : uint16_t { ADM_OK = 0, ADM_SYNTAX = 2, ADM_ARGS = 3, ADM_DB = 4, ADM_EXISTS = 10, ADM_MISSING = 11 };

// A word past the end reads as an empty string, so handlers can fetch the object or a name before
// they have checked the count.
const char* w(DString* words, uint16_t count, uint16_t i) { return i < count ? words[i].getAsString() : ""; }

bool abbrev(const char* word, const char* keyword, int min) { return Abbrev(word, keyword, min) == 1; }

// The node database opened for one command and closed when it goes.
struct NodeDbOpen {
  fmDbNodeProxyDatabase* db;
  int rc;
  // A null database is given an error code instead of being opened, which makes ok() false and
  // keeps the destructor away from the null pointer.
  explicit NodeDbOpen(fmDbNodeProxyDatabase* d) : db(d), rc(d ? d->fmDbNodeProxyDbOpen(1, 60, 0) : RC_NO_MEMORY) {}
  ~NodeDbOpen() {
    if (rc == 0) db->fmDbNodeProxyDbClose(0, 0);
  }
  bool ok() const { return rc == 0; }
};

// The node database of a command open: false, and the result ADM_DB (traced for the
// command who when it is named), when it is not.
bool nodeDbReady(const NodeDbOpen& open, const char* who, uint16_t* resultCode) {
  if (open.ok()) return true;
  if (who) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not open node-proxy database.\n", who);
  *resultCode = ADM_DB;
  return false;
}

// The words of a command of an object and one argument: false, and the result ADM_ARGS
// (traced for the command who when it is named) or ADM_SYNTAX, for fewer than three
// words or a second word that does not abbreviate the object.
bool objectCommand(DString* words, uint16_t count, const char* object, int min, const char* who,
                   uint16_t* resultCode) {
  // The count is tested before the object: REGISTER FOO gives ADM_ARGS, REGISTER FOO BAR gives
  // ADM_SYNTAX. Words after the third are ignored.
  if (count < 3) {
    if (who) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid number of arguments.\n", who);
    *resultCode = ADM_ARGS;
    return false;
  }
  if (!abbrev(w(words, count, 1), object, min)) {
    *resultCode = ADM_SYNTAX;
    return false;
  }
  return true;
}

// A copy-group value: 0..10,000 or NOLIMIT; -1 for anything else.
int cgValue(const char* v) {
  if (abbrev(v, "NOLIMIT", 3)) return 10000;
  // Five digits are enough for 10,000 and keep n at 99,999 or less, so the sum below cannot
  // overflow. 10001 passes this test and is turned down by the last line.
  if (!*v || std::strlen(v) > 5) return -1;
  int n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
  }
  return n <= 10000 ? n : -1;
}

void freeNameList(LinkedList_t* l) { delete_LinkedList(l); }

}  // namespace

// Returns a list of copied node names that the caller must delete, or null. Null stands for a
// missing database, a failed open, no nodes or no memory, and only the last sets why to
// RC_NO_MEMORY; a caller that must tell them apart has to pass why.
LinkedList_t* BuildNodeNameList(fmDbNodeProxyDatabase* nodeProxyDb, int* why) {
  constexpr char who[] = "BuildNodeNameList";
  if (why) *why = 0;
  if (!nodeProxyDb) return nullptr;
  LinkedList_t* list = new_LinkedList(StandardFreeDestructor, 0);
  if (!list) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Ran out of memory.\n", who);
    if (why) *why = RC_NO_MEMORY;
    return nullptr;
  }
  NodeDbOpen open(nodeProxyDb);
  if (!open.ok()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not open node-proxy database.\n", who);
    delete_LinkedList(list);
    return nullptr;
  }
  fmDbUserQueryCriteria crit{};
  // A query that cannot begin leaves the list empty, so it ends below in the same null as a
  // catalog without nodes.
  if (fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryUserNode, &crit)) {
    void* r;
    bool oom = false;
    while (nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      const char* name = static_cast<fmDbUserQueryResults*>(r)->nodeName;
      const size_t n = std::strlen(name ? name : "") + 1;
      // The name belongs to the query result, which is freed in this same pass, so the list needs
      // a copy of its own. A null name is stored as an empty string.
      char* copy = static_cast<char*>(ZORMALLOC(n));
      if (copy) std::memcpy(copy, name ? name : "", n);
      if (!copy || !list->llInsertAtBottom(list, copy)) {
        // The list did not take this copy, so deleting the list later would not free it.
        if (copy) ZORFREE(copy);
        oom = true;
      }
      nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryUserNode, r);
      // Leaves only after the result has been freed, and the query is still ended below, so
      // running out of memory takes the same clean-up path as the normal end.
      if (oom) break;
    }
    nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
    if (oom) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Ran out of memory.\n", who);
      if (why) *why = RC_NO_MEMORY;
      delete_LinkedList(list);
      return nullptr;
    }
  }
  if (list->llGetNumItems(list) == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): No nodes found!\n", who);
    delete_LinkedList(list);
    return nullptr;
  }
  return list;
}

// Each line takes its own fresh hold of the session before it is sent. A failure here is returned
// by the handlers and by ProcessAdminCommand up to DoAdmCmd, which then sends no end verb.
int ZccFMVirtualServerSessionManager::sendLine(ZccVirtualServerSession* sess, const char* text) {
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return cu->vscuSendAdmCmdResp(sess, VS_ADMRESP_TEXT, 0, text);
}

// Answers the sign-on request before authenticating, taking a fresh hold of the session ahead of
// each step. Once Authenticate has run, the transaction is ended and inTxn cleared whatever the
// outcome, and the authentication code is what the caller gets.
int ZccFMVirtualServerSessionManager::DoSignOnAsAdmin(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  int rc = cu->vscuGetSignOnAsAdmin(sess);
  if (rc != 0) return rc;
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  rc = cu->vscuSendSignOnAsAdminResp(sess);
  if (rc != 0) return rc;
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  const int arc = Authenticate(sess, 4);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoSignOnAsAdmin Authenticate Rc = %d\n", arc);
  SendEndTxn(sess, 0);
  inTxn = 0;
  return arc;
}

// Reads one command, runs it and closes it with the end verb. A command that fails on its own
// account, say with ADM_SYNTAX, still returns 0 here when the end verb is sent, because the
// outcome travels in resultCode.
int ZccFMVirtualServerSessionManager::DoAdmCmd(ZccVirtualServerSession* sess) {
  if (!signedOn) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): DoAdmCmd() called but signedOn is bFalse!\n", kAdm);
    vsfmGiveBack(sess);
    return RC_BAD_VERB;
  }
  if (!sess || !sess->getSessionBufferObject()) return RC_BAD_VERB;
  DString command;
  int rc = cu->vscuGetAdmCmd(sess, &command, nullptr, nullptr);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): vscuGetAdmCmd() rc = %d.\n", kAdm, rc);
  if (rc != 0) return rc;
  uint16_t resultCode = 0;
  rc = ProcessAdminCommand(sess, command, &resultCode);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): ProcessAdminCommand() rc = %d, resultCode = %d .\n", kAdm, rc,
           resultCode);
  // A nonzero code means that the session failed or the command could not be run at all, so no end
  // verb follows.
  if (rc != 0) return rc;
  if (!vsfmHoldFresh(sess)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): getSessionBuffer() failed!\n", kAdm);
    return RC_PROTOCOL;
  }
  rc = cu->vscuSendAdmCmdResp(sess, VS_ADMRESP_END, resultCode, nullptr);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): vscuSendAdmCmdResp() rc = %d.\n", kAdm, rc);
  return rc;
}

// Splits the text, checks the marker, dispatches and sends the closing line. Parsing errors only
// set resultCode and fall through to that line, so the client gets an answer for them as well.
int ZccFMVirtualServerSessionManager::ProcessAdminCommand(ZccVirtualServerSession* sess, DString command,
                                                          uint16_t* resultCode) {
  if (!sess || !sess->getSessionBufferObject()) return RC_BAD_VERB;
  // All three databases are required up front, because the handlers use these pointers without
  // testing them again.
  if (!nodeProxyDb || !filespaceDb || !objectDb) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "%s(): Pointers to databases are not valid.\n   fmDbNodeProxyDbObjP     : <%p>\n   fmDbFilespaceDatabaseP  : "
             "<%p>\n   fmDbObjectDatabaseP     : <%p>\n",
             kProc, static_cast<void*>(nodeProxyDb), static_cast<void*>(filespaceDb), static_cast<void*>(objectDb));
    return RC_BAD_VERB;
  }
  *resultCode = ADM_OK;
  const char* text = command.getAsString();
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): commandString = <%s>\n", kProc, text ? text : "");
  std::vector<std::string> tokens;
  bool tooMany = false;
  // Words are cut at blanks, tabs and line ends with no quoting, so an argument cannot contain a
  // blank.
  for (const char* p = text ? text : ""; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    // Blanks at the end of the text bring the scan here with nothing left to take; without this
    // test an empty word would be added.
    if (p == start) break;
    // Lets one token more than the limit through, to leave room for the marker. With a limit of N,
    // the marker and N words make N + 1 tokens and pass; the next token stops the scan, which also
    // bounds the memory a long command can take.
    if (tokens.size() > VS_ADMCMD_WORDS_MAX) {
      tooMany = true;
      break;
    }
    tokens.emplace_back(start, p);
  }
  size_t first = 0;
  if (tokens.empty()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Can't find any tokens in the command string!\n", kProc);
    *resultCode = ADM_SYNTAX;
  } else if (strcasecmp(tokens[0].c_str(), kMarker) == 0) {
    // The marker is dropped from the words, so the command keyword is at index 0 whether or not a
    // marker was sent.
    first = 1;
  } else if (TEST_ENABLEVS.on) {
    // With the test flag on, a command without the marker is accepted and its first token is
    // already the keyword.
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): *ZQM* token NOT found, but test flag is on.\n", kProc);
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): *ZQM* token NOT found!\n", kProc);
    *resultCode = ADM_SYNTAX;
  }
  std::vector<DString> words;
  if (*resultCode == ADM_OK) {
    // The second test catches N + 1 tokens without a marker, which the scan above lets through.
    if (tooMany || tokens.size() - first > VS_ADMCMD_WORDS_MAX) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): more than %d words.\n", kProc, VS_ADMCMD_WORDS_MAX);
      *resultCode = ADM_ARGS;
    } else {
      for (size_t i = first; i < tokens.size(); ++i) {
        // Only the letters a to z are raised; digits, signs and other bytes stay. This covers
        // arguments as well as keywords, so DUMP out.txt writes to OUT.TXT.
        for (char& c : tokens[i])
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): arg[%d] = '%s'.\n", kProc, static_cast<int>(i - first),
                 tokens[i].c_str());
        words.emplace_back(tokens[i].c_str());
      }
      // Reached when the command was the marker and nothing else. It guarantees that words[0]
      // exists for the dispatch.
      if (words.empty()) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): commandString is empty.\n", kProc);
        *resultCode = ADM_SYNTAX;
      }
    }
  }
  int rc = 0;
  if (*resultCode == ADM_OK) {
    // The limit checked above bounds the count before it is narrowed to 16 bits.
    const uint16_t n = static_cast<uint16_t>(words.size());
    const char* c = words[0].getAsString();
    DString* a = words.data();
    // The first keyword that matches wins. The number is the shortest abbreviation taken, chosen
    // so that keywords with a common start stay apart: DEF and DEL need three letters, DU needs
    // two. RECLAIMSPACE asks for nine, RECLAIMSP. ROLLBACK is accepted and does nothing, so it is
    // answered as a success.
    if (abbrev(c, "DEFINE", 3)) rc = DEFINE_Command(sess, a, n, resultCode);
    else if (abbrev(c, "DELETE", 3)) rc = DELETE_Command(sess, a, n, resultCode);
    else if (abbrev(c, "DUMP", 2)) rc = DUMP_Command(sess, a, n, resultCode);
    else if (abbrev(c, "HELP", 1)) rc = HELP_Command(sess, a, n, resultCode);
    else if (abbrev(c, "QUERY", 1)) rc = QUERY_Command(sess, a, n, resultCode);
    else if (abbrev(c, "RECLAIMSPACE", 9)) rc = RECLAIMSPACE_Command(sess, a, n, resultCode);
    else if (abbrev(c, "REGISTER", 3)) rc = REGISTER_Command(sess, a, n, resultCode);
    else if (abbrev(c, "REMOVE", 3)) rc = REMOVE_Command(sess, a, n, resultCode);
    else if (abbrev(c, "ROLLBACK", 4)) rc = 0;
    else if (abbrev(c, "SHOW", 2)) rc = SHOW_Command(sess, a, n, resultCode);
    else if (abbrev(c, "UPDATE", 3)) rc = UPDATE_Command(sess, a, n, resultCode);
    else {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Unknown command.\n", kProc);
      *resultCode = ADM_SYNTAX;
    }
  }
  if (rc != 0) return rc;
  // A failed command gets just an empty line here; the reason is in resultCode, which the caller
  // sends next.
  return sendLine(sess, *resultCode == ADM_OK ? "\nCommand completed successfully.\n" : "\n");
}

// Shares the whole of DEFINE_Command, which looks at the first word again to tell an update from a
// define.
int ZccFMVirtualServerSessionManager::UPDATE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count,
                                                     uint16_t* resultCode) {
  return DEFINE_Command(sess, words, count, resultCode);
}

int ZccFMVirtualServerSessionManager::DEFINE_Command(ZccVirtualServerSession*, DString* words, uint16_t count,
                                                     uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::DEFINE_Command";
  const bool define = abbrev(w(words, count, 0), "DEFINE", 3);
  const polOperationType_t op = define ? polOpAdd : polOpUpdate;
  const char* obj = w(words, count, 1);
  // The number of words the object takes, counting the verb and the object: DEFINE POLICYSET D S
  // is 4. It also names the kind of object in the key building and the switch below, so each
  // object needs a number of its own; 0 means unknown.
  int need = 0;
  const char* what = nullptr;
  if (abbrev(obj, "DOMAIN", 2)) need = 3, what = "DOMAIN";
  else if (abbrev(obj, "POLICYSET", 2)) need = 4, what = "POLICYSET";
  else if (abbrev(obj, "MGMTCLASS", 2)) need = 5, what = "MGMTCLASS";
  else if (abbrev(obj, "COPYGROUP", 3)) need = 6, what = "COPYGROUP";
  // Domains, policy sets and classes take exactly their number of words. A copy group takes six or
  // more, since its values follow the names.
  if (count < 2 || (need && count < need) || (need && need < 6 && count != need)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid number of arguments.\n", who);
    *resultCode = ADM_ARGS;
    return 0;
  }
  // Catches a value standing where a name belongs. DEFINE COPYGROUP D S M VERE=3 has the required
  // six words, but VERE=3 would become the copy group's name.
  for (uint16_t i = 2; i < count && i <= 5; ++i) {
    if (std::strchr(w(words, count, i), '=')) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Bad characters found in policy name.\n", who);
      *resultCode = ADM_ARGS;
      return 0;
    }
  }
  NodeDbOpen open(nodeProxyDb);
  if (!nodeDbReady(open, who, resultCode)) return 0;
  // Tested after the open, so an unknown object gives ADM_DB rather than ADM_SYNTAX when the node
  // database cannot be opened.
  if (!what) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Unknown command.\n", who);
    *resultCode = ADM_SYNTAX;
    return 0;
  }
  const char* d = w(words, count, 2);
  const char* s = w(words, count, 3);
  const char* m = w(words, count, 4);
  const char* c = w(words, count, 5);
  // Applies to UPDATE as well as DEFINE, and only to classes: need is 5 for no other object.
  if (need == 5 && strcasecmp(m, "DEFAULT") == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): DEFAULT is not allowed as MC name.\n", who);
    *resultCode = ADM_ARGS;
    return 0;
  }
  // An update keeps the stored values the command does not give: writing the define's
  // values instead would lose what was set before (retention, version counts, a policy
  // set's state, the default mark of a class, which every insert's binding needs).
  char key[FMDB_KEY_SIZE];
  fmDBRecord old;
  bool have = false;
  if (!define) {
    char* k = need == 3 ? buildDomainKey(d, key, nullptr)
              : need == 4 ? buildPSKey(d, s, key, nullptr)
              : need == 5 ? buildMCKey(d, s, m, key, nullptr)
                          : buildCGKey(d, s, m, c, key, nullptr);
    // When no key can be built or no record is read, have stays false and old must not be used.
    // The call below then gets the define's values, and its own return code decides the outcome.
    have = k && nodeProxyDb->readEntry(key, &old) == 0;
  }
  int rc = 0;
  switch (need) {
    case 3:
      rc = nodeProxyDb->fmDbNodeProxyDbAddDomain(d, have ? old.u.policy.backRetDays : 30,
                                                 have ? old.u.policy.description : "", op, 1);
      break;
    case 4:
      rc = nodeProxyDb->fmDbNodeProxyDbAddPS(d, s, have ? static_cast<int>(old.u.policy.active) : 1,
                                             have ? old.u.policy.description : "", op, 1);
      break;
    case 5:
      rc = nodeProxyDb->fmDbNodeProxyDbAddMC(d, s, m, have ? static_cast<int>(old.u.policy.isDefault) : 0,
                                             have ? old.u.policy.description : "", op, 1, nullptr);
      break;
    default: {
      // The order is versions kept while the data exists, versions kept once it is deleted,
      // retention of extra versions, retention of the only version. The keyword table and the call
      // below depend on the same order. DEFINE COPYGROUP D S M C VERE=5 RETO=NOLIMIT turns 2, 1,
      // 30, 60 into 5, 1, 30, 10000.
      int vals[4] = {2, 1, 30, 60};
      if (have) {
        vals[0] = old.u.policy.verDataExists, vals[1] = old.u.policy.verDataDeleted;
        vals[2] = old.u.policy.verRetainExtra, vals[3] = old.u.policy.verRetainOnly;
      }
      static const char* const kw[4] = {"VEREXISTS", "VERDELETED", "RETEXTRA", "RETONLY"};
      for (uint16_t i = 6; i < count; ++i) {
        const std::string word = w(words, count, i);
        const size_t eq = word.find('=');
        int slot = -1, v = -1;
        // Both sides of the sign must be present: =5 and VERE= leave slot and v at -1 and are
        // skipped.
        if (eq != std::string::npos && eq > 0 && eq + 1 < word.size()) {
          const std::string k = word.substr(0, eq);
          for (int j = 0; j < 4 && slot < 0; ++j)
            if (abbrev(k.c_str(), kw[j], 4)) slot = j;
          v = cgValue(word.c_str() + eq + 1);
        }
        // A word that is not understood does not fail the command. VERE=20000 is out of range, so
        // the value already in the slot stays and the other words still count.
        if (slot < 0 || v < 0) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Unexpected argument, skipping...\n", who);
          continue;
        }
        // When a keyword is repeated, the last valid value wins.
        vals[slot] = v;
      }
      rc = nodeProxyDb->fmDbNodeProxyDbAddCG(d, s, m, c, static_cast<uint16_t>(vals[0]), static_cast<uint16_t>(vals[1]),
                                             static_cast<uint16_t>(vals[2]), static_cast<uint16_t>(vals[3]),
                                             have ? old.u.policy.description : "", op, 1, nullptr);
      break;
    }
  }
  // The database's code is read in the light of the verb. RC_EXISTS is ADM_EXISTS for a define
  // only, and RC_NOT_FOUND is ADM_MISSING for an update only; the opposite pairings end as ADM_DB.
  if (rc == RC_EXISTS && define) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %s already exists.\n", who, what);
    *resultCode = ADM_EXISTS;
  } else if (rc == RC_NOT_FOUND && !define) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %s does not exist.\n", who, what);
    *resultCode = ADM_MISSING;
  } else if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not define/update the %s.\n", who, what);
    *resultCode = ADM_DB;
  }
  return 0;
}

// Deletes a policy object with one call on the node database, or a file space in two stages: its
// objects in the node's object database, then its entry in the file space database.
int ZccFMVirtualServerSessionManager::DELETE_Command(ZccVirtualServerSession*, DString* words, uint16_t count,
                                                     uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::DELETE_Command";
  const char* obj = w(words, count, 1);
  int need = 0;
  bool fs = false;
  if (abbrev(obj, "FILESPACE", 2)) need = 4, fs = true;
  else if (abbrev(obj, "DOMAIN", 2)) need = 3;
  else if (abbrev(obj, "POLICYSET", 2)) need = 4;
  else if (abbrev(obj, "MGMTCLASS", 2)) need = 5;
  else if (abbrev(obj, "COPYGROUP", 3)) need = 6;
  // Every object, copy groups included, takes an exact number of words here, as a delete has no
  // optional values.
  if (count < 2 || (need && count != need)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid number of arguments.\n", who);
    *resultCode = ADM_ARGS;
    return 0;
  }
  if (!need) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Unknown command.\n", who);
    *resultCode = ADM_SYNTAX;
    return 0;
  }
  const char* a2 = w(words, count, 2);
  const char* a3 = w(words, count, 3);
  if (fs) {
    // On 0 this thread holds the object database's mutex, so every path from here to the unlock
    // must reach it. On failure the mutex is not held and returning at once is right.
    int rc = vsfm->ObjDbLockAndOpen(a2);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not open object database.\n", who);
      *resultCode = ADM_DB;
      return 0;
    }
    rc = objectDb->fmDbObjDbCleanFilespace(a3);
    // A file space may have an entry but no objects. Treating that as success lets the entry still
    // be removed.
    if (rc == RC_NOT_FOUND) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): can not find the fs in object db, continue to delete the fs db.\n",
               who);
      rc = 0;
    } else if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Error when deleting objects in object db. rc=%d.\n", who, rc);
      *resultCode = static_cast<uint16_t>(rc);
    }
    vsfm->ObjDbUnlock();
    // Closing takes the mutex by itself, so it can follow the unlock. The file space stage below
    // then runs with the object database closed and its mutex free.
    vsfm->ObjDbClose();
    if (filespaceDb->fmDbFSDbOpen(a2, 1, 60, 0) != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not open filespace database.\n", who);
      *resultCode = ADM_DB;
      return 0;
    }
    // The names are gathered first and deleted after the query has ended, so entries are not
    // removed under a running query.
    std::vector<std::string> names;
    if (fmQueryHandle* h = filespaceDb->fmDbFSDbQueryBegin(nullptr)) {
      fmDbFSQueryResults* r;
      while (filespaceDb->fmDbFSDbGetNextQueryResult(h, &r) == 0) {
        // A star takes every file space of the node. Otherwise case is ignored, because the
        // argument was raised to upper case, and the stored spelling is kept for the delete below.
        // If nothing matches, the list is empty and no delete is made.
        if (std::strcmp(a3, "*") == 0 || strcasecmp(r->fsName, a3) == 0) names.emplace_back(r->fsName);
        filespaceDb->fmDbFSDbFree(r);
      }
      filespaceDb->fmDbFSDbQueryEnd(h);
    }
    for (const std::string& n : names) {
      if (filespaceDb->fmDbFSDbDelete(n.c_str()) != 0) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): error when deleting filespace.\n", who);
        *resultCode = ADM_DB;
        // Stops at the first failure; the entries deleted before it stay deleted.
        break;
      }
    }
    filespaceDb->fmDbFSDbClose(0, 0);
    return 0;
  }
  NodeDbOpen open(nodeProxyDb);
  if (!nodeDbReady(open, who, resultCode)) return 0;
  int rc = 0;
  // File spaces also have a need of 4 but returned above, so 4 can only mean a policy set here.
  switch (need) {
    case 3: rc = nodeProxyDb->fmDbNodeProxyDbDeleteDomain(a2); break;
    case 4: rc = nodeProxyDb->fmDbNodeProxyDbDeletePS(a2, a3); break;
    case 5: rc = nodeProxyDb->fmDbNodeProxyDbDeleteMC(a2, a3, w(words, count, 4)); break;
    default: rc = nodeProxyDb->fmDbNodeProxyDbDeleteCG(a2, a3, w(words, count, 4), w(words, count, 5)); break;
  }
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): could not delete the object, rc=%d.\n", who, rc);
    *resultCode = ADM_DB;
  }
  return 0;
}

int ZccFMVirtualServerSessionManager::DUMP_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count,
                                                   uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::DUMP_Command";
  // The name has been raised to upper case with the other words, in line with the default's
  // spelling.
  const char* name = count > 1 ? w(words, count, 1) : kDefaultDumpFile;
  if (int rc = sendLine(sess, std::string("\nDumping KVT Client Virtual Server databases to file '") + name + "'...\n"))
    return rc;
  // The dump is appended to the file named, relative to the working directory.
  FILE* f = std::fopen(name, "ae");
  if (!f) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): cannot open '%s' for the dump, errno=%d.\n", who, name, errno);
    *resultCode = ADM_DB;
    return 0;
  }
  LinkedList_t* nodes = nullptr;
  {
    // The block closes the node database before the loop below opens the databases of the single
    // nodes.
    NodeDbOpen open(nodeProxyDb);
    if (!open.ok()) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not open node-proxy database.\n", who);
      *resultCode = ADM_DB;
      std::fclose(f);
      return 0;
    }
    nodeProxyDb->dumpStream(f);
    int why = 0;
    // Null with why at 0 leaves the result untouched: the dump then holds just the node database's
    // part.
    nodes = BuildNodeNameList(nodeProxyDb, &why);
    // Out of memory fails the command through its end verb: without it the client would
    // wait for an answer that never comes.
    if (why == RC_NO_MEMORY) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Ran out of memory.\n", who);
      *resultCode = ADM_DB;
    }
  }
  if (nodes) {
    // A node whose file space or object database cannot be opened is passed over for that part,
    // and the dump goes on with the rest.
    for (llNode_t* n = nodes->llGetNextItem(nodes, nullptr); n; n = nodes->llGetNextItem(nodes, n)) {
      const char* node = static_cast<const char*>(nodes->llGetData(nodes, n));
      if (filespaceDb->fmDbFSDbOpen(node, 1, 60, 0) == 0) {
        filespaceDb->dumpStream(f);
        filespaceDb->fmDbFSDbClose(0, 0);
      }
      if (vsfm->ObjDbLockAndOpen(node) == 0) {
        objectDb->dumpStream(f);
        // The mutex is taken and released once per node, so other sessions can use the object
        // database between two nodes of a long dump.
        vsfm->ObjDbUnlock();
        vsfm->ObjDbClose();
      }
    }
    freeNameList(nodes);
  }
  std::fclose(f);
  return 0;
}

// Sends a fixed text that is not derived from the dispatch table, so a new keyword has to be added
// here by hand.
int ZccFMVirtualServerSessionManager::HELP_Command(ZccVirtualServerSession* sess, DString*, uint16_t, uint16_t*) {
  static const char* const kHelp[] = {
      "\n************** INTERNAL USE ONLY ! **************\n\n",
      "   DEFINE DOMAIN domain\n",
      "   DEFINE POLICYSET domain policyset\n",
      "   DEFINE MGMTCLASS domain policyset mgmtclass\n",
      "   DEFINE COPYGROUP domain policyset mgmtclass copygroup\n",
      "                       [VERE=n] [VERD=n] [RETE=n] [RETO=n]\n",
      "   \n",
      "   DELETE FILESPACE nodename filespace\n",
      "   DELETE FILESPACE nodename *\n",
      "   DELETE DOMAIN domain\n",
      "   DELETE POLICYSET domain policyset\n",
      "   DELETE MGMTCLASS domain policyset mgmtclass\n",
      "   DELETE COPYGROUP domain policyset mgmtclass copygroup\n",
      "   \n",
      "   DUMP [file-name]\n",
      "   \n",
      "   HELP\n",
      "   \n",
      "   QUERY NODE\n",
      "   QUERY PROXY\n",
      "   QUERY FILESPACE\n",
      "   QUERY DOMAIN domain\n",
      "   QUERY POLICYSET domain policyset\n",
      "   QUERY MGMTCLASS domain policyset mgmtclass \n",
      "   QUERY COPYGROUP domain policyset mgmtclass copygroup\n",
      "   \n",
      "   REGISTER NODE nodename\n",
      "   \n",
      "   REMOVE NODE nodename\n",
      "   \n",
      "   SHOW VERSION nodename\n",
      "   \n",
      "   UPDATE DOMAIN domain\n",
      "   UPDATE POLICYSET domain policyset\n",
      "   UPDATE MGMTCLASS domain policyset mgmtclass\n",
      "   UPDATE COPYGROUP domain policyset mgmtclass copygroup\n",
      "                       [VERE=n] [VERD=n] [RETE=n] [RETO=n]\n",
      "\n************** INTERNAL USE ONLY ! **************\n",
  };
  // Adjacent string literals join silently when a comma is lost between them. The count turns such
  // a slip, or a dropped line, into a compile error.
  static_assert(sizeof kHelp / sizeof kHelp[0] == 38);
  for (const char* line : kHelp)
    if (int rc = sendLine(sess, line)) return rc;
  return 0;
}

int ZccFMVirtualServerSessionManager::QUERY_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count,
                                                    uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::QUERY_Command";
  if (count < 2) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid number of arguments.\n", who);
    *resultCode = ADM_ARGS;
    return 0;
  }
  // Built for every kind of query, not just those that walk the nodes. An empty catalog therefore
  // answers ADM_DB even to QUERY DOMAIN.
  LinkedList_t* nodes = BuildNodeNameList(nodeProxyDb);
  if (!nodes) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): No nodes were found in the VSDB!\n", who);
    *resultCode = ADM_DB;
    return 0;
  }
  // Frees the list on each of the many returns below; eachNode borrows it and must not outlive it.
  std::unique_ptr<LinkedList_t, void (*)(LinkedList_t*)> keep(nodes, freeNameList);
  const char* obj = w(words, count, 1);
  // Runs fn for each name and stops at the first nonzero code, so a broken session ends the walk.
  // A callback returns 0 to pass over a node.
  auto eachNode = [&](auto fn) -> int {
    for (llNode_t* n = nodes->llGetNextItem(nodes, nullptr); n; n = nodes->llGetNextItem(nodes, n))
      if (int rc = fn(static_cast<const char*>(nodes->llGetData(nodes, n)))) return rc;
    return 0;
  };
  if (abbrev(obj, "NODE", 1)) {
    if (int rc = sendLine(sess, "\nNodes\n-----------------------------------------\n")) return rc;
    return eachNode([&](const char* node) { return sendLine(sess, std::string(node) + "\n"); });
  }
  if (abbrev(obj, "PROXY", 4)) {
    NodeDbOpen open(nodeProxyDb);
    if (!open.ok()) return 0;
    fmDbProxyRuleQueryCriteria crit{};
    fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryProxyRule, &crit);
    if (!h) return 0;
    int rc = sendLine(sess, "\nProxy Relationships (Target -- Agent)\n--------------------------------------\n");
    void* r;
    // rc is tested before the next result is fetched. In the other order a failed send would fetch
    // one more result that nobody frees.
    while (rc == 0 && nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      auto* p = static_cast<fmDbProxyRuleQueryResults*>(r);
      rc = sendLine(sess, std::string(p->targetNode) + " -- " + p->agentNode + "\n");
      nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryProxyRule, r);
    }
    nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
    return rc;
  }
  if (abbrev(obj, "FILESPACE", 2)) {
    if (int rc = sendLine(sess, "\nFilespaces (NODENAME -- FILESPACE)\n--------------------------------------\n")) return rc;
    // An optional third word narrows the listing to one node; without it all nodes are listed.
    const char* only = count > 2 ? w(words, count, 2) : nullptr;
    return eachNode([&](const char* node) {
      if (only && strcasecmp(only, node) != 0) return 0;
      if (filespaceDb->fmDbFSDbOpen(node, 1, 60, 0) != 0) return 0;
      int rc = 0;
      if (fmQueryHandle* h = filespaceDb->fmDbFSDbQueryBegin(nullptr)) {
        fmDbFSQueryResults* r;
        // After a failed send the loop stops, but the query is still ended and the database closed
        // before the code is returned.
        while (rc == 0 && filespaceDb->fmDbFSDbGetNextQueryResult(h, &r) == 0) {
          rc = sendLine(sess, std::string(node) + " -- " + r->fsName + "\n");
          filespaceDb->fmDbFSDbFree(r);
        }
        filespaceDb->fmDbFSDbQueryEnd(h);
      }
      filespaceDb->fmDbFSDbClose(0, 0);
      return rc;
    });
  }
  fmDbQueryType_t type;
  const char* heading;
  if (abbrev(obj, "DOMAIN", 2)) type = fmDbQueryDomain, heading = "\nDOMAINS\n--------------------------------------\n";
  else if (abbrev(obj, "POLICYSET", 2))
    type = fmDbQueryPolicySet, heading = "\nPOLICYSETS\n--------------------------------------\n";
  else if (abbrev(obj, "MGMTCLASS", 2))
    type = fmDbQueryMgmtClass, heading = "\nMGMTCLASS\n--------------------------------------\n";
  else if (abbrev(obj, "COPYGROUP", 3))
    type = fmDbQueryCopyGroup, heading = "\nCOPYGROUPS\n--------------------------------------\n";
  else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Unknown command.\n", who);
    *resultCode = ADM_ARGS;
    return 0;
  }
  fmDbPolicyQueryCriteria crit{};
  // Copies a word only if it was given; a criterion without a word keeps the zeros of the
  // initialiser. The size passed along is that of the target field.
  auto put = [&](char* out, size_t size, uint16_t i) {
    if (i < count) fmDbCopyText(out, size, w(words, count, i));
  };
  put(crit.domain, sizeof crit.domain, 2);
  if (type == fmDbQueryCopyGroup) {
    put(crit.policySet, sizeof crit.policySet, 3);
    put(crit.mgmtClass, sizeof crit.mgmtClass, 4);
    put(crit.copyGroup, sizeof crit.copyGroup, 5);
  }
  // The heading goes out before the database is opened, so it is sent even when no rows can
  // follow.
  if (int rc = sendLine(sess, heading)) return rc;
  NodeDbOpen open(nodeProxyDb);
  if (!open.ok()) return 0;
  fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(type, &crit);
  if (!h) return 0;
  int rc = 0;
  void* r;
  while (rc == 0 && nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
    auto* p = static_cast<fmDbPolicyQueryResults*>(r);
    // Each deeper kind adds a part to the line. A domain gives D, a policy set D:S, a class D:S:M
    // and a copy group D:S:M:C::VERE=2,VERD=1,RETE=30,RETO=60. Null parts become empty, so the
    // number of colons stays the same for a kind.
    std::string line = p->domain ? p->domain : "";
    if (type != fmDbQueryDomain) line += std::string(":") + (p->policySet ? p->policySet : "");
    if (type == fmDbQueryMgmtClass || type == fmDbQueryCopyGroup) line += std::string(":") + (p->mgmtClass ? p->mgmtClass : "");
    if (type == fmDbQueryCopyGroup) {
      // The fixed text is 23 characters and four 32-bit numbers take at most 11 each, so 68 bytes
      // with the terminator fit.
      char v[96];
      std::snprintf(v, sizeof v, "VERE=%d,VERD=%d,RETE=%d,RETO=%d", p->info.verDataExists, p->info.verDataDeleted,
                    p->info.verRetainExtra, p->info.verRetainOnly);
      line += std::string(":") + (p->copyGroup ? p->copyGroup : "") + "::" + v;
    }
    rc = sendLine(sess, line + "\n");
    nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(type, r);
  }
  nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
  return rc;
}

// Reclaims the node database first, then the file space and object databases of each node. A
// failure in one sets ADM_DB and the work goes on with the next; nothing sets the result back, so
// one failure is enough to mark the whole command.
int ZccFMVirtualServerSessionManager::RECLAIMSPACE_Command(ZccVirtualServerSession* sess, DString*, uint16_t,
                                                           uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::RECLAIMSPACE_Command";
  if (int rc = sendLine(sess, "\nReclaiming space in the VSDB files, please wait...\n")) return rc;
  LinkedList_t* nodes = nullptr;
  {
    // The names are read and the node database reclaimed under this one open, which ends with the
    // block, before the per-node work starts.
    NodeDbOpen open(nodeProxyDb);
    if (!nodeDbReady(open, who, resultCode)) return 0;
    int why = 0;
    nodes = BuildNodeNameList(nodeProxyDb, &why);
    if (why == RC_NO_MEMORY) {  // failed through the end verb, as in the dump
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Ran out of memory.\n", who);
      *resultCode = ADM_DB;
    }
    if (int rc = nodeProxyDb->reclaimNow()) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): reclaiming the node database failed, rc=%d.\n", who, rc);
      *resultCode = ADM_DB;
    }
  }
  // No names means no per-node work. If memory was the cause, the result already says so.
  if (!nodes) return 0;
  for (llNode_t* n = nodes->llGetNextItem(nodes, nullptr); n; n = nodes->llGetNextItem(nodes, n)) {
    const char* node = static_cast<const char*>(nodes->llGetData(nodes, n));
    if (filespaceDb->fmDbFSDbOpen(node, 1, 60, 0) == 0) {
      if (filespaceDb->reclaimNow() != 0) *resultCode = ADM_DB;
      filespaceDb->fmDbFSDbClose(0, 0);
    }
    if (vsfm->ObjDbLockAndOpen(node) == 0) {
      if (objectDb->reclaimNow() != 0) *resultCode = ADM_DB;
      // The mutex is held for one node's reclaim at a time and released before the close, which
      // takes it again by itself.
      vsfm->ObjDbUnlock();
      vsfm->ObjDbClose();
    }
  }
  freeNameList(nodes);
  return 0;
}

// Adds the node as a user under the default policy and then its proxy rules. These are two
// separate calls: when the second fails the result is ADM_DB, but the node added by the first
// stays.
int ZccFMVirtualServerSessionManager::REGISTER_Command(ZccVirtualServerSession*, DString* words, uint16_t count,
                                                       uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::REGISTER_Command";
  if (!objectCommand(words, count, "NODE", 1, who, resultCode)) return 0;
  NodeDbOpen open(nodeProxyDb);
  if (!nodeDbReady(open, nullptr, resultCode)) return 0;
  const char* node = w(words, count, 2);
  // The length is tested first, so a name that is too long is refused without reaching the
  // database.
  if (std::strlen(node) > FMDB_NODE_NAME_MAX ||
      nodeProxyDb->fmDbNodeProxyDbAddUser(node, 0, nullptr, nullptr, nullptr, FMDB_DEFAULT_POLICY, 1) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not register the NODE.\n", who);
    *resultCode = ADM_DB;
  } else if (nodeProxyDb->fmDbNodeProxyDbAddProxyRulesForUser(node, proxyRulesBoth) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not add proxy rules for the NODE.\n", who);
    *resultCode = ADM_DB;
  }
  return 0;
}

int ZccFMVirtualServerSessionManager::REMOVE_Command(ZccVirtualServerSession*, DString* words, uint16_t count,
                                                     uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::REMOVE_Command";
  // No command name is passed, so a wrong number of words sets the result without a trace line.
  if (!objectCommand(words, count, "NODE", 1, nullptr, resultCode)) return 0;
  NodeDbOpen open(nodeProxyDb);
  if (!nodeDbReady(open, nullptr, resultCode)) return 0;
  // Any nonzero code becomes ADM_DB; the client is not told whether the node was missing or the
  // delete failed.
  if (nodeProxyDb->fmDbNodeProxyDbDeleteUser(w(words, count, 2)) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Could not remove the NODE.\n", who);
    *resultCode = ADM_DB;
  }
  return 0;
}

int ZccFMVirtualServerSessionManager::SHOW_Command(ZccVirtualServerSession*, DString* words, uint16_t count,
                                                   uint16_t* resultCode) {
  constexpr char who[] = "ZccFMVirtualServerSessionManager::SHOW_Command";
  // The object needs four letters here: SHOW VERS N1 passes, while SHOW VER N1 ends with
  // ADM_SYNTAX.
  if (!objectCommand(words, count, "VERSION", 4, nullptr, resultCode)) return 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Showing objects for:\n   *NODE       : <%s>\n", who,
           w(words, count, 2));
  return 0;
}
