// The control block, its command option table with the value lists, the per-command
// initialisation and the option callbacks.
#include "client/clc/clcglob.h"

#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "client/clc/clcparse.h"
#include "client/clc/clcsleep.h"
#include "client/clc/clctab.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/ut/trace.h"

namespace {

// The valid mode of the control block's option object, which every row of its table
// admits: its options are the commands' own.
constexpr uint32_t kCommandMode = 32;

// Value lists of the keyword rows (text, minimum abbreviation, value).
const keywordListEntry kAdLocation[] = {{"LOCAL", 1, 0}, {"SERVER", 1, 1}, {nullptr, 0, 0}};
const keywordListEntry kBackupDestination[] = {{"LOCAL", 1, 1}, {"KVT", 1, 2}, {"BOTH", 1, 3}, {nullptr, 0, 0}};
// Each minimum except those of DIFFERENTIAL and INCREMENTAL is the whole word, so FUL or LO falls
// short while DIFF is enough. FULL's 38 is also the row's default and what InitZorcCB sets.
const keywordListEntry kBackupType[] = {{"FULL", 4, 38},        {"COPY", 4, 43}, {"DIFFERENTIAL", 4, 40},
                                        {"INCREMENTAL", 4, 39}, {"LOG", 3, 42},  {nullptr, 0, 0}};
const keywordListEntry kClass[] = {{"CLIENT", 1, CLASS_CLIENT}, {"NAS", 1, CLASS_NAS}, {nullptr, 0, 0}};
const keywordListEntry kDelType[] = {
    {"ACTIVE", 6, DELTYPE_ACTIVE}, {"INACTIVE", 7, DELTYPE_INACTIVE}, {"ALL", 3, DELTYPE_ALL}, {nullptr, 0, 0}};
// CREATE has the value 0, which is also what InitZorcCB leaves behind, so the field alone cannot
// tell a typed CREATE from an option that was not given.
const keywordListEntry kDiffSnapshot[] = {{"CREATE", 3, 0}, {"LATEST", 3, 1}, {nullptr, 0, 0}};
const keywordListEntry kDisplay[] = {{"BASIC", 5, 1}, {"VSSEXCLUDE", 6, 2}, {"ALL", 3, 3}, {nullptr, 0, 0}};
const keywordListEntry kFilter[] = {{"INCLUDE", 4, 1}, {"EXCLUDE", 4, 2}, {"ALL", 1, 0}, {nullptr, 0, 0}};
const keywordListEntry kGroupOperation[] = {{"CREATE", 6, 0}, {nullptr, 0, 0}};
const keywordListEntry kGroupState[] = {{"OPEN", 4, 1}, {"CLOSED", 5, 0}, {nullptr, 0, 0}};
const keywordListEntry kLocation[] = {
    {"SERVER", 1, LOC_SERVER}, {"FILE", 1, LOC_FILE}, {"TAPE", 1, LOC_TAPE}, {nullptr, 0, 0}};
const keywordListEntry kMode[] = {{"FULL", 4, MODE_FULL},
                                  {"DIFFERENTIAL", 4, MODE_DIFFERENTIAL},
                                  {"INCREMENTAL", 1, MODE_INCREMENTAL},
                                  {"SELECTIVE", 1, MODE_SELECTIVE},
                                  {"IFFULL", 3, MODE_IFFULL},
                                  {"IFINCREMENTAL", 3, MODE_IFINCREMENTAL},
                                  {nullptr, 0, 0}};
// IMG has an entry of its own because it is not a leading part of IMAGE, so no minimum length
// could make it an abbreviation. Both give the same value.
const keywordListEntry kObjType[] = {
    {"FILE", 4, OBJTYPE_FILE}, {"IMG", 3, OBJTYPE_IMAGE}, {"IMAGE", 5, OBJTYPE_IMAGE}, {"VM", 2, OBJTYPE_VM},
    {nullptr, 0, 0}};
// Several spellings share a value: COMPLETE and ALL give 2, PARTIAL and SUBTREE 1, NONE and
// FLATTEN 0. NOBASE and NONE need three letters since both begin with NO. The default, 1, is thus
// PARTIAL.
const keywordListEntry kPreservePath[] = {{"COMPLETE", 1, 2}, {"ALL", 1, 2},  {"PARTIAL", 1, 1}, {"SUBTREE", 1, 1},
                                          {"NOBASE", 3, 3},   {"NONE", 3, 0}, {"FLATTEN", 1, 0}, {nullptr, 0, 0}};
// The values start at 1, so the 0 that InitZorcCB stores means the option was not given. OFF and
// ON need two letters because O fits both.
const keywordListEntry kCreateNewBase[] = {{"OFF", 2, 1},    {"NO", 1, 1},      {"ON", 2, 2}, {"YES", 1, 2},
                                           {"IGNORE", 3, 3}, {"MIGRATE", 4, 4}, {nullptr, 0, 0}};

// A date or a time fills its own part of the row's nfDate.
int datePartCallback(optionObject* object, char* value, char*, int, const optionEntry* row, int store, uint16_t) {
  if (!value || !*value) return OPT_RC_INVALID;
  auto* field = static_cast<nfDate*>(object->GetFieldAddress(row->fieldOffset));
  // The parsers work on a copy that starts from the present field. A refused text therefore leaves
  // the field as it was, and FROMTIME keeps the day that FROMDATE put in the same nfDate,
  // whichever of the two comes first.
  nfDate d = *field;
  char tok[kQuotedTokenMax + 1];
  char* cur = value;
  if (GetQuotedToken(&cur, tok) != 0) return OPT_RC_INVALID;
  int rc = row->modifier == M_TIME ? timeParse(tok, &d) : dateParse(tok, &d);
  if (rc != 0) return OPT_RC_INVALID;
  // A call with any other store value only checks the text and changes nothing.
  if (store == 1) *field = d;
  return 0;
}

// The cast is not checked at run time. The callbacks below may therefore be named only in a table
// whose option object really is a ZorcGlobalCB_t, as clcTable's is.
ZorcGlobalCB_t& cbOf(optionObject* object) { return *static_cast<ZorcGlobalCB_t*>(object); }

// The value text of a callback row, unquoted and upper-cased; false when it cannot be read.
bool readValue(const char* value, char* out) {
  // GetQuotedToken moves the pointer it is given, so it gets a local one and the caller's still
  // points to the start; optSnapshotIDCallback reads the same value again after this. The buffer
  // out must hold kQuotedTokenMax + 1 characters.
  char* copy = const_cast<char*>(value);
  if (GetQuotedToken(&copy, out) != 0) return false;
  StrUpper7Bit(out);
  return true;
}

}  // namespace

