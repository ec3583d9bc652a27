/*
 * Converts image object names and records to and from their stored bytes, and maps a stored extent
 * list back to volume positions. imgParseExtHdr() checks a list header and yields the count that
 * imgParseExtents() needs to build a chain. AdjustSkipBlkWithUsedBlk() can then trim that chain,
 * returning its count in blocks, the unit the imgExtentWalker constructor takes for its discard.
 * The walker alone keeps state between calls, so it must be given the stream in order.
 * DeleteGroupMember() stands apart: it talks to the server through a query followed by a
 * transaction.
 */
#include "plugin/image/common/imgname.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "api/zorapi.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/unx/psvolume.h"

namespace {

void copyText(char* dst, size_t size, const std::string& s) { imgStrCopy(dst, size, s.c_str()); }

bool given(const char* s) { return s != nullptr && s[0] != '\0'; }

}  // namespace

// Without a file space the volume itself becomes the file space and the high-level name is just
// the leaf. With one, the volume moves into the high-level name: file space "/grp", prefix "p" and
// volume "/vol1" with leaf IMG_NAME_LEAF give "/p/vol1/KVTImage-SUN". No separator is put between
// prefix and volume, so the volume has to bring its own slash. Null strings count as empty.
void fillObjName(const char* fileSpace, const char* prefix, const char* volume, const char* hlLeaf,
                 const char* llLeaf, uint8_t objType, kvtObjName* name) {
  const std::string leaf = std::string("/") + (hlLeaf ? hlLeaf : "");
  const std::string vol = volume ? volume : "";
  std::string fs, hl;
  if (given(fileSpace)) {
    fs = fileSpace;
    // A substring match is enough here, and in that case both prefix and volume are left out of
    // the name.
    if (std::strstr(fileSpace, IMG_WRITER_GROUP) != nullptr) hl = leaf;
    else if (given(prefix)) hl = std::string("/") + prefix + vol + leaf;
    else hl = vol + leaf;
  } else {
    fs = vol;
    hl = leaf;
  }
  copyText(name->fs, sizeof name->fs, fs);
  copyText(name->hl, sizeof name->hl, hl);
  copyText(name->ll, sizeof name->ll, std::string("/") + (llLeaf ? llLeaf : ""));
  name->objType = objType;
}

const char* imgLowLevelLeaf(uint8_t objType) {
  switch (objType) {
    case IMG_OBJ_FULL: return "FULL";
    case IMG_OBJ_VOL_EXTENTS: return "VOL_EXTENTS";
    case IMG_OBJ_VOL_DATA: return "VOL_DATA";
    case IMG_OBJ_OBF_EXTENTS: return "OBF_EXTENTS";
    case IMG_OBJ_OBF_DATA: return "OBF_DATA";
    default: return nullptr;
  }
}

int16_t imgFillObjName(const char* fileSpace, const char* prefix, const char* volume, uint8_t objType,
                       kvtObjName* name) {
  if (volume == nullptr || name == nullptr) return IMG_RC_NO_MEMORY;
  const char* ll = imgLowLevelLeaf(objType);
  // A type without a leaf is refused before anything is written, so name keeps its former content.
  if (ll == nullptr) return IMG_RC_INTERNAL;
  fillObjName(fileSpace, prefix, volume, IMG_NAME_LEAF, ll, objType, name);
  return 0;
}

// Each output may be null and is then passed over. A buffer that is given must be as large as the
// matching field of kvtObjName, because that field's size is the only bound on the copy.
void parseObjName(const kvtObjName* name, char* fs, char* hl, char* ll, uint8_t* type) {
  if (name == nullptr) return;
  if (fs) imgStrCopy(fs, sizeof name->fs, name->fs);
  if (hl) imgStrCopy(hl, sizeof name->hl, name->hl);
  if (ll) imgStrCopy(ll, sizeof name->ll, name->ll);
  if (type) *type = name->objType;
}

namespace {

void putDate(uint8_t* p, const imgDate_t& d) {
  // The year least significant byte first, as the local record holds it.
  p[0] = static_cast<uint8_t>(d.year);
  p[1] = static_cast<uint8_t>(d.year >> 8);
  p[2] = d.month;
  p[3] = d.day;
  p[4] = d.hour;
  p[5] = d.minute;
  p[6] = d.second;
}

// Inverse of putDate(): the year 2024 is 0x07E8, stored as E8 07, and comes back as 0xE8 | 0x07 <<
// 8.
imgDate_t getDate(const uint8_t* p) {
  imgDate_t d;
  d.year = static_cast<uint16_t>(p[0] | (p[1] << 8));
  d.month = p[2];
  d.day = p[3];
  d.hour = p[4];
  d.minute = p[5];
  d.second = p[6];
  return d;
}

}  // namespace

