// Records of the image plug-in's query answers as the client's list printers read them.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

// One image query response: the image of a file space with its sizes and state.
struct piImgGetQueryRespOut {
  char fsName[1025];
  char hlName[1025];
  uint8_t state;         // 1 active, else inactive
  char mgmtClass[31];
  dsDate_t backupDate;
  uint32_t imageSizeHi, imageSizeLo;
  uint32_t volumeSizeHi, volumeSizeLo;
  char fsType[32];
};

// One object of the table of contents of an image.
struct piImgTocEntry_t {
  uint64_t size;
  dsDate_t date;
  char mgmtClass[31];
  char name[1280];
};
