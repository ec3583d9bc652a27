// The backup-set server's queries and its no-query restore: the set is located on the
// volumes from the start of volume 1, then its records are read on, one into each fresh
// pool buffer, and either forwarded unchanged or given back.  Every answer ends with an
// EndTxn carrying the abort code of the outcome (and, for a restore, the client's next
// verb and an EndObjectNoQueryRestore).
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/ie/matchx.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/misc.h"
#include "common/ut/trace.h"
#include "common/vs/server/vsbsmgr.h"

namespace {

constexpr const char kAnyDirs[] = "...";
// The file-space query's area for an entry's candidate name.
constexpr int kFsNameArea = 2303;

// A volume not given, the objects on it and after it left without names.
constexpr int kMsgUnnamedAfterVolume = 1345;

// The session's buffer object holds a fresh pool buffer with no data: false when the
// pool has none.
bool holdFresh(ZccVirtualServerSession* sess) {
  unsigned char* b = sess->getSessionBuffer();
  if (!b) return false;
  DFccBuffer* bo = sess->getSessionBufferObject();
  bo->base = bo->cursor = b;
  bo->dataLen = 0;
  bo->capacity = VB_BUFFER_SIZE;
  sess->clearCurRecvBufferP(b);
  return true;
}

// The verb at hand goes back to the pool.
void giveBack(ZccVirtualServerSession* sess) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  if (bo && bo->base) sess->returnSessionBuffer(bo->base);
  sess->sessDropVerb();
}

// Sends the verb at hand as it stands (the buffer goes with it).
int forward(ZccVirtualServerSession* sess) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  int rc = sess->sessSendVerb(bo->base);
  sess->sessDropVerb();
  return rc;
}

const char* dataTypeName(uint8_t t) { return t == 0 ? "FILE" : t == 1 ? "IMAGE" : "APPL"; }

// A name as wide characters for the pattern compiler; false when it is too long.
bool widen(const std::string& text, std::vector<wchar_t>* out) {
  out->assign(text.size() + 1, L'\0');
  const size_t n = mxWiden(text.c_str(), out->data(), out->size());
  return n < out->size();
}

}  // namespace

// ---- Filter list ---------------------------------------------------------------

int AddFilterItem(filterItem_t*& list, const wchar_t* pattern, int modeInclExcl) {
  if (!pattern) return RC_INVALID_PARM;
  // The work areas hold 1,024 wide characters: a longer pattern is refused.
  if (wcslen(pattern) > VS_PATTERN_MAX) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "AddFilterItem: a pattern of %zu characters is longer than %d.\n",
             wcslen(pattern), static_cast<int>(VS_PATTERN_MAX));
    return VS_RC_PATTERN_TOO_LONG;
  }
  std::vector<int32_t> words(VS_FILTER_COMPILED / sizeof(int32_t));
  specialchars set;
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  int used = 0;
  int rc = mxCompile(pattern, words.data(), static_cast<int>(VS_FILTER_COMPILED), &used, set, MX_MODE_STANDARD);
  if (rc != 0) {
    if (TR_CONFIG) trPrintf(trSrcFile, __LINE__, "Pattern compilation failed, mxCompile rc= %d\n", rc);
    switch (rc) {
      case MX_RC_TOO_BIG: return 411;
      case MX_RC_NOT_CLOSED: return 412;
      case MX_RC_NO_DELIM_AFTER:
      case MX_RC_NO_DELIM_BEFORE: return rc;
      default:
        trLogDiagMsg(trSrcFile, __LINE__, TR_CONFIG, "Unknown error from mxCompile, rc = %d\n", rc);
        return 411;
    }
  }
  // The raw form: the pattern narrowed to bytes.
  std::string raw;
  for (const wchar_t* p = pattern; *p; ++p) raw += static_cast<char>(*p);
  for (filterItem_t* it = list; it; it = it->next)
    if (it->modeInclExcl == (modeInclExcl & 0xFF) && it->text && raw == it->text) return 0;
  const size_t bytes = offsetof(filterItem_t, compiled) + VS_FILTER_COMPILED;
  auto* item = static_cast<filterItem_t*>(zorCalloc(1, bytes, trSrcFile, __LINE__));
  char* text = static_cast<char*>(zorMalloc(raw.size() + 1, trSrcFile, __LINE__));
  if (!item || !text) {
    if (item) zorFree(item, trSrcFile, __LINE__);
    if (text) zorFree(text, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  memcpy(text, raw.c_str(), raw.size() + 1);
  memcpy(item->compiled, words.data(), used > 0 && used <= static_cast<int>(VS_FILTER_COMPILED) ? used : 0);
  item->text = text;
  item->modeInclExcl = modeInclExcl & 0xFF;
  item->source = 0;
  item->next = list;
  list = item;
  if (TR_VERBINFO)
    for (filterItem_t* it = list; it; it = it->next)
      trPrintf(trSrcFile, __LINE__, "AddFilterItem: modeInclExcl = %d, source = %d, rawForm = %s\n",
               it->modeInclExcl, it->source, it->text);
  return 0;
}

int WantObject(filterItem_t* list, const char* name) {
  if (!name || strlen(name) >= VS_NAME_AREA) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "WantObject(): a name longer than %d characters is not wanted.\n",
             static_cast<int>(VS_NAME_AREA) - 1);
    return 0;
  }
  if (!list) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "WantObject(): no filter list for %s\n", name);
    return 0;
  }
  specialchars set;
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  for (filterItem_t* it = list; it; it = it->next) {
    if (mxMatch(it->compiled, name, set, 1)) {
      const int want = it->modeInclExcl == 2 ? 0 : 1;
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "WantObject(): %s for %s\n", want ? "true" : "false", name);
      return want;
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "WantObject(): no match for %s with pattern %s\n", name, it->text);
  }
  return 0;
}

