// The image backup: piImgSend and the senders of the stored objects.
#pragma once

#include <string>
#include <vector>

#include "api/zorapitypes.h"
#include "common/diskmap/unx/psdiskmap.h"
#include "common/ut/piimage.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgname.h"

// The one call of a backup: the request, its reply and the host's callback.
struct imgSendCtx {
  piImgSendIn* in;
  piImgSendOut* out;
  piImgCallBackFn cb;
  CtrlObject* ctrl;
  char volume[PI_IMG_FS_LEN];     // the volume name, bounded
  char group[PI_IMG_FS_LEN];      // group name (the object names' file space)
  char second[PI_IMG_FS_LEN];     // second-level name
  char owner[PI_IMG_NAME_LEN];
  char mgmtClass[PI_IMG_NAME_LEN];
  nfImgObjInfo nfInfo;
  kvtObjAttr objAttr;
};

int16_t PrepareSend(imgSendCtx* ctx, PsDiskMapper* mapper, ImgObjInfo* info);
// The lines DisplayUsedBlockLists traces for two used-block lists: the volume's name, the
// gap size, both counts, then the nodes of each list (start and length, each 64-bit
// value as two 32-bit halves); *differ when the counts or any node differ.
std::vector<std::string> imgUsedBlockReport(const char* fsName, unsigned gapSize, const DmUsedBlkList* before,
                                            const DmUsedBlkList* after, bool* differ);
// Compares the used blocks found before the snapshot began (reference) with the volume's
// after the freeze: a difference is traced with the volume's name and, with image
// tracing on, both lists are listed.  Always 0.
int16_t DisplayUsedBlockLists(imgSendCtx* ctrl, lvAttrib* volume, DmUsedBlkList* reference, SharedUtil* service);
// The volume's used blocks through the disk mapper into *used (the caller's to free): one
// extent over the whole volume when the mapper cannot tell them, after telling the user
// why where there is something to tell.  0 or a plug-in code.
int16_t GetExtentMaps(lvAttrib* attr, DiskMapper* mapper, DmExtentMapList** extentMap, DmUsedBlkList** used,
                      unsigned gapSize);
void BuildImgObjInfo(const lvAttrib* attr, ImgObjInfo* info);
void fillObjSize(const lvAttrib* attr, kvtObjAttr* objAttr);
void fillObjAttr(kvtObjAttr* objAttr, const ImgObjInfo* info, const lvAttrib* attr, const char* owner,
                 const char* mcName, int disableDedup);
int16_t closeSend(uint32_t apiHandle, uint8_t vote, const char* caller, kvtEndSendObjExOut_t* endOut);
int16_t psFlushBuffers(ImgFileHandle* h, const lvAttrib* attr, int flag);
// The retry decision between two attempts: true to try again.
bool imgRetryStep(imgSendCtx* ctx, const char* sender, int code, bool dataObject);

int16_t SendGroupLeader(imgSendCtx* ctx);
int16_t CheckForOpenGroups(imgSendCtx* ctx, dsStruct64_t* leaderId);
int16_t CloseGroupLeader(imgSendCtx* ctx);
int16_t SendExtObj(imgSendCtx* ctx, DmUsedBlkList* blocks, uint8_t objType);
int16_t LbSendDataObj(imgSendCtx* ctx, uint8_t objType);
// The OBF header and the whole old-block index file as the data of the open object.
int16_t SendOBI(imgSendCtx* ctx, uint64_t* bytesSent);
// Options of ZOR_IMAGE_STATUS: [1] periodic progress, [2] final totals, [3] last.
int16_t imgFillProgMatrix(int32_t matrix[4]);
// The same for a given value (null: the variable is not set).
void imgParseProgMatrix(const char* value, int32_t matrix[4]);
void imgToUpper(char* text);
// The extent list's stream for the used blocks (30-byte header, then 16 bytes each).
std::string imgExtentStream(const DmUsedBlkList* blocks);
