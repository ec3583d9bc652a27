// Backup queries, the group verb and the data-stream verbs.
#include "common/cu/cubackqry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/com/sess.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/llist.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

enum : int { FB_GROUPS = 15, FB_V51 = 23, FB_V620 = 46, FB_OPT_GROUPQRY = 51 };
// Field kinds.
enum : unsigned char { KIND_HL = 1, KIND_LL = 2, KIND_OWNER = 8, KIND_NODE = 11 };

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

bool isMinusInfinity(const nfDate* d) {
  static const unsigned char zero[sizeof(nfDate)] = {};
  return memcmp(d, zero, sizeof zero) == 0;
}

char stateChar(uint8_t objState) { return objState == 1 ? 'A' : objState == 2 ? 'I' : '*'; }

const char* encName(encode_t e) { return e == NOENCODE ? "NOENCODE" : e == SELECTENCODE ? "SELECTENCODE" : "DOENCODE"; }

// The owner of the two backup queries: any owner when none is given or the session acts
// for another node.
const char* queryOwner(Sess_o* s, const char* owner) {
  if (empty(owner) || s->sessGetBool(SESS_ATTR_PROXY)) return gStrOSAnyMatch;
  return owner;
}

// The node, 7-bit upper-cased (StrUpper when full is set).
std::string upperNode(const char* node, bool full) {
  std::string n = node ? node : "";
  if (!n.empty()) {
    if (full)
      StrUpper(n.data());
    else
      StrUpper7Bit(n.data());
  }
  return n;
}

// The names of the two backup queries, ready to insert.
struct QueryNames {
  std::vector<char> hl, ll;
  encode_t enc = DOENCODE;
};

int prepareNames(Sess_o* s, fileSpec_t* fspec, int selective, QueryNames* n) {
  const char* fs = fspec->fs ? fspec->fs : "";
  std::string hl = fspec->hl ? fspec->hl : "";
  // The virtual file space puts its real name in front of the directory part unless the
  // file name suppresses it (the operation is not consulted here).
  if (!empty(fspec->virtualFSName) && strcmp(fspec->virtualFSName, fs) != 0 && !fspec->noVirtualPrefix) {
    std::string prefix = fs;
    if ((fspec->useVolAlias || fspec->volAliasInPath) && !empty(fspec->actualVolName)) {
      prefix = fspec->actualVolName;
      if (fspec->volSeparator) prefix += '|';
    }
    hl = prefix + hl;
  }
  std::string ll = fspec->ll ? fspec->ll : "";
  n->hl.assign(hl.begin(), hl.end());
  n->hl.resize(hl.size() + 3, '\0');  // room for the delimiter moved from ll
  n->ll.assign(ll.begin(), ll.end());
  n->ll.push_back('\0');
  char* llp = n->ll.data();
  if (*llp != '\0') cuInsertSlashHack(n->hl.data(), &llp, fspec->dirDelimiter);
  if (llp != n->ll.data()) n->ll.erase(n->ll.begin(), n->ll.begin() + (llp - n->ll.data()));
  const cliType_t ct = s->sessGetClientType();
  if (cuIsSystemStateFs(fs))
    cuSystemStateCase(n->hl.data(), ct, fspec);
  else
    cuUpper(n->hl.data(), static_cast<unsigned char>(ct), fspec);
  // With the volume separator the leading characters get the actual volume name's own
  // case back, never past the end of hl.
  if (fspec->volSeparator && !empty(fspec->actualVolName)) {
    const size_t room = strlen(n->hl.data());
    memcpy(n->hl.data(), fspec->actualVolName, std::min(strlen(fspec->actualVolName), room));
  }
  cuUpper(n->ll.data(), static_cast<unsigned char>(ct), fspec);
  // Names from a file list are taken literally when WILDCARDSARELITERAL is yes.
  clientOptions* o = s->sessGetOptions();
  if (o != nullptr && o->wildcardsAreLiteral == 1 && fspec->literalNames)
    n->enc = NOENCODE;
  else
    n->enc = selective ? SELECTENCODE : DOENCODE;
  // Past the verb fields' limits (6,000 / 512 bytes) the server cannot read the name and
  // ends the session: refused here with 119 and nothing sent.
  return checkLengthPath(n->hl.data(), n->ll.data(), 0) ? RC_NAME_TOO_LONG : 0;
}

