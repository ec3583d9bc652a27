// SET, QUERY and DELETE ACCESS.
#include "client/clc/zrcaccess.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcqdedup.h"
#include "client/clc/zrcqvm.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuauth.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/rs/rsaccess.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Message numbers, handed to nlprintf, nlfprintf or clcMsgText. Several come in backup/archive
// pairs, and the rule type picks which of the two is shown.
constexpr unsigned kMsgBackupText = 11013;
constexpr unsigned kMsgArchiveText = 11014;
constexpr unsigned kMsgEnded = 1148;
constexpr unsigned kMsgDeleteWhich = 11319;
constexpr unsigned kMsgNoInput = 1116;
constexpr unsigned kMsgStopped = 1074;
constexpr unsigned kMsgNotARule = 1137;
constexpr unsigned kMsgFailOver = 2113;
constexpr unsigned kMsgListStopped = 11323;
constexpr unsigned kMsgListDiscarded = 11324;
constexpr unsigned kMsgBadOperands = 1140;
constexpr unsigned kMsgNameTooLong = 9354;
constexpr unsigned kMsgProxy = 1538;
constexpr unsigned kMsgVmFull = 7423;
constexpr unsigned kMsgNoBackupFs = 1084;
constexpr unsigned kMsgNoArchiveFs = 1083;
constexpr unsigned kMsgNoBackupObj = 1100;
constexpr unsigned kMsgNoArchiveObj = 1099;
constexpr unsigned kMsgQueryFailed = 1091;
constexpr unsigned kMsgNodeRefused = 1132;
constexpr unsigned kMsgNoFs = 14000;

// Marks a rule row with no second server rule folded into it. Rule ids are unsigned, so the marker
// is the largest unsigned value.
constexpr unsigned kNoSecond = static_cast<unsigned>(-1);
// Longest node, owner, server or password text accepted, without the ending NUL; buffers for it
// need one byte more.
constexpr size_t kNameMax = 64;
constexpr size_t kAnswerMax = 128;
// Values of the control block's accessType that send SET ACCESS to SetAccessVirtual; with other
// values it defines a rule on a file name.
constexpr int kAccessTypeVm = 1, kAccessTypeVApp = 2;

// An accessRule holds plain char pointers and has no destructor doing this work, so clearing the
// vector alone would leak the three texts of each row.
void freeRules(std::vector<accessRule>* rules) {
  for (accessRule& r : *rules) freeTheRule(&r);
  rules->clear();
}

// The path a rule's file name shows, named from the file-space table.
std::string rulePath(fileSpec_t* fspec, corrSTable_t* table) {
  const bool anyAll = fspec->fsID == NULL_FSID && fspec->hl && strcmp(fspec->hl, "*") == 0 && fspec->ll &&
                      strcmp(fspec->ll, "/*") == 0;
  if (anyAll) return "*";
  // Without a table entry, because the rule names no file space or the table doesn't know its id,
  // the file space is shown as "*" and the Mac file system fields are cleared. Clearing matters
  // because PrintAccess uses one fspec for all answers, and values of the previous rule would
  // otherwise remain.
  _CorrSInfo* e = fspec->fsID != NULL_FSID && table ? table->ctFindItem(fspec->fsID, nullptr) : nullptr;
  if (!e) {
    fmSetFileSpace(fspec, "*");
    fmSetBIsMacHfsFS(fspec, 0);
    fmSetMacHfsFsName(fspec, nullptr);
  } else {
    fmSetFileSpace(fspec, table->ctGetFilespaceName(e));
    fspec->bIsFSCaseSensitive = table->ctGetBIsFSCaseSensitive(e);
    fmSetBIsMacHfsFS(fspec, table->ctGetBIsMacHfsFS(e));
    fmSetMacHfsFsName(fspec, table->ctGetMacHfsFsName(e));
  }
  // A high-level part of just "*" or "/" adds nothing to the shown path, so it is blanked before
  // the full name is built.
  if (fspec->hl && (strcmp(fspec->hl, "*") == 0 || strcmp(fspec->hl, "/") == 0)) fmSetPathName(fspec, "");
  const char* full = fmGetFullName(fspec);
  return full ? full : "";
}

