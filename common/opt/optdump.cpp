// The trace dump of every option with its value and source, and the domain lists.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/mem/zormem.h"
#include "common/opt/optcb.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/pathstr.h"
#include "common/ut/trace.h"

namespace {

// Maps a source code to a label padded to seven characters, so the columns after it line up. A
// code that equals none of the named constants, such as several source bits combined, reads
// "Multi".
const char* sourceLabel(uint16_t code) {
  switch (code) {
    case SRC_DEFAULT: return "Default";
    case SRC_FILE: return "File   ";
    case SRC_SERVER: return "Server ";
    case SRC_SERVER_FORCED: return "SrvFrce";
    case SRC_APPL: return "Appl   ";
    case SRC_EDITOR: return "Editor ";
    case SRC_UPD_USER: return "Upd Usr";
    case SRC_UPD_SYS: return "Upd Sys";
    case SRC_ANY: return "Any    ";
    default: return "Multi  ";
  }
}

const char* unitWord(int unit) {
  switch (unit) {
    case 1: return "KB";
    case 2: return "MB";
    case 3: return "GB";
    case 4: return "sec";
    case 5: return "ms";
    default: return "??";
  }
}

// Options of the dump after the communication settings, with the section texts
// written before some of them (0: none).
struct DumpRow {
  uint16_t id;
  unsigned section;
};
// Row order is output order. optDisplay hangs extra lines on certain ids while it walks this
// table, so moving or deleting such a row moves or deletes those lines too.
const DumpRow kDump[] = {
    {OPTID_OFFLOADNODENAME, 0}, {OPTID_POSTNSCHEDULECMD, 0}, {OPTID_POSTSCHEDULECMD, 0},
    {OPTID_PRENSCHEDULECMD, 0}, {OPTID_PRESCHEDULECMD, 0}, {OPTID_QUERYSCHEDPERIOD, 0}, {OPTID_METHOD, 0},
    {OPTID_RETRYPERIOD, 0}, {OPTID_SCHEDMODE, 0}, {OPTID_SCHEDLOGNAME, 0}, {OPTID_SCHEDLOGRETENTION, 0},
    {OPTID_SCHEDLOGMAX, 0}, {OPTID_SCHEDCMDDISABLED, 0}, {OPTID_SCHEDCMDEXCEPTION, 0},
    {OPTID_SRVOPTSETENCRYPTIONDISABLED, 0}, {OPTID_SRVPREPOSTSCHEDDISABLED, 0}, {OPTID_SCHEDRESTRETRDISABLED, 0},
    {OPTID_ACTIVATEKEY, 9615}, {OPTID_AFSBACKUPMNTPNT, 0}, {OPTID_ARCHMC, 0}, {OPTID_ARCHSYMLINKASFILE, 0},
    {OPTID_ASNODENAME, 0}, {OPTID_AUDITLOGGING, 0}, {OPTID_AUDITLOGNAME, 0}, {OPTID_AUTOFSRENAME, 0},
    {OPTID_BACKUPREGISTRY, 0}, {OPTID_CASESENSITIVEAWARE, 0}, {OPTID_CHANGINGRETRIES, 0}, {OPTID_CLIENTVIEW, 0},
    {OPTID_CLUSTERDISKSONLY, 0}, {OPTID_CLUSTERNODE, 0}, {OPTID_COLLOCATEBYFILESPEC, 0},
    {OPTID_COMPRESSALWAYS, 0}, {OPTID_COMPRESSION, 0}, {OPTID_SUBFILEBACKUP, 0}, {OPTID_SUBFILECACHEPATH, 0},
    {OPTID_SUBFILECACHESIZE, 0}, {OPTID_COMMRESTARTDURATION, 0}, {OPTID_COMMRESTARTINTERVAL, 0},
    {OPTID_DATEFORMAT, 0}, {OPTID_EFSDECRYPT, 0}, {OPTID_DFSBACKUPMNTPNT, 0}, {OPTID_DIRMC, 0},
    {OPTID_DISKBUFFSIZE, 0}, {OPTID_DISKCACHELOCATION, 0}, {OPTID_DEDUPLICATION, 0},
    {OPTID_ENABLEDEDUPCACHE, 0}, {OPTID_DEDUPCACHEPATH, 0}, {OPTID_DEDUPCACHESIZE, 0}, {OPTID_EDITOR, 0},
    {OPTID_ENABLEARCHIVERETENTIONPROTECTION, 0}, {OPTID_ENABLE8DOT3NAMESUPPORT, 0}, {OPTID_ENCRYPTKEY, 0},
    {OPTID_ENCRYPTIONTYPE, 0}, {OPTID_ERRORLOGMAX, 0}, {OPTID_ERRORLOGNAME, 0}, {OPTID_ERRORLOGRETENTION, 0},
    {OPTID_EVENTLOGGING, 0}, {OPTID_FOLLOWSYMBOLIC, 0}, {OPTID_FRSPRIMARYRESTORE, 0}, {OPTID_GROUPS, 0},
    {OPTID_GUITREEVIEWAFTERBACKUP, 0}, {OPTID_HSMREPARSETAG, 0}, {OPTID_INCRTHRESHOLD, 0}, {OPTID_LANGUAGE, 0},
    {OPTID_LARGECOMMBUFFERS, 0}, {OPTID_MAKESPARSEFILE, 0}, {OPTID_MAXCMDRETRIES, 0},
    {OPTID_MBOBJREFRESHTHRESH, 0}, {OPTID_MBPCTREFRESHTHRESH, 0}, {OPTID_MEMORYEFFICIENTBACKUP, 0},
    {OPTID_NASNODENAME, 0}, {OPTID_NFSTIMEOUT, 0}, {OPTID_NODENAME, 0}, {OPTID_NUMBERFORMAT, 0},
    {OPTID_OPTIONFORMAT, 0}, {OPTID_PASSWORDACCESS, 0}, {OPTID_QUOTESARELITERAL, 0}, {OPTID_REPLACE, 0},
    {OPTID_RESETARCHIVEATTRIBUTE, 0}, {OPTID_RESOURCEUTILIZATION, 0}, {OPTID_SCHEDLOGMAX, 0},
    {OPTID_SCROLLLINES, 0}, {OPTID_SCROLLPROMPT, 0}, {OPTID_SERVERNAME, 0}, {OPTID_SESSIONINITIATION, 0},
    {OPTID_SKIPACL, 0}, {OPTID_SKIPACLUPDATECHECK, 0}, {OPTID_SKIPNTPERMISSIONS, 0}, {OPTID_SKIPNTSECURITYCRC, 0},
    {OPTID_SUBDIR, 0}, {OPTID_TIMEFORMAT, 0}, {OPTID_TAPEPROMPT, 0}, {OPTID_TRACEMAX, 0}, {OPTID_TRACESEGSIZE, 0},
    {OPTID_TXNBYTELIMIT, 0}, {OPTID_USEDIRECTORY, 0}, {OPTID_USERS, 0}, {OPTID_VERBOSE, 0},
    {OPTID_VSSALTSTAGINGDIR, 0}, {OPTID_WILDCARDSARELITERAL, 0}, {OPTID_CHECKFORORPHANS, 11439},
    {OPTID_CHECKTHRESHOLDS, 0}, {OPTID_DEFAULTSERVER, 0}, {OPTID_ERRORPROG, 0}, {OPTID_FAILOVERDISABLED, 0},
    {OPTID_KERNELMESSAGES, 0}, {OPTID_MAXRECALLDAEMONS, 0}, {OPTID_MAXRECONCILEPROC, 0},
    {OPTID_MAXTHRESHOLDPROC, 0}, {OPTID_MINRECALLDAEMONS, 0}, {OPTID_MIGFILEEXPIRATION, 0},
    {OPTID_MIGRATESERVER, 0}, {OPTID_MINMIGFILESIZE, 0}, {OPTID_MAXMIGRATORS, 0}, {OPTID_MAXCANDPROCS, 0},
    {OPTID_OVERLAPRECALL, 0}, {OPTID_RECONCILEINTERVAL, 0}, {OPTID_CANDIDATESINTERVAL, 0},
    {OPTID_RESTOREMIGSTATE, 0}, {OPTID_SKIPMIGRATED, 0}, {OPTID_HSMDISTRIBUTEDRECALL, 0},
    {OPTID_HSMMAXRECALLTAPEDRIVES, 0}, {OPTID_HTTPPORT, 9619}, {OPTID_WEBPORTS, 0}, {OPTID_MANAGEDSERVICES, 0},
    {OPTID_TCPCADADDRESS, 0}, {OPTID_PRESERVELASTACCESSDATE, 0}, {OPTID_ENABLELANFREE, 9620},
    {OPTID_LANFREETCPSERVERADDRESS, 0}, {OPTID_LANFREECOMMMETHOD, 0}, {OPTID_LANFREETCPPORT, 0},
    {OPTID_LANFREESSL, 0}, {OPTID_LANFREESHMPORT, 0}, {OPTID_SNAPSHOTPOLICY, 11440}, {OPTID_PRESNAPSHOTCMD, 0},
    {OPTID_POSTSNAPSHOTCMD, 0}, {OPTID_SNAPSHOTCACHESIZE, 0}, {OPTID_SNAPSHOTCACHELOCATION, 0},
    {OPTID_SNAPSHOTFSIDLERETRIES, 0}, {OPTID_SNAPSHOTFSIDLEWAIT, 0}, {OPTID_SRVPREPOSTSNAPDISABLED, 0},
    {OPTID_IMAGEGAPSIZE, 0}, {OPTID_SNAPSHOTPROVIDERFS, 0}, {OPTID_SNAPSHOTPROVIDERIMAGE, 0},
    {OPTID_DISABLENQR, 11442}, {OPTID_SYSTEMSTATEBACKUPMETHOD, 0},
};

void line(const char* label, const char* value) { trPrint("%21s %s\n", label, value); }

}  // namespace

