// QUERY OPTIONS and SHOW OPTIONS, QUERY SYSTEMINFO and SHOW VERSION.
#include "client/clc/zrcqopt.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcqfs.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optcb.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/ut/base/build.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/start/sysinfo.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

constexpr int kLabelWidth = 25;
constexpr unsigned kMsgNoOptionMatches = 8503;
constexpr unsigned kMsgDefaultDomain = 11155;
constexpr unsigned kMsgReportWritten = 1518;
constexpr unsigned kMsgVersion = 11000;
constexpr uint16_t kNoPruning = 10000;
constexpr const char* kSecretShown = "********";

// Options never listed.
const char* const kNeverListed[] = {
    "DFSINCLEXCL", "FILESPACE", "VELSNAME", "INCLEXCL", "LOGO", "PASSWORD", "SKIPMIGRATED", "HSMEVENTDESTROY",
    "HSMIMMUTABLEFILES", "ENABLESPMRETENTIONPROTECTION", "TCPDEBUG", "TFLAGS", "USELARGEBUFFERS", "VERBOSE",
    "USEUNICODEFILENAMES", "HTTPPORT", "REVOKEREMOTEACCESS", "E2AOBJNAME", "WEBPORTS", "LOCALBACKUPSET",
    "TCPCADADDRESS", "REPLSSLPORT", "REPLTCPSERVERADDRESS", "REPLTCPPORT", "REPLSERVERGUID", "NRTABLEPATH",
    "NRTABLESIZE",
};
constexpr int kNeverListedIds[] = {279, 600};

bool neverListed(const optSharedOptionTableEntry_t& row) {
  for (int id : kNeverListedIds)
    if (row.id == id) return true;
  for (const char* k : kNeverListed)
    if (strcmp(row.keyword, k) == 0) return true;
  return false;
}

bool is(const optSharedOptionTableEntry_t& row, const char* keyword) { return strcmp(row.keyword, keyword) == 0; }

std::string labelled(const char* label, const std::string& value) {
  char head[64];
  snprintf(head, sizeof head, "%*s: ", kLabelWidth, label);
  return head + value;
}

int64_t number(const optionEntry* r, const void* f) {
  switch (r->type) {
    case T_BYTE: return *static_cast<const uint8_t*>(f);
    case T_I16: return *static_cast<const int16_t*>(f);
    case T_U16: return *static_cast<const uint16_t*>(f);
    case T_U32: return *static_cast<const uint32_t*>(f);
    case T_U64: return static_cast<int64_t>(*static_cast<const uint64_t*>(f));
    default: return *static_cast<const int32_t*>(f);
  }
}

// The value text of one option row by the type of its field.
std::string plainValue(const optionEntry* r, const void* f) {
  char num[64];
  switch (r->type) {
    case T_I16:
    case T_I32:
    case T_ENUM:
      snprintf(num, sizeof num, "%d", static_cast<int>(number(r, f)));
      return num;
    case T_U16:
    case T_U32:
    case T_BYTE:
      snprintf(num, sizeof num, "%u", static_cast<unsigned>(number(r, f)));
      return num;
    case T_U64:
      snprintf(num, sizeof num, "%" PRIu64, *static_cast<const uint64_t*>(f));
      return num;
    case T_BOOL: return *static_cast<const int32_t*>(f) ? "YES" : "NO";
    case T_TEXT: return static_cast<const char*>(f);
    case T_OWNED: {
      const char* t = *static_cast<char* const*>(f);
      return t ? t : "";
    }
    default: return "Unknown data type";
  }
}

// One option row's line buffer; p is null when it could not be had.
constexpr size_t kRowLineMax = 1400;
struct LineBuf {
  char* p = static_cast<char*>(zorMalloc(kRowLineMax, trSrcFile, __LINE__));
  LineBuf() = default;
  LineBuf(const LineBuf&) = delete;
  LineBuf& operator=(const LineBuf&) = delete;
  ~LineBuf() {
    if (p) zorFree(p, trSrcFile, __LINE__);
  }
};

