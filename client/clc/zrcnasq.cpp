// QUERY BACKUP and QUERY FILESPACE with CLASS NAS, and DELETE FILESPACE with CLASS NAS:
// the NAS node's images and file spaces as the NAS plug-in lists them.
#include <cstdio>
#include <cstring>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcfunc.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcqfs.h"
#include "common/ba/plugin/nas.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/com/pswd/psident.h"
#include "common/opt/con/clerror.h"
#include "common/unx/pssmall.h"
#include "common/ut/llist.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int kPitFuncBit = 6;
constexpr uint8_t kFullImage = 13;
constexpr uint32_t kNasRepository = 11;

void report(int rc, const char* text = nullptr) {
  ProcessError2(rc, zorcCB.sess, text, nullptr, nullptr, 0, trSrcFile, __LINE__);
}

// A catalogue text into a fixed field ("" when there is none).
void msgText(char* out, size_t size, unsigned msgNum) {
  char* t = nullptr;
  nlMessage(&t, msgNum);
  std::snprintf(out, size, "%s", t ? t : "");
  if (t) zorFree(t, trSrcFile, __LINE__);
}

bool pitGiven() { return zorcCB.pitDateGiven || zorcCB.pitTimeGiven; }

// A new object for the query node, or null (reported).
nasObject_t* makeObject(Sess_o* sess) {
  int rc = 0;
  nasObject_t* obj = new_NasObject(sess, &rc);
  if (!obj) {
    report(rc);
    return nullptr;
  }
  nasTakeSessionAdmin(obj, sess);
  if (pitGiven()) obj->pitDate = zorcCB.pitDate;
  obj->inactive = zorcCB.inactive;
  return obj;
}

// The object's file space and names, then its session: 0, or -1 with the code reported
// and the object deleted.
int nameAndOpen(nasObject_t* obj, const char* fs, const char* hl, const char* ll) {
  int rc = 0;
  if ((rc = fmSetFileSpace(obj->srcSpec, fs)) != 0 || (rc = fmSetPathName(obj->srcSpec, hl)) != 0 ||
      (rc = fmSetFileName(obj->srcSpec, ll)) != 0 || (rc = nasOpen(obj)) != 0) {
    report(rc);
    delete_NasObject(obj);
    return -1;
  }
  return 0;
}

// The object for the query node with file space fs and the names: 0 or -1 (reported).
int openObject(Sess_o* sess, const char* fs, const char* hl, const char* ll, nasObject_t** out) {
  nasObject_t* obj = makeObject(sess);
  if (!obj || nameAndOpen(obj, fs, hl, ll) != 0) return -1;
  *out = obj;
  return 0;
}

void closeObject(nasObject_t* obj, int* rc) {
  const int closed = nasClose(obj);
  if (rc && *rc == 0) *rc = closed;
  delete_NasObject(obj);
}

nasListData* at(LinkedList_t* list, uint32_t i) {
  llNode_t* n = list ? list->llGetItemAt(list, i) : nullptr;
  return n ? static_cast<nasListData*>(n->data) : nullptr;
}

}  // namespace

void PrintNasQuery(LinkedList_t* list, piNasQueryType_t type) {
  int lines = 0;
  const uint32_t n = list ? list->llGetNumItems(list) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const nasListData* d = at(list, i);
    if (!d) break;
    const piNasGetQueryRespOut& r = d->resp;
    // Room for two names of full length: a line cut at 1,044 bytes would list a long file
    // space under a shortened, wrong name.
    char line[2 * PI_NAS_FS + 128] = "";
    char date[DATE_TIME_TEXT_SIZE] = "";
    dateDsdateToString(&r.fullBackupDate, date);
    if (type == PI_NAS_QRY_IMAGES) {
      char size[64] = "";
      numFormatUint64ToMegKB(piNasGet64(r.sizeEstimate), size, 14);
      char kind[64] = "";
      msgText(kind, sizeof kind, r.imageKind == kFullImage ? 1239 : 1240);
      std::snprintf(line, sizeof line, "%2d %10s  %-5s  %s  %-10.10s  %c  %s", static_cast<int>(i + 1), size, kind,
                    date, r.mgmtClass, r.objState == PI_NAS_STATE_ACTIVE ? 'A' : 'I', r.fsName);
    } else if (type == PI_NAS_QRY_FILESPACES) {
      if (zorcCB.detail) {
        char toc[64] = "";
        msgText(toc, sizeof toc, r.fsHasToc ? 11088 : 11089);
        std::snprintf(line, sizeof line, "%2d       %10s   %-5s %4d      %-7s   %s ", static_cast<int>(i + 1), date,
                      r.fsType, static_cast<int>(r.fsImageCount), toc, r.fsName);
      } else {
        std::snprintf(line, sizeof line, "%2d       %10s   %-5s    %s ", static_cast<int>(i + 1), date, r.fsType,
                      r.fsName);
      }
    } else {
      return;
    }
    if (ZrcDisplayResp(line, &lines) == RC_USER_QUIT) return;
  }
}