// ---- Dump lines ---------------------------------------------------------------------

void clientOptions::optPrintToScreen(int id, const char* value, int longForm) {
  if (!TR_CONFIG) return;
  const char* kw = nullptr;
  const optSharedOptionTableEntry_t* krow = nullptr;
  // The walk ends at the first row whose id reaches lastId, so that row acts as the terminator. A
  // null table gives no match, and the label then stays "bogus".
  for (const optSharedOptionTableEntry_t* s = sharedRows; s && s->id < lastId; ++s)
    if (s->id == id) {
      kw = s->keyword;
      krow = s;
      break;
    }
  std::string label = kw ? kw : "bogus";
  for (char& c : label)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!longForm) {
    line(label.c_str(), value ? value : "");
    return;
  }
  uint16_t code = 0;
  optGetSourceEntry(id, &code);
  char src[32];
  // Zero needs its own format: the # flag of printf adds "0x" to nonzero values only, so "%#.2x"
  // turns 4 into "0x04" but 0 into a bare "00".
  if (code == 0) snprintf(src, sizeof src, "0x00=%s", sourceLabel(0));
  else snprintf(src, sizeof src, "%#.2x=%s", static_cast<unsigned>(code), sourceLabel(code));
  trPrint("SrvCanOvrRde(%c) Src(%s) %21s %s\n", krow && krow->kind == OPT_KW_SERVER_OPTION ? 'Y' : 'N', src,
          label.c_str(), value ? value : "");
}