// Field offsets count from the start of the control block, whose option object (the
// polymorphic base) lies at its start.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define F(name) (offsetof(ZorcGlobalCB_t, name) + 1)
#define ALL OPT_PLATFORM_ALL
// Platform mask of the rows ADLOCATION and VMMOUNTAGE, which stay in the table but are marked for
// Windows only.
#define NOTHERE CMDP_WIN
// Every row is valid in the control block's own mode and for the backup client.
#define ROW(kw, id, field, type, size, plat, kind, p1, p2, mod, fn, list, dnum, dtext) \
  {id, field, type, size, plat, (kCommandMode << 16) | 1u, kind, p1, p2, mod, fn, 0, list, dnum, dtext, kw},
#define FLAG(kw, id, field) ROW(kw, id, F(field), T_BOOL, 0, ALL, K_FLAG, 1, 0, M_NOVALUE, optGeneralCallback, nullptr, 0, nullptr)
// All these selectors write the one byte traceSel, so they exclude one another: a later keyword
// replaces an earlier one.
#define SEL(kw, id, value) ROW(kw, id, F(traceSel), T_BYTE, 0, ALL, K_FLAG, value, 0, M_NOVALUE, optGeneralCallback, nullptr, TRSEL_ALL, nullptr)
// The row carries both the field's size, taken from its declaration, and the longest text allowed.
// When a field is resized, max has to be looked at by hand, since only the size follows.
#define TEXT(kw, id, field, max, kind) ROW(kw, id, F(field), T_TEXT, sizeof(ZorcCBValues::field), ALL, kind, 0, max, kind == K_QTEXTU ? M_PLAIN : M_CASE, optGeneralCallback, nullptr, 0, nullptr)
// The type has to match the width of the member: PRESERVEPATH is T_U16, FILTER T_BYTE, most others
// T_I32. A wider type than the member would write over its neighbour.
#define CHOICE(kw, id, field, type, list, dnum) ROW(kw, id, F(field), type, 0, ALL, K_CHOICE, 0, 0, M_PLAIN, optGeneralCallback, list, dnum, nullptr)
#define YESNO(kw, id, field, dnum) ROW(kw, id, F(field), T_I32, 0, ALL, K_TOGGLE, 1, 0, M_PLAIN, optGeneralCallback, nullptr, dnum, nullptr)
// The date row and the time row of a pair name the same nfDate; the modifier, M_DATE or M_TIME, is
// what tells datePartCallback which parser to use.
#define DATE(kw, id, field, mod) ROW(kw, id, F(field), T_DATE, 7, ALL, K_SPECIAL, 0, 0, mod, datePartCallback, nullptr, 0, nullptr)
// Here field is taken as it stands, not wrapped in F: a row passes 0 when its callback picks the
// target itself, as TYPE and FILENAME do. F adds one to every offset, which keeps 0 free for this.
#define CALLBACK(kw, id, field, fn) ROW(kw, id, field, T_I32, 0, ALL, K_SPECIAL, 0, 0, M_OWN, fn, nullptr, 0, nullptr)