// The offsets are the stored format and must match GetImgObjInfo() one for one; moving a field in
// one function alone makes existing records unreadable. Fields that are 32 bits wide locally but
// have one byte here, such as imageKind and rawVolume, keep only their low 8 bits, so 256 would be
// stored as 0.
void GetNFImgObjInfo(nfImgObjInfo* nf, const ImgObjInfo* in) {
  std::memset(nf->bytes, 0, sizeof nf->bytes);
  uint8_t* p = nf->bytes;
  imgPutBE16(p + 0, in->version);
  p[2] = static_cast<uint8_t>(in->imageKind);
  imgPutBE32(p + 3, in->accessMode);
  imgPutBE32(p + 7, static_cast<uint32_t>(in->fsType));
  imgPutBE32(p + 11, in->volSizeHi);
  imgPutBE32(p + 15, in->volSizeLo);
  putDate(p + 19, in->backupDate);
  p[26] = static_cast<uint8_t>(in->rawVolume);
  imgPutBE32(p + 27, in->value64Hi);
  imgPutBE32(p + 31, in->value64Lo);
  p[35] = static_cast<uint8_t>(in->value8a);
  imgStrCopy(reinterpret_cast<char*>(p + 36), 31, in->mgmtClass);
  putDate(p + 67, in->secondDate);
  p[74] = static_cast<uint8_t>(in->value8b);
  // Three raw bytes with no terminator, so shortText must not be handled as a C string.
  std::memcpy(p + 75, in->shortText, 3);
  p[78] = static_cast<uint8_t>(in->afterText);
  imgPutBE32(p + 79, in->volValues[0]);
  imgPutBE32(p + 83, in->volValues[1]);
  imgPutBE32(p + 87, in->volValues[2]);
  p[91] = static_cast<uint8_t>(in->volValue4);
  p[92] = static_cast<uint8_t>(in->subType);
}

int16_t GetImgObjInfo(ImgObjInfo* out, const uint8_t* p, size_t len) {
  std::memset(out, 0, sizeof *out);
  // One byte less than the full record is accepted, since only the last byte, subType, may be
  // absent. The output is already cleared at this point, so a refused record leaves zeros, with
  // fsType 0 and not the -1 of imgDefaultObjInfo().
  if (p == nullptr || len < IMG_OBJINFO_SIZE - 1) return IMG_RC_INTERNAL;
  out->version = imgGetBE16(p);
  out->imageKind = p[2];
  out->accessMode = imgGetBE32(p + 3);
  out->fsType = static_cast<int32_t>(imgGetBE32(p + 7));
  out->volSizeHi = imgGetBE32(p + 11);
  out->volSizeLo = imgGetBE32(p + 15);
  out->backupDate = getDate(p + 19);
  out->rawVolume = p[26];
  out->value64Hi = imgGetBE32(p + 27);
  out->value64Lo = imgGetBE32(p + 31);
  out->value8a = p[35];
  imgStrCopy(out->mgmtClass, 31, reinterpret_cast<const char*>(p + 36));
  out->secondDate = getDate(p + 67);
  out->value8b = p[74];
  std::memcpy(out->shortText, p + 75, 3);
  out->afterText = static_cast<char>(p[78]);
  out->volValues[0] = imgGetBE32(p + 79);
  out->volValues[1] = imgGetBE32(p + 83);
  out->volValues[2] = imgGetBE32(p + 87);
  out->volValue4 = p[91];
  // The last byte is used only from version 4 on and only when all 93 bytes are there. Otherwise a
  // blank stands for it, the same value the default record carries.
  out->subType = out->version <= 3 || len < IMG_OBJINFO_SIZE ? ' ' : static_cast<char>(p[92]);
  return 0;
}

void imgDefaultObjInfo(ImgObjInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->fsType = -1;
  info->subType = ' ';
}

// The length is tested before the version is read, so imgGetBE16() has its two bytes. Versions 0
// to 2 go to the platform reader, which starts from the defaults and not from a cleared record.
int16_t imgReadObjInfo(ImgObjInfo* info, const uint8_t* p, size_t len) {
  // Fewer bytes than the fixed part hold no record of any version.
  if (p == nullptr || len < IMG_OBJINFO_SIZE - 1 || imgGetBE16(p) > 2) return GetImgObjInfo(info, p, len);
  imgDefaultObjInfo(info);
  return psGetImgObjInfo(info, p, len);
}

