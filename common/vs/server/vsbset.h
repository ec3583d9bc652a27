// The records a backup-set volume carries and the requests of the backup-set server, in
// their decoded forms.  Only the members the server uses are filled.
#pragma once

#include <cstdint>
#include <string>

#include "common/ut/date.h"

// Record and request codes.
enum : unsigned {
  VS_VB_FSObjectSetQry = 0xBA,
  VS_VB_ObjectDescQry = 0xB8,
  VS_VB_ObjectNoQueryRestore = 0x1600,
  VS_VB_ObjectSetContentsQuery = 0x1500,
  VS_VB_ObjectSetQuery = 0x1400,
  VS_VB_SignOff = 0x14,
  VS_VB_FramedData = 0x200,
  VS_VB_EndFramedData = 0x300,
  VS_VB_ObjectInsNorm = 0x1000,
  VS_VB_ObjectSetInsNorm = 0x1100,
  VS_VB_ObjectSetTOC = 0x1200,
  VS_VB_ObjectSetTOCIndex = 0x1300,
  VS_VB_ObjectSetVol = 0x1800,
  VS_VB_ObjectSetMTOC = 0x1900,
  VS_VB_ObjectSetMTOCIndex = 0x1A00,
  VS_VB_EndObjectNoQueryRestore = 0x1700,
  VS_VB_FSQryRespEnhanced2 = 0xBC,
  VS_VB_ObjectDescQryResp = 0xB9,
};

// Fixed parts: the variable area starts there.
enum : unsigned {
  VS_OBJECTSETINSNORM_FIXED = 122,
  VS_OBJECTINSNORM_FIXED = 149,
  VS_OBJECTSETTOC_FIXED = 170,
  VS_OBJECTSETMTOC_FIXED = 77,
  VS_OBJECTSETVOL_FIXED = 29,
  VS_INDEX_LEN = 36,
  VS_FRAMEDDATA_FIXED = 51,
  VS_ENDFRAMEDDATA_FIXED = 52,
  VS_FSOBJECTSETQRY_FIXED = 49,
  VS_FSQRYRESPENH2_FIXED = 118,
  VS_OBJECTDESCQRY_FIXED = 48,
  VS_OBJECTDESCQRYRESP_FIXED = 38,
  VS_OBJECTSETQUERY_FIXED = 90,
  VS_OBJECTSETCONTENTSQUERY_FIXED = 79,
  VS_OBJECTNOQUERYRESTORE_FIXED = 105,
  VS_ENDOBJECTNOQUERYRESTORE_LEN = 29,
  VS_GETVOLUMEINFO_LEN = 35,
  VS_GETVOLUMEINFORESP_FIXED = 38,
  VS_CODEPAGE_UNICODE = 0x7000,
  VS_OBJTYPE_FILESPACE = 8,
  VS_OBJTYPE_ANY = 0xFF,
};

struct ObjectSetInsNormData {
  uint8_t version = 0;
  std::string nodeName;
  uint8_t protocol = 0;
  uint8_t dataType = 0;
};

struct ObjectInsNormData {
  uint8_t version = 0;
  uint16_t codepage = 0;
  uint8_t objType = 0;
  std::string nodeName, fsName, hl, ll, owner;
  // A Unicode object: version 2 or above and the Unicode code page.
  bool unicode() const { return version >= 2 && codepage == VS_CODEPAGE_UNICODE; }
};

struct ObjectSetTOCData {
  uint8_t entryType = 0;
  std::string nodeName, platform, domainName, fsName, fsType, hl, ll, copyGroupName, mgmtClassName;
  uint32_t volumeID = 0;
  uint8_t dirDelim = 0;
  uint8_t objType = 0;
  nfDate backStartDate{}, backCompleteDate{}, insertDate{};
  uint32_t occupancyHi = 0, occupancyLo = 0, capacityHi = 0, capacityLo = 0;
  uint32_t objIdHi = 0, objIdLo = 0, seqNoHi = 0, seqNoLo = 0, offsetHi = 0, offsetLo = 0;
  uint8_t groupType = 0;
  uint32_t groupObjIdHi = 0, groupObjIdLo = 0, sizeEstimateHi = 0, sizeEstimateLo = 0;
  int unicode = 0;
};

struct ObjectSetTOCIndexData {
  uint32_t tocIndexHi = 0, tocIndexLo = 0;
};

struct ObjectSetMTOCData {
  std::string nodeName;
  uint8_t dataType = 0;
  uint32_t objectSetVolIdx = 0, objSetTocVolIdx = 0;
};

struct ObjectSetMTOCIndexData {
  uint32_t mtocIndexHi = 0, mtocIndexLo = 0;
};

struct ObjectSetVolData {};

struct FramedDataData {
  uint32_t objIdHi = 0, objIdLo = 0;
};
using EndFramedDataData = FramedDataData;

// The request of a no-query restore.  Text members are zero-terminated; objectSetName
// holds a local set's location (a volume's path).
struct ObjectNoQueryRestoreData {
  char objectSetName[8193];
  char node[65];
  char owner[65];
  uint8_t objType;
  char fsName[1024];
  char hl[1024];
  char ll[255];
  uint8_t lastRequested;
  int32_t tagged;
  uint8_t dataType;
};

// The fields of a contents query.
// objectSetName: a local set's location (a volume's path) travels there.
struct vsContentsQuery_t {
  char setNode[65], setOwner[65], objectSetName[8193], node[65], owner[65];
  char fsName[1025], hl[6001], ll[513];
  uint8_t objectSetType, objType;
};

// One file-space entry of a file-space query's reply; null texts are left empty.
struct vsFsEntry_t {
  const char* fsName = nullptr;
  uint32_t fsID = 0;
  const char* fsType = nullptr;
  const unsigned char* fsInfo = nullptr;
  uint16_t fsInfoLen = 0;
  uint8_t dirDelimiter = 0;
  uint16_t codePage = 0;
  const nfDate* backStartDate = nullptr;
  const nfDate* backCompleteDate = nullptr;
  const nfDate* incrImageDate = nullptr;
  uint8_t fsRenameState = 0;
  int unicode = 0;
};