// The row macros end in a comma, so the rows need none. Defaults given here are repeated in
// InitZorcCB (MONITOR 1, BACKUPTYPE 38, LOCATION LOC_SERVER), and the two must be changed
// together. Some rows share a buffer: SNAPSHOTROOT and VIRTUALFSNAME both fill snapRoot, CONSOLE
// and FILENAME both fill infoFile.
const optionEntry clcTable[] = {
    ROW("ADLOCATION", 773, F(adLocation), T_I32, 0, NOTHERE, K_CHOICE, 0, 0, M_PLAIN, optGeneralCallback, kAdLocation, 0, nullptr)
    SEL("ALL", 401, TRSEL_ALL)
    FLAG("ABSOLUTE", 443, absolute)
    CHOICE("BACKUPDESTINATION", 721, backupDestination, T_BYTE, kBackupDestination, 1)
    TEXT("BACKUPSETNAME", 730, backupSetName, 1279, K_QTEXT)
    CHOICE("BACKUPTYPE", 717, backupType, T_I32, kBackupType, 38)
    TEXT("BASESNAPSHOTNAME", 631, baseSnapshotName, 255, K_QTEXT)
    SEL("BASIC", 442, TRSEL_BASIC)
    CHOICE("CLASS", 500, objClass, T_I32, kClass, 0)
    TEXT("COMPONENTNAME", 728, componentName, 255, K_QTEXT)
    ROW("CONSOLE", 152, F(infoFile), T_TEXT, sizeof(ZorcCBValues::infoFile), ALL, K_FLAG, 0, 0, M_OWN, optGeneralCallback, nullptr, 0, kConsoleName)
    FLAG("DELETEFILES", 403, deleteFiles)
    CHOICE("DELTYPE", 612, delType, T_I32, kDelType, 0)
    TEXT("DESCRIPTION", 404, description, 255, K_QTEXT)
    FLAG("DETAIL", 405, detail)
    CHOICE("DIFFSNAPSHOT", 626, diffSnapshot, T_I32, kDiffSnapshot, 0)
    TEXT("DIFFSNAPSHOTNAME", 630, diffSnapshotName, 255, K_QTEXT)
    FLAG("DIRSONLY", 406, dirsOnly)
    CHOICE("DISPLAY", 808, display, T_I32, kDisplay, 1)
    YESNO("DYNAMICIMAGE", 753, dynamicImage, 2)
    TEXT("FILELIST", 429, fileList, 1279, K_QTEXT)
    CALLBACK("FILENAME", 200, 0, filenameCallback)
    FLAG("FILESONLY", 407, filesOnly)
    CHOICE("FILTER", 207, filter, T_BYTE, kFilter, 0)
    DATE("FROMDATE", 408, fromDate, M_DATE)
    TEXT("FROMNODE", 409, fromNode, 64, K_QTEXT)
    TEXT("FROMOWNER", 410, fromOwner, 64, K_QTEXT)
    DATE("FROMTIME", 411, fromDate, M_TIME)
    TEXT("GROUPNAME", 588, groupName, 2303, K_QTEXT)
    CHOICE("GROUPOPERATION", 591, groupOperation, T_I32, kGroupOperation, 0)
    CHOICE("GROUPSTATE", 592, groupState, T_I32, kGroupState, 0)
    FLAG("IFNEWER", 412, ifNewer)
    FLAG("IMAGETOFILE", 585, imageToFile)
    FLAG("INACTIVE", 413, inactive)
    FLAG("INCRBYDATE", 414, incrByDate)
    FLAG("INCREMENTAL", 453, incremental)
    FLAG("INSTANTRESTORE", 766, instantRestore)
    FLAG("LATEST", 415, latest)
    CHOICE("LOCATION", 454, location, T_I32, kLocation, LOC_SERVER)
    CHOICE("MODE", 450, mode, T_I32, kMode, 0)
    YESNO("MONITOR", 495, monitor, 1)
    FLAG("NOJOURNAL", 459, noJournal)
    FLAG("NOPROMPT", 416, noPrompt)
    CALLBACK("NOTRACE", 417, 0, traceCallback)
    CHOICE("OBJTYPE", 613, objType, T_I32, kObjType, 0)
    SEL("OFF", 418, TRSEL_OFF)
    SEL("ON", 419, TRSEL_ON)
    FLAG("PICK", 420, pick)
    DATE("PITDATE", 426, pitDate, M_DATE)
    DATE("PITTIME", 427, pitDate, M_TIME)
    // PP and PRESERVEPATH: one row, both keywords from the shared keyword table.
    CHOICE("PRESERVEPATH", 421, preservePath, T_U16, kPreservePath, 1)
    FLAG("PREVIEW", 723, preview)
    FLAG("QUERYSUMMARY", 777, querySummary)
    FLAG("QUERYDETAIL", 778, queryDetail)
    FLAG("REMOVEOPERANDLIMIT", 270, removeOperandLimit)
    FLAG("RESTART", 422, restart)
    TEXT("RMSLIST", 762, rmsList, 255, K_QTEXT)
    FLAG("SHOWMEMBERS", 590, showMembers)
    FLAG("SNAPDIFF", 625, snapDiff)
    CHOICE("CREATENEWBASE", 627, createNewBase, T_I32, kCreateNewBase, 0)
    FLAG("USEEXISTINGBASE", 629, useExistingBase)
    FLAG("SNAPDIFFHTTPS", 632, snapDiffHttps)
    CALLBACK("SNAPSHOTID", 769, F(snapshotId), optSnapshotIDCallback)
    TEXT("SNAPSHOTROOT", 593, snapRoot, 1024, K_QTEXT)
    CALLBACK("TOC", 451, 0, tocCallback)
    DATE("TODATE", 423, toDate, M_DATE)
    DATE("TOTIME", 424, toDate, M_TIME)
    CALLBACK("TRACE", 400, 0, traceCallback)
    YESNO("TRAVERSE", 206, traverse, 1)
    CALLBACK("TYPE", 551, 0, optTypeCallback)
    FLAG("V2ARCHIVE", 492, v2Archive)
    FLAG("VERIFYIMAGE", 586, verifyImage)
    TEXT("VIRTUALFSNAME", 589, snapRoot, 1024, K_QTEXT)
    ROW("VMMOUNTAGE", 868, F(vmMountAge), T_I32, 0, NOTHERE, K_BOUNDED, 0, 10000, M_PLAIN, optGeneralCallback, nullptr, 0, nullptr)
    FLAG("VOLINFORMATION", 425, volInformation)
    FLAG("VMBACKUPUPDATEGUID", 876, vmBackupUpdateGuid)
    TEXT("WRITERNAME", 727, writerName, 255, K_QTEXT)
    {OPT_LAST_ID, 0, T_I32, 0, ALL, 0, K_END, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, "ZZZLASTENTRY"},
};
// The closing ZZZLASTENTRY row is not counted.
const unsigned clcTableRows = sizeof clcTable / sizeof clcTable[0] - 1;