int QueryNas(int type) {
  Sess_o* sess = zorcCB.sess;
  int rc = ZrcInitializeNas(sess);
  if (rc != 0) return rc;
  if (pitGiven() && !sess->sessTestFuncMap(kPitFuncBit)) {
    nlfprintf(stderr, 1093);
    return -1;
  }
  const bool allSpaces = type == PI_NAS_QRY_IMAGES && zorcCB.opCount == 0;
  nasObject_t* obj = makeObject(sess);
  if (!obj) return -1;
  char fs[2 * PI_NAS_FS] = "*";
  const char* hl = "";
  const char* ll = "";
  if (type == PI_NAS_QRY_IMAGES && !allSpaces) {
    char in[PI_NAS_FS];
    std::snprintf(in, sizeof in, "%s", zorcCB.operands[0] ? zorcCB.operands[0] : "");
    fs[0] = '\0';
    psParseBrackets(in, fs);
    if (!fs[0]) {
      nlfprintf(stderr, 1081, in);
      delete_NasObject(obj);
      return -1;
    }
    hl = "/NAS";
    ll = "/IMAGE";
  }
  if (nameAndOpen(obj, fs, hl, ll) != 0) return -1;
  obj->queryType = allSpaces ? PI_NAS_QRY_FILESPACES : static_cast<piNasQueryType_t>(type);
  LinkedList_t* first = nullptr;
  LinkedList_t* images = nullptr;
  rc = nasMakeNasList(obj, &first);
  if (rc != 0) {
    report(rc);
  } else if (allSpaces) {
    obj->queryType = PI_NAS_QRY_IMAGES;
    fmSetPathName(obj->srcSpec, "/NAS");
    fmSetFileName(obj->srcSpec, "/IMAGE");
    const uint32_t n = first->llGetNumItems(first);
    for (uint32_t i = 0; i < n && rc == 0; ++i) {
      const nasListData* d = at(first, i);
      if (!d) break;
      if ((rc = fmSetFileSpace(obj->srcSpec, d->resp.fsName)) == 0) rc = nasMakeNasList(obj, &images);
      if (rc != 0) report(rc);
    }
    if (rc == 0 && images && images->llGetNumItems(images) > 0)
      PrintNasQuery(images, PI_NAS_QRY_IMAGES);
    else if (rc == 0)
      report(2);
  } else {
    PrintNasQuery(first, static_cast<piNasQueryType_t>(type));
  }
  closeObject(obj, &rc);
  delete_LinkedList(first);
  delete_LinkedList(images);
  return rc;
}

int DeleteNasFilespace() {
  Sess_o* sess = zorcCB.sess;
  if (!fsDeleteAuthorised()) {
    nlfprintf(stderr, 1507);
    return -1;
  }
  int rc = ZrcInitializeNas(sess);
  if (rc != 0) return rc;
  if (pitGiven() && !sess->sessTestFuncMap(kPitFuncBit)) {
    nlfprintf(stderr, 1093);
    return -1;
  }
  nasObject_t* obj = nullptr;
  if (openObject(sess, "*", "", "", &obj) != 0) return -1;
  obj->queryType = PI_NAS_QRY_FILESPACES;
  LinkedList_t* list = nullptr;
  if ((rc = nasMakeNasList(obj, &list)) != 0) {
    report(rc);
    closeObject(obj, nullptr);
    delete_LinkedList(list);
    return -1;
  }
  zorcCB.detail = 1;
  const int n = static_cast<int>(list->llGetNumItems(list));
  for (;;) {
    PrintNasQuery(list, PI_NAS_QRY_FILESPACES);
    nlprintf(11004);
    std::fflush(stdout);
    const int answer = CheckResp(11004, nullptr);
    // Input that has ended answers nothing ever again: the pick ends as a quit would,
    // instead of showing the list for ever.
    if (answer == 1 || (answer == 0 && clUtInputEnded())) {
      nlprintf(1074);
      break;
    }
    // A number comes back negated.
    if (answer > 0 || answer < -n || answer == 0) {
      nlprintf(1118);
      continue;
    }
    const nasListData* d = at(list, static_cast<uint32_t>(-answer - 1));
    if (!d) break;
    nlprintf(11317, d->resp.fsName);
    if (!PromptYN()) {
      nlprintf(1074);
      break;
    }
    nlprintf(1119, d->resp.fsName);
    if (fmSetFileSpace(obj->srcSpec, d->resp.fsName) != 0) {
      report(RC_NO_MEMORY);
      rc = -1;
      break;
    }
    obj->deleteType = 0;
    obj->repository = kNasRepository;
    const int del = nasDelete(obj);
    if (del == 0) {
      nlprintf(1121, d->resp.fsName);
    } else {
      nlprintf(1120, d->resp.fsName);
      if (del == 27)
        nlprintf(1126);
      else if (del == 20)
        nlprintf(1122, d->resp.fsName);
      else
        report(del);
    }
    break;
  }
  delete_LinkedList(list);
  const int closed = nasClose(obj);
  delete_NasObject(obj);
  return rc == 0 ? closed : rc;
}