// Writes one line; false when the listing is to end (the user quit).
bool put(const std::string& line, int* lineCount, FILE* out, int* rc) {
  *rc = WriteResp(line.c_str(), lineCount, out);
  return *rc != RC_USER_QUIT;
}

}  // namespace

int PrintDomainList(DomainEntryList* list, int* lineCount, int width, FILE* out, char mark) {
  for (DomainEntryList* e = list; e; e = e->next) {
    char line[1400];
    snprintf(line, sizeof line, "%*c %c%s", width, ' ', mark, e->name);
    int rc = WriteResp(line, lineCount, out);
    if (rc != 0) return rc;
  }
  return 0;
}

int PrintVPNodes(VPNodeList* list, int* lineCount, int width, FILE* out) {
  for (const VPNodeList* e = list; e; e = e->next) {
    char line[1400];
    snprintf(line, sizeof line, "%*s  %s", width, "", e->nodeName ? e->nodeName : "");
    int rc = WriteResp(line, lineCount, out);
    if (rc != 0) return rc;
  }
  return 0;
}

int PrintReplSvrList(replSvrConnData_t* list, int* lineCount, int width, const char* label, FILE* out, int namesOnly) {
  const int inner = width + 11;
  for (const replSvrConnData_t* e = list; e; e = e->next) {
    if (e->used == 0) continue;
    char lines[6][400];
    int n = 0;
    snprintf(lines[n++], sizeof lines[0], "%*s: %s", width, label ? label : "", e->serverName);
    if (!namesOnly) {
      snprintf(lines[n++], sizeof lines[0], "%*s%s", inner, "Address    : ", e->address);
      snprintf(lines[n++], sizeof lines[0], "%*s%d", inner, "Port    : ", static_cast<int>(e->tcpPort));
      snprintf(lines[n++], sizeof lines[0], "%*s%d", inner, "SSL Port: ", static_cast<int>(e->sslPort));
      snprintf(lines[n++], sizeof lines[0], "%*s%s", inner, "GUID    : ", e->guid);
      snprintf(lines[n++], sizeof lines[0], "%*s%s", inner, "Used    : ", e->used == 1 ? "yes" : "no");
    }
    for (int i = 0; i < n; ++i) {
      const int rc = WriteResp(lines[i], lineCount, out);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int PrintTestFlagList(int* lineCount, int width, FILE* out) {
  constexpr size_t kLineMax = 400;
  constexpr size_t kClassesMax = 100;
  for (TestClass* t = TestClassTable; t->name && t->flag; ++t) {
    const TestFlag& f = *t->flag;
    if (f.on != 1) continue;
    char* line = static_cast<char*>(zorMalloc(kLineMax, trSrcFile, __LINE__));
    if (!line) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "PrintTestFlagList: Memory allocation failed for strBuf\n");
      return RC_NO_MEMORY;
    }
    if (t->flag == &TEST_INSTRUMENT) {
      static const struct {
        int bit;
        const char* word;
      } kClasses[] = {{TEST_INSTR_DETAIL, "DETAIL"}, {TEST_INSTR_API, "API"}, {TEST_INSTR_DBOPS, "DBOPS"}};
      char classes[kClassesMax] = "";
      for (const auto& k : kClasses) {
        if (!(f.value & k.bit)) continue;
        const std::string word = std::string(k.word) + " ";
        const size_t used = strlen(classes), room = kClassesMax - 1 - used;
        if (word.size() > room) {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
                   "PrintTestFlagList: INTRUMENT argument %s exceeded internal buffer size\n", k.word);
          strncat(classes, word.c_str(), room);
          break;
        }
        strcat(classes, word.c_str());
      }
      snprintf(line, kLineMax, "%*c  %s:%s", width, ' ', t->name, classes);
    } else if (f.value == 0 && !f.text) {
      snprintf(line, kLineMax, "%*c  %s", width, ' ', t->name);
    } else if (f.value == 0) {
      snprintf(line, kLineMax, "%*c  %s:%.300s", width, ' ', t->name, f.text);
    } else {
      snprintf(line, kLineMax, "%*c  %s:%d", width, ' ', t->name, f.value);
    }
    const int rc = WriteResp(line, lineCount, out);
    zorFree(line, trSrcFile, __LINE__);
    if (rc != 0) return rc;
  }
  return 0;
}

