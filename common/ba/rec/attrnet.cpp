/*
 * Converts an attribute record into the bytes that travel with a stored object, and carries its
 * sending state across a re-read. AttribToNet clears and fills the whole header, so
 * AttribSetDepAttribSize has to come after it to replace the default length of the platform part.
 * The case map goes separately into a buffer of the caller, one map for each half of the name.
 * SaveAttrState and RestoreAttrState form a pair and share two flag masks, so the bits that one
 * keeps are the bits that the other puts back.
 */
#include "common/ba/rec/attrnet.h"

#include <cstring>
#include <vector>

#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/pathstr.h"

namespace {

constexpr uint32_t kSavedDataFlags = ATTR_DF_SPARSE | ATTR_DF_ENCRYPTED;
constexpr uint32_t kSavedNetFlags = ATTR_NF_CLIENT_KEY | ATTR_NF_REALFS_IN_HL | ATTR_NF_CLIENT_DEDUP;

// The map of name into map (strlen / 8 + 2 bytes); its length.
int caseMap(const char* name, std::vector<unsigned char>& map) {
  // UpperCase gets a writable copy, terminator included, so the caller's name stays as it is.
  std::vector<char> copy(name, name + strlen(name) + 1);
  map.assign(copy.size() / 8 + 2, 0);
  int n = 0;
  UpperCase(copy.data(), map.data(), &n);
  return n;
}

}  // namespace

void AttribToNet(NetAttribHdr* h, const Attrib* a) {
  memset(h, 0, sizeof *h);
  h->maj = NA_MAJOR_THIS;
  h->min = NA_MINOR_THIS;
  h->hdrLen = NA_HDR_LEN;
  SetTwo(h->depLen, NA_DEP_LEN_THIS);
  h->os = a->os;
  h->fs = a->fsType;
  h->client = a->client;
  // The 64-bit size is split: 0x140000000 (5 GiB) gives 1 in sizeHi and 0x40000000 in sizeLo.
  SetFour(h->sizeHi, static_cast<uint32_t>(a->size >> 32));
  SetFour(h->sizeLo, static_cast<uint32_t>(a->size));
  SetTwo(h->type, a->type);
  unsigned char fa = 0, fb = 0;
  if (a->netFlags & ATTR_NF_A1) fa |= NA_A1;
  if (a->dataFlags & ATTR_DF_SPARSE) fa |= NA_A_SPARSE;
  fa |= static_cast<unsigned char>((a->migrState << NA_A_MIGR_SHIFT) & NA_A_MIGR_MASK);
  if (a->dataFlags & ATTR_DF_COMPRESSED) fa |= NA_A_COMPRESSED;
  if (a->netFlags & ATTR_NF_A6) fa |= NA_A6;
  if (a->dataFlags & ATTR_DF_ENCRYPTED) fa |= NA_A_ENCRYPTED;
  if (a->netFlags & ATTR_NF_CLIENT_KEY) fb |= NA_B_CLIENT_KEY;
  if (a->encrAlg == ATTR_ENCR_AES128) fb |= NA_B_AES128;
  if (a->encrAlg == ATTR_ENCR_AES256) fb |= NA_B_AES256;
  if (a->netFlags & ATTR_NF_REALFS_IN_HL) fb |= NA_B_REALFS_IN_HL;
  if (a->netFlags & ATTR_NF_B3) fb |= NA_B3;
  if (a->netFlags & ATTR_NF_CLIENT_DEDUP) fb |= NA_B_CLIENT_DEDUP;
  h->flagsA = fa;
  h->flagsB = fb;
  h->build = a->build;
  // The low seven bits carry mod and the top bit the attributes-only mark: mod 5 with attrOnly set
  // gives 0x85.
  h->mod = static_cast<unsigned char>((a->mod & 0x7F) | (a->attrOnly ? NA_MOD_ATTRONLY : 0));
}

int AttribDepToNetDep(unsigned char* out, const AttribDep* dep) { return transCliAttribDep(out, dep); }

void AttribSetDepAttribSize(NetAttribHdr* h, int size) { SetTwo(h->depLen, static_cast<unsigned short>(size)); }

int AttribCaseMapToNet(unsigned char* out, size_t room, const char* hl, const char* ll) {
  if (out == nullptr || hl == nullptr || ll == nullptr) return -1;
  std::vector<unsigned char> hm, lm;
  const int hn = caseMap(hl, hm), ln = caseMap(ll, lm);
  const bool longName = strlen(hl) > NA_CASEMAP_LONG_NAME;
  // One length byte is enough up to 1024 characters: the map buffer is then 1025 / 8 + 2 = 130
  // bytes, below the mark 0xFF. Only the first map's length is written; the second map has no
  // length field.
  const size_t lenField = longName ? 5 : 1;
  // Checked before the first write, so out is untouched when -1 is returned.
  if (room < lenField + static_cast<size_t>(hn) + static_cast<size_t>(ln)) return -1;
  if (longName) {
    out[0] = NA_CASEMAP_LONG_MARK;
    SetFour(out + 1, static_cast<uint32_t>(hn));
  } else {
    out[0] = static_cast<unsigned char>(hn);
  }
  memcpy(out + lenField, hm.data(), static_cast<size_t>(hn));
  memcpy(out + lenField + hn, lm.data(), static_cast<size_t>(ln));
  return static_cast<int>(lenField) + hn + ln;
}

void SaveAttrState(SdAttrSave_t* s, const Attrib* a) {
  s->mgmtClass = a->mgmtClass;
  s->mcNum = a->mcNum;
  s->cgNum = a->cgNum;
  s->insDate = a->insDate;
  s->insDateBits = a->insDateBits;
  s->dataFlags = a->dataFlags & kSavedDataFlags;
  s->netFlags = a->netFlags & kSavedNetFlags;
  s->encrAlg = a->encrAlg;
  s->migrState = a->migrState;
}

void RestoreAttrState(Attrib* a, const SdAttrSave_t* s) {
  a->mgmtClass = s->mgmtClass;
  a->mcNum = s->mcNum;
  a->cgNum = s->cgNum;
  a->insDate = s->insDate;
  a->insDateBits = s->insDateBits;
  // Only the masked bits are replaced; other flags from the re-read, such as ATTR_DF_COMPRESSED,
  // stay.
  a->dataFlags = (a->dataFlags & ~kSavedDataFlags) | s->dataFlags;
  a->netFlags = (a->netFlags & ~kSavedNetFlags) | s->netFlags;
  a->encrAlg = s->encrAlg;
  a->migrState = s->migrState;
}