// ---- Locating a set ------------------------------------------------------------

namespace {

// A record the search passes, traced with its position in the set (decoded for the trace
// only: one that cannot be decoded is named by its code).
void traceRecord(ZccVirtualServerCU& codec, const unsigned char* r, unsigned code, uint64_t at) {
  const unsigned hi = static_cast<unsigned>(at >> 32), lo = static_cast<unsigned>(at);
  const char* head = "LocateObjectSet(): BSETVerb:";
  switch (code) {
    case VS_VB_ObjectInsNorm: {
      ObjectInsNormData d;
      if (codec.vscuGetObjectInsNorm(r, d) != 0) break;
      trPrintf(trSrcFile, __LINE__, "%s ObjectInsNorm (offset: %u.%u) type: %s, node: %s, fullName: %s%s%s.\n", head,
               hi, lo, d.objType == VS_OBJTYPE_FILESPACE ? "FileSpace" : "Dir/File", d.nodeName.c_str(),
               d.fsName.c_str(), d.hl.c_str(), d.ll.c_str());
      return;
    }
    case VS_VB_FramedData:
    case VS_VB_EndFramedData: {
      uint32_t idHi = 0, idLo = 0;
      if (code == VS_VB_FramedData) {
        FramedDataData d;
        if (codec.vscuGetFramedData(r, d) != 0) break;
        idHi = d.objIdHi;
        idLo = d.objIdLo;
      } else {
        EndFramedDataData d;
        if (codec.vscuGetEndFramedData(r, d) != 0) break;
        idHi = d.objIdHi;
        idLo = d.objIdLo;
      }
      trPrintf(trSrcFile, __LINE__, "%s %s (offset: %u.%u) objId: %u.%u\n", head,
               code == VS_VB_FramedData ? "FramedData" : "EndFramedData", hi, lo, idHi, idLo);
      return;
    }
    case VS_VB_ObjectSetTOC: {
      ObjectSetTOCData t;
      if (codec.vscuGetObjectSetTOC(r, t) != 0) break;
      trPrintf(trSrcFile, __LINE__, "%s ObjectSetTOC (offset: %u.%u) - node: %s, name: %s%s%s\n", head, hi, lo,
               t.nodeName.c_str(), t.fsName.c_str(), t.hl.c_str(), t.ll.c_str());
      return;
    }
    case VS_VB_ObjectSetTOCIndex: {
      ObjectSetTOCIndexData x;
      if (codec.vscuGetObjectSetTOCIndex(r, x) != 0) break;
      trPrintf(trSrcFile, __LINE__, "%s ObjectSetTOCIndex (offset: %u.%u) tocIndex: %u.%u\n", head, hi, lo,
               x.tocIndexHi, x.tocIndexLo);
      return;
    }
    case VS_VB_ObjectSetMTOC: {
      ObjectSetMTOCData m;
      if (codec.vscuGetObjectSetMTOC(r, m) != 0) break;
      trPrintf(trSrcFile, __LINE__, "%s ObjectSetMTOC (offset: %u.%u) - node: %s, dataType: %s\n", head, hi, lo,
               m.nodeName.c_str(), dataTypeName(m.dataType));
      return;
    }
    case VS_VB_ObjectSetVol: {
      // The device class and the number of volumes of the set.
      try {
        vbFields f(r);
        if (GetVerbLen(r) < VS_OBJECTSETVOL_FIXED) break;
        char devClass[8193] = "";
        vscuExtractVcharFunc(13, r, f.vchar(17), r + VS_OBJECTSETVOL_FIXED, devClass, sizeof devClass,
                             static_cast<uint8_t>(VS_CODESET), 0, 0, "devClassName", trSrcFile, __LINE__);
        trPrintf(trSrcFile, __LINE__, "%s ObjectSetVol (offset: %u.%u) - devClass: %s, volCount: %u\n", head, hi, lo,
                 devClass, static_cast<unsigned>(f.u32(21)));
        return;
      } catch (int) {
        break;
      }
    }
    default: break;
  }
  trPrintf(trSrcFile, __LINE__, "%s verb 0x%X (offset: %u.%u)\n", head, code, hi, lo);
}

}  // namespace