int QueryOptions(char** operands, FILE* out) {
  clientOptions* o = optGetThreadOptionP();
  if (!o) return 0;
  const char* pattern = operands && operands[0] && zorcCB.opCount > 0 ? operands[0] : "*";
  bool found = !(operands && operands[0] && zorcCB.opCount > 0);
  int lineCount = 0, rc = 0;
  for (size_t i = 0; i < optSharedOptionTableRows && optSharedOptionTable[i].id != 999; ++i) {
    const optSharedOptionTableEntry_t& row = optSharedOptionTable[i];
    const optionEntry* r = o->optGetOptEntry(row.id);
    if (!r || neverListed(row)) continue;
    if (!Match(row.keyword, strlen(row.keyword), pattern, strlen(pattern), '*', '?', true)) continue;
    found = true;
    // The row's line buffer: without it the listing ends, but for the test flags, which are skipped.
    LineBuf buf;
    if (!buf.p) {
      if (is(row, "TESTFLAGS")) continue;
      return RC_NO_MEMORY;
    }
    if (is(row, "TESTFLAGS")) {
      if (!put(labelled(row.keyword, ""), &lineCount, out, &rc)) break;
      PrintTestFlagList(&lineCount, kLabelWidth, out);
      continue;
    }
    if (r->fieldOffset == 0 || r->parseKind == K_INCLEXCL) continue;
    const void* f = o->GetFieldAddress(r->fieldOffset);
    const char* label = row.keyword;
    std::string value;
    bool listDone = false;
    if (optIsSecretOption(row.id)) {
      // Secret values are never shown, on the screen or in a report.
      value = kSecretShown;
    } else if (is(row, "MEMORYEFFICIENTBACKUP") && r->keywordList) {
      // The disk-cache method is a flag of its own beside the yes/no value.
      const int64_t v = number(r, f) + 2 * (o->diskCacheMethod ? 1 : 0);
      value = getKeywordString(r->keywordList, static_cast<int>(v < 2 ? v : 2));
    } else if (is(row, "HSMLOGEVENTFLAGS")) {
      const int64_t bits = number(r, f);
      std::string words;
      if (bits & 0x1) words += " SYSTEM";
      if (bits & 0x2) words += " FS";
      if (bits & 0x4) words += " FILE";
      if (bits & 0x8) words += " EXTERN";
      char head[64];
      snprintf(head, sizeof head, "%*s:", kLabelWidth, label);
      if (!put(head + (words.empty() ? std::string(" NONE") : words), &lineCount, out, &rc)) break;
      continue;
    } else if (is(row, "SNAPSHOTPOLICY")) {
      value = plainValue(r, f);
      if (value.empty()) value = "DEFAULT";
    } else if (is(row, "VIRTUALMOUNTPOINT") || is(row, "AUTOMOUNT") || is(row, "DOMAIN.IMAGE") ||
               is(row, "DOMAIN.NAS") || is(row, "DOMAIN.SNAPSHOT")) {
      char head[64];
      snprintf(head, sizeof head, "%*s:", kLabelWidth, label);
      if (!put(head, &lineCount, out, &rc)) break;
      auto* list = *static_cast<DomainEntryList* const*>(f);
      if (PrintDomainList(list, &lineCount, kLabelWidth, out, ' ') != 0) break;
      continue;
    } else if (is(row, "VRNNODE")) {
      char head[64];
      snprintf(head, sizeof head, "%*s:", kLabelWidth, label);
      if (!put(head, &lineCount, out, &rc)) break;
      // The configurations as the node list the printer takes.
      std::vector<VPNodeList> nodes;
      for (DomainEntryList* e = *static_cast<DomainEntryList* const*>(f); e; e = e->next)
        nodes.push_back(VPNodeList{nullptr, e->name});
      for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
      if (PrintVPNodes(nodes.empty() ? nullptr : nodes.data(), &lineCount, kLabelWidth, out) != 0) break;
      continue;
    } else if (is(row, "SCHEDCMDEXCEPTION")) {
      bool stop = false;
      bool first = true;
      for (const DomainEntryList* e = *static_cast<DomainEntryList* const*>(f); e && !stop; e = e->next) {
        char line[1400];
        snprintf(line, sizeof line, first ? "%*s: '%s'" : "%*s  '%s'", kLabelWidth, first ? label : "", e->name);
        first = false;
        stop = !put(line, &lineCount, out, &rc);
      }
      if (stop) break;
      continue;
    } else if (is(row, "COMMMETHOD") || is(row, "LANFREECOMMMETHOD")) {
      value = optCommMethodName(static_cast<int>(number(r, f)));
    } else if (r->parseKind == K_TOGGLE && r->type != T_BOOL) {
      const int64_t n = number(r, f);
      value = n == 1 ? "YES" : n == 2 ? "NO" : "INVALID";
    } else if (r->parseKind == K_CHOICE && r->keywordList) {
      value = getKeywordString(r->keywordList, static_cast<int>(number(r, f)));
    } else if (is(row, "QUIET")) {
      label = "QUIET/VERBOSE";
      value = number(r, f) ? "VERBOSE" : "QUIET";
    } else if (r->modifier == M_MB) {
      char num[32];
      snprintf(num, sizeof num, "%d", static_cast<int>(number(r, f) >> 20));
      value = num;
    } else if (is(row, "DIRMC")) {
      value = plainValue(r, f);
      if (value.empty()) value = "DEFAULT";
    } else if (is(row, "ERRORLOGRETENTION") || is(row, "SCHEDLOGRETENTION") || is(row, "HSMLOGRETENTION")) {
      const char mode = is(row, "ERRORLOGRETENTION") ? o->errorLogMode
                        : is(row, "SCHEDLOGRETENTION") ? o->schedLogMode
                                                       : o->hsmLogMode;
      const int64_t days = number(r, f);
      char num[32];
      if (days == kNoPruning) snprintf(num, sizeof num, "N");
      else snprintf(num, sizeof num, "%d, %c", static_cast<int>(days), mode ? mode : 'D');
      value = num;
    } else if (is(row, "TCPADMINPORT")) {
      char num[32];
      snprintf(num, sizeof num, "%d", o->tcpAdminPort ? o->tcpAdminPort : o->tcpPort);
      value = num;
    } else if (is(row, "TXNBYTELIMIT")) {
      const uint64_t bytes = static_cast<uint64_t>(number(r, f));
      const int unit = o->txnByteLimitUnit;
      const int shift = unit == 1 ? 10 : unit == 2 ? 20 : unit == 3 ? 30 : 0;  // else the plain count, as K
      const char* suffix = unit == 2 ? "M" : unit == 3 ? "G" : "K";
      char num[40];
      snprintf(num, sizeof num, "%" PRIu64 "%s", bytes >> shift, suffix);
      value = num;
    } else if (is(row, "DOMAIN")) {
      // One line for each keyword set, in bit order.
      static const char* const kWords[] = {"ALL-LOCAL", "ALL-NFS", "ALL-AUTO-NFS", "ALL-LOFS", "ALL-AUTO-LOFS"};
      bool any = false, quit = false;
      for (unsigned b = 0; b < 5 && !quit; ++b) {
        if (!(o->domainKeywords & (1u << b))) continue;
        any = true;
        quit = !put(labelled(label, kWords[b]), &lineCount, out, &rc);
      }
      if (quit) break;
      if (!any && !put(labelled(label, o->domainGiven ? "" : clcMsgText(kMsgDefaultDomain)), &lineCount, out, &rc))
        break;
      PrintDomainList(o->domain, &lineCount, kLabelWidth, out, ' ');
      PrintDomainList(o->domainRemoved, &lineCount, kLabelWidth, out, '-');
      listDone = true;
    } else if (is(row, "REPLSERVERNAME") || is(row, "MYREPLICATIONSERVER")) {
      // Listed only when the store holds fail-over data; the list's result is not looked at.
      if (o->replServerList)
        PrintReplSvrList(o->replServerList, &lineCount, kLabelWidth, label, out, is(row, "MYREPLICATIONSERVER"));
      continue;
    } else if (is(row, "SNAPSHOTFSIDLEWAIT")) {
      // Both times are held in milliseconds; unit 4 shows whole seconds.
      const auto part = [](int32_t ms, int32_t unit, std::string* text) {
        char num[32];
        snprintf(num, sizeof num, "%u%s", static_cast<unsigned>(unit == 4 ? ms / 1000 : ms), unit == 4 ? "S" : "MS");
        *text = num;
      };
      std::string wait, min;
      part(static_cast<int32_t>(number(r, f)), o->fsIdleWaitUnit, &wait);
      part(o->fsIdleWaitMin, o->fsIdleWaitMinUnit, &min);
      snprintf(buf.p, kRowLineMax, "%*s: %s,%s; MINSET: %d", kLabelWidth, label, wait.c_str(), min.c_str(),
               o->fsIdleWaitMinGiven ? 1 : 0);
      if (!put(buf.p, &lineCount, out, &rc)) break;
      continue;
    } else {
      value = plainValue(r, f);
    }
    if (listDone) continue;
    snprintf(buf.p, kRowLineMax, "%s", labelled(label, value).c_str());
    if (!put(buf.p, &lineCount, out, &rc)) break;
  }
  if (!found) nlfprintf(out, kMsgNoOptionMatches, pattern);
  return 0;
}

