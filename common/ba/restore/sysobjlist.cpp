/*
 * Keeps one linked list in which plain system objects and snapshot writers are told apart by the
 * objType of each entry's request. init() has to come first: without a list the add methods return
 * 0 and add nothing, and the lookups find nothing. addVssObject keeps a named writer to one entry,
 * which startVssRequest and findVssCompForObject reach again through writerEntry, while
 * getGroupInfo goes by object id. postProcess walks the same list to raise the reboot message. The
 * list owns its entries through FreeList, so a request or component handed out is valid only until
 * release().
 */
#include "common/ba/restore/sysobjlist.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/rs/rsstaging.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgUnexpected = 5250;
constexpr int kMsgReboot = 956;
constexpr int kWriterInitFunc = 17;
constexpr int32_t kCompRebootFlag = 0x100;  // a component whose restore needs a reboot

void logFailure(const char* where, const char* what, int rc) {
  char* text = nullptr;
  // The line number logged is the one in this helper, so where has to name the calling method. The
  // text comes back allocated and is freed here.
  nlLogMessage(&text, kMsgUnexpected, where, what, rc, trSrcFile, __LINE__);
  if (text) ZORFREE(text);
}

// A new zeroed entry with its pool and request; null when any part cannot be made.
sysObjEntry_t* newEntry() {
  auto* e = static_cast<sysObjEntry_t*>(ZORCALLOC(1, sizeof(sysObjEntry_t)));
  if (!e) return nullptr;
  // A negative pool handle means failure; req then stays null from the zeroed allocation and the
  // check below cleans up. Entries that leave here always have a request, which is why the list
  // walks use e->req unchecked.
  e->pool = ZORPCREATE(4);
  if (e->pool >= 0) e->req = new_RestoreSpec(e->pool);
  if (!e->req) {
    FreeList(e);
    return nullptr;
  }
  return e;
}

}  // namespace

void FreeList(void* p) {
  auto* e = static_cast<sysObjEntry_t*>(p);
  if (!e) return;
  // The request lives in the entry's pool, so it is torn down before the pool is destroyed.
  if (e->req) delete_RestoreSpec(e->req);
  if (e->pool >= 0) ZORPDESTROY(e->pool);
  ZORFREE(e);
}

ZccSystemObjectList::~ZccSystemObjectList() { release(); }

int ZccSystemObjectList::init() {
  // A second call keeps the existing list and its entries.
  if (list_) return 0;
  list_ = new_LinkedList(FreeList, 0);
  return list_ ? 0 : RC_NO_MEMORY;
}

void ZccSystemObjectList::release() {
  delete_LinkedList(list_);
  list_ = nullptr;
}

bool ZccSystemObjectList::empty() const { return !list_ || list_->count == 0; }

// Returns 0 even when nothing was added, so a caller cannot tell a skipped or failed object from a
// stored one. The name is used for the trace line only.
int ZccSystemObjectList::addSystemObject(RestorePrivObject_t*, const char* name, fileSpec_t* fspec, Attrib* attr,
                                         uint64_t objId) {
  if (TEST_SYSTEMOBJECT.on || !list_) return 0;
  for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n))
    if (static_cast<sysObjEntry_t*>(list_->llGetData(list_, n))->req->objType == 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "addSystemObject: %s is a duplicate\n", name ? name : "");
      return 0;
    }
  sysObjEntry_t* e = newEntry();
  if (!e) return 0;
  RestoreSpec_t* r = e->req;
  if (rmInitSysObjSpec(r, 0, 1) != 0 || (fspec && rmSetFilespecs(r, fspec, nullptr) != 0)) {
    FreeList(e);
    return 0;
  }
  // A member-wise copy: pointers inside, such as the management class, still point at the caller's
  // data.
  if (attr && r->attrib) *r->attrib = *attr;
  if (r->srcFileSpec) r->srcFileSpec->isSystemObject = 1;
  e->objId = objId;
  // The list owns the entry only once the insert succeeds; until then it has to be freed here.
  if (!list_->llInsertAtBottom(list_, e)) FreeList(e);
  return 0;
}

