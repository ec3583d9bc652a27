// The records both the stand-in's answers and backup-set volumes carry.
#include "peers/server/codec/svrecords.h"

#include <algorithm>

#include "peers/server/codec/svverb.h"

namespace sv {

// Builds the verb records for object headers, file-space entries, backup-set headers and stream
// structure, and reads such records back through RecordView. The record functions open a Builder
// with the verb's fixed length, put numbers at fixed offsets, let Var append the texts and store
// their descriptors, and return a copy of the finished buffer. The order of the Var calls is
// therefore the order of the texts in the data area. No state is kept between calls.
std::vector<unsigned char> ObjectInsNormRec(const ObjRec& o, uint64_t id, const HeaderContext& c) {
  Builder b(V_OBJECTINSNORM, 149);
  b.U8(12, 2);
  b.U8(13, 0);
  b.Var(14, o.node);
  b.Var(18, c.platform);
  b.Var(22, c.domain);
  b.Var(26, c.fs.name);
  b.Var(30, c.fs.type);
  b.U8(34, c.fs.delim ? c.fs.delim : '/');
  b.U8(35, o.objType);
  b.Var(36, o.hl);
  b.Var(40, o.ll);
  b.Var(44, std::string("STANDARD"));
  b.Var(48, c.className);
  b.Var(52, o.owner);
  b.Var(56, o.objInfo.data(), o.objInfo.size());
  b.U32(60, static_cast<uint32_t>(o.contentLen >> 32));
  b.U32(64, static_cast<uint32_t>(o.contentLen));
  b.Bytes(68, o.insDate.data(), 7);
  b.U32(83, static_cast<uint32_t>(id >> 32));
  b.U32(87, static_cast<uint32_t>(id));
  b.U16(118, c.fs.codePage);
  b.U8(133, o.state);
  return b.Finish();
}

// The descriptors of the two object names and the owner are not written, so they keep the
// builder's zeros and Verb::Field reports them as absent.
std::vector<unsigned char> FsEntryRec(const std::string& node, const HeaderContext& c, uint64_t id) {
  Builder b(V_OBJECTINSNORM, 149);
  b.U8(12, 2);
  b.Var(14, node);
  b.Var(18, c.platform);
  b.Var(22, c.domain);
  b.Var(26, c.fs.name);
  b.Var(30, c.fs.type);
  b.U8(34, c.fs.delim ? c.fs.delim : '/');
  b.U8(35, 8);
  b.Var(44, std::string("STANDARD"));
  b.Var(48, c.className);
  const size_t n = std::min<size_t>(c.fs.info.size(), 513);
  b.Var(56, c.fs.info.data(), n);
  b.U32(83, static_cast<uint32_t>(id >> 32));
  b.U32(87, static_cast<uint32_t>(id));
  b.U16(118, c.fs.codePage);
  b.U8(133, 1);
  return b.Finish();
}

bool RecordView(const unsigned char* p, size_t n, Verb* out) {
  static const std::pair<uint32_t, uint16_t> kFixed[] = {
      {V_OBJECTINSNORM, 149}, {V_OBJECTSETINSNORM, 122}, {V_OBJECTSETTOC, 170}, {0x1800, 29}, {0x1900, 77}};
  std::string why;
  // The upper bound on n keeps the cast to 32 bits from dropping high bits before CheckVerb
  // compares the length with the header.
  if (n < 4 || n > 0xFFFFFFFFu || CheckVerb(p, static_cast<uint32_t>(n), out, &why) != 0) return false;
  if (out->layout) return true;
  for (const auto& [code, fixed] : kFixed)
    if (out->code == code) {
      if (n < fixed) return false;
      // CheckVerb had no layout here and left the data area empty. Moving its start to the end of
      // the fixed part makes the fields readable; their bounds are then tested on each read by
      // Verb::Field.
      out->dataStart = fixed;
      return true;
    }
  return true;
}

std::string JoinComma(const std::vector<std::string>& v) {
  std::string s;
  // The comma depends on s having text already: "a" and "b" give "a,b", and an empty list gives an
  // empty string.
  for (const std::string& n : v) s += (s.empty() ? "" : ",") + n;
  return s;
}

std::vector<unsigned char> ObjectSetInsNormRec(const BackupSetRec& s, const std::string& platform,
                                               const std::string& domain, const std::string& serverName) {
  Builder b(V_OBJECTSETINSNORM, 122);
  b.U8(12, 2);
  b.Var(13, s.node);
  b.Var(17, platform);
  b.Var(21, domain);
  b.Var(25, s.name);
  b.U8(29, kBackupSetType);
  b.U8(30, s.toc ? 1 : 0);
  b.Var(31, JoinComma(s.fsNames));
  b.Var(35, s.descr);
  b.Var(39, nullptr, 0);
  b.Var(43, nullptr, 0);
  b.U32(47, s.retention);
  b.Bytes(51, s.generated.data(), 7);
  b.U32(58, static_cast<uint32_t>(static_cast<uint64_t>(s.id) >> 32));
  b.U32(62, static_cast<uint32_t>(s.id));
  b.Var(66, nullptr, 0);
  b.Var(70, std::string("STANDARD"));
  b.Var(74, std::string("STANDARD"));
  b.Var(78, serverName);
  b.U8(82, 1);
  b.U8(83, 0);
  b.Var(92, s.node);
  return b.Finish();
}

std::vector<unsigned char> DistDedupChunkRec(const ChunkRec& ch) {
  Builder d(V_DISTDEDUPCHUNK, 30);
  d.U8(12, 1);
  // The verb names its own data start: CheckVerb takes it from offset 13, so this value must equal
  // the builder's fixed length.
  d.U16(13, 30);
  d.U32(15, ch.clen);
  d.Var(19, ch.sha.data(), ch.sha.size());
  d.U8(23, ch.compressed);
  d.U32(24, 0);
  d.U8(28, 1);
  d.U8(29, 0);
  return d.Finish();
}

std::vector<unsigned char> StreamMarkerRec(uint8_t type) {
  Builder m(V_STREAMMARKER, 13);
  m.U8(12, type);
  return m.Finish();
}

std::vector<unsigned char> EndDataStreamRec(const std::vector<unsigned char>& md5) {
  Builder d(V_ENDDATASTREAM, 19);
  d.U8(12, 1);
  d.U16(13, 19);
  d.Var(15, md5.data(), md5.size());
  return d.Finish();
}

std::vector<unsigned char> MadeUpObjInfo(uint64_t size, uint8_t objType) {
  // 22 bytes of common part and 114 of dependent part, 136 in all; the two lengths are stored at
  // offsets 2 and 3, and the dependent part begins at b[22].
  std::vector<unsigned char> b(22 + 114, 0);
  b[0] = 11;
  b[1] = 9;
  b[2] = 22;
  SetTwo(&b[3], 114);
  b[5] = 12;
  b[7] = 1;
  SetEight(&b[8], size);
  SetTwo(&b[16], static_cast<unsigned short>(objType == 2 ? 0x0A : 0x09));
  b[22] = 8;
  return b;
}

}  // namespace sv