int sendQuery(Sess_o* s, unsigned char* v, unsigned msg) {
  dump(v);
  int rc = s->sessSendVerb(v);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
  return rc;
}

constexpr const char* kActionNames[] = {"UNKNOWN", "BEGIN", "OPEN", "CLOSE", "ADD", "ASSIGNTO", "REMOVE"};
constexpr const char* kTypeNames[] = {"NONE", "DELTA", "PEER", "IMAGEDELTA", "ATTR"};

}  // namespace

void GroupTypeString(uint8_t type, char* out) { strcpy(out, type <= GROUP_TYPE_ATTR ? kTypeNames[type] : "UNKNOWN"); }

void GroupActionString(uint16_t action, char* out) {
  strcpy(out, action >= GROUP_ACTION_BEGIN && action <= GROUP_ACTION_REMOVE ? kActionNames[action] : "UNKNOWN");
}

int cuBackQry(Sess_o* s, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
              char* owner, uint8_t objState, uint8_t ordering, nfDate* pitDate, int selective) {
  if (s == nullptr || fspec == nullptr) return RC_INVALID_PARM;
  QueryNames n;
  int rc = prepareNames(s, fspec, selective, &n);
  if (rc != 0) return rc;
  const std::string who = upperNode(node, false);
  const char* own = queryOwner(s, owner);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQry(): %s for VF_HL %s\n", encName(n.enc), n.hl.data());
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQry(): %s for VF_LL %s\n", encName(n.enc), n.ll.data());
  if (TR_VERBINFO) {
    char typeName[CU_OBJTYPE_NAME_SIZE];
    cuObjTypeName(typeName, objType);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQry: (%c), fsID: %lu, hl: '%s', ll: '%s'\n",
             stateChar(objState), static_cast<unsigned long>(fspec->fsID), n.hl.data(), n.ll.data());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "           objType: '%s', node: '%s', owner: '%s'\n", typeName,
             who.c_str(), own);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "           mgmtClass: %lu, copyGroup: %lu, ordering: %s\n",
             static_cast<unsigned long>(mgmtClass), static_cast<unsigned long>(copyGroup),
             ordering == 1 ? "true" : "false");
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_BACKQRY_LEN);
  cuFieldWriter w(s, v, CU_BACKQRY_LEN, cuVerbRoom(s, true, CU_BACKQRY_LEN));
  if ((rc = w.text(4, KIND_NODE, NOENCODE, who.c_str())) != 0) return rc;
  SetFour(v + 8, fspec->fsID);
  v[12] = objType;
  if ((rc = w.text(13, KIND_HL, n.enc, n.hl.data())) != 0) return rc;
  if ((rc = w.text(17, KIND_LL, n.enc, n.ll.data())) != 0) return rc;
  SetFour(v + 21, copyGroup);
  SetFour(v + 25, mgmtClass);
  if ((rc = w.text(29, KIND_OWNER, DOENCODE, own)) != 0) return rc;
  const bool pit = pitDate != nullptr && !isMinusInfinity(pitDate);
  v[33] = pit ? 0xFF : objState;
  v[34] = 0;
  v[35] = ordering;
  if (pitDate) memcpy(v + 36, pitDate, sizeof(nfDate));
  SetVerbHdr(v, VB_BackQry, w.total());
  return sendQuery(s, v, 20092);
}