int LocateObjectSet(DFccBuffer& b, ZccPvrSession& reader, const char* node, uint8_t dataType) {
  ZccVirtualServerCU codec;
  uint64_t total = 0;
  bool first = true;
  for (;;) {
    int rc = reader.readVerb(b);
    if (rc != 0) {
      if (rc == VS_RC_DECLINED) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "LocateObjectSet(): User aborted operation.\n");
        return rc;
      }
      if (rc == VS_RC_NOT_A_VERB && first) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "LocateObjectSet(): ObjectSetInsNorm verb not first verb in backupset; Invalid bset file.\n");
        return VS_RC_NOT_A_SET;
      }
      if (rc == VS_RC_NOT_A_VERB) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "LocateObjectSet(): Invalid verb found.\n");
        return rc;
      }
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "LocateObjectSet(): Error %d reading next verb in backupset.\n", rc);
      return rc;
    }
    const unsigned code = GetVerbCode(b.base);
    if (first && code != VS_VB_ObjectSetInsNorm) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "LocateObjectSet(): ObjectSetInsNorm verb not first verb in backupset; Invalid bset file.\n");
      return VS_RC_NOT_A_SET;
    }
    first = false;
    if (code == VS_VB_ObjectSetInsNorm) {
      ObjectSetInsNormData d;
      if ((rc = codec.vscuGetObjectSetInsNorm(b.base, d)) != 0) return rc;
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "LocateObjectSet(): BSETVerb: ObjectSetInsNorm (offset: %u.%u) - node: %s, dataType: %s\n",
               static_cast<unsigned>(total >> 32), static_cast<unsigned>(total), d.nodeName.c_str(),
               dataTypeName(d.dataType));
      if (d.version < 2 || (d.nodeName == (node ? node : "") && (d.dataType == dataType || dataType == 0xFF))) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "LocateObjectSet(): BSETVerb: Backupset set size %u.%u\n",
                 static_cast<unsigned>(total >> 32), static_cast<unsigned>(total));
        return 0;
      }
    } else if (code == VS_VB_ObjectSetMTOCIndex || (code == VS_VB_ObjectSetMTOC && !TR_VERBINFO)) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "LocateObjectSet(): BSETVerb: Backupset set size %u.%u\n",
               static_cast<unsigned>(total >> 32), static_cast<unsigned>(total));
      return VS_RC_NO_SET;
    } else if (TR_VERBINFO) {
      traceRecord(codec, b.base, code, total);
    }
    total += GetVerbLen(b.base);
  }
}

// ---- The shared frame -----------------------------------------------------------

int ZccVirtualServerSessionManager::CheckInitPvrSession(ZccVirtualServerSession* sess, ZccPvrSession*& reader) {
  reader = static_cast<ZccPvrSession*>(sess->sessGetPointer(vsaPvrSession));
  if (!reader) {
    reader = new (std::nothrow) ZccPvrSession(sess);
    if (!reader) return RC_NO_MEMORY;
    if (!reader->pvrsUsable()) {
      delete reader;
      reader = nullptr;
      return RC_NO_MEMORY;
    }
  }
  const int rc = reader->getVolume(*sess, 1, 1);
  sess->sessSetPointer(vsaPvrSession, reader);
  return rc;
}

namespace {

// The end of a query: EndTxn with the mapped code in the verb at hand (a fresh buffer
// when none is held); 136 when the pool has none.
int endQuery(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, int rc, bool flush) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  if (!bo->base && !holdFresh(sess)) return RC_PROTOCOL;
  int sent = codec.vscuSendEndTxnResp(sess, RcToAbortCode(rc));
  if (flush) sess->sessFlush();
  return sent;
}

// Steps shared by the queries: the volumes at the start of volume 1 and the set located.
// 0 leaves the set header as the verb at hand; otherwise the client has its answer.
int startQuery(ZccVirtualServerSessionManager& m, ZccVirtualServerCU& codec, ZccVirtualServerSession* sess,
               const char* node, uint8_t dataType, ZccPvrSession** readerOut, int* result) {
  ZccPvrSession* reader = nullptr;
  int rc = m.CheckInitPvrSession(sess, reader);
  *readerOut = reader;
  if (rc != 0) {
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Error initializing PVR: %d\n", rc);
    endQuery(codec, sess, rc, true);
    *result = rc;
    return rc;
  }
  rc = LocateObjectSet(*sess->getSessionBufferObject(), *reader, node, dataType);
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    reader->releaseVolume();
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Error: Invalid backupset file or device name entered.\n");
    *result = rc;
    return rc;
  }
  return 0;
}

}  // namespace

// ---- The queries ---------------------------------------------------------------