// Room for one more rule, the array growing by 100 entries: false when memory ran out.
bool growRules(std::vector<accessRule>* rules) {
  // Reserving ahead keeps the later push_back from allocating, so running out of memory shows up
  // here as false and not as an exception in the middle of the answer loop. With 100 rows in a
  // capacity of 100, the next call reserves 200.
  if (rules->size() < rules->capacity()) return true;
  try {
    rules->reserve(rules->size() + 100);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Common way out of PrintAccess once the listing has begun: reports the result, releases the rules
// and the file spec, and hands rc back unchanged. A user's quit counts as a normal end and gets
// the same closing message as 0. fspec may be null when it was not created yet.
int PrintAccessExit(int rc, std::vector<accessRule>* rules, fileSpec_t* fspec, int deleteMode) {
  Sess_o* s = zorcCB.sess;
  if (rc == 0 || rc == RC_USER_QUIT) nlprintf(kMsgEnded, deleteMode ? "Delete Access" : "Query Access");
  else ProcessError2(rc, s, deleteMode ? "Delete Access" : "Query Access", nullptr, nullptr, 0, trSrcFile, __LINE__);
  freeRules(rules);
  if (fspec) fmDeleteFileSpec(fspec);
  return rc;
}

namespace {

// Reads the rule numbers to delete and deletes them: 0, 101 the user quit, or a code.
int deleteChosen(const std::vector<accessRule>& rules) {
  Sess_o* s = zorcCB.sess;
  nlprintf(kMsgDeleteWhich);
  fflush(stdout);
  char line[kAnswerMax + 2] = {};
  // End of input counts as choosing nothing: it is reported, but the command still ends with 0.
  if (!fgets(line, sizeof line, stdin)) {
    nlprintf(kMsgNoInput);
    return 0;
  }
  static const char kSeps[] = " ,\t\n";
  for (char* save = nullptr, *tok = strtok_r(line, kSeps, &save); tok; tok = strtok_r(nullptr, kSeps, &save)) {
    // Only the first letter is looked at, so a word such as "quit" also stops the command.
    if (tok[0] == 'q' || tok[0] == 'Q') {
      nlprintf(kMsgStopped);
      return RC_USER_QUIT;
    }
    char* end = nullptr;
    long n = strtol(tok, &end, 10);
    // The digit test on the first character turns away "+3" and "-3", which strtol would take; the
    // test of *end turns away "3x". A bad token is reported and skipped, and the rest of the line
    // still counts.
    if (!isdigit(static_cast<unsigned char>(tok[0])) || *end || n < 1 || n > static_cast<long>(rules.size())) {
      nlprintf(kMsgNotARule, tok);
      continue;
    }
    // The numbers shown to the user start at 1, the vector at 0.
    const accessRule& r = rules[static_cast<size_t>(n - 1)];
    int rc = cuAuthDel(s, r.ruleId);
    // One displayed row may stand for two server rules, so both must go. If the first deletion
    // fails, the second is not tried.
    if (rc == 0 && r.secondId != kNoSecond) rc = cuAuthDel(s, r.secondId);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

// Accepts null, and sets each pointer to null after freeing it, so a second call on the same rule
// does nothing.
void freeTheRule(accessRule* rule) {
  if (!rule) return;
  for (char** text : {&rule->node, &rule->owner, &rule->path}) {
    if (*text) zorFree(*text, trSrcFile, __LINE__);
    *text = nullptr;
  }
}

int apiSetAccess(Sess_o*, unsigned char, const char*, const char*, const char* path) {
  // Virtual-machine rules are not supported on this platform.
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Enter apiSetAccess() objName: %s\n", path ? path : "");
  return RC_NOT_SUPPORTED;
}

// Judges by the text alone: 1 when the name ends with the file spec's directory delimiter, 0 for
// an empty or null name. With "/" as delimiter, "/home/" gives 1 and "/home" gives 0.
int isADirectory(const char* name, const fileSpec_t* fspec) {
  if (!name || !fspec || !*name) return 0;
  return name[strlen(name) - 1] == fspec->dirDelimiter ? 1 : 0;
}

namespace {

// Out of memory while the rules arrive: the rest of the answers are read and dropped.
int ruleArrayFull(Sess_o* s, std::vector<accessRule>* rules, fileSpec_t* fspec, int deleteMode) {
  nlprintf(kMsgListStopped);
  cuFlushServerStream(s);
  nlprintf(kMsgListDiscarded);
  return PrintAccessExit(RC_NO_MEMORY, rules, fspec, deleteMode);
}

}  // namespace

// Serves both QUERY ACCESS and DELETE ACCESS: it collects all rules first, then lists them, and
// with deleteMode set goes on to ask which to delete. The order matters, since the deletions send
// requests over the same session that delivers the answers.
int PrintAccess(int deleteMode) {
  Sess_o* s = zorcCB.sess;
  std::vector<accessRule> rules;
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) return PrintAccessExit(rc, &rules, nullptr, deleteMode);
  corrSTable_t* table = zorcCB.stable;
  const char* from = s->sessGetString(SESS_ATTR_FROM_NODE);
  const char* own = s->sessGetString(SESS_ATTR_NODENAME);
  // The table is read for the node whose data is being accessed: the from-node if one is set, else
  // the session's own node name.
  if (!table || table->ctTempSetFromNode(from && *from ? from : own ? own : "") != 0 || table->ctGetTable(s) != 0) {
    // The rules' paths cannot be named without the table; ending quietly with 0 would report
    // a listing that never ran as done.
    ProcessError2(RC_UNEXPECTED, s, deleteMode ? "Delete Access" : "Query Access", nullptr, nullptr, 0, trSrcFile,
                  __LINE__);
    return -1;
  }
  fileSpec_t* fspec = fmNewFileSpec("", "", "");
  if (!fspec) return PrintAccessExit(RC_NO_MEMORY, &rules, nullptr, deleteMode);
  rc = cuAuthQry(s);
  if (rc != 0) return PrintAccessExit(rc, &rules, fspec, deleteMode);
  // The query has already been sent, so from here on running out of memory must go through
  // ruleArrayFull, which drains the answers, and not straight to PrintAccessExit.
  if (!growRules(&rules)) return ruleArrayFull(s, &rules, fspec, deleteMode);
  for (;;) {
    unsigned id = 0;
    unsigned char type = 0;
    char node[130] = "", owner[130] = "";
    rc = cuGetAuthQryResp(s, &id, &type, node, sizeof node, owner, sizeof owner, fspec);
    if (rc != 0) break;
    // The server side of a root rule has an empty owner; SetAccess does the reverse and turns
    // "root" into an empty owner before defining the rule.
    if (!owner[0]) snprintf(owner, sizeof owner, "root");
    const std::string path = rulePath(fspec, table);
    // The probe only borrows the local buffers for the comparison, so it must never be given to
    // freeTheRule or stored in the vector.
    accessRule probe{node, owner, const_cast<char*>(path.c_str()), id, kNoSecond, type};
    accessRule* same = compareRule(&probe, rules.data(), static_cast<unsigned>(rules.size()));
    // A second rule that compares equal is folded into the existing row by keeping its id in
    // secondId. For ids 4 and 9 one row is shown, and deleting it removes both. If the matching
    // row already has a second id, the new rule gets a row of its own.
    if (same && same->secondId == kNoSecond) {
      same->secondId = id;
      continue;
    }
    accessRule r{StrDup(node), StrDup(owner), StrDup(path.c_str()), id, kNoSecond, type};
    // Checks the three copies and makes room for the next row in one step. On failure r is not in
    // the vector yet, so it is freed here and the collected rows by ruleArrayFull.
    if (!r.node || !r.owner || !r.path || !growRules(&rules)) {
      freeTheRule(&r);
      return ruleArrayFull(s, &rules, fspec, deleteMode);
    }
    rules.push_back(r);
  }
  // The listing ends with its end-of-list code.
  rc = rc == RC_NO_MORE || rc == 2 ? 0 : rc;
  int lineCount = 0, shown = 0;
  // The rc test keeps a failed query from showing a partial list, and ends the listing when
  // ZrcDisplayResp returns something other than 0.
  for (size_t i = 0; rc == 0 && i < rules.size(); ++i) {
    const accessRule& r = rules[i];
    const std::string kind = clcMsgText(r.type == BU_RULE_BACKUP ? kMsgBackupText : kMsgArchiveText);
    char line[5182];
    // In delete mode the row starts with the number deleteChosen expects, the index plus 1; the
    // rest of the line is written behind it at offset at.
    int at = deleteMode ? snprintf(line, sizeof line, "%3d   ", static_cast<int>(i + 1)) : 0;
    snprintf(line + at, sizeof line - static_cast<size_t>(at), "%-8s %-10s  %-10s  %s", kind.c_str(), r.node, r.owner,
             r.path);
    rc = ZrcDisplayResp(line, &lineCount);
    ++shown;
  }
  printf("\n");
  // The question is asked only after the whole list was shown without error and holds at least one
  // rule. The fail-over check comes this late because listing is still allowed there; only the
  // deletion is refused.
  if (deleteMode && rc == 0 && !rules.empty()) {
    if (cmdSupportsFailOver(zorcCB.cmd) != 0) {
      const char* name = getCmdName();
      nlprintf(kMsgFailOver, name ? name : "");
      rc = -1;
    } else {
      rc = deleteChosen(rules);
    }
  }
  return PrintAccessExit(rc, &rules, fspec, deleteMode);
}

// Carries out the virtual-machine and vApp forms of SET ACCESS and turns their result into a
// message. A refused node returns 1; other failures return their own code.
int SetAccessVirtual(Sess_o* s, int accessType, unsigned char type, const char* node, const char* owner,
                     const char* path) {
  // Neither form is supported on this platform.
  std::string ownerCopy = owner ? owner : "";
  // SetAccessVAPP is given a writable buffer, hence the copy of owner; a null owner becomes an
  // empty string.
  const int rc = accessType == kAccessTypeVm ? apiSetAccess(s, type, node, owner, path)
                                             : SetAccessVAPP(s, &ownerCopy[0]);
  switch (rc) {
    case 0: nlprintf(kMsgEnded, "Set Access"); return 0;
    case RC_CT_FS_NOT_FOUND: nlfprintf(stderr, kMsgNoFs, path ? path : ""); return rc;
    case ABORT_NODE_REFUSED:
      nlfprintf(stderr, kMsgNodeRefused, type == BU_RULE_BACKUP ? "Backup" : "Archive", node ? node : "");
      return 1;
    default: nlfprintf(stderr, ZccRCMap::ccMap(rc), "", "", "", ZccRCMap::CodeInsert(rc).text); return rc;
  }
}

// Operands are, in order, the rule type, the path, the node and an optional owner. The checks run
// from cheap to costly, and the server is asked to define the rule only after buValidateAccess
// accepts the path.
int SetAccess() {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* s = c.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) return rc;
  // A proxy session is turned away for every form but the vApp one.
  if (s->sessGetBool(SESS_ATTR_PROXY) && c.accessType != kAccessTypeVApp) {
    nlfprintf(stderr, kMsgProxy);
    printf("\n");
    return RC_ONLY_VAPP_RULES;
  }
  if (c.opCount < 3) {
    nlfprintf(stderr, kMsgBadOperands);
    return 1;
  }
  std::string word = c.operands[0];
  for (char& ch : word) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  unsigned char type;
  // Any leading part of the word selects the type, whatever its case: "b" and "Back" mean BACKUP,
  // "arch" means ARCHIVE. An empty word must be excluded first, since a comparison over zero
  // characters matches anything.
  if (!word.empty() && strncmp("BACKUP", word.c_str(), word.size()) == 0 && word.size() <= 6) type = BU_RULE_BACKUP;
  else if (!word.empty() && strncmp("ARCHIVE", word.c_str(), word.size()) == 0 && word.size() <= 7) type = BU_RULE_ARCHIVE;
  else {
    nlfprintf(stderr, kMsgBadOperands);
    return 1;
  }
  // The typed form of the path is preferred over the operand when there is one; the owner below is
  // treated alike.
  const char* path = c.operandsTyped && c.operandsTyped[1] ? c.operandsTyped[1] : c.operands[1];
  std::string node = c.operands[2];
  // Without a fourth operand the rule applies to all owners, written "*".
  std::string owner = c.opCount > 3 ? (c.operandsTyped && c.operandsTyped[3] ? c.operandsTyped[3] : c.operands[3]) : "*";
  if (node.size() > kNameMax || owner.size() > kNameMax) {
    const bool nodeLong = node.size() > kNameMax;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "SetAccess(): %s length %d exceeds the max value(%d)\n",
             nodeLong ? "node" : "owner", static_cast<int>(nodeLong ? node.size() : owner.size()),
             static_cast<int>(kNameMax));
    nlfprintf(stderr, kMsgNameTooLong, nodeLong ? node.c_str() : owner.c_str());
    return 1;
  }
  if (owner == "root") owner.clear();
  const char* what = type == BU_RULE_BACKUP ? "Backup" : "Archive";
  if (c.accessType == kAccessTypeVm || c.accessType == kAccessTypeVApp) {
    rc = SetAccessVirtual(s, c.accessType, type, node.c_str(), owner.c_str(), path);
    // Reset so that the next command in the same control block does not inherit this form.
    c.accessType = 0;
    return rc;
  }
  if (strstr(path, "\\VMFULL-")) {
    nlfprintf(stderr, kMsgVmFull);
    return RC_ACCESS_VM_FULL;
  }
  fileSpec_t* fspec = nullptr;
  // fspec may be set even when validation fails, so both the error path and the normal path must
  // delete it.
  rc = buValidateAccess(s, static_cast<char>(type), &fspec, c.stable, path);
  if (rc != BU_ACCESS_OK) {
    switch (rc) {
      case BU_ACCESS_NO_FS: nlfprintf(stderr, type == BU_RULE_BACKUP ? kMsgNoBackupFs : kMsgNoArchiveFs, path); break;
      case BU_ACCESS_NO_OBJECT: {
        const char* full = fspec ? fmGetFullName(fspec) : path;
        // A path ending in the delimiter names a directory, so the message speaks of a missing
        // file space; otherwise it speaks of a missing object. Without an fspec the path is shown
        // as given.
        if (fspec && isADirectory(path, fspec))
          nlfprintf(stderr, type == BU_RULE_BACKUP ? kMsgNoBackupFs : kMsgNoArchiveFs, full ? full : path);
        else
          nlfprintf(stderr, type == BU_RULE_BACKUP ? kMsgNoBackupObj : kMsgNoArchiveObj, full ? full : path);
        break;
      }
      case BU_ACCESS_QUERY_FAILED: nlfprintf(stderr, kMsgQueryFailed); break;
      default: nlfprintf(stderr, kMsgBadOperands); break;
    }
    if (fspec) fmDeleteFileSpec(fspec);
    return 1;
  }
  // cuAuthDefEnh takes writable buffers, so it works on copies, and the node name in the message
  // below stays as entered.
  std::string nodeCopy = node, ownerCopy = owner;
  rc = cuAuthDefEnh(s, type, &nodeCopy[0], &ownerCopy[0], fspec);
  fmDeleteFileSpec(fspec);
  if (rc == ABORT_NODE_REFUSED) {
    nlfprintf(stderr, kMsgNodeRefused, what, node.c_str());
    return 1;
  }
  if (rc == 0) nlprintf(kMsgEnded, "Set Access");
  return rc;
}

namespace {

constexpr unsigned kMsgLogonOperands = 2830;
constexpr unsigned kMsgLogonPrompt = 11219;
constexpr unsigned kMsgLogonConfirm = 25560;
constexpr unsigned kMsgLogonDiffer = 11311;
constexpr unsigned kMsgLogonEmpty = 1051;
constexpr unsigned kMsgLogonStored = 302;
constexpr int kLogonTries = 3;

// A name operand of SET PASSWORD's other-server form: 0, or -1 reported.
int logonName(const char* value, const char* what, Sess_o* s) {
  // The trace tells an empty name from one that is too long; the user sees the same general error
  // for both.
  static const char kFn[] = "SetLogonInfo";
  if (!value || !*value) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: %s cannot be NULL or an empty string.\n", kFn, what);
  } else if (strlen(value) > kNameMax) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: %s length cannot exceed %d characters.\n", kFn, what,
             static_cast<int>(kNameMax));
  } else {
    return 0;
  }
  ProcessError2(-1, s, "Set Password", nullptr, nullptr, 0, trSrcFile, __LINE__);
  return -1;
}