int cuBackQryEnh(Sess_o* s, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
                 char* owner, uint8_t objState, uint8_t ordering, nfDate* pitDate, uint64_t versId,
                 uint32_t tocSetToken, int selective) {
  if (s == nullptr || fspec == nullptr) return RC_INVALID_PARM;
  if (!s->sessTestFuncMap(FB_GROUPS))
    return cuBackQry(s, node, fspec, objType, mgmtClass, copyGroup, owner, objState, ordering, pitDate, 0);
  QueryNames n;
  int rc = prepareNames(s, fspec, selective, &n);
  if (rc != 0) return rc;
  const std::string who = upperNode(node, false);
  const char* own = queryOwner(s, owner);
  const uint32_t hi = static_cast<uint32_t>(versId >> 32), lo = static_cast<uint32_t>(versId);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQryEnh(): %s for VF_HL %s\n", encName(n.enc), n.hl.data());
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQryEnh(): %s for VF_LL %s\n", encName(n.enc), n.ll.data());
  if (TR_VERBINFO) {
    char typeName[CU_OBJTYPE_NAME_SIZE];
    cuObjTypeName(typeName, objType);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackQryEnh: (%c), tocSet: %d,fsID: %lu, hl: '%s', ll: '%s'\n",
             stateChar(objState), static_cast<int>(tocSetToken), static_cast<unsigned long>(fspec->fsID),
             n.hl.data(), n.ll.data());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              objType: %s, node: '%s', owner: %s\n", typeName,
             who.c_str(), own);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              mgmtClass: %lu, copyGroup: %lu, ordering: %s\n",
             static_cast<unsigned long>(mgmtClass), static_cast<unsigned long>(copyGroup),
             ordering == 1 ? "true" : "false");
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              versId: %d.%d\n", static_cast<int>(hi),
             static_cast<int>(lo));
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_BACKQRYENH3_LEN);
  cuFieldWriter w(s, v, CU_BACKQRYENH3_LEN, cuVerbRoom(s, false, CU_BACKQRYENH3_LEN));
  if ((rc = w.text(12, KIND_NODE, NOENCODE, who.c_str())) != 0) return rc;
  SetFour(v + 16, fspec->fsID);
  v[20] = objType;
  if ((rc = w.text(21, KIND_HL, n.enc, n.hl.data())) != 0) return rc;
  if ((rc = w.text(25, KIND_LL, n.enc, n.ll.data())) != 0) return rc;
  SetFour(v + 29, copyGroup);
  SetFour(v + 33, mgmtClass);
  if ((rc = w.text(37, KIND_OWNER, DOENCODE, own)) != 0) return rc;
  const bool pit = pitDate != nullptr && !isMinusInfinity(pitDate);
  v[41] = pit ? 0xFF : objState;
  if (pitDate) memcpy(v + 42, pitDate, sizeof(nfDate));
  SetFour(v + 49, hi);
  SetFour(v + 53, lo);
  v[57] = objType == 12 ? 2 : 0;
  v[58] = 0;
  v[59] = ordering;
  SetFour(v + 60, tocSetToken);
  SetVerbHdrExt(v, VB_BackQryEnhanced3, w.total());
  return sendQuery(s, v, 20092);
}

int cuBackQryGroups(Sess_o* s, char* node, char* owner, uint32_t fsID, uint8_t groupType, uint64_t grpLeaderId,
                    uint8_t objType, fileSpec_t* fspec, uint8_t objState, uint32_t tocSetToken, uint8_t ordering,
                    int avoidGroupInfo) {
  if (s == nullptr) return RC_INVALID_PARM;
  // The directory part of the file name ending in its delimiter.
  std::vector<char> hl(1, '\0');
  if (fspec != nullptr && !empty(fspec->hl)) {
    std::string d = fspec->hl;
    if (d.back() != fspec->dirDelimiter && fspec->dirDelimiter != '\0') d.push_back(fspec->dirDelimiter);
    hl.assign(d.begin(), d.end());
    hl.push_back('\0');
    cuUpper(hl.data(), static_cast<unsigned char>(s->sessGetClientType()), fspec);
    if (checkLengthPath(hl.data(), "", 0)) return RC_NAME_TOO_LONG;  // as for the queries above
  }
  const std::string who = upperNode(node, false);
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_BACKQRYGROUPS_LEN);
  cuFieldWriter w(s, v, CU_BACKQRYGROUPS_LEN, cuVerbRoom(s, true, CU_BACKQRYGROUPS_LEN));
  v[4] = 3;
  int rc = w.text(5, KIND_NODE, NOENCODE, who.c_str());
  if (rc != 0) return rc;
  SetFour(v + 9, fsID);
  if ((rc = w.text(13, KIND_OWNER, DOENCODE, owner)) != 0) return rc;
  v[17] = groupType;
  SetFour(v + 18, static_cast<uint32_t>(grpLeaderId >> 32));
  SetFour(v + 22, static_cast<uint32_t>(grpLeaderId));
  v[26] = objType;
  if ((rc = w.text(27, KIND_HL, DOENCODE, hl.data())) != 0) return rc;
  v[31] = objState;
  SetFour(v + 32, tocSetToken);
  v[36] = ordering;
  v[37] = s->sessTestFuncMap(FB_OPT_GROUPQRY) ? static_cast<unsigned char>(avoidGroupInfo) : 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "cuBackQryGroups: fsID: %lu, groupType: %u, leader: %lu.%lu, objType: %u, hl: '%s'\n",
           static_cast<unsigned long>(fsID), static_cast<unsigned>(groupType),
           static_cast<unsigned long>(grpLeaderId >> 32), static_cast<unsigned long>(grpLeaderId & 0xFFFFFFFFu),
           static_cast<unsigned>(objType), hl.data());
  SetVerbHdr(v, VB_BackQryGroups, w.total());
  return sendQuery(s, v, 20092);
}