sysObjEntry_t* ZccSystemObjectList::writerEntry(const char* writer) {
  if (!list_ || !writer) return nullptr;
  for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n)) {
    auto* e = static_cast<sysObjEntry_t*>(list_->llGetData(list_, n));
    // Writer names compare without regard to case, and plain entries are passed over by the marker
    // test.
    if (e->req->objType == SYSOBJ_WRITER_MARKER && e->req->name && strcasecmp(e->req->name, writer) == 0) return e;
  }
  return nullptr;
}

int ZccSystemObjectList::addVssObject(RestorePrivObject_t* ctx, const char* writer, const char* hl, const char*,
                                      Attrib* attr, fileSpec_t* fspec, uint64_t objId) {
  std::string h = hl ? hl : "";
  if (!h.empty() && h.back() == '/') h.pop_back();
  // The comparison starts at index 1, so either kind of leading slash is accepted:
  // "/BACKUP_STATE/x" is skipped. The size test comes first because compare() throws when the
  // start lies past the end of an empty string. The metadata name must match whole, after one
  // trailing '/' was removed.
  if ((h.size() > 1 && h.compare(1, 12, "BACKUP_STATE") == 0) || h == "\\VSS_METADATA") return 0;
  // Later objects of a known writer add nothing, so the entry keeps the id and date of the first
  // one.
  if (!list_ || writerEntry(writer)) return 0;
  sysObjEntry_t* e = newEntry();
  if (!e) {
    logFailure("addVssObject()", "Could not allocate memory", RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  RestoreSpec_t* r = e->req;
  int rc = r->initDefaultSpec(r, ctx ? ctx->sess : nullptr, fspec, nullptr, static_cast<func_t>(kWriterInitFunc), 1);
  if (rc == 0) {
    r->name = mpStrDup(e->pool, writer ? writer : "");
    r->componentList = new_LinkedList(nullptr, e->pool);
    if (!r->name || !r->componentList) rc = RC_NO_MEMORY;
  }
  // Whatever code initDefaultSpec gave, the caller gets RC_NO_MEMORY.
  if (rc != 0) {
    logFailure("addVssObject()", "Could not allocate memory", RC_NO_MEMORY);
    FreeList(e);
    return RC_NO_MEMORY;
  }
  // writerEntry recognises the entry by this marker; without it the duplicate check and the later
  // lookups would miss the writer.
  r->objType = SYSOBJ_WRITER_MARKER;
  // The restore's staging root; without one the writer's restore stages nowhere.
  char* staging = nullptr;
  rc = GetStagingDir(&staging);
  if (rc == 0) {
    r->stagingDir = mpStrDup(e->pool, staging);
    ZORFREE(staging);
    if (!r->stagingDir) rc = RC_NO_MEMORY;
  } else {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "addVssObject: no staging root for %s: %d\n", writer ? writer : "", rc);
  }
  // Only lack of memory ends the add, whether from GetStagingDir or from the copy. With another
  // code the entry is kept and stagingDir is not set here.
  if (rc == RC_NO_MEMORY) {
    logFailure("addVssObject()", "Could not allocate memory", RC_NO_MEMORY);
    FreeList(e);
    return RC_NO_MEMORY;
  }
  e->objId = objId;
  if (attr) {
    const nfDate& d = attr->insDate;
    // The remainders hold each field to its width, so the text is 14 digits and a terminator: 7
    // March 2024, 09:05:00 gives "20240307090500".
    snprintf(e->timeStamp, sizeof e->timeStamp, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", GetTwo(d.year) % 10000, d.mon % 100,
             d.day % 100, d.hour % 100, d.min % 100, d.sec % 100);
  }
  if (!list_->llInsertAtBottom(list_, e)) {
    FreeList(e);
    return RC_NO_MEMORY;
  }
  return 0;
}

int ZccSystemObjectList::startVssRequest(RestorePrivObject_t* ctx, RestoreSpec_t* req, const char* writer) {
  // The entry only proves that the writer is known; the changes below go to the caller's req. An
  // unknown writer leaves req untouched and still gives 0.
  sysObjEntry_t* e = writerEntry(writer);
  if (!e || !req) return 0;
  // The names the writer's restore is given: the node's and the peer's.
  if (Sess_o* s = ctx ? ctx->sess : nullptr) {
    const std::pair<char**, int> names[] = {{&req->nodeName, SESS_ATTR_NODENAME},
                                            {&req->peerAddress, SESS_ATTR_PEER_ADDRESS}};
    for (auto [field, attr] : names) {
      // The text is copied into the request's own pool; a null or empty attribute, or a request
      // without a pool, sets the field to null.
      const char* text = s->sessGetString(attr);
      *field = text && *text && req->poolHandle >= 0 ? mpStrDup(req->poolHandle, text) : nullptr;
    }
  }
  // A request of kind 4 restores below its destination's fourth folder.
  if (req->func == static_cast<func_t>(4) && req->destFileSpec && req->destFileSpec->hl) {
    char* hl = req->destFileSpec->hl;
    int slashes = 0;
    // Cuts the path in place at its fourth slash, counting a leading one: "/a/b/c/d/e" becomes
    // "/a/b/c". A path with fewer than four slashes stays whole.
    for (char* p = hl; *p; ++p)
      if (*p == '/' && ++slashes == 4) {
        *p = '\0';
        break;
      }
  }
  return 0;
}

int ZccSystemObjectList::getGroupInfo(uint64_t objId, RestoreSpec_t** req) {
  if (list_)
    for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n)) {
      auto* e = static_cast<sysObjEntry_t*>(list_->llGetData(list_, n));
      if (e->objId == objId) {
        // The list still owns the request. A null req just asks whether the id is known.
        if (req) *req = e->req;
        return 0;
      }
    }
  return -1;
}

