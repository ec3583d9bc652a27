// System-object types and their translation.
#include "common/ut/sess/sysobj.h"

#include <unistd.h>

#include <cstdarg>
#include <initializer_list>
#include <cstring>
#include <strings.h>

#include "common/com/sess.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/unx/pssmall.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

const clmWriterRow systemStateTable[] = {
    {"System Writer", "SYSFILES", 24951, ""},
    {"Registry Writer", "REGISTRY", 15061, ""},
    {"FRS Writer", "SYSVOL", 15092, ""},
    {"Certificate Authority", "CERTSERV", 15099, ""},
    {"COM+ REGDB Writer", "COMPDB", 13011, ""},
    {"NTDS", "NTDS", 15066, ""},
    {"ASR Writer", "ASR", 13043, ""},
    {"", "", 0, ""},
};

const clmWriterRow systemServiceTable[] = {
    {"DHCP Jet Writer", "DHCP", 13046, ""},
    {"Event Log Writer", "EVENTLOG", 15062, ""},
    {"RSM Writer", "RSM", 13009, ""},
    {"Remote Storage", "RSS", 13047, ""},
    {"TermServLicensing", "TLS", 13048, ""},
    {"WMI Writer", "WMI", 13014, ""},
    {"IIS Metabase Writer", "IIS", 13049, ""},
    {"Cluster Service Writer", "CLUSTERDB", 15068, ""},
    {"WINS Jet Writer", "WINSDB", 13050, ""},
    {"BITS Writer", "BITS", 13045, ""},
    {"", "", 0, ""},
};

const clmWriterRow vssWriterTable[] = {
    {"System Writer", "SYSFILES", 0, "System Files"},
    {"Registry Writer", "REGISTRY", 0, "Registry"},
    {"FRS Writer", "SYSVOL", 0, "c129e9f1-8ef2-41ff-b1c92726e232fe40"},
    {"Certificate Authority", "CERTSERV", 0, "Certificate Authority"},
    {"COM+ REGDB Writer", "COMPDB", 0, "COM+ REGDB"},
    {"NTDS", "NTDS", 0, "ntds"},
    {"Bootable", "BOOTABLE", 0, "Bootable"},
    {"DHCP Jet Writer", "DHCP", 0, "DHCP Jet Writer"},
    {"Event Log Writer", "EVENTLOG", 0, "Event Logs"},
    {"RSM Writer", "RSM", 0, "RSM Writer"},
    {"Remote Storage", "RSS", 0, "Remote Storage"},
    {"TermServLicensing", "TLS", 0, "TLSLic"},
    {"WMI Writer", "WMI", 0, "WMI"},
    {"IIS Metabase Writer", "IIS", 0, "IISMETABASE"},
    {"Cluster Service Writer", "CLUSTERDB", 0, "Cluster Service Writer"},
    {"Cluster Database", "CLUSTERDB", 0, "Cluster Database"},
    {"WINS Jet Writer", "WINSDB", 0, "WINS Jet Writer"},
    {"BITS Writer", "BITS", 0, "BITS Writer"},
    {"FSRM Writer", "FSRM", 0, "FSRM Writer"},
    {"DFS Replication service writer", "DFSR", 0, "DFS Replication service writer"},
    {"", "", 0, ""},
};

