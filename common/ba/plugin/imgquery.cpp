// Queries of the server's image backups through the image plug-in, and the image
// lists built from them.
#include <cstdio>
#include <cstring>

#include "common/ba/plugin/image.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/rs/rsaccess.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {



bool isInfinite(const nfDate& d) {
  nfDate plus{}, minus{};
  dateSetPlusInfinite(&plus);
  dateSetMinusInfinite(&minus);
  return std::memcmp(&d, &plus, sizeof d) == 0 || std::memcmp(&d, &minus, sizeof d) == 0;
}

// The request of both queries; forInfo chooses imgGetImageInfo's values.
void fillBeginQuery(imageObject_t* obj, piImgBeginQueryIn_t* in, bool forInfo) {
  *in = piImgBeginQueryIn_t{};
  in->structVersion = 3;
  in->handle = obj->piHandle;
  in->queryType = obj->queryType;
  fileSpec_t* src = obj->srcSpec;
  if (src && src->fs) imgCopyText(in->fsName, src->fs);
  if (!forInfo) std::memcpy(in->objInfo, obj->selectedImage.objInfo, sizeof in->objInfo);
  in->objKind = 6;
  in->objState = forInfo ? 1 : obj->objState;
  if (!isInfinite(obj->pitDate)) in->objState = 0xff;
  if (!forInfo) imgCopyText(in->owner, obj->sess->sessGetString(SESS_ATTR_OWNER));
  dateNfdateToDsdate(&obj->pitDate, &in->pitDate);
  if (src && src->virtualFSName) imgCopyText(in->virtualFsName, src->virtualFSName);
  if (src && src->virtualHLName) imgCopyText(in->virtualHlName, src->virtualHLName);
  in->tocSetToken = obj->tocSetToken;
  in->tocFsId = obj->tocFsId;
}

int callEnd(imageObject_t* obj) {
  piImgHandleIn_t in{1, obj->piHandle};
  piImgShortOut_t out{};
  auto fn = imgSlot<piImgEndQueryFn>(obj, PI_IMG_SLOT_END_QUERY);
  return fn ? fn(&in, &out) : RC_UNEXPECTED;
}

int callGet(imageObject_t* obj, piImgGetQueryRespOut* resp) {
  piImgHandleIn_t in{1, obj->piHandle};
  auto fn = imgSlot<piImgGetQueryRespFn>(obj, PI_IMG_SLOT_GET_QUERY_RESP);
  int rc = fn ? fn(&in, resp) : RC_UNEXPECTED;
  // Texts from the plug-in end inside their fields.
  resp->fsName[sizeof resp->fsName - 1] = '\0';
  resp->hlName[sizeof resp->hlName - 1] = '\0';
  resp->llName[sizeof resp->llName - 1] = '\0';
  resp->mgmtClass[sizeof resp->mgmtClass - 1] = '\0';
  resp->owner[sizeof resp->owner - 1] = '\0';
  resp->fsTypeName[sizeof resp->fsTypeName - 1] = '\0';
  if (resp->objInfoLen > sizeof resp->objInfo) resp->objInfoLen = sizeof resp->objInfo;
  return rc;
}

}  // namespace

int imgBeginQuery(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgBeginQuery\n");
  piImgBeginQueryIn_t in;
  fillBeginQuery(obj, &in, false);
  piImgShortOut_t out{};
  auto fn = imgSlot<piImgBeginQueryFn>(obj, PI_IMG_SLOT_BEGIN_QUERY);
  int rc = fn ? fn(&in, &out) : RC_UNEXPECTED;
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exit imgBeginQuery rc :%d\n", rc);
  return rc;
}

int imgGetNextResp(imageObject_t* obj, piImgGetQueryRespOut* resp) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgGetNextResp\n");
  std::memset(resp, 0, sizeof *resp);
  resp->structVersion = 2;
  int rc = callGet(obj, resp);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exit imgGetNextResp rc :%d\n", rc);
  return rc;
}

int imgEndQuery(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgEndQuery\n");
  int rc = callEnd(obj);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exit imgEndQuery rc :%d\n", rc);
  return rc;
}

int imgMakeImageList(imageObject_t* obj, LinkedList_t** list) {
  if (!*list) {
    *list = new_LinkedList(StandardFreeDestructor, 0);
    if (!*list) return RC_NO_MEMORY;
  }
  int rc = imgBeginQuery(obj);
  if (rc != 0) return rc;
  piImgGetQueryRespOut resp;
  while ((rc = imgGetNextResp(obj, &resp)) == PI_IMG_RC_MORE) {
    auto* e = static_cast<imgListData*>(zorMalloc(sizeof(imgListData), trSrcFile, __LINE__));
    if (!e) {
      // A list without this image would be taken for the whole answer.
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgMakeImageList: no memory for an image of %s\n", resp.fsName);
      rc = RC_NO_MEMORY;
      break;
    }
    e->selected = 0;
    e->resp = resp;
    (*list)->llInsertAtBottom(*list, e);
  }
  // The query is ended also after a failed response.
  int end = imgEndQuery(obj);
  return rc == PI_IMG_RC_NO_MORE ? end : rc;
}

int DoImageQuery(imageObject_t* obj) {
  constexpr int kFound = RC_NO_MORE;  // the query answered images
  constexpr int kFailed = 3;
  if (!obj) return kFailed;
  int rc = imgOpen(obj);
  if (rc != 0) return rc;
  rc = imgBeginQuery(obj);
  if (rc != 0) {
    imgClose(obj);
    return rc;
  }
  unsigned found = 0;
  piImgGetQueryRespOut resp;
  while ((rc = imgGetNextResp(obj, &resp)) == PI_IMG_RC_MORE) ++found;
  imgEndQuery(obj);
  imgClose(obj);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "DoImageQuery: %u images, last code %d\n", found, rc);
  if (rc != PI_IMG_RC_NO_MORE) return kFailed;
  return found ? kFound : RC_NOTHING_MATCHED;
}

namespace {

int accessQuery(Sess_o* sess, fileSpec_t* fspec) {
  int rc = 0;
  imageObject_t* img = new_ImageObject(sess, &rc, 1, nullptr, 0);
  if (!img) {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "accessQuery: no image object: %d\n", rc);
    return 3;
  }
  img->srcSpec = fspec;
  rc = DoImageQuery(img);
  img->srcSpec = nullptr;
  delete_ImageObject(img);
  return rc;
}

}  // namespace

void imgInstallAccessQuery() { buSetImageQuery(accessQuery); }

int imgGetImageInfo(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgGetImageInfo for %s\n",
           obj->srcSpec && obj->srcSpec->fs ? obj->srcSpec->fs : "");
  piImgBeginQueryIn_t in;
  fillBeginQuery(obj, &in, true);
  std::memset(&obj->selectedImage, 0, sizeof obj->selectedImage);
  piImgShortOut_t out{};
  auto fn = imgSlot<piImgBeginQueryFn>(obj, PI_IMG_SLOT_BEGIN_QUERY);
  int rc = fn ? fn(&in, &out) : RC_UNEXPECTED;
  if (rc != 0) return rc;
  while ((rc = callGet(obj, &obj->selectedImage)) == PI_IMG_RC_MORE) {
  }
  int end = callEnd(obj);
  return rc == PI_IMG_RC_NO_MORE ? end : rc;
}