void fillTime(imgDate_t* d) {
  struct tm tm {};
  img::psLocalTime(time(nullptr), &tm);
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  d->year = static_cast<uint16_t>(tm.tm_year + 1900);
  d->month = static_cast<uint8_t>(tm.tm_mon + 1);
  d->day = static_cast<uint8_t>(tm.tm_mday);
  d->hour = static_cast<uint8_t>(tm.tm_hour);
  d->minute = static_cast<uint8_t>(tm.tm_min);
  d->second = static_cast<uint8_t>(tm.tm_sec);
}

// The total length covers the header and its entries: 3 extents give 30 + 16 * 3 = 78. The fields
// end at byte 13; bytes 14 to 29 stay zero.
void imgBuildExtHdr(uint8_t out[IMG_EXTHDR_SIZE], uint32_t count) {
  std::memset(out, 0, IMG_EXTHDR_SIZE);
  out[0] = IMG_EXTHDR_EYE;
  out[1] = IMG_EXTHDR_VERSION;
  imgPutBE32(out + 2, static_cast<uint32_t>(IMG_EXTHDR_SIZE + IMG_EXTENT_SIZE * count));
  imgPutBE32(out + 6, count);
  imgPutBE32(out + 10, IMG_BLOCK);
}

// The fields are filled in before they are checked, so hdr may be relied on only when 0 comes
// back.
int16_t imgParseExtHdr(const uint8_t* bytes, size_t len, imgExtHdr* hdr) {
  if (bytes == nullptr || hdr == nullptr || len < IMG_EXTHDR_SIZE) return IMG_RC_INTERNAL;
  hdr->eye = bytes[0];
  hdr->version = bytes[1];
  hdr->totalLength = imgGetBE32(bytes + 2);
  hdr->count = imgGetBE32(bytes + 6);
  hdr->blockSize = imgGetBE32(bytes + 10);
  if (hdr->eye != IMG_EXTHDR_EYE || hdr->version != IMG_EXTHDR_VERSION || hdr->blockSize != IMG_BLOCK)
    return IMG_RC_INTERNAL;
  // Keeps 30 + 16 * count within 32 bits, the width of the stored total. The largest count let
  // through is 268435454, which makes 4294967294; the length comparison that follows therefore
  // can't match through a wrapped product.
  if (hdr->count > (0xFFFFFFFFu - IMG_EXTHDR_SIZE) / IMG_EXTENT_SIZE) return IMG_RC_INTERNAL;
  if (hdr->totalLength != IMG_EXTHDR_SIZE + IMG_EXTENT_SIZE * hdr->count) return IMG_RC_INTERNAL;
  return 0;
}

// Compares the stored bytes directly, field by field, so that the trace names the field that
// differs. The padding after byte 13 takes no part.
int16_t CompExtListHdrs(const uint8_t* a, const uint8_t* b) {
  if (a == nullptr || b == nullptr) return IMG_RC_NO_MEMORY;
  struct Field {
    const char* name;
    size_t off, len;
  };
  const Field fields[] = {{"eye-catcher", 0, 1}, {"version", 1, 1}, {"total length", 2, 4},
                          {"extent count", 6, 4}, {"block size", 10, 4}};
  for (const Field& f : fields) {
    bool same = std::memcmp(a + f.off, b + f.off, f.len) == 0;
    imgTracef(0, IMG_TR_IMAGE_DETAIL, "CompExtListHdrs(): %s %s", f.name, same ? "agrees" : "differs");
    if (!same) return IMG_RC_INTERNAL;
  }
  return 0;
}