// Converts the text to the locale's multibyte encoding and hands it to the narrow overload. A null
// value becomes an empty string.
void clientOptions::optPrintToScreen(int id, const wchar_t* value, int longForm) {
  std::string narrow;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = value; p && *p; ++p) {
    size_t n = wcrtomb(buf, *p, &st);
    if (n == static_cast<size_t>(-1)) {
      narrow += '?';
      // After a failed conversion the shift state is unspecified, so it is reset before the next
      // character. The bad character costs one "?" and the rest of the value is still shown.
      st = mbstate_t{};
    } else {
      narrow.append(buf, n);
    }
  }
  optPrintToScreen(id, narrow.c_str(), longForm);
}

namespace {

// The value of an option as the dump shows it.
std::string render(clientOptions* o, uint16_t id) {
  const optionEntry* r = o->optGetOptEntry(id);
  // An unknown option, or one whose row has offset 0 and thus no field to read, gives an empty
  // value; the caller still prints its label.
  if (!r || r->fieldOffset == 0) return "";
  void* f = o->GetFieldAddress(r->fieldOffset);
  char num[64];
  // Both ids are answered from the one verbosity field, so the two options cannot contradict each
  // other in the dump.
  if (id == OPTID_VERBOSE || id == OPTID_QUIET) return o->verbosity == 0 ? "Quiet" : "Verbose";
  if (id == OPTID_MANAGEDSERVICES) {
    switch (o->managedServices) {
      case 1: return "schedule";
      case 2: return "web client";
      case 3: return "schedule web client";  // both: either word alone would be wrong
      default: return "none";
    }
  }
  if (id == OPTID_WEBPORTS) {
    snprintf(num, sizeof num, "%d %d", o->webPorts[0], o->webPorts[1]);
    return num;
  }
  int64_t n = 0;
  switch (r->type) {
    case T_TEXT: return static_cast<const char*>(f);
    // The field holds a pointer to the string, unlike T_TEXT where the characters lie in the store
    // itself, hence the extra dereference and the null test.
    case T_OWNED: return *static_cast<char**>(f) ? *static_cast<char**>(f) : "";
    // Lists have no single value. Those that the dump shows are written entry by entry in
    // optDisplay and optDomainTrace.
    case T_LIST: return "";
    case T_BYTE: n = *static_cast<uint8_t*>(f); break;
    case T_I16: n = *static_cast<int16_t*>(f); break;
    case T_U16: n = *static_cast<uint16_t*>(f); break;
    // Read as unsigned before widening: 3000000000 stays positive in the 64-bit n, where a 32-bit
    // signed read would show it as negative.
    case T_U32: n = *static_cast<uint32_t*>(f); break;
    // Values above the signed range turn negative here and are restored by the cast back to
    // uint64_t before printing, so no digits are lost.
    case T_U64: n = static_cast<int64_t>(*static_cast<uint64_t*>(f)); break;
    default: n = *static_cast<int32_t*>(f); break;
  }
  // A T_BOOL toggle is on for any nonzero value; other types are on only when they equal param1.
  // With param1 2, a stored 2 prints "Yes" and a stored 1 prints "No". This test comes before the
  // keyword lookup, so a toggle that also has a keyword list still prints Yes or No.
  if (r->parseKind == K_TOGGLE) return (r->type == T_BOOL ? n != 0 : n == r->param1) ? "Yes" : "No";
  if (r->keywordList) return getKeywordString(r->keywordList, static_cast<int>(n));
  if (r->type == T_U64) snprintf(num, sizeof num, "%" PRIu64, static_cast<uint64_t>(n));
  else snprintf(num, sizeof num, "%" PRId64, n);
  return num;
}

}  // namespace