#undef F
#undef ALL
#undef NOTHERE
#undef ROW
#undef FLAG
#undef SEL
#undef TEXT
#undef CHOICE
#undef YESNO
#undef DATE
#undef CALLBACK
#pragma GCC diagnostic pop

// The mode and the client bit set here match the two halves of the mask that ROW puts in each row,
// kCommandMode above and 1 below. Changing one side alone would put the object and its rows out of
// step. The values of the command fields come from InitZorcCB, not from this body.
ZorcGlobalCB_t::ZorcGlobalCB_t(const optionEntry* table, int lastId, const optSharedOptionTableEntry_t* shared)
    : optionObject(table, static_cast<int16_t>(lastId), shared) {
  static_assert(sizeof(ZorcGlobalCB_t) > sizeof(optionObject), "the control block holds its own fields");
  optSetValidMode(kCommandMode);
  clientType = ctCLBackup;
  clientBit = 1;
}

// The keyword is upper-cased in place, so it must be writable memory. A callback row with a null
// or empty value is called directly with a null value and store 1; every other case, an unknown
// keyword included, is left to optValidateOption2.
int ZorcGlobalCB_t::ValidateCmdOption(const char* value, char* keyword, uint16_t source) {
  if (!keyword) return OPT_RC_INVALID;
  StrUpper7Bit(keyword);
  int id = optGetOptionId(keyword);
  // The lookup may return a negative id; the table row is sought by its positive number.
  if (id < 0) id = -id;
  const optionEntry* row = optGetOptEntry(id);
  // A callback row sees a missing value itself, to name it in its message.
  if (row && row->parseKind == K_SPECIAL && (!value || !*value))
    return row->callback(this, nullptr, keyword, 0, row, 1, source);
  return optValidateOption2(value, keyword, 0, 1, source, id);
}