void QueryVersion(FILE* out) {
  nfDate now{};
  dateLocal(&now);
  char day[32] = "", time[32] = "";
  dateFmt(&now, day, time);
  nlfprintf(out, kMsgVersion, static_cast<int>(VRLM_CURRENT_VERSION), static_cast<int>(VRLM_CURRENT_RELEASE),
            static_cast<int>(VRLM_CURRENT_LEVEL), 0, "", day);
  fprintf(out, "build date: %s\n", __DATE__);
}

int QuerySystemInfoOPTIONS(FILE* out) {
  siWriteHeader("OPTIONS", out);
  char* none[] = {nullptr};
  const int saved = zorcCB.opCount;
  zorcCB.opCount = 0;
  QueryOptions(none, out);
  zorcCB.opCount = saved;
  fputc('\n', out);
  return 0;
}

int QuerySystemInfoPOLICY(FILE* out) {
  siWriteHeader("POLICY", out);
  zorcCB.detail = 1;
  QueryMC(out);
  fputc('\n', out);
  return 0;
}

int QuerySystemInfoKVTVERSION(FILE* out) {
  siWriteHeader("KVTVERSION", out);
  QueryVersion(out);
  fputc('\n', out);
  return 0;
}

namespace {

// The item of one operand (upper case as parsed, typed as entered): false when unknown.
bool customItem(Sess_o* sess, const char* item, const char* typed, FILE* out) {
  auto eq = [&](const char* name) { return strcasecmp(item, name) == 0; };
  auto withFile = [&](const char* name, int (*fn)(const char*, FILE*)) -> int {
    const size_t n = strlen(name);
    if (strncasecmp(item, name, n) != 0) return 0;
    if (item[n] == '\0' || (item[n] == '=' && item[n + 1] == '\0')) {
      fn(nullptr, out);
      return 1;
    }
    if (item[n] == '=') {
      fn(typed + n + 1, out);
      return 1;
    }
    return -1;
  };
  if (eq("CLUSTER")) QuerySystemInfoCLUSTER(out);
  else if (eq("ZOROPTFILE")) QuerySystemInfoZOROPTFILE(out);
  else if (eq("ZORSYSFILE")) QuerySystemInfoZORSYSFILE(out);
  else if (eq("ENV")) QuerySystemInfoENV(out);
  else if (eq("ERRORLOG")) QuerySystemInfoERRORLOG(out);
  else if (eq("FILESNOTTOBACKUP")) QuerySystemInfoFILESNOTTOBACKUP(out);
  else if (strncasecmp(item, "FILE", 4) == 0) return withFile("FILE", QuerySystemInfoFILE) == 1;
  else if (eq("INCLEXCL")) QuerySystemInfoINCLEXCL(out);
  else if (eq("KEYSNOTTORESTORE")) QuerySystemInfoKEYSNOTTORESTORE(out);
  else if (eq("TOKENPRIVILEGES")) QuerySystemInfoTOKENPRIVILEGES(out);
  else if (eq("MSINFO")) QuerySystemInfoMSINFO(out);
  else if (eq("OPTIONS")) QuerySystemInfoOPTIONS(out);
  else if (eq("OSINFO")) QuerySystemInfoOSINFO(out);
  else if (eq("ENCRYPT")) QuerySystemInfoENCRYPT(out);
  else if (eq("POLICY")) QuerySystemInfoPOLICY(out);
  else if (eq("REGISTRY")) QuerySystemInfoREGISTRY(out);
  else if (eq("SCHEDLOG")) QuerySystemInfoSCHEDLOG(out);
  else if (strncasecmp(item, "SFP", 3) == 0) return withFile("SFP", QuerySystemInfoSFP) == 1;
  else if (eq("SYSTEMOBJECT")) QuerySystemInfoSYSTEMOBJECT(sess, out);
  else return false;
  return true;
}

}  // namespace