int ZccVirtualServerSessionManager::DoObjectSetQuery(ZccVirtualServerSession* sess) {
  char node[65] = "";
  int rc = codec.vscuGetObjectSetQueryRequest(sess, node, sizeof node, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                              nullptr, nullptr);
  // A request that cannot be read still gets its answer, so the client does not wait.
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    return rc;
  }
  ZccPvrSession* reader = nullptr;
  int result = 0;
  if (startQuery(*this, codec, sess, node, 0, &reader, &result) != 0) return result;
  rc = codec.vscuSendObjectSetQueryResp(sess);
  if (!holdFresh(sess)) return RC_PROTOCOL;
  return endQuery(codec, sess, rc, false);
}

int ZccVirtualServerSessionManager::DoObjectDescQry(ZccVirtualServerSession* sess) {
  char node[65] = "";
  int rc = codec.vscuGetObjectDescQryRequest(sess, node, sizeof node, nullptr);
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    return rc;
  }
  ZccPvrSession* reader = nullptr;
  int result = 0;
  if (startQuery(*this, codec, sess, node, 0, &reader, &result) != 0) return result;
  std::string descr;
  try {
    const unsigned char* h = sess->getSessionBufferObject()->base;
    vbFields f(h);
    const unsigned char* vc = f.vchar(35);
    if (GetVerbLen(h) < VS_OBJECTSETINSNORM_FIXED) throw static_cast<int>(RC_PROTOCOL);
    std::unique_ptr<char[]> work(new (std::nothrow) char[8193]);
    if (!work) throw static_cast<int>(RC_NO_MEMORY);
    work[0] = '\0';
    vscuExtractVcharFunc(13, h, vc, h + VS_OBJECTSETINSNORM_FIXED, work.get(), 8193,
                         static_cast<uint8_t>(VS_CODESET), 0, 0, "descr", trSrcFile, __LINE__);
    descr = work.get();
  } catch (int caught) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectDescQry: caught %d\n", caught);
    // The client still gets the end of its transaction.
    endQuery(codec, sess, caught, true);
    return caught;
  }
  rc = codec.vscuSendObjectDescQryResp(sess, descr.c_str(), static_cast<unsigned>(descr.size()));
  if (!holdFresh(sess)) return RC_PROTOCOL;
  return endQuery(codec, sess, rc, false);
}

int ZccVirtualServerSessionManager::DoObjectSetContentsQuery(ZccVirtualServerSession* sess) {
  std::unique_ptr<vsContentsQuery_t> q(new (std::nothrow) vsContentsQuery_t{});
  if (!q) return endQuery(codec, sess, RC_NO_MEMORY, true);
  int rc = codec.vscuGetObjectSetContentsQueryRequest(sess, *q);
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    return rc;
  }
  ZccPvrSession* reader = nullptr;
  int result = 0;
  if (startQuery(*this, codec, sess, q->node, 0, &reader, &result) != 0) return result;
  DFccBuffer* bo = sess->getSessionBufferObject();
  {
    ObjectSetInsNormData h;
    if ((TR_UNICODE || TR_VERBINFO) && codec.vscuGetObjectSetInsNorm(bo->base, h) == 0)
      trPrintf(trSrcFile, __LINE__, "DoObjectSetContentsQuery: set version %u, Unicode ready: %s\n", h.version,
               h.version >= 1 && h.protocol >= 2 && h.protocol <= 254 ? "Yes" : "No");
  }
  for (;;) {
    if (bo->base) giveBack(sess);
    if (!holdFresh(sess)) return RC_PROTOCOL;
    rc = reader->readVerb(*bo);
    if (rc != 0) break;
    const unsigned code = GetVerbCode(bo->base);
    if (code == VS_VB_ObjectSetTOCIndex) {
      rc = RC_NO_MORE;
      break;
    }
    if (code == VS_VB_ObjectInsNorm) {
      ObjectInsNormData d;
      rc = codec.vscuGetObjectInsNorm(bo->base, d);
      if (d.objType != VS_OBJTYPE_FILESPACE) (void)forward(sess);
      if (rc != 0) break;
    } else if (code == VS_VB_ObjectSetTOC) {
      ObjectSetTOCData t;
      rc = codec.vscuGetObjectSetTOC(bo->base, t);
      if (rc != 0) break;
      if (t.objType != VS_OBJTYPE_FILESPACE) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "BackupSet Member: %s%s%s\nFSCSType        : %u\nSent To Client  : %s\n",
                 t.fsName.c_str(), t.hl.c_str(), t.ll.c_str(), static_cast<unsigned>(t.unicode), "Yes");
        rc = codec.vscuSendObjectSetTOCResp(sess, t.fsName.c_str(), t.hl.c_str(), t.ll.c_str(), t.unicode);
        if (rc != 0) break;
      }
    }
  }
  if (rc == RC_NO_MORE) rc = 0;
  if (bo->base) giveBack(sess);
  if (!holdFresh(sess)) return RC_PROTOCOL;
  endQuery(codec, sess, rc, false);
  return 0;
}