int16_t imgParseExtents(const uint8_t* data, size_t len, uint32_t count, uint64_t volumeBlocks,
                        DmUsedBlkList** chain) {
  if (chain == nullptr) return IMG_RC_NO_MEMORY;
  *chain = nullptr;
  // The data must be exactly count entries long, neither short nor with bytes left over; this is
  // what keeps the reads in the loop within it.
  if (len != static_cast<size_t>(count) * IMG_EXTENT_SIZE) return IMG_RC_INTERNAL;
  DmUsedBlkList* tail = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t start = imgGetBE64(data + i * IMG_EXTENT_SIZE);
    uint64_t length = imgGetBE64(data + i * IMG_EXTENT_SIZE + 8);
    // Refuses empty extents, sums that wrap past 64 bits and extents reaching over the volume's
    // end. The last test subtracts so that it can't overflow itself: with 1000 blocks, start 990
    // takes a length of 10 but not 11.
    bool beyond = length == 0 || start + length < start ||
                  (volumeBlocks != 0 && (start >= volumeBlocks || length > volumeBlocks - start));
    if (beyond) {
      DiskMapper::freeUsedBlockList(nullptr, *chain);
      return IMG_RC_INTERNAL;
    }
    DmUsedBlkList* n = DiskMapper::allocUsedBlockList(nullptr, start, length);
    if (n == nullptr) {
      DiskMapper::freeUsedBlockList(nullptr, *chain);
      return IMG_RC_NO_MEMORY;
    }
    // Appending at the tail keeps the stored order, which matters because the stream holds the
    // extents' data in that order.
    if (tail == nullptr) *chain = n;
    else tail->next = n;
    tail = n;
  }
  return 0;
}

// Compares only the total lengths of the two lists, not where the extents lie. Both lists are only
// read, and an empty one counts as 0.
int16_t imgVerifyPhysExtents(const DmUsedBlkList* logical, const DmExtentMapList* physical) {
  uint64_t l = 0, p = 0;
  for (; logical != nullptr; logical = logical->next) l += logical->length;
  for (; physical != nullptr; physical = physical->next) p += physical->length;
  imgTracef(0, IMG_TR_IMAGE, "imgVerifyPhysExtents(): logical %u:%u physical %u:%u",
            static_cast<unsigned>(l >> 32), static_cast<unsigned>(l), static_cast<unsigned>(p >> 32),
            static_cast<unsigned>(p));
  if (imgTraceListP.load() == nullptr) return IMG_RC_INTERNAL;
  return l == p ? 0 : IMG_RC_DM_SYSCALL;
}

// Returns how many used blocks lie before skip, which are the blocks whose data the stream still
// carries in front. For extents (0, 10) and (20, 10) with skip 25, the first is removed and the
// second becomes (25, 5), so 10 + 5 = 15 is returned. The scan stops at the first extent starting
// at or after skip and so relies on ascending order. The chain's head may change.
uint64_t AdjustSkipBlkWithUsedBlk(DmUsedBlkList** chain, uint64_t skip) {
  uint64_t discard = 0;
  if (chain == nullptr || skip == 0) return 0;
  while (*chain != nullptr) {
    DmUsedBlkList* e = *chain;
    if (e->start >= skip) break;
    if (e->start + e->length - 1 < skip) {
      discard += e->length;
      *chain = e->next;
      // Cut loose before it is freed, so that only this entry goes and not the rest of the chain
      // behind it.
      e->next = nullptr;
      DiskMapper::freeUsedBlockList(nullptr, e);
      continue;
    }
    // The extent straddles skip: its front is cut off and its end stays where it was.
    uint64_t cut = skip - e->start;
    discard += cut;
    e->start = skip;
    e->length -= cut;
    break;
  }
  return discard;
}

// Handles at most one extent per call; the caller moves on by *skip + *len and calls again with
// what remains. For extents (10, 2) and (50, 4) and 4096 bytes, the first call gives position 5120
// and length 1024, the second 25600 and 2048, and the third fails because 1024 bytes have no
// extent. When the discard uses up all of avail, *len is 0 and *pos is not set.
int16_t imgExtentWalker::take(uint64_t avail, uint64_t* skip, bool* seek, uint64_t* pos, uint64_t* len) {
  *skip = discard_ < avail ? discard_ : avail;
  discard_ -= *skip;
  avail -= *skip;
  *seek = false;
  *len = 0;
  if (avail == 0) return 0;
  if (!chained_) {
    *seek = first_;
    first_ = false;
    *pos = pos_;
    *len = avail;
    pos_ += avail;
    return 0;
  }
  if (!open_) {
    if (ext_ == nullptr) return IMG_RC_INTERNAL;
    // An extent's own start sets the position, except for the first one under firstAtOffset_,
    // which keeps the start offset given to the constructor.
    if (!firstAtOffset_ || !first_) pos_ = ext_->start * IMG_BLOCK;
    first_ = false;
    extLeft_ = ext_->length * IMG_BLOCK;
    open_ = true;
    *seek = true;
  }
  *pos = pos_;
  *len = avail < extLeft_ ? avail : extLeft_;
  pos_ += *len;
  extLeft_ -= *len;
  // Moving on as soon as the extent is full makes extentsLeft() turn false right after the last
  // byte has been placed, and makes the next call ask for a seek.
  if (extLeft_ == 0) {
    open_ = false;
    ext_ = ext_->next;
  }
  return 0;
}