int cuBackActiveQry(Sess_o* s, uint32_t fsID, uint8_t objType) {
  // A zero id from a server answer or the GUI is refused, not a program stop.
  if (s == nullptr || fsID == 0) return RC_INVALID_PARM;
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_BACKACTIVEQRY_LEN);
  SetFour(v + 4, fsID);
  v[8] = objType;
  SetVerbHdr(v, VB_BackActiveQry, CU_BACKACTIVEQRY_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackActiveQry: fsID: %lu, objType: %u\n",
           static_cast<unsigned long>(fsID), static_cast<unsigned>(objType));
  return sendQuery(s, v, 20082);
}

int cuPitReconQry(Sess_o* s, char* node, uint32_t fsID, uint8_t objType, uint8_t action, nfDate* fromDate,
                  nfDate* toDate) {
  if (s == nullptr) return RC_INVALID_PARM;
  const std::string who = upperNode(node, true);
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_PITRECONQRY_LEN);
  cuFieldWriter w(s, v, CU_PITRECONQRY_LEN, cuVerbRoom(s, true, CU_PITRECONQRY_LEN));
  int rc = w.text(4, KIND_NODE, NOENCODE, who.c_str());
  if (rc != 0) return rc;
  SetFour(v + 8, fsID);
  v[12] = objType;
  v[13] = action;
  if (fromDate) memcpy(v + 14, fromDate, sizeof(nfDate));
  if (toDate) memcpy(v + 21, toDate, sizeof(nfDate));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuPitReconQry: node: '%s', fsID: %lu, objType: %u, action: %u\n",
           who.c_str(), static_cast<unsigned long>(fsID), static_cast<unsigned>(objType),
           static_cast<unsigned>(action));
  SetVerbHdr(v, VB_PITReconQry, w.total());
  return sendQuery(s, v, 20092);
}

int cuGroupHandler(Sess_o* s, uint16_t action, uint8_t groupType, uint64_t* leaderId, LinkedList_t* members) {
  if (action < GROUP_ACTION_BEGIN || action > GROUP_ACTION_REMOVE || groupType > GROUP_TYPE_ATTR) return RC_INVALID_PARM;
  if (s == nullptr) return RC_INVALID_PARM;
  if (!s->sessTestFuncMap(FB_GROUPS)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGroupHandler: server downlevel.\n");
    return RC_NO_CAPABILITY;
  }
  char an[CU_GROUP_NAME_SIZE], tn[CU_GROUP_NAME_SIZE];
  GroupActionString(action, an);
  GroupTypeString(groupType, tn);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGroupHandler: action: %s, type: %s\n", an, tn);
  const bool withLeader = action != GROUP_ACTION_OPEN && action != GROUP_ACTION_CLOSE;
  if (withLeader && !s->sessTestFuncMap(FB_V51)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGroupHandler: server downlevel.\n");
    return RC_NO_CAPABILITY;
  }
  uint32_t count = 0;
  if (withLeader && members != nullptr && !members->llIsEmpty(members)) count = members->llGetNumItems(members);
  // The list must fit its 16-bit length and the verb the peer accepts; refused whole.
  const unsigned room = cuVerbRoom(s, false, CU_GROUPHANDLER_LEN);
  if (count > CU_MAX_GROUP_MEMBERS || CU_GROUPHANDLER_LEN + 8ull * count > room) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGroupHandler: %lu members do not fit the verb.\n",
             static_cast<unsigned long>(count));
    return RC_PROTOCOL;
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_GROUPHANDLER_LEN);
  SetTwo(v + 12, action);
  v[14] = groupType;
  unsigned len = CU_GROUPHANDLER_LEN;
  if (withLeader) {
    v[15] = 1;
    const uint64_t leader = leaderId ? *leaderId : 0;
    SetFour(v + 16, static_cast<uint32_t>(leader >> 32));
    SetFour(v + 20, static_cast<uint32_t>(leader));
    if (count) {
      uint32_t placed = 0;
      for (llNode_t* n = members->llGetNextItem(members, nullptr); n && placed < count;
           n = members->llGetNextItem(members, n)) {
        const uint64_t* id = static_cast<const uint64_t*>(members->llGetData(members, n));
        if (id == nullptr) {
          cuDropBuffer(s, v);
          return RC_INVALID_PARM;
        }
        SetFour(v + len, static_cast<uint32_t>(*id >> 32));
        SetFour(v + len + 4, static_cast<uint32_t>(*id));
        len += 8;
        placed++;
      }
      count = placed;
      SetFour(v + 24, count);
      SetVchar(v + 28, 0, 8 * count);
    }
  }
  SetVerbHdrExt(v, VB_GroupHandler, len);
  dump(v);
  int rc = s->sessSendVerb(v);
  if (rc != 0) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Received rc: %d trying to send VB_GroupHandler\n", rc);
  return rc;
}

