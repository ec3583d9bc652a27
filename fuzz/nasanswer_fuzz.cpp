// NAS query answers, as a plug-in hands them back, into the client's lists.  The input is
// cut into records of the answer's size (the last one zero-filled), each one answer of
// a plug-in whose query entry points are this harness.  Every listed element keeps its
// texts inside their fields and its object information within its bound, the image
// look-up keeps the last answer, and the file-system check finds exactly the names listed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/ba/plugin/nas.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0, gAt = 0;

uint16_t beginQuery(piNasBeginQueryIn_t*, piNasStatusOut_t*) {
  gAt = 0;
  return 0;
}
uint16_t endQuery(piNasHandleIn_t*, piNasStatusOut_t*) { return 0; }
uint16_t getResp(piNasHandleIn_t*, piNasGetQueryRespOut* out) {
  if (gAt >= gSize) return PI_NAS_RC_DONE;
  const size_t n = std::min(sizeof *out, gSize - gAt);
  std::memcpy(out, gData + gAt, n);
  gAt += n;
  return PI_NAS_RC_MORE;
}

bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20 * sizeof(piNasGetQueryRespOut)) return 0;
  gData = data;
  gSize = size;
  static Plugin_t plugin;
  plugin.functions.slot[PI_NAS_SLOT_BEGIN_QUERY] = reinterpret_cast<void*>(beginQuery);
  plugin.functions.slot[PI_NAS_SLOT_END_QUERY] = reinterpret_cast<void*>(endQuery);
  plugin.functions.slot[PI_NAS_SLOT_GET_QUERY_RESP] = reinterpret_cast<void*>(getResp);
  static nasObject_t obj;
  std::memset(&obj, 0, sizeof obj);
  obj.piObj = &plugin;
  obj.queryType = PI_NAS_QRY_IMAGES;
  LinkedList_t* list = nullptr;
  if (nasMakeNasList(&obj, &list) != 0 || !list) __builtin_trap();
  const uint32_t n = list->llGetNumItems(list);
  for (uint32_t i = 0; i < n; ++i) {
    const auto* d = static_cast<nasListData*>(list->llGetItemAt(list, i)->data);
    const piNasGetQueryRespOut& r = d->resp;
    if (!terminated(r.fsName, sizeof r.fsName) || !terminated(r.hlName, sizeof r.hlName) ||
        !terminated(r.llName, sizeof r.llName) || !terminated(r.fsType, sizeof r.fsType) ||
        !terminated(r.optionValue, sizeof r.optionValue) || !terminated(r.mgmtClass, sizeof r.mgmtClass) ||
        r.objInfoLen > PI_NAS_OBJINFO || d->selected != 0)
      __builtin_trap();
  }
  SearchFSInList(list, "/vol", 0, NAS_SEARCH_FSNAME);
  nasDomainIterator_t it;
  if (StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, "NODE", nullptr, list, NAS_SEARCH_FSNAME) == 0)
    while (GetNextNasDomain(&it) == 0) {
    }
  if (nasGetNasInfo(&obj) != 0 && n > 0) __builtin_trap();
  if (n > 0) {
    const auto* last = static_cast<nasListData*>(list->llGetItemAt(list, n - 1)->data);
    if (std::memcmp(&last->resp.objId, &obj.selectedImage.objId, sizeof last->resp.objId) != 0) __builtin_trap();
  }
  // The file-system check over the same answers: a listed name is found, with its answer.
  piNasGetQueryRespOut found;
  if (n > 0) {
    const auto* first = static_cast<nasListData*>(list->llGetItemAt(list, 0)->data);
    char name[sizeof first->resp.fsName];
    std::memcpy(name, first->resp.fsName, sizeof name);
    if (nasIsFileSystemValid(&obj, name, &found) != 0 || std::strcmp(found.fsName, name) != 0) __builtin_trap();
  }
  bool listed = false;
  for (uint32_t i = 0; i < n; ++i)
    listed = listed || std::strcmp(static_cast<nasListData*>(list->llGetItemAt(list, i)->data)->resp.fsName, "/nas/vol0") == 0;
  if ((nasIsFileSystemValid(&obj, "/nas/vol0", &found) == 0) != listed) __builtin_trap();
  delete_LinkedList(list);
  return 0;
}
