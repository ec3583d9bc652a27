// Feeds image plug-in query answers into the image lists.  The input is a list of
// answers, each a 2-byte big-endian return code and a 2-byte big-endian length followed
// by that many bytes of the response record (cut to the record, the rest zero).  The
// answers are played to imgMakeImageList, to imgGetImageInfo and to the access query
// (DoImageQuery: the plug-in session opened, queried and closed).  Every list
// element holds its texts ended inside their fields and an object-information length
// within its field, the list holds one element per 4123 answer before the first other
// code, every query begun is ended, and the access query finds images exactly when an
// answer came before the end.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/ba/plugin/image.h"
#include "common/com/sess.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"

namespace {

struct Answer {
  int16_t code;
  std::vector<uint8_t> bytes;
};
std::vector<Answer> gAnswers;
size_t gNext = 0;
int gBegun = 0, gEnded = 0, gOpened = 0, gClosed = 0;

class QuerySess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return "owner"; }
};

int16_t openImg(piImgOpenIn_t*, piImgOpenOut_t* out) {
  ++gOpened;
  out->handle = 7;
  return 0;
}
int16_t closeImg(piImgHandleIn_t*, piImgShortOut_t*) {
  ++gClosed;
  return 0;
}
int16_t beginQuery(piImgBeginQueryIn_t*, piImgShortOut_t*) {
  ++gBegun;
  return 0;
}
int16_t endQuery(piImgHandleIn_t*, piImgShortOut_t*) {
  ++gEnded;
  return 0;
}
int16_t getResp(piImgHandleIn_t*, piImgGetQueryRespOut* out) {
  if (gNext >= gAnswers.size()) return PI_IMG_RC_NO_MORE;
  const Answer& a = gAnswers[gNext++];
  if (!a.bytes.empty()) std::memcpy(out, a.bytes.data(), a.bytes.size() < sizeof *out ? a.bytes.size() : sizeof *out);
  return a.code;
}

bool ended(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void checkElement(const piImgGetQueryRespOut& r) {
  if (!ended(r.fsName, sizeof r.fsName) || !ended(r.hlName, sizeof r.hlName) || !ended(r.llName, sizeof r.llName) ||
      !ended(r.mgmtClass, sizeof r.mgmtClass) || !ended(r.owner, sizeof r.owner) ||
      !ended(r.fsTypeName, sizeof r.fsTypeName) || r.objInfoLen > sizeof r.objInfo)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gAnswers.clear();
  size_t at = 0;
  while (at + 4 <= size && gAnswers.size() < 64) {
    Answer a;
    a.code = static_cast<int16_t>((data[at] << 8) | data[at + 1]);
    size_t n = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    at += 4;
    if (n > size - at) n = size - at;
    a.bytes.assign(data + at, data + at + n);
    at += n;
    gAnswers.push_back(std::move(a));
  }
  size_t expected = 0;
  while (expected < gAnswers.size() && gAnswers[expected].code == PI_IMG_RC_MORE) ++expected;

  static Plugin_t plugin{};
  plugin.functions.slot[PI_IMG_SLOT_BEGIN_QUERY] = reinterpret_cast<void*>(beginQuery);
  plugin.functions.slot[PI_IMG_SLOT_GET_QUERY_RESP] = reinterpret_cast<void*>(getResp);
  plugin.functions.slot[PI_IMG_SLOT_END_QUERY] = reinterpret_cast<void*>(endQuery);
  plugin.functions.slot[PI_IMG_SLOT_OPEN] = reinterpret_cast<void*>(openImg);
  plugin.functions.slot[PI_IMG_SLOT_CLOSE] = reinterpret_cast<void*>(closeImg);
  QuerySess sess;
  std::vector<uint8_t> storage(sizeof(imageObject_t));
  auto* obj = new (storage.data()) imageObject_t{};
  obj->sess = &sess;
  obj->piObj = &plugin;
  obj->queryType = 1;
  dateSetPlusInfinite(&obj->pitDate);

  gNext = 0;
  gBegun = gEnded = 0;
  LinkedList_t* list = nullptr;
  imgMakeImageList(obj, &list);
  if (!list || list->llGetNumItems(list) != expected || gBegun != gEnded) __builtin_trap();
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n))
    checkElement(static_cast<imgListData*>(list->llGetData(list, n))->resp);
  delete_LinkedList(list);

  gNext = 0;
  gBegun = gEnded = 0;
  imgGetImageInfo(obj);
  checkElement(obj->selectedImage);
  if (gBegun != gEnded) __builtin_trap();

  // The access query over the same answers: images found, none, or a failure, with the
  // plug-in session opened and closed once and the query ended.
  gNext = 0;
  gBegun = gEnded = gOpened = gClosed = 0;
  const int found = DoImageQuery(obj);
  const bool failed = expected < gAnswers.size() && gAnswers[expected].code != PI_IMG_RC_NO_MORE;
  const int want = failed ? 3 : expected ? RC_NO_MORE : RC_NOTHING_MATCHED;
  if (found != want || gOpened != 1 || gClosed != 1 || gBegun != 1 || gEnded != 1) __builtin_trap();
  return 0;
}