namespace {

// The session's filter of the file-space query: every entry of the file space, or of
// every file space for a name ending in "*".
filterItem_t* addFsFilter(ZccVirtualServerSession* sess, const char* fsName) {
  std::string pattern = fsName;
  if (!pattern.empty() && pattern.back() == '*') pattern.clear();
  pattern += std::string("/") + kAnyDirs + "/*";
  std::vector<wchar_t> wide;
  filterItem_t* list = static_cast<filterItem_t*>(sess->sessGetPointer(vsaFilterList));
  if (widen(pattern, &wide)) (void)AddFilterItem(list, wide.data(), 1);
  sess->sessSetPointer(vsaFilterList, list);
  return list;
}

// One file-space answer; its dates are those of a set, without end.
int sendFsEntry(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, const char* name, const char* type,
                const unsigned char* info, uint16_t infoLen, uint8_t delim, uint16_t codePage) {
  nfDate inf;
  dateSetPlusInfinite(&inf);
  vsFsEntry_t e;
  e.fsName = name;
  e.fsType = type;
  e.fsInfo = info;
  e.fsInfoLen = infoLen;
  e.dirDelimiter = delim;
  e.codePage = codePage;
  e.backStartDate = e.backCompleteDate = e.incrImageDate = &inf;
  return codec.vscuSendObjectSetFsQueryResp(sess, &e);
}

}  // namespace

int ZccVirtualServerSessionManager::DoObjectSetFsQuery(ZccVirtualServerSession* sess) {
  char node[65] = "", fsName[1025] = "";
  uint8_t volType = 0, dataType = 0;
  int tagged = 0;
  int rc = codec.vscuGetObjectSetFsQueryRequest(sess, node, sizeof node, fsName, sizeof fsName, nullptr, 0, &volType,
                                                &dataType, &tagged);
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    return rc;
  }
  // The candidate names of the entries are built here.
  std::unique_ptr<char[]> nameArea(new (std::nothrow) char[kFsNameArea]);
  if (!nameArea) {
    endQuery(codec, sess, RC_NO_MEMORY, true);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectSetFsQuery: Error allocating %d bytes of memory.\n",
             kFsNameArea);
    return RC_NO_MEMORY;
  }
  ZccPvrSession* reader = nullptr;
  rc = CheckInitPvrSession(sess, reader);
  if (rc != 0) {
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "DoObjectSetFsQuery: Error initializing PVR.\n");
    endQuery(codec, sess, rc, true);
    return rc;
  }
  filterItem_t* list = addFsFilter(sess, fsName);
  rc = LocateObjectSet(*sess->getSessionBufferObject(), *reader, node, dataType);
  if (rc != 0) {
    endQuery(codec, sess, rc, true);
    reader->releaseVolume();
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Error: Invalid backupset file or device name entered.\n");
    sess->sessCleanFilterList();
    return rc;
  }
  DFccBuffer* bo = sess->getSessionBufferObject();
  int sent = 0;
  // The first answer is an entry with every field empty.
  rc = codec.vscuSendObjectSetFsQueryResp(sess, nullptr);
  while (rc == 0) {
    if (bo->base) giveBack(sess);
    if (!holdFresh(sess)) {
      sess->sessCleanFilterList();
      return RC_PROTOCOL;
    }
    rc = reader->readVerb(*bo);
    if (rc != 0) break;
    const unsigned code = GetVerbCode(bo->base);
    if (code == VS_VB_ObjectSetTOC || code == VS_VB_ObjectSetTOCIndex) {
      rc = RC_NO_MORE;
      break;
    }
    if (code != VS_VB_ObjectInsNorm) continue;
    const unsigned char* r = bo->base;
    try {
      vbFields f(r);
      const uint8_t version = f.u8(12);
      const uint16_t codepage = f.u16(118);
      if (version >= 2 && codepage == VS_CODEPAGE_UNICODE) continue;
      if (f.u8(35) != VS_OBJTYPE_FILESPACE) {
        rc = RC_NO_MORE;
        break;
      }
      if (GetVerbLen(r) < VS_OBJECTINSNORM_FIXED) throw static_cast<int>(RC_PROTOCOL);
      char name[1025] = "", type[33] = "";
      unsigned char info[513];
      vscuExtractVcharFunc(5, r, f.vchar(26), r + VS_OBJECTINSNORM_FIXED, name, sizeof name,
                           static_cast<uint8_t>(VS_CODESET), 0, 0, "fsName", trSrcFile, __LINE__);
      vscuExtractVcharFunc(13, r, f.vchar(30), r + VS_OBJECTINSNORM_FIXED, type, sizeof type,
                           static_cast<uint8_t>(VS_CODESET), 0, 0, "fsType", trSrcFile, __LINE__);
      const uint16_t infoLen =
          cuVchar2MemFunc(r, f.vchar(56), r + VS_OBJECTINSNORM_FIXED, info, sizeof info, "objInfo", trSrcFile, __LINE__);
      const uint8_t delim = f.u8(34);
      const uint16_t cp = version >= 2 ? codepage : 0;
      snprintf(nameArea.get(), kFsNameArea, "%s/", name);
      const bool want = WantObject(list, nameArea.get()) == 1;
      if (TR_UNICODE || TR_VERBINFO)
        trPrintf(trSrcFile, __LINE__, "BackupSet Member: %s\nFSCSType        : %u\nSent To Client  : %s\n", name, 0u,
                 want ? "Yes" : "No");
      if (!want) continue;
      ++sent;
      rc = sendFsEntry(codec, sess, name, type, info, infoLen, delim, cp);
    } catch (int caught) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectSetFsQuery: caught %d\n", caught);
      rc = caught;
    }
  }
  if (rc == RC_NO_MORE) rc = sent > 0 ? 0 : RC_FS_NOT_ON_SERVER;
  if (bo->base) giveBack(sess);
  int ended = holdFresh(sess) ? endQuery(codec, sess, rc, true) : RC_PROTOCOL;
  sess->sessCleanFilterList();
  return ended != 0 ? ended : rc;
}