void clientOptions::optDisplay() {
  if (!TR_CONFIG) return;
  // The long form adds the source columns. The trace state is read before trStartTracing below, so
  // the choice reflects the state on entry, not the one this method brings about.
  const int lf = trGetTraceState() != 0 && clientType != ctCLSpaceMGT ? 1 : 0;
  if (!trIsStarted()) trStartTracing();
  trNlsPrintf(trSrcFile, __LINE__, 9622);
  optPrintToScreen(OPTID_COMMMETHOD, optCommMethodName(commMethod), lf);
  char num[32];
  // Only the settings of the chosen method are dumped; a value outside these branches leaves just
  // the method name.
  if (commMethod == 1 || commMethod == 6) {
    optPrintToScreen(OPTID_TCPSERVERADDRESS, tcpServerAddress, lf);
    optPrintToScreen(OPTID_TCPPORT, render(this, OPTID_TCPPORT).c_str(), lf);
    // An admin port of 0 means that none was set, and the server port applies: with tcpPort 1500
    // and tcpAdminPort 0 the dump shows 1500 for both.
    snprintf(num, sizeof num, "%d", tcpAdminPort ? tcpAdminPort : tcpPort);
    optPrintToScreen(OPTID_TCPADMINPORT, num, lf);
    for (uint16_t id : {OPTID_TCPBUFFSIZE, OPTID_TCPWINDOWSIZE, OPTID_TCPCLIENTADDRESS, OPTID_TCPCLIENTPORT,
                        OPTID_TCPDEBUG, OPTID_TCPNODELAY, OPTID_SSL, OPTID_SSLDISABLELEGACYTLS})
      optPrintToScreen(id, render(this, id).c_str(), lf);
  } else if (commMethod == 2) {
    optPrintToScreen(OPTID_NAMEDPIPENAME, namedPipeName, lf);
  } else if (commMethod == 3) {
    optPrintToScreen(OPTID_SHMPORT, render(this, OPTID_SHMPORT).c_str(), lf);
    optPrintToScreen(OPTID_SHMQUEUENAME, shmQueueName, lf);
  }
  if (!lf) trPrint("\n");
  trNlsPrintf(trSrcFile, __LINE__, 9614);
  for (const DumpRow& d : kDump) {
    if (d.section) trNlsPrintf(trSrcFile, __LINE__, d.section);
    if (d.id == OPTID_HTTPPORT) {
      // The domain belongs to the backup options above the web section.
      optDomainTrace();
    }
    // The exceptions are a list, so they are printed one per line, in quotes that make leading and
    // trailing blanks visible. The continue skips the general line below, which would add an entry
    // without a value.
    if (d.id == OPTID_SCHEDCMDEXCEPTION) {
      if (!schedCmdException) line("schedCmdException", "not specified");
      for (DomainEntryList* e = schedCmdException; e; e = e->next) {
        std::string quoted(1, '\'');
        quoted.append(e->name).push_back('\'');
        line("schedCmdException", quoted.c_str());
      }
      continue;
    }
    if (d.id == OPTID_ENABLELANFREE) {
      // After the web section: the remote-access bits.
      trNlsPrintf(trSrcFile, __LINE__, 9621);
      if (revokeRemoteAccess == 0) trPrint("   NONE\n");
      static const struct {
        const char* name;
        int bit;
      } bits[] = {{"ACCESS", 0x1}, {"OWNER", 0x2}, {"POLICY", 0x4}, {"SYSTEM", 0x8}};
      // The bits are independent and each set one gets its own line: 0x5 prints ACCESS and POLICY.
      for (const auto& b : bits)
        if (revokeRemoteAccess & b.bit) line("access auth", b.name);
    }
    optPrintToScreen(d.id, render(this, d.id).c_str(), lf);
    if (d.id == OPTID_TXNBYTELIMIT) {
      line("maxTxnByteLimitUnit", unitWord(txnByteLimitUnit));
      line("ds_dir", clientDir);
      if (!fileSpaceList) line("fileSpaceList", "not specified");
      for (DomainEntryList* e = fileSpaceList; e; e = e->next) line("fileSpaceList", e->name);
    }
    // The wait and its minimum carry separate units, and the numbers are printed as stored, so
    // they can be compared only together with the unit lines that follow.
    if (d.id == OPTID_SNAPSHOTFSIDLEWAIT) {
      snprintf(num, sizeof num, "%d", fsIdleWaitMin);
      line("SNAPSHOTFSIDLEWAITMIN", num);
      line("fsIdleWaitUnit", unitWord(fsIdleWaitUnit));
      line("fsIdleWaitMinUnit", unitWord(fsIdleWaitMinUnit));
      snprintf(num, sizeof num, "%d", fsIdleWaitMinGiven);
      line("bSetfsIdleWaitMin", num);
    }
    if (d.id == OPTID_SRVPREPOSTSNAPDISABLED) line("srvPrePostSnapDisabled", srvPrePostSnapDisabled ? "Yes" : "No");
    if (d.id == OPTID_IMAGEGAPSIZE) {
      line("imageGapSizeUnit", unitWord(imageGapSizeUnit));
      snprintf(num, sizeof num, "%d", imageGapSizeGiven);
      line("bSetImageGapSize", num);
    }
  }
}

