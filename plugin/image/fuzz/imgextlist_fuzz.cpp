// The image information and extent-list reader of a restore, and its extent walker,
// fed arbitrary answers: 93 bytes of object information, a 30-byte header, the entries,
// then a stream length to place.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/image/common/imgname.h"
#include "plugin/image/common/imgutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImgObjInfo info;
  GetImgObjInfo(&info, data, size < IMG_OBJINFO_SIZE ? size : IMG_OBJINFO_SIZE);
  if (size < IMG_OBJINFO_SIZE + IMG_EXTHDR_SIZE + 8) return 0;
  const uint8_t* hdrBytes = data + IMG_OBJINFO_SIZE;
  imgExtHdr hdr;
  if (imgParseExtHdr(hdrBytes, IMG_EXTHDR_SIZE, &hdr) != 0) return 0;
  CompExtListHdrs(hdrBytes, hdrBytes);
  const uint8_t* rest = hdrBytes + IMG_EXTHDR_SIZE;
  size_t restLen = size - IMG_OBJINFO_SIZE - IMG_EXTHDR_SIZE - 8;
  uint64_t streamLen = imgGetBE64(rest + restLen) % (1u << 24);
  uint64_t volBlocks = ((static_cast<uint64_t>(info.volSizeHi) << 32) | info.volSizeLo) / IMG_BLOCK;
  DmUsedBlkList* chain = nullptr;
  if (imgParseExtents(rest, restLen, hdr.count, volBlocks, &chain) != 0) return 0;
  uint64_t skip = streamLen % 64;
  AdjustSkipBlkWithUsedBlk(&chain, skip);
  imgExtentWalker w(chain, 0, 0);
  uint64_t left = streamLen;
  while (left > 0) {
    uint64_t s = 0, pos = 0, len = 0;
    bool seek = false;
    if (w.take(left > 65536 ? 65536 : left, &s, &seek, &pos, &len) != 0) break;
    if (s + len == 0) break;
    left -= s + len;
  }
  DiskMapper::freeUsedBlockList(nullptr, chain);
  return 0;
}