// ---- The no-query restore ------------------------------------------------------

namespace {

// The ending of a restore: EndTxn with the abort code, the client's next verb, then
// EndObjectNoQueryRestore in its buffer.
int endRestore(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, int rc) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  if (!bo->base && !holdFresh(sess)) return RC_PROTOCOL;
  const int abortCode = RcToAbortCode(rc);
  int sent = codec.vscuSendEndTxnResp(sess, abortCode);
  if (sent != 0) return sent;
  unsigned char* v = nullptr;
  sent = sess->sessRecvVerb(&v);
  if (sent != 0) {
    if (v) sess->returnSessionBuffer(v);
    return sent;
  }
  sess->sessHoldVerb(v);
  sent = codec.vscuSendEndObjectNoQueryResp(sess, abortCode);
  sess->sessFlush();
  return sent;
}

// The include patterns of a request: file space (unless it ends in "*"), directories
// (a trailing "*" stands for every level below), name.  0, or the code of the pattern refused.
int addRequestFilters(filterItem_t*& list, const ObjectNoQueryRestoreData& req) {
  std::string pattern;
  const size_t fsLen = strlen(req.fsName);
  if (!(fsLen > 0 && req.fsName[fsLen - 1] == '*')) pattern = req.fsName;
  pattern += req.hl;
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.pop_back();
    pattern += std::string(kAnyDirs) + "/";
  }
  pattern += req.ll;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore BackupSet adding filter %s\n", pattern.c_str());
  std::vector<wchar_t> wide;
  int added = widen(pattern, &wide) ? AddFilterItem(list, wide.data(), 1) : VS_RC_PATTERN_TOO_LONG;
  // With SUBDIR the client names the request as a folder: "/*" after its path, "*" for
  // its name: the pattern above takes what is below the objects the request names, and
  // the request itself names them.  Without this second filter a set's restore would
  // miss them where the server's restore of the same request restores them.
  const std::string hl = req.hl, ll = req.ll;
  if (added == 0 && (ll == "*" || ll == "/*") && hl.size() > 2 && hl.compare(hl.size() - 2, 2, "/*") == 0) {
    std::string named = fsLen > 0 && req.fsName[fsLen - 1] == '*' ? std::string() : std::string(req.fsName);
    named += hl.substr(0, hl.size() - 2);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore BackupSet adding filter %s\n", named.c_str());
    added = widen(named, &wide) ? AddFilterItem(list, wide.data(), 1) : VS_RC_PATTERN_TOO_LONG;
  }
  return added;
}

// Where the walk through a set's records stands.
struct RestoreWalk {
  RestoreWalk(const ObjectNoQueryRestoreData& r, filterItem_t* l, bool a) : req(r), list(l), anyFs(a) {}
  const ObjectNoQueryRestoreData& req;
  filterItem_t* list;
  bool anyFs;
  bool sending = false;
  int count = 0;
  // Objects whose header could not be read: the reader went on at the next one.  The
  // set's table of contents names them: each one selected whose header was not read is
  // sent to the client in its table entry.  The headers read are kept as digests of
  // their names.
  int lost = 0;
  std::unordered_set<size_t> seen;
  std::hash<std::string> digest;
  // Whether the next record begins an object: after the set's header and after an
  // object's end.
  bool atObject = true;
  // The name of the object being sent, for naming it when the set gives out inside it.
  std::string heldFs, heldHl, heldLl;

  // Whether the request takes an object of this type, file space and name.
  bool wants(uint8_t objType, const std::string& fsName, const std::string& name) const {
    return (req.objType == VS_OBJTYPE_ANY || req.objType == objType) && WantObject(list, name.c_str()) == 1 &&
           (anyFs || fsName == req.fsName);
  }
};