// Built during static initialisation, before main runs; InitZorcCB with 0 has to follow before a
// command uses it.
ZorcGlobalCB_t zorcCB(clcTable, OPT_LAST_ID, optSharedOptionTable);

// A null or empty dir gives the bare name without a leading slash; "/a" and "b" give "/a/b". The
// path is complete before out is written, so out may overlap dir or name. A result longer than
// size - 1 is cut. name must not be null.
void clcDirFile(char* out, size_t size, const char* dir, const char* name) {
  std::string path = dir ? dir : "";
  if (!path.empty()) path += "/";
  path += name;
  snprintf(out, size, "%s", path.c_str());
}

// With betweenCommands 0 the fields that outlive a command are set up as well; any other value
// resets only what belongs to a single command. The zero form overwrites pointers such as sess,
// editor and opsToFree without releasing them, so it belongs at the start, before they own
// anything.
void InitZorcCB(ZorcGlobalCB_t* cb, int betweenCommands) {
  if (!cb) return;
  if (betweenCommands == 0) {
    cb->opsToFree = nullptr;
    cb->opsToFreeCount = 0;
    cb->stable = nullptr;
    cb->loopFlag = 0;
    // The release store makes the fields written above visible to a thread that reads this flag
    // with acquire order.
    __atomic_store_n(&cb->cmdRunning, 0, __ATOMIC_RELEASE);
    cb->startupDone = 0;
    cb->sess = nullptr;
    cb->sess2 = nullptr;
    cb->cmd = CMD_NONE;
    cb->subCmd = 0;
    cb->verbose = 1;
    cb->cmdIndex = -1;
    cb->canPrintCleanup = clUtCanPrintInCleanUp();
    cb->cmdLine = nullptr;
    cb->editor = nullptr;
    cb->operands = nullptr;
    cb->sched = nullptr;
    cb->input = stdin;
    cb->macroDepth = 0;
    cb->sleepCallback = clcSleepCallbackFunc;
    // The datum is the block itself, so the block must stay at its address for as long as the
    // sleep callback can run.
    cb->sleepDatum = cb;
    cb->adminPromptDone = 0;
  } else if (optionsP) {
    // FILENAME or CONSOLE may have changed the name for the last command; it goes back to the
    // default name in the client directory. Without options loaded the old name stays.
    clcDirFile(cb->infoFile, sizeof cb->infoFile, optionsP->clientDir, kInfoFileName);
  }
  cb->promptOff = 0;
  cb->preservePath = 1;
  cb->operandsTyped = nullptr;
  cb->description[0] = '\0';
  cb->opCount = 0;
  cb->removeOperandLimit = 0;
  cb->fromNode[0] = '\0';
  cb->fromOwner[0] = '\0';
  cb->mode = 0;
  cb->tocGiven = 0;
  cb->incremental = 0;
  cb->objClass = CLASS_CLIENT;
  cb->adLocation = 0;
  cb->nodeType = 0;
  cb->inactive = cb->dirsOnly = cb->filesOnly = cb->latest = cb->pick = 0;
  cb->restartFlag = 0;
  cb->detail = 0;
  cb->traceSel = TRSEL_ALL;
  cb->descGiven = cb->fileListGiven = cb->snapRootGiven = cb->fromDateGiven = cb->toDateGiven = 0;
  cb->pitDateGiven = cb->adLocationGiven = cb->fromNodeGiven = cb->fromTimeGiven = cb->toTimeGiven = 0;
  cb->pitTimeGiven = cb->dynamicImageGiven = cb->groupNameGiven = cb->vfsNameGiven = 0;
  // Only the clock part is reset, so that a date typed without a time covers whole days: FROMDATE
  // alone starts at 00:00:00, while TODATE or PITDATE alone ends at 23:59:59. This must happen
  // before the options are parsed, or it would wipe a typed time.
  cb->fromDate.hour = cb->fromDate.min = cb->fromDate.sec = 0;
  cb->toDate.hour = cb->pitDate.hour = 23;
  cb->toDate.min = cb->pitDate.min = 59;
  cb->toDate.sec = cb->pitDate.sec = 59;
  cb->ifNewer = cb->deleteFiles = cb->incrByDate = cb->volInformation = cb->noPrompt = cb->noJournal = 0;
  cb->schedLog = 0;
  // Redirection and screen size are asked for again at each call, so a window resized since the
  // last command is noticed.
  cb->stdoutRedirected = clUtIsStdoutRedirected();
  clUtGetScreenSize(&cb->screenRows, &cb->screenCols);
  cb->restart = cb->absolute = cb->querySummary = cb->queryDetail = cb->v2Archive = 0;
  cb->backupSetName[0] = '\0';
  cb->location = LOC_SERVER;
  cb->monitor = 1;
  // 2 is also the value of PREFERRED; tocSet is what separates a typed PREFERRED from this
  // default.
  cb->tocValue = 2;
  cb->tocSet = 0;
  cb->snapDiff = cb->createNewBase = cb->diffSnapshot = cb->useExistingBase = cb->snapDiffHttps = 0;
  cb->diffSnapshotName[0] = '\0';
  cb->baseSnapshotName[0] = '\0';
  // 2 is neither of the values 1 and 0 in the YESNO row, so it marks an option that was not typed.
  cb->dynamicImage = 2;
  cb->imageToFile = cb->verifyImage = cb->showMembers = 0;
  cb->groupOperation = cb->groupState = cb->eventType = 0;
  cb->filter = 0;
  snprintf(cb->previewFile, sizeof cb->previewFile, "%s", kPreviewFileName);
  cb->traverse = 1;
  cb->backupDestination = 1;
  cb->backupType = 38;
  cb->preview = 0;
  cb->objType = cb->delType = cb->asNodeOnSched = 0;
  cb->vmMountAge = cb->vmBackupUpdateGuid = 0;
  // The other fields (FILELIST, GROUPNAME, SNAPSHOTROOT, DISPLAY, the access type, ...)
  // keep their last values; those read only behind a given flag are dead with it.
  // Whether SUBDIR came from the command line is the next command's own.
  cb->subdirGiven = 0;
}