// ---- Domain --------------------------------------------------------------------------

void clientOptions::optDomainDisplay(FILE* out) {
  if (!out) return;
  if (allLocal) optGetLocalFS();
  // Must follow the expansion. If "/home" is in domainRemoved and the local file systems are "/"
  // and "/home", the removal leaves "/"; in the reverse order "/home" would come back.
  optDomainRemoveEntries(domainRemoved, &domain);
  fprintf(out, "Domain specifications:\n");
  static const char* const kw[] = {"ALL-LOCAL", "ALL-NFS", "ALL-AUTO-NFS", "ALL-LOFS", "ALL-AUTO-LOFS", "ALL-NAS"};
  static const uint32_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
  if (!domainKeywords) fprintf(out, "domain keywords: not specified\n");
  // The names and bits are parallel arrays, so a new keyword needs an entry at the same index in
  // both and a higher loop limit. A value of 0x05 prints ALL-LOCAL and ALL-AUTO-NFS.
  for (int i = 0; i < 6; ++i)
    if (domainKeywords & bits[i]) fprintf(out, "domain keywords: %s\n", kw[i]);
  if (!domainRemoved) fprintf(out, "-domain        : not specified\n");
  for (DomainEntryList* e = domainRemoved; e; e = e->next) fprintf(out, "-domain       : %s\n", e->name);
  fprintf(out, "Domains in effect:\n");
  if (!domain) fprintf(out, "domain         : not specified\n");
  for (DomainEntryList* e = domain; e; e = e->next) fprintf(out, "domain         : %s\n", e->name);
  if (!domainImage) fprintf(out, "domain.image   : not specified\n");
  for (DomainEntryList* e = domainImage; e; e = e->next) fprintf(out, "domain.image   : %s\n", e->name);
  if (!domainNas) fprintf(out, "domain.nas     : not specified\n");
  for (DomainEntryList* e = domainNas; e; e = e->next) fprintf(out, "domain.nas     : %s\n", e->name);
  if (!domainSnapshot) fprintf(out, "domain.snapshot     : not specified\n");
  for (DomainEntryList* e = domainSnapshot; e; e = e->next) fprintf(out, "domain.snapshot : %s\n", e->name);
}