// What the loop does after a step: goes on, stops with its code, or gives up the session.
enum class WalkStep { Go, Stop, Abandon };

// The volume ended inside a record and the next one does not continue it: the object in
// hand is lost.  It is named to the client in a table entry, and the reader goes on at
// the next object of the volume mounted now.
WalkStep passShortVolume(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, ZccPvrSession& reader,
                         DFccBuffer& bo, RestoreWalk& w, int& rc) {
  if (w.sending && !w.atObject && !w.heldLl.empty()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: %s%s%s ends on a short volume\n",
             w.heldFs.c_str(), w.heldHl.c_str(), w.heldLl.c_str());
    if (int sent = codec.vscuSendObjectSetTOCResp(sess, w.heldFs.c_str(), w.heldHl.c_str(), w.heldLl.c_str(), 0)) {
      rc = sent;
      return WalkStep::Stop;
    }
    if (!holdFresh(sess)) return WalkStep::Abandon;
  }
  const int skip = reader.skipToNextObject(bo);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: the reader goes on after a short volume: %d\n",
           skip);
  rc = skip;
  if (skip == 0) {
    ++w.lost;
    w.sending = false;
  } else if (skip == RC_NO_MORE) {
    // The set ends in the middle of nothing that can be read: a failure.
    rc = VS_RC_NOT_A_VERB;
  }
  return WalkStep::Go;
}

// An object's header that is no record: its name is gone with it, but the objects after
// it are intact.  The restore ends as a failure once they are sent.
int passUnreadableHeader(ZccPvrSession& reader, DFccBuffer& bo, RestoreWalk& w, int rc) {
  const int skip = reader.skipToNextObject(bo);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: an unreadable object header passed over: %d\n",
           skip);
  if (skip == 0) {
    ++w.lost;
    w.sending = false;
    rc = 0;
  }
  return rc;
}

// A table entry after objects were lost: sent to the client (in the record's own buffer)
// when it names one selected whose header was not read.
int nameUnreadEntry(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, DFccBuffer& bo, RestoreWalk& w) {
  ObjectSetTOCData t;
  const int trc = codec.vscuGetObjectSetTOC(bo.base, t);
  bool unread = false;
  if (trc == 0 && !t.unicode && t.objType != VS_OBJTYPE_FILESPACE) {
    const std::string name = t.fsName + t.hl + t.ll;
    unread = w.wants(t.objType, t.fsName, name) && w.seen.count(w.digest(name)) == 0;
    if (unread) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: %s was not read\n", name.c_str());
  }
  if (!unread) {
    giveBack(sess);
    return 0;
  }
  return codec.vscuSendObjectSetTOCResp(sess, t.fsName.c_str(), t.hl.c_str(), t.ll.c_str(), 0);
}

// An object's header: whether the object is sent, and its name held.  0, or the code of
// a header that cannot be read.
int takeObjectHeader(ZccVirtualServerCU& codec, ZccVirtualServerSession* sess, DFccBuffer& bo, RestoreWalk& w) {
  ObjectInsNormData d;
  const int drc = codec.vscuGetObjectInsNorm(bo.base, d);
  if (drc != 0 && !d.unicode()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: caught %d\n", drc);
    giveBack(sess);
    return drc;
  }
  std::string name;
  w.heldFs = d.fsName;
  w.heldHl = d.hl;
  w.heldLl.clear();
  if (d.unicode()) {
    w.sending = false;
  } else if (d.objType == VS_OBJTYPE_FILESPACE) {
    w.sending = true;
  } else {
    w.heldLl = d.ll;
    name = d.fsName + d.hl + d.ll;
    w.seen.insert(w.digest(name));
    w.sending = w.wants(d.objType, d.fsName, name);
  }
  if (w.sending) ++w.count;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "BackupSet Member: %s\nFSCSType        : %u\nSent To Client  : %s\n",
           name.c_str(), 0u, w.sending ? "Yes" : "No");
  return 0;
}

// A set declined at a later volume: its table of contents is on its last volume, at or
// after the one declined, so nothing is left to name the objects not read.
void reportUnnamedAfterDecline(ZccPvrSession& reader) {
  if (reader.pvrsDeclined() <= 1) return;
  const uint8_t n = reader.pvrsDeclined();
  const char* before = reader.pvrsVolumeName(static_cast<uint8_t>(n - 1));
  cuLogEvent(EVT_STDOUT | EVT_ERRORLOG, nullptr, kMsgUnnamedAfterVolume, static_cast<unsigned>(n),
             *before ? before : "?");
}

}  // namespace