// Asks for the password twice, up to three times: 0, -1 after three failed attempts, or
// 173 when the terminal cannot be read.
int askLogonPassword(const char* user, const char* name, char* pw, char* again, Sess_o* s) {
  // Differing entries and an empty password each use up one attempt, while a failed terminal read
  // ends the loop at once. Two empty entries are equal, so they pass the first test and are caught
  // by the second.
  for (int attempt = 0; attempt < kLogonTries; ++attempt) {
    const std::string who = std::string(user) + "@" + name;
    nlfprintf(stderr, kMsgLogonPrompt, who.c_str());
    fflush(stderr);
    if (clUtReadPassword(pw, static_cast<uint16_t>(kNameMax), 0) != 0) {
      fputc('\n', stderr);
      ProcessError2(RC_TTY_READ_FAILED, s, "Set Password", nullptr, nullptr, 0, trSrcFile, __LINE__);
      return RC_TTY_READ_FAILED;
    }
    nlfprintf(stderr, kMsgLogonConfirm);
    fflush(stderr);
    if (clUtReadPassword(again, static_cast<uint16_t>(kNameMax), 0) != 0) {
      fputc('\n', stderr);
      ProcessError2(RC_TTY_READ_FAILED, s, "Set Password", nullptr, nullptr, 0, trSrcFile, __LINE__);
      return RC_TTY_READ_FAILED;
    }
    if (strcmp(pw, again) != 0) nlfprintf(stderr, kMsgLogonDiffer);
    else if (!pw[0]) nlfprintf(stderr, kMsgLogonEmpty);
    else return 0;
  }
  return -1;
}

}  // namespace