// ---- Callbacks ----

int tocCallback(optionObject* object, char* value, char*, int, const optionEntry*, int store, uint16_t) {
  ZorcGlobalCB_t& cb = cbOf(object);
  // Set before the value is looked at, so it records that TOC was typed even when the value is
  // then refused. tocSet, in contrast, is reached only after a valid word.
  cb.tocGiven = 1;
  char tok[kQuotedTokenMax + 1];
  if (!value || !readValue(value, tok)) return OPT_RC_INVALID;
  int v;
  // PRE is the shortest form of PREFERRED, while Y and N are enough for the others; PR matches
  // nothing and is refused.
  if (Abbrev(tok, "PREFERRED", 3)) v = 2;
  else if (Abbrev(tok, "YES", 1)) v = 1;
  else if (Abbrev(tok, "NO", 1)) v = 0;
  else return OPT_RC_INVALID;
  if (store == 1) cb.tocValue = static_cast<uint8_t>(v);
  cb.tocSet = 1;
  return 0;
}

namespace {

// One word of a callback's list: its full text, the fewest letters accepted and the value it
// stands for. An entry with null text ends the list, and findWord relies on it.
struct typeWord {
  const char* text;
  int minimum;
  int value;
};

// The first word of list that tok abbreviates, or null.
const typeWord* findWord(const typeWord* list, const char* tok) {
  // The first match wins, so words that could share an abbreviation would depend on their order.
  // The result points into the list, which must outlive its use; the callers' lists are static.
  for (; list->text; ++list)
    if (Abbrev(tok, list->text, list->minimum)) return list;
  return nullptr;
}

// Prints message 1107 with the refused text, records it through HandleConsistentRC and hands back
// the caller's own code, so that a callback can report and return in one statement.
int refuseType(const char* shown, int rc) {
  nlprintf(1107, shown);
  HandleConsistentRC(trSrcFile, __LINE__, 1107);
  return rc;
}

}  // namespace