int ZccVirtualServerSessionManager::DoObjectNoQueryRestore(ZccVirtualServerSession* sess) {
  filterItem_t* list = static_cast<filterItem_t*>(sess->sessGetPointer(vsaFilterList));
  std::unique_ptr<ObjectNoQueryRestoreData> req(new (std::nothrow) ObjectNoQueryRestoreData{});
  if (!req) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "vsObjectNoQueryRestore: Error allocating %d bytes of memory.",
                 static_cast<int>(sizeof(ObjectNoQueryRestoreData)));
    endRestore(codec, sess, RC_NO_MEMORY);
    return 0;
  }
  int rc = codec.vscuGetObjectNoQueryRestoreRequest(sess, *req);
  if (rc != 0) {
    // The client still gets both endings, so it does not wait for them.
    endRestore(codec, sess, rc);
    return rc;
  }
  ZccPvrSession* reader = nullptr;
  rc = CheckInitPvrSession(sess, reader);
  if (rc != 0) {
    endRestore(codec, sess, rc);
    return 0;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "DoObjectNoQueryRestore BackupSet: retore request data is\n objectSetName: %s\n node: %s\n owner: %s\n"
           " objType: %u\n fsName: %s\n hl: %s\n ll: %s\n lastRequested: %u\n bAreTagged: %d\n",
           req->objectSetName, req->node, req->owner, req->objType, req->fsName, req->hl, req->ll,
           req->lastRequested, req->tagged);
  const int added = addRequestFilters(list, *req);
  sess->sessSetPointer(vsaFilterList, list);
  // Only a pattern too long for the work areas ends it: one that does not compile selects nothing.
  if (added == VS_RC_PATTERN_TOO_LONG) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectNoQueryRestore: the pattern is refused: %d\n", added);
    sess->sessCleanFilterList();
    endRestore(codec, sess, added);
    return 0;
  }
  DFccBuffer* bo = sess->getSessionBufferObject();
  rc = LocateObjectSet(*bo, *reader, req->node, req->dataType);
  if (rc != 0) {
    endRestore(codec, sess, rc);
    reader->releaseVolume();
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Error: Invalid backupset file or device name entered.\n");
    sess->sessCleanFilterList();
    return 0;
  }
  ObjectSetInsNormData header;
  rc = codec.vscuGetObjectSetInsNorm(bo->base, header);
  if (rc == 0 && header.protocol > 7) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "BackupSet: Cannot process backupset generated by an uplevel server.\n");
    rc = VS_RC_UPLEVEL_SET;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "BackupSet: Received      = %s verb\nBackupSet: Version       = %u\nBackupSet: Unicode Ready = %s\n",
           ZccVirtualServerCU::GetVerbName(VS_VB_ObjectSetInsNorm), header.version,
           header.version >= 1 && header.protocol >= 2 && header.protocol <= 7 ? "Yes" : "No");
  int sendRc = forward(sess);
  if (rc == 0 && sendRc != 0) rc = sendRc;
  RestoreWalk w(*req, list, clmAnyWildCards(req->fsName) != 0);
  while (rc == 0) {
    if (!holdFresh(sess)) {
      sess->sessCleanFilterList();
      return RC_PROTOCOL;
    }
    rc = reader->readVerb(*bo);
    if (rc == VS_RC_SHORT_VOLUME) {
      const WalkStep step = passShortVolume(codec, sess, *reader, *bo, w, rc);
      if (step == WalkStep::Abandon) {
        sess->sessCleanFilterList();
        return RC_PROTOCOL;
      }
      if (step == WalkStep::Stop) break;
    }
    if (rc == VS_RC_NOT_A_VERB && w.atObject) rc = passUnreadableHeader(*reader, *bo, w, rc);
    if (rc != 0) break;
    const unsigned code = GetVerbCode(bo->base);
    w.atObject = code == VS_VB_EndFramedData || code == VB_EndObjData || code == VS_VB_ObjectSetVol;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "BackupSet: Received %s verb\n", ZccVirtualServerCU::GetVerbName(code));
    if (code == VS_VB_ObjectSetTOC && w.lost > 0) {
      if (int sent = nameUnreadEntry(codec, sess, *bo, w)) {
        rc = sent;
        break;
      }
      continue;
    }
    if (code == VS_VB_ObjectSetTOC || code == VS_VB_ObjectSetTOCIndex) {
      giveBack(sess);
      rc = RC_NO_MORE;
      break;
    }
    if (code == VS_VB_ObjectInsNorm) {
      if (int drc = takeObjectHeader(codec, sess, *bo, w)) {
        rc = drc;
        break;
      }
    }
    if (w.sending) {
      if (int s = forward(sess)) rc = s;
    } else {
      giveBack(sess);
    }
  }
  if (rc == RC_NO_MORE) rc = w.count > 0 ? 0 : RC_FS_NOT_ON_SERVER;
  if ((rc == 0 || rc == RC_FS_NOT_ON_SERVER) && w.lost > 0) rc = VS_RC_NOT_A_VERB;
  if (rc == VS_RC_DECLINED) reportUnnamedAfterDecline(*reader);
  sess->sessCleanFilterList();
  if (bo->base) giveBack(sess);
  if (!holdFresh(sess)) return RC_PROTOCOL;
  return endRestore(codec, sess, rc);
}