// Looks up the first member of the given type in the leader's peer group, then removes it from the
// group in a transaction of its own. The query is closed before the transaction starts.
int16_t DeleteGroupMember(CtrlObject* ctrl, const char* fileSpace, dsStruct64_t leaderId, uint8_t memberType) {
  if (ctrl == nullptr || fileSpace == nullptr) return IMG_RC_INTERNAL;
  uint32_t h = ctrl->apiHandle;
  char msg[ZOR_MAX_RC_MSG_LENGTH + 1] = "";
  kvtQryBackupGroups q{};
  q.stVersion = 2;
  q.groupType = ZOR_GROUPTYPE_PEER;
  q.fsName = const_cast<char*>(fileSpace);
  q.owner = const_cast<char*>("");
  q.groupLeaderObjId = leaderId;
  q.objType = memberType;
  int16_t rc = kvtBeginQuery(h, qtKvtBackupGroups, &q);
  if (rc != 0) {
    kvtRCMsg(h, rc, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtBeginQuery rc %d %s", rc, msg);
    return rc;
  }
  alignas(8) uint8_t buf[3064] = {};
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf);
  r->stVersion = kvtQryRespBackupDataVersion;
  DataBlk blk{};
  blk.stVersion = 3;
  blk.bufferLen = sizeof buf;
  blk.bufferPtr = reinterpret_cast<char*>(buf);
  rc = kvtGetNextQObj(h, &blk);
  dsStruct64_t member = r->objId;
  // No match can show in two ways: as its own code, or as a finished query that delivered no
  // bytes. A finished query with bytes still counts as a member found.
  bool none = rc == ZOR_RC_ABORT_NO_MATCH || (rc == ZOR_RC_FINISHED && blk.numBytes == 0);
  if (!none && rc != ZOR_RC_MORE_DATA && rc != ZOR_RC_FINISHED) {
    kvtRCMsg(h, rc, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtGetNextQObj rc %d %s", rc, msg);
    // Ended all the same: a query left open makes the session refuse its next call.
    kvtEndQuery(h);
    return rc;
  }
  int16_t end = kvtEndQuery(h);
  if (none) return 2;
  if (end != 0) {
    kvtRCMsg(h, end, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtEndQuery rc %d %s", end, msg);
    return end;
  }
  rc = kvtBeginTxn(h);
  if (rc != 0) {
    kvtRCMsg(h, rc, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtBeginTxn rc %d %s", rc, msg);
    return rc;
  }
  kvtObjName name{};
  // With no file space argument, fillObjName() uses the given name as the file space, so the
  // high-level name is only "/KVTImage-SUN".
  fillObjName(nullptr, nullptr, fileSpace, IMG_NAME_LEAF, "VOL_EXTENTS", IMG_OBJ_VOL_EXTENTS, &name);
  kvtGroupHandlerIn_t g{};
  kvtGroupHandlerOut_t go{};
  g.stVersion = 1;
  g.kvtHandle = h;
  g.groupType = ZOR_GROUPTYPE_PEER;
  g.actionType = ZOR_GROUP_REMOVE;
  g.memberType = 2;
  g.leaderObjId = leaderId;
  g.objNameP = &name;
  g.memberObjList.stVersion = 1;
  g.memberObjList.numObjId = 1;
  g.memberObjList.objId = &member;
  go.stVersion = 1;
  rc = kvtGroupHandler(&g, &go);
  uint16_t reason = 0;
  if (rc != 0) {
    kvtRCMsg(h, rc, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtGroupHandler rc %d %s", rc, msg);
    // Aborted all the same: a transaction left open makes the session refuse its next call.
    kvtEndTxn(h, 2, &reason);
    return rc;
  }
  rc = kvtEndTxn(h, 1, &reason);
  // An aborted transaction reports its cause separately, so the reason replaces the general code
  // for the trace and the caller.
  if (rc == ZOR_RC_TXN_ABORTED) rc = static_cast<int16_t>(reason);
  if (rc != 0) {
    kvtRCMsg(h, rc, msg);
    imgTracef(h, IMG_TR_APPL, "DeleteGroupMember(): kvtEndTxn rc %d %s", rc, msg);
  }
  return rc;
}
