// Image object names, the image object information in its local and stored (93-byte)
// forms, the extent-list header and the date helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zorapitypes.h"
#include "common/diskmap/diskmap.h"

struct CtrlObject;

enum : uint8_t {
  IMG_OBJ_FULL = 6,
  IMG_OBJ_VOL_EXTENTS = 15,
  IMG_OBJ_VOL_DATA = 16,
  IMG_OBJ_OBF_EXTENTS = 17,
  IMG_OBJ_OBF_DATA = 18,
};

// The last component of every high-level name.
#define IMG_NAME_LEAF "KVTImage-SUN"
// A group name holding this keeps the high-level name short.
#define IMG_WRITER_GROUP "Korvault File System Writer"

enum : size_t {
  IMG_OBJINFO_SIZE = 93,
  IMG_EXTHDR_SIZE = 30,
  IMG_EXTENT_SIZE = 16,
  IMG_BLOCK = 512,
};
enum : uint8_t { IMG_EXTHDR_EYE = 0xED, IMG_EXTHDR_VERSION = 1 };

struct imgDate_t {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
};

struct ImgObjInfo {
  uint16_t version;
  uint32_t imageKind;
  uint32_t accessMode;
  int32_t fsType;
  uint32_t volSizeHi, volSizeLo;
  imgDate_t backupDate;
  uint32_t rawVolume;
  uint32_t value64Hi, value64Lo;
  uint32_t value8a;
  char mgmtClass[32];
  imgDate_t secondDate;
  uint32_t value8b;
  char shortText[3];
  char afterText;
  uint32_t volValues[3];
  uint32_t volValue4;
  char subType;
};

// The 93 stored bytes.
struct nfImgObjInfo {
  uint8_t bytes[IMG_OBJINFO_SIZE];
};

// The 30-byte extent-list header in its fields.
struct imgExtHdr {
  uint8_t eye;
  uint8_t version;
  uint32_t totalLength;
  uint32_t count;
  uint32_t blockSize;
};

void fillObjName(const char* fileSpace, const char* prefix, const char* volume, const char* hlLeaf,
                 const char* llLeaf, uint8_t objType, kvtObjName* name);
// 4169 without volume or output; 4103 for an object type not in the table.
int16_t imgFillObjName(const char* fileSpace, const char* prefix, const char* volume, uint8_t objType,
                       kvtObjName* name);
void parseObjName(const kvtObjName* name, char* fs, char* hl, char* ll, uint8_t* type);
// The low-level leaf of an object type, or null.
const char* imgLowLevelLeaf(uint8_t objType);

void GetNFImgObjInfo(nfImgObjInfo* nf, const ImgObjInfo* info);
// Reads up to len stored bytes (93 expected); 4103 when fewer than the fixed part are there.
int16_t GetImgObjInfo(ImgObjInfo* info, const uint8_t* nf, size_t len);
// The record a reader starts from when the stored one cannot be read: zero, type unknown.
void imgDefaultObjInfo(ImgObjInfo* info);
// A stored record of version 3 or later through GetImgObjInfo (its code); an older one as
// the default record that the platform's psGetImgObjInfo completes (0).  4103 for fewer
// bytes than the fixed part, whatever their version.
int16_t imgReadObjInfo(ImgObjInfo* info, const uint8_t* nf, size_t len);

void fillTime(imgDate_t* date);

// Header bytes for count extents.
void imgBuildExtHdr(uint8_t out[IMG_EXTHDR_SIZE], uint32_t count);
// Reads a header; 4103 unless eye-catcher, version, block size and total length agree.
int16_t imgParseExtHdr(const uint8_t* bytes, size_t len, imgExtHdr* hdr);
// 0 when the two headers agree, 4103 at the first difference, 4169 when one is missing.
int16_t CompExtListHdrs(const uint8_t* a, const uint8_t* b);
// The extent entries after a header into a chain (freed with DiskMapper::freeUsedBlockList
// on a null service); extents must lie within volumeBlocks when that is not 0.
int16_t imgParseExtents(const uint8_t* data, size_t len, uint32_t count, uint64_t volumeBlocks,
                        DmUsedBlkList** chain);

// Removes the extent-list member of the group of leaderId: 0, 2 when the group has no such
// member, or the API's code.
int16_t DeleteGroupMember(CtrlObject* ctrl, const char* fileSpace, dsStruct64_t leaderId, uint8_t memberType);

int16_t imgVerifyPhysExtents(const DmUsedBlkList* logical, const DmExtentMapList* physical);

// Trims the chain for a skip at the start of the source; the discarded blocks come back.
uint64_t AdjustSkipBlkWithUsedBlk(DmUsedBlkList** chain, uint64_t skip);

// Places the bytes of a restored stream onto the volume by its extent list: the stream
// is the volume's extents concatenated.  Without a chain the stream is written in order
// from the start position.
class imgExtentWalker {
 public:
  // With a chain, the first write is at the first extent's start, or at startOffset when
  // firstAtOffset (source and destination skip differ); the later ones at their extents.
  imgExtentWalker(const DmUsedBlkList* chain, uint64_t discardBlocks, uint64_t startOffset, bool firstAtOffset = false)
      : ext_(chain), chained_(chain != nullptr), discard_(discardBlocks * IMG_BLOCK), pos_(startOffset),
        firstAtOffset_(firstAtOffset) {}
  // Of avail stream bytes: *skip to drop from the front, then one piece of *len bytes to
  // write at *pos (*seek when the destination must be positioned first).  0, or 4103 when
  // bytes are left without an extent to take them.
  int16_t take(uint64_t avail, uint64_t* skip, bool* seek, uint64_t* pos, uint64_t* len);
  // Bytes the walker still expects (0 without a chain: unknown).
  bool extentsLeft() const { return ext_ != nullptr; }

 private:
  const DmUsedBlkList* ext_;
  bool chained_;
  uint64_t discard_;
  uint64_t pos_;
  uint64_t extLeft_ = 0;
  bool open_ = false;
  bool first_ = true;
  bool firstAtOffset_;
};