int QuerySystemInfo(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  const bool console = strcasecmp(c.infoFile, kConsoleName) == 0;
  FILE* out = stdout;
  if (!console) {
    out = fopen(c.infoFile, "w");
    if (!out) {
      printf("Unable to open file '%s'\n", c.infoFile);
      return -1;
    }
  }
  nfDate now{};
  dateLocal(&now);
  char day[32] = "", time[32] = "";
  dateFmt(&now, day, time);
  fprintf(out, "%s system information report generated %s %s\n\n", c.opCount == 0 ? "Full" : "Custom", day, time);
  QuerySystemInfoKVTVERSION(out);
  if (c.opCount == 0) {
    QuerySystemInfoZORSYSFILE(out);
    QuerySystemInfoZOROPTFILE(out);
    QuerySystemInfoOPTIONS(out);
    QuerySystemInfoINCLEXCL(out);
    QuerySystemInfoFILESNOTTOBACKUP(out);
    QuerySystemInfoKEYSNOTTORESTORE(out);
    QuerySystemInfoSFP(nullptr, out);
    QuerySystemInfoENV(out);
    QuerySystemInfoERRORLOG(out);
    QuerySystemInfoSCHEDLOG(out);
    QuerySystemInfoPOLICY(out);
    QuerySystemInfoSYSTEMOBJECT(sess, out);
    QuerySystemInfoOSINFO(out);
    QuerySystemInfoENCRYPT(out);
    QuerySystemInfoREGISTRY(out);
    QuerySystemInfoCLUSTER(out);
    QuerySystemInfoFILE(nullptr, out);
    QuerySystemInfoTOKENPRIVILEGES(out);
    QuerySystemInfoMSINFO(out);
  } else {
    for (int i = 0; i < c.opCount; ++i) {
      const char* item = c.operands[i] ? c.operands[i] : "";
      const char* typed = c.operandsTyped && c.operandsTyped[i] ? c.operandsTyped[i] : item;
      if (!customItem(sess, item, typed, out)) printf("Unknown SYSTEMINFO item '%s'\n", item);
    }
  }
  if (!console) {
    fclose(out);
    nlprintf(kMsgReportWritten, c.infoFile);
  }
  return 0;
}
