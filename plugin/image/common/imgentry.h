// The exported entry points of the image plug-in.
#pragma once

#include "common/ut/piimage.h"
#include "common/ut/svc/plugin.h"

extern "C" {
int piQueryApp(piQueryAppIn_t* in, piQueryAppOut_t* out);
int16_t piImgInit(piImgInitIn_t* in, piImgInitOut_t* out);
int16_t piImgOpen(piImgOpenIn_t* in, piImgOpenOut_t* out);
int16_t piImgClose(piImgHandleIn_t* in, piImgShortOut_t* out);
void piTerminate();
int16_t piImgBeginQuery(piImgBeginQueryIn* in, piImgBeginQueryOut* out);
int16_t piImgGetQueryResp(piImgGetQueryRespIn* in, piImgGetQueryRespOut* out);
int16_t piImgEndQuery(piImgHandleIn_t* in, piImgShortOut_t* out);
int16_t piImgQueryDisk(void* in, void* out);
int16_t piImgSend(piImgSendIn* in, piImgSendOut* out, piImgCallBackFn callback);
int16_t piImgGet(piImgGetIn* in, piImgGetOut* out, piImgCallBackFn callback);
}

// Records of piImgQueryDisk.
struct piImgDiskItem {
  char name[64];
  char description[128];
  int32_t value;
  piImgDiskItem* next;
};
static_assert(sizeof(piImgDiskItem) == 208);

struct piImgQueryDiskIn {
  uint16_t structVersion;  // 1
  uint32_t handle;
  piImgDiskItem* cursor;
  piImgDiskItem* head;
  char entityName[1025];
};
struct piImgQueryDiskOut {
  uint16_t structVersion;
  piImgDiskItem* next;
  piImgDiskItem* head;
};