// Writes the lists to the trace as they stand. Unlike optDomainDisplay it neither expands local
// file systems nor applies the removals, so tracing leaves the store unchanged.
void clientOptions::optDomainTrace() {
  if (!TR_CONFIG) return;
  trNlsPrintf(trSrcFile, __LINE__, 9617);
  static const char* const kw[] = {"ALL-LOCAL", "ALL-NFS", "ALL-AUTO-NFS", "ALL-LOFS", "ALL-AUTO-LOFS", "ALL-NAS"};
  static const uint32_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
  if (!domainKeywords) line("domainKeywords", "not specified");
  for (int i = 0; i < 6; ++i)
    if (domainKeywords & bits[i]) line("domainKeywords", kw[i]);
  auto list = [](const char* label, DomainEntryList* l) {
    if (!l) line(label, "not specified");
    for (DomainEntryList* e = l; e; e = e->next) line(label, e->name);
  };
  list("domain", domain);
  list("-domain", domainRemoved);
  list("domain.image", domainImage);
  list("domain.nas", domainNas);
}

// Adds a copy of the name unless the list already has it. Returns 1 when the name is in the list
// afterwards, so a duplicate counts as success, and 0 for a null argument or when no node could be
// made.
int clientOptions::optAddDomainEntry(const char* name, DomainEntryList** list) {
  if (!name || !list) return 0;
  // Only the DOMAIN list has an explicit part: a name of another list put after
  // domainTail would be linked into the DOMAIN list.
  bool isDomain = list == &domain;
  for (DomainEntryList* e = *list; e; e = e->next) {
    if (strStrCmpFS(e->name, name) == 0) {
      domainInsertHere = 0;
      return 1;
    }
  }
  DomainEntryList* node = optNewNameNode(name);
  if (!node) {
    trNlsPrintf(trSrcFile, __LINE__, 21317, name);
    return 0;
  }
  // The DOMAIN list starts with the explicit names, which end at domainTail, followed by the
  // discovered ones. With "/a" explicit and "/b" discovered, adding "/c" here gives "/a", "/c",
  // "/b" and moves domainTail to "/c". Without a tail the name goes to the head.
  if (isDomain && domainInsertHere == 1) {
    if (domainTail) {
      node->next = domainTail->next;
      domainTail->next = node;
    } else {
      node->next = *list;
      *list = node;
    }
    domainTail = node;
  } else {
    DomainEntryList** link = list;
    while (*link) link = &(*link)->next;
    *link = node;
  }
  // The request to insert into the explicit part holds for one name; clearing it makes the next
  // one go to the end unless the caller sets it again.
  domainInsertHere = 0;
  return 1;
}