// What TYPE means depends on cmd and subCmd, so both must be set before the options are parsed.
// With QUERY and SUB_NODE, "n" becomes N, abbreviates NAS and stores nodeType 1; with SET and
// SUB_EVENT, "h" stores eventType 2.
int optTypeCallback(optionObject* object, char* value, char*, int, const optionEntry*, int store, uint16_t) {
  ZorcGlobalCB_t& cb = cbOf(object);
  if (!value || !*value) return refuseType("<NULL>", OPT_RC_INVALID);
  char tok[kQuotedTokenMax + 1];
  // A quoted empty string passes the test above but yields an empty token, so the token is tested
  // again.
  if (!readValue(value, tok) || !tok[0]) return refuseType("<NULL>", OPT_RC_INVALID);
  static const typeWord nodeTypes[] = {{"CLIENT", 1, 2}, {"NAS", 1, 1}, {"SERVER", 1, 3}, {"ANY", 1, 0}, {nullptr, 0, 0}};
  static const typeWord eventTypes[] = {
      {"HOLD", 1, 2}, {"RELEASE", 1, 3}, {"ACTIVATERETENTION", 1, 1}, {nullptr, 0, 0}};
  if (cb.cmd == CMD_QUERY) {
    if (cb.subCmd != SUB_NODE) return refuseType(tok, OPT_RC_INVALID);
    const typeWord* w = findWord(nodeTypes, tok);
    // An unknown word is refused without message 1107, which this callback keeps for a missing
    // value and for a command that does not take TYPE.
    if (!w) return OPT_RC_INVALID;
    if (store == 1) cb.nodeType = w->value;
    return 0;
  }
  if (cb.cmd == CMD_SET) {
    switch (cb.subCmd) {
      case SUB_ACCESS:
        // These two are compared as whole words, not as abbreviations: "vm" matches after
        // upper-casing, "v" does not.
        if (strcmp(tok, "VM") == 0) cb.accessType = 1;
        else if (strcmp(tok, "VAPP") == 0) cb.accessType = 2;
        else return OPT_RC_INVALID;
        return 0;
      case SUB_EVENT: {
        const typeWord* w = findWord(eventTypes, tok);
        if (!w) return OPT_RC_INVALID;
        if (store == 1) cb.eventType = w->value;
        return 0;
      }
      case SUB_PASSWORD: return OPT_RC_INVALID;
      default: return refuseType(tok, -1);
    }
  }
  return refuseType(tok, -1);
}

// TRACE and NOTRACE share this callback and differ only by the row's id; a null row counts as
// TRACE.
int traceCallback(optionObject*, char*, char*, int, const optionEntry* row, int, uint16_t) {
  if (row && row->id == OPTID_NOTRACE) trStopTracing();
  else trStartTracing();
  return 0;
}