int ZccSystemObjectList::getObjectType(int flag) { return flag ? 12 : 11; }

int ZccSystemObjectList::postProcess(RestorePrivObject_t* ctx) {
  if (!list_ || !ctx) return 0;
  // Of the writers with a component that needs a reboot, the last one asks once.
  sysObjEntry_t* lastWriter = nullptr;
  for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n)) {
    auto* e = static_cast<sysObjEntry_t*>(list_->llGetData(list_, n));
    // Plain entries raise the message at once, one by one; writers only compete for lastWriter.
    // With writers A, B and C in list order and flagged components in A and B, B asks.
    if (e->req->objType != SYSOBJ_WRITER_MARKER) {
      SetRebootMsg(ctx, e->req, kMsgReboot);
      continue;
    }
    LinkedList_t* comps = e->req->componentList;
    for (llNode_t* c = comps ? comps->llGetNextItem(comps, nullptr) : nullptr; c; c = comps->llGetNextItem(comps, c))
      if (static_cast<vssComponent_t*>(comps->llGetData(comps, c))->restoreFlags & kCompRebootFlag) lastWriter = e;
  }
  if (lastWriter) SetRebootMsg(ctx, lastWriter->req, kMsgReboot);
  return 0;
}

// The result is a vssComponent_t owned by the writer's list, not by the caller.
void* ZccSystemObjectList::findVssCompForObject(const char* writer, uint64_t id) {
  sysObjEntry_t* e = writerEntry(writer);
  LinkedList_t* comps = e ? e->req->componentList : nullptr;
  for (llNode_t* c = comps ? comps->llGetNextItem(comps, nullptr) : nullptr; c; c = comps->llGetNextItem(comps, c)) {
    auto* comp = static_cast<vssComponent_t*>(comps->llGetData(comps, c));
    // A zero in leaderIds is an empty slot, so an id of 0 finds no component.
    for (uint64_t leader : comp->leaderIds)
      if (leader != 0 && leader == id) return comp;
  }
  return nullptr;
}