int cuSendMarker(Sess_o* s, uint8_t* dataHeaderByte, sendMarkerState* sm) {
  if (sm == nullptr || sm->enabled == 0) return 0;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           "Enter cuSendMarker() protocol <%d>, MetadataMarker <%d> DataMarker <%d>\n", static_cast<int>(sm->enabled),
           static_cast<int>(sm->bSendMetadataMarker), static_cast<int>(sm->sendDataMarker));
  const bool headerMode = sm->word5 == 1;
  uint8_t type;
  if (sm->bSendMetadataMarker) {
    if (headerMode && dataHeaderByte) *dataHeaderByte = CU_MARKER_HEADER_BYTE;
    sm->bSentMetadataMarker = 1;
    sm->markerState = 1;
    sm->bSendMetadataMarker = 0;
    type = STREAM_MARKER_METADATA;
  } else if (!sm->sendDataMarker) {
    if (headerMode && !sm->dataMarkerSent && dataHeaderByte) *dataHeaderByte = CU_MARKER_HEADER_BYTE;
    return 0;
  } else {
    sm->sendDataMarker = 0;
    sm->dataMarkerSent = 1;
    type = STREAM_MARKER_DATA;
  }
  const bool fromSession = cuSessPoolMode(s);
  unsigned char* v = fromSession ? s->sessGetBufferP()
                                 : static_cast<unsigned char*>(zorMalloc(CU_STREAMMARKER_LEN, trSrcFile, __LINE__));
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_STREAMMARKER_LEN);
  v[12] = type;
  SetVerbHdrExt(v, VB_StreamMarker, CU_STREAMMARKER_LEN);
  dump(v);
  int rc = s->sessSendVerb(v);
  if (!fromSession) zorFree(v, trSrcFile, __LINE__);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Exit cuSendMarker() rc is %d\n", rc);
  return rc;
}

int cuSendEndDataStream(Sess_o* s, uint8_t* md5, uint8_t md5Len) {
  if (s == nullptr) return RC_SESSION_GONE;
  // The capability first: a buffer taken and not sent would be lost to a pooled session.
  if (!s->sessTestFuncMap(FB_V620)) return RC_SESSION_GONE;
  if (md5Len != 0 && md5 == nullptr) return RC_INVALID_PARM;
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, CU_ENDDATASTREAM_LEN + 1);
  v[12] = 1;
  SetTwo(v + 13, CU_ENDDATASTREAM_LEN);
  SetVchar(v + 15, 0, md5Len);
  if (md5Len) memcpy(v + CU_ENDDATASTREAM_LEN, md5, md5Len);
  SetVerbHdrExt(v, VB_EndDataStream, CU_ENDDATASTREAM_LEN + md5Len);
  dump(v);
  return s->sessSendVerb(v);
}