namespace {

struct typeRow {
  uint32_t bit;
  uint8_t node;
  unsigned msg;
};
const typeRow kTypes[] = {
    {0x20, 17, 13008},     {0x40, 10, 13004},     {0x80, 15, 13009},    {0x100, 11, 13010},
    {0x200, 14, 13006},    {0x800, 41, 13043},    {0x1000, 29, 13005},  {0x2000, 28, 13007},
    {0x4000, 30, 13012},   {0x8000, 31, 13011},   {0x10000, 33, 13003}, {0x20000, 34, 13008},
    {0x40000, 35, 13004},  {0x200000, 36, 13014},
};
constexpr uint8_t kOtherNode = 13;
constexpr unsigned kOtherMsg = 13013;

const uint32_t kDecodeOrder[] = {0x10000, 0x40, 0x40000, 0x1000, 0x200, 0x4000, 0x2000,
                                 0x20,    0x20000, 0x80, 0x100, 0x8000, 0x200000};

bool in(int g, std::initializer_list<int> set) {
  for (int v : set)
    if (v == g) return true;
  return false;
}
bool inX(int g) { return in(g, {3, 13, 30, 31, 32}); }
bool inY(int g) { return inX(g) || g == 36; }
bool inZ(int g) { return in(g, {13, 30, 31, 32, 36, 41}); }

bool supported(int i) { return clmIsSupported(static_cast<uint8_t>(i)) == 1; }

clmSessionInfo* infoOf(Sess_o* s) { return s ? dynamic_cast<clmSessionInfo*>(s) : nullptr; }

// The include-exclude statements of the session's option store; null when it has none.
const mxInclExcl* rulesOf(Sess_o* s) {
  clientOptions* o = s ? s->sessGetOptions() : nullptr;
  return o && o->includeExclude ? o->includeExclude->fileInExList : nullptr;
}

bool serverBit(Sess_o* s, int bit) {
  if (clmSessionInfo* i = infoOf(s)) return i->clmServerFunction(bit) == 1;
  return s && s->sessTestFuncMap(bit);
}

bool isProxy(Sess_o* s) {
  if (clmSessionInfo* i = infoOf(s)) return i->clmIsProxy() != 0;
  return s && s->sessGetBool(SESS_ATTR_PROXY);
}

// 0 when the rules exclude the system-object type bit, 3 otherwise.
int sysObjExclude(Sess_o* s, uint32_t typeBit) {
  if (clmSessionInfo* i = infoOf(s)) return i->clmCheckSysObjExclude(typeBit);
  const mxInclExcl* rules = rulesOf(s);
  return rules ? CheckSysObjExclude(rules, typeBit) : IE_NOT_EXCLUDED;
}

// 0 when the rules exclude the writer, 3 otherwise.
int writerExclude(Sess_o* s, const char* writer) {
  if (clmSessionInfo* i = infoOf(s)) return i->clmCheckSysWriterExclude(writer);
  const mxInclExcl* rules = rulesOf(s);
  return rules ? CheckSysWriterExclude(rules, writer) : IE_NOT_EXCLUDED;
}

bool inCluster() { return IsClusterNode() != 0; }

void copyOut(char* out, const char* text) {
  size_t n = strnlen(text, CLM_NAME_SIZE - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// Image kinds: 0 allowed, else the code to return.
int imageRule(uint8_t t, int g, Sess_o* s) {
  if (g == 21) {
    int r = clmCheckSnapImageAvailable(s, 0);
    if (r == 0) return 0;
    return r == CLM_RC_SNAP_PASS ? r : CLM_RC_NOT_SUPPORTED;
  }
  if (!in(g, {0, 1, 2, 5, 14, 15, 17, 22, 25, 26, 27, 36, 41, 43})) return CLM_RC_NOT_SUPPORTED;
  if (!psSupportsImage() || geteuid() != 0) return CLM_RC_NOT_SUPPORTED;
  piTable* table = getPiGlobalTableHandle();
  if (!table) return CLM_RC_NOT_SUPPORTED;
  uint8_t support[32] = {};
  uint8_t count = 0;
  piGetSupportArray(table, support, &count);
  osSystemInfo_t* si = dsGetSystemInfo();
  int bit = si && si->flag1 ? 23 : 10;
  bool ok = support[5] == 0 || (support[5] != 255 && serverBit(s, bit));
  if (!ok) return CLM_RC_NOT_SUPPORTED;
  if (t == 9 && psRawImgSupported() != 1) return CLM_RC_NOT_SUPPORTED;
  return 0;
}

int lookupShort(const clmWriterRow* table, char* out, const char* writer) {
  if (!out || !writer) return 0;
  for (const clmWriterRow* r = table; r->msgNum != 0; ++r) {
    if (strcasecmp(r->writerName, writer) == 0) {
      copyOut(out, r->shortName);
      return 1;
    }
  }
  return 0;
}

int lookupByNls(const clmWriterRow* table, char* out, int msgNum) {
  if (!out) return 0;
  for (const clmWriterRow* r = table; r->msgNum != 0; ++r) {
    if (r->msgNum == msgNum) {
      copyOut(out, r->shortName);
      return 1;
    }
  }
  return 0;
}

int nlsOfShort(const clmWriterRow* table, int* msgNum, const char* shortName) {
  if (!msgNum || !shortName) return 0;
  for (const clmWriterRow* r = table; r->msgNum != 0; ++r) {
    if (strcasecmp(r->shortName, shortName) == 0) {
      *msgNum = r->msgNum;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int clmIsSupported(uint8_t typeIndex) { return IsSupportedSystemObjType(typeIndex); }

int clmCheckSnapImageAvailable(Sess_o*, int) {
  if (!psSupportsSnapshot()) return CLM_RC_SNAP_NO_PLATFORM;
  return geteuid() == 0 ? CLM_RC_SNAP_ROOT : CLM_RC_SNAP_NOT_ROOT;
}

int clmCheckNodeType(uint8_t t, cliFuncState_t g, Sess_o* s) {
  if (!dsGetSystemInfo()) return RC_NO_MEMORY;
  bool refused = false;
  int serverCheck = -1;  // server bit required, -1 none
  switch (t) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 18:
      break;
    case 9: case 16: case 22: case 23: {
      int r = imageRule(t, g, s);
      if (r != 0) return r;
      break;
    }
    case 10: refused = !supported(3) || inX(g); break;
    case 11: refused = !supported(4) || inX(g); serverCheck = 15; break;
    case 12: case 19: case 21: refused = inZ(g); break;
    case 13: refused = !supported(0) || inY(g) || inCluster(); break;
    case 14: refused = !supported(1) || inX(g); serverCheck = 15; break;
    case 15: refused = !supported(5) || inX(g); serverCheck = 15; break;
    case 17: refused = !supported(2) || inX(g); break;
    case 20: refused = g == 13 || g == 30 || g == 32 || !serverBit(s, 10); break;
    case 28: refused = !supported(9) || inX(g); serverCheck = 15; break;
    case 29: refused = !supported(8) || inX(g); serverCheck = 15; break;
    case 30: refused = !supported(10) || inY(g); serverCheck = 15; break;
    case 31: refused = !supported(11) || inY(g); serverCheck = 15; break;
    case 33: refused = !supported(12) || inX(g); serverCheck = 15; break;
    case 34: refused = !supported(13) || inX(g); serverCheck = 15; break;
    case 35: refused = !supported(14) || inX(g); serverCheck = 15; break;
    case 36: refused = !supported(15) || inY(g); serverCheck = 15; break;
    case 39: refused = !supported(17) || inY(g) || inCluster(); serverCheck = 29; break;
    case 41:
      refused = !supported(18) || in(g, {3, 13, 30, 32, 36}) || inCluster();
      serverCheck = 29;
      break;
    default:
      refused = true;
      break;
  }
  if (refused) return CLM_RC_NOT_SUPPORTED;
  if (serverCheck >= 0 && !serverBit(s, serverCheck)) return CLM_RC_NO_SERVER_FUNC;

  bool sysKind = in(t, {10, 11, 13, 14, 15, 17, 28, 29, 30, 31, 33, 34, 35, 36, 39, 41});
  if (sysKind && isProxy(s)) {
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__,
             "clmCheckNodeType: Proxy on. Cannot backup system object type: %d\n", t);
    return CLM_RC_PROXY;
  }
  if (in(t, {11, 14, 15, 28, 29, 30, 31, 33, 34, 35, 36}) && sysObjExclude(s, MapNodeToSysObjType(t)) == 0)
    return CLM_RC_EXCLUDED;
  return 0;
}

int clmCheckSysObjectType(uint32_t typeBit, Sess_o* session) {
  return clmCheckNodeType(MapSysObjTypeToNode(typeBit), 2, session);
}

uint8_t MapSysObjTypeToNode(uint32_t typeBit) {
  for (const typeRow& r : kTypes)
    if (r.bit == typeBit) return r.node;
  return kOtherNode;
}

uint32_t MapNodeToSysObjType(uint8_t nodeType) {
  if (nodeType == 41) return 0;
  for (const typeRow& r : kTypes)
    if (r.node == nodeType) return r.bit;
  return 0;
}

int clmGetSystemObjectName(char* out, uint32_t typeBit, ...) {
  if (!out) return 0;
  unsigned msg = kOtherMsg;
  int known = 0;
  for (const typeRow& r : kTypes) {
    if (r.bit == typeBit) {
      msg = r.msg;
      known = 1;
      break;
    }
  }
  char* text = nullptr;
  va_list ap;
  va_start(ap, typeBit);
  nlvsprintf(&text, msg, ap);
  va_end(ap);
  copyOut(out, text ? text : "");
  if (text) zorFree(text, trSrcFile, __LINE__);
  return known;
}

int clmDecodeSystemObjectName(uint32_t* mask, uint32_t* bit) {
  if (!mask || !bit) return 0;
  for (uint32_t b : kDecodeOrder) {
    if (*mask & b) {
      *mask &= ~b;
      *bit = b;
      return 1;
    }
  }
  return 0;
}

int clmCheckValidSystemWriter(const char* writer, Sess_o* session, ...) {
  if (writer && session && writerExclude(session, writer) == 0) return CLM_RC_EXCLUDED;
  return 0;
}

int clmLookupSystemStateSynonym(char* out, const char* writer) {
  return lookupShort(systemStateTable, out, writer);
}
int clmLookupSystemServiceSynonym(char* out, const char* writer) {
  return lookupShort(systemServiceTable, out, writer);
}

int clmLookupSystemServiceWriterName(char* out, const char* shortName) {
  if (!out || !shortName) return 0;
  for (const clmWriterRow* r = systemServiceTable; r->msgNum != 0; ++r) {
    if (strcasecmp(r->shortName, shortName) == 0) {
      copyOut(out, r->writerName);
      return 1;
    }
  }
  return 0;
}

int clmLookupSystemStateNlsId(char* out, int msgNum) { return lookupByNls(systemStateTable, out, msgNum); }
int clmLookupSystemServiceNlsId(char* out, int msgNum) {
  return lookupByNls(systemServiceTable, out, msgNum);
}
int clmGetSystemStateNlsId(int* msgNum, const char* shortName) {
  return nlsOfShort(systemStateTable, msgNum, shortName);
}
int clmGetSystemServiceNlsId(int* msgNum, const char* shortName) {
  return nlsOfShort(systemServiceTable, msgNum, shortName);
}

char* clmLookupVssWriterSynonym(const char* writer) {
  if (!writer) return nullptr;
  const char* result = writer;
  for (const clmWriterRow* r = vssWriterTable; r->writerName[0]; ++r) {
    if (strcasecmp(r->writerName, writer) == 0) {
      result = r->shortName;
      break;
    }
  }
  size_t n = strlen(result) + 1;
  char* copy = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (copy) memcpy(copy, result, n);
  return copy;
}

int clmLookupVssWriterName(char* out, const char* shortName) {
  if (!out || !shortName) return 0;
  if (strcasecmp(shortName, "clusterdb") == 0) {
    osSystemInfo_t* si = dsGetSystemInfo();
    copyOut(out, si && si->clusterFlag ? "Cluster Database" : "Cluster Service Writer");
    return 1;
  }
  for (const clmWriterRow* r = vssWriterTable; r->writerName[0]; ++r) {
    if (strcasecmp(r->shortName, shortName) == 0) {
      copyOut(out, r->writerName);
      return 1;
    }
  }
  copyOut(out, shortName);
  return 0;
}