// Stores the password for a user on another server. The operands are server name, user name and
// optionally the password; with two operands the password is asked for at the terminal.
int SetLogonInfo(char** operands, int count, Sess_o* s, unsigned char kind) {
  static const char kFn[] = "SetLogonInfo";
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Enter\n", kFn);
  if (count != 2 && count != 3) {
    nlfprintf(stderr, kMsgLogonOperands);
    return -1;
  }
  if (!operands || logonName(operands[0], "otherServer", s) != 0 || logonName(operands[1], "otherUser", s) != 0)
    return -1;
  // From here on a failure is carried in rc and not returned at once, so that every path reaches
  // the wiping of both buffers at the end. An early return added below would leave the password on
  // the stack.
  char pw[kNameMax + 1] = {}, again[kNameMax + 1] = {};
  int rc = 0;
  if (count == 3) {
    const char* given = operands[2] ? operands[2] : "";
    // Checked before copying, because snprintf would silently cut a longer password and the wrong
    // one would be stored.
    if (strlen(given) > kNameMax) {
      ProcessError2(RC_TTY_READ_FAILED, s, "Set Password", nullptr, nullptr, 0, trSrcFile, __LINE__);
      rc = RC_TTY_READ_FAILED;
    } else {
      snprintf(pw, sizeof pw, "%s", given);
    }
  } else {
    rc = askLogonPassword(operands[1], operands[0], pw, again, s);
  }
  if (rc == 0) {
    std::string name = operands[0], user = operands[1];
    // Only the server name is upper-cased; the user name keeps its case.
    for (char& ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    rc = pswdFSetOtherPswd(s, &name[0], &user[0], pw, static_cast<char>(kind));
    if (rc == 0) {
      nlfprintf(stdout, kMsgLogonStored);
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: pswdFSetOtherPswd failed with rc=%d\n", kFn, rc);
      ProcessError2(rc, s, "Set Password", nullptr, nullptr, 0, trSrcFile, __LINE__);
    }
  }
  fputc('\n', stdout);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Exit, rc=%d\n", kFn, rc);
  encWipe(pw, sizeof pw);
  encWipe(again, sizeof again);
  return rc;
}