int clientOptions::optAddDomainEntry(const wchar_t* name, DomainEntryList** list) {
  if (!name || !list) return 0;
  std::string narrow;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = name; *p; ++p) {
    size_t n = wcrtomb(buf, *p, &st);
    // No "?" is substituted here as in the trace overload: an altered name would stand for a
    // different file system, so the whole name is refused.
    if (n == static_cast<size_t>(-1)) return 0;
    narrow.append(buf, n);
  }
  domainInsertHere = 0;
  return optAddDomainEntry(narrow.c_str(), list);
}

// Appends the file systems selected by the ALL-... switches to the DOMAIN list. Returns 0 on
// success and 1 on failure, the opposite of optAddDomainEntry.
int clientOptions::optGetLocalFS(unsigned char) {
  if (refreshLocal) {
    // Discovered names begin right after domainTail, so freeing from there keeps the explicit
    // ones. With no explicit names the whole list is discovered and goes.
    DomainEntryList** from = domainTail ? &domainTail->next : &domain;
    optFreeNameList(from);
  }
  uint32_t sel = 0;
  if (allLocalDefault || allLocal) sel |= ZMNT_LOCAL_ONLY;
  if (allLofs) sel |= ZMNT_LOFS;
  if (allNfs) sel |= ZMNT_NFS_ONLY;
  if (allAutoNfs) sel |= ZMNT_AUTO_NFS;
  if (allAutoLofs) sel |= ZMNT_AUTO_LOCAL;
  char** fs = sel ? GetFSList(sel) : nullptr;
  int rc = 0;
  for (char** p = fs; p && *p; ++p) {
    // After a failure the loop runs on without adding, because the remaining strings still have to
    // be freed. A file system already named explicitly is not doubled, since optAddDomainEntry
    // accepts duplicates without a new node.
    if (rc == 0 && strcmp(*p, "/tmp") != 0 && strcmp(*p, "/vrm") != 0) {
      // Discovered names must go to the end and leave domainTail alone, or the next refresh would
      // keep them as if they had been explicit.
      domainInsertHere = 0;
      if (!optAddDomainEntry(*p, &domain)) rc = 1;
    }
    zorFree(*p, trSrcFile, __LINE__);
  }
  if (fs) zorFree(fs, trSrcFile, __LINE__);
  localDomainCount = 0;
  return rc;
}

void clientOptions::optDomainRemoveEntries(DomainEntryList* removed, DomainEntryList** list) {
  if (!removed || !list || !*list) return;
  // The first pass marks matches by emptying their names and the second unlinks them. An entry
  // whose name was empty beforehand is therefore dropped as well.
  for (DomainEntryList* e = *list; e; e = e->next)
    for (DomainEntryList* r = removed; r; r = r->next)
      if (strStrCmpFS(e->name, r->name) == 0) e->name[0] = '\0';
  DomainEntryList** link = list;
  DomainEntryList* prev = nullptr;
  // link points at the pointer that leads to the current node, so removing the head needs no
  // special case. It advances past kept nodes only; after a removal it already leads to the
  // successor.
  while (*link) {
    DomainEntryList* e = *link;
    if (e->name[0]) {
      prev = e;
      link = &e->next;
      continue;
    }
    *link = e->next;
    // The tail falls back to the last node kept. For "/a", "/b", "/c" with the tail at "/b",
    // removing "/b" moves it to "/a"; removing "/a" too makes it null, which means no explicit
    // part. Left alone, it would point at freed memory.
    if (list == &domain && domainTail == e) domainTail = prev;  // the explicit part shrinks
    zorFree(e, trSrcFile, __LINE__);
  }
}

// True when the name stands in the explicit part of the DOMAIN list, that is, from the head up to
// and including domainTail. A name present only through discovery gives false.
bool clientOptions::optFSNotAllLocal(const char* name) const {
  if (!domainTail || !name) return false;
  for (DomainEntryList* e = domain; e; e = e->next) {
    if (strStrCmpFS(e->name, name) == 0) return true;
    // Tested after the comparison so that the tail entry itself still counts as explicit.
    if (e == domainTail) break;
  }
  return false;
}