int filenameCallback(optionObject* object, char* value, char*, int, const optionEntry*, int store, uint16_t) {
  ZorcGlobalCB_t& cb = cbOf(object);
  // The same keyword names the preview file under PREVIEW and the info file under any other
  // command, so cmd must already be set.
  const bool preview = cb.cmd == CMD_PREVIEW;
  char* field = preview ? cb.previewFile : cb.infoFile;
  const size_t size = preview ? sizeof cb.previewFile : sizeof cb.infoFile;
  char tok[kQuotedTokenMax + 1] = "";
  char* cur = value;
  // A token that cannot be read is treated like a missing one: the default name is used, message
  // 1450 names it, and the option still counts as accepted.
  if (value && GetQuotedToken(&cur, tok) != 0) tok[0] = '\0';
  if (!tok[0]) {
    const char* dflt = preview ? kPreviewFileName : kInfoFileName;
    if (store == 1) snprintf(field, size, "%s", dflt);
    nlprintf(1450, dflt);
    HandleConsistentRC(trSrcFile, __LINE__, 1450);
    return 0;
  }
  if (store == 1) {
    // Cut to the field, as every stored text is.
    const size_t n = std::min(strlen(tok), size - 1);
    memcpy(field, tok, n);
    field[n] = '\0';
  }
  return 0;
}

int optSnapshotIDCallback(optionObject* object, char* value, char*, int, const optionEntry*, int store, uint16_t) {
  ZorcGlobalCB_t& cb = cbOf(object);
  if (!value || !*value) return refuseType("<NULL>", OPT_RC_INVALID);
  char tok[kQuotedTokenMax + 1];
  if (!readValue(value, tok) || !tok[0]) return refuseType("<NULL>", OPT_RC_INVALID);
  // The codes start at 1 so that the zeros in allowed match no word.
  static const typeWord words[] = {{"LATEST", 3, 1}, {"CREATE", 3, 2}, {"ALL", 3, 3}, {nullptr, 0, 0}};
  // The keywords each command takes with SNAPSHOT; 0 ends a row.
  int allowed[3] = {0, 0, 0};
  bool keywordCommand = false;
  switch (cb.cmd) {
    case CMD_BACKUP: keywordCommand = true; allowed[0] = 1; allowed[1] = 2; break;
    case CMD_QUERY:
    case CMD_RESTORE:
    case CMD_RELEASE: keywordCommand = true; allowed[0] = 1; break;
    // DELETE does not set keywordCommand: with another subcommand it is not refused at once, but
    // its empty allowed row leaves only the identifier form below.
    case CMD_DELETE:
      if (cb.subCmd == SUB_SNAPSHOT) {
        allowed[0] = 1;
        allowed[1] = 3;
      }
      break;
    default: break;
  }
  if (keywordCommand && cb.subCmd != SUB_SNAPSHOT) return refuseType(tok, OPT_RC_INVALID);
  const typeWord* w = findWord(words, tok);
  // A word this command does not take ends here: DELETE with SUB_SNAPSHOT allows 1 and 3, so CRE,
  // which is CREATE with code 2, is refused. With no allowed words at all, the text goes on to the
  // identifier test.
  if (w && allowed[0] != 0) {
    for (int a : allowed)
      if (a == w->value) {
        // The full word is stored, not what was typed: LAT becomes LATEST, so readers of
        // snapshotId need to know only one spelling.
        if (store == 1) snprintf(cb.snapshotId, sizeof cb.snapshotId, "%s", w->text);
        return 0;
      }
    return OPT_RC_INVALID;
  }
  // The test runs on the upper-cased token, so KVT is found in any case and at any position.
  if (strstr(tok, "KVT")) {
    // Stored as given: the case of the identifier is kept.
    char raw[kQuotedTokenMax + 1];
    char* cur = value;
    // An identifier that does not fit with its terminator is refused rather than cut, since a
    // shortened one would no longer be the identifier that was typed.
    if (GetQuotedToken(&cur, raw) != 0 || strlen(raw) >= sizeof cb.snapshotId) return OPT_RC_INVALID;
    if (store == 1) memcpy(cb.snapshotId, raw, strlen(raw) + 1);  // shorter than the field, checked above
    return 0;
  }
  return refuseType(tok, -1);
}
