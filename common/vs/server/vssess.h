// The session of one client connection to the in-process server: whole verbs in and
// out, and the typed attributes that the server personalities fill at sign-on.
#pragma once

#include <cstdint>

#include "common/string/DString.h"
#include "common/vs/server/vssessbase.h"

struct policyObject_t;
class ZccPvrSession;

// Attribute indexes.
enum vsSessSetType_t : int {
  vsaNodeName = 0,
  vsaOwner = 1,
  vsaUserId = 2,
  vsaVerifier = 3,
  vsaPlatform = 4,
  vsaSessType = 5,
  vsaIdType = 6,
  vsaMatchMethod = 7,
  vsaLanguage = 8,
  vsaAnyMatchChar = 9,
  vsaExactMatchChar = 10,
  vsaClientFuncMap = 11,
  vsaServerFuncMap = 12,
  vsaCodeSet = 13,
  vsaApplType = 14,
  vsaReqUseridAuths = 15,
  vsaFilterList = 16,
  vsaPvrSession = 17,
  vsaLargeVerbs = 18,
  vsaProxyNodeSet = 19,
  vsaProxyMode = 20,
  vsaProxyNode = 21,
  vsaProxyAffinityID = 22,
  vsaAuthCipher = 23,
  vsaSessKeySet = 24,
  vsaSignOnNode = 25,
  vsaDbUnavailable = 26,
  vsaOwnerMsg = 27,
  vsaPlatformMsg = 28,
  vsaApplVersion = 29,
  vsaApplRelease = 30,
  vsaApplLevel = 31,
  vsaApplSubLevel = 32,
};

enum : unsigned {
  VS_FUNCMAP_LEN = 16,
  VS_SESSKEY_LEN = 32,
  VS_OWNERMSG_MAX = 80,
  VS_PLATFORMMSG_MAX = 116,
};

// One item of a request's filter list (newest first); the compiled pattern lives in the
// item's own block, the raw text in one of its own.
struct vsFilterItem {
  vsFilterItem* next;
  char* text;             // the pattern's raw form
  int32_t modeInclExcl;   // 1 include, 2 exclude
  uint16_t source;
  int32_t compiled[1];    // the compiled pattern, at most VS_FILTER_COMPILED bytes
};
enum : unsigned { VS_FILTER_COMPILED = 2048 };
using filterItem_t = vsFilterItem;

// The bits the server announces in its IdentifyResp.
extern const unsigned char virtualServerCapabilityTable[14];

// Bit n of a 16-byte function map (most significant bit of byte n / 8 first).
inline bool vsFuncMapBit(const unsigned char* map, unsigned n) {
  return n < 128 && (map[n / 8] & (0x80u >> (n % 8))) != 0;
}
inline void vsFuncMapSet(unsigned char* map, unsigned n) {
  if (n < 128) map[n / 8] |= static_cast<unsigned char>(0x80u >> (n % 8));
}

class ZccVirtualServerSession : public DFccSession {
 public:
  ZccVirtualServerSession(Comm_p* comm, unsigned ignored);
  ~ZccVirtualServerSession() override;

  // Attribute accessors: an index the accessor does not know is a programming error.
  virtual void sessSetString(int index, const DString& value);
  virtual DString* sessGetString(int index);
  virtual void sessSetPointer(int index, void* value);
  virtual void* sessGetPointer(int index);
  virtual void sessSetUint8(int index, uint8_t value);
  virtual uint8_t sessGetUint8(int index);
  virtual void sessSetUint16(int index, uint16_t value);
  virtual uint16_t sessGetUint16(int index);
  virtual void sessSetChar(int index, char value);
  virtual char sessGetChar(int index);
  virtual void sessSetBool(int index, int value);
  virtual int sessGetBool(int index);
  virtual void sessSetFuncMap(int index, const unsigned char* map);
  virtual unsigned char* sessGetFuncMap(int index);
  // 0 and the verb, 136 for a null verb, a wrong magic or one too long, or the receive's code.
  virtual int sessRecvVerb(unsigned char** verb);
  // Sends the verb with the length its header gives.
  virtual int sessSendVerb(unsigned char* verb);
  virtual void sessCleanFilterList();
  // 1 when the bit of the client's (11) or the reached server's (12) map is set.
  virtual int sessTestFuncMap(int index, unsigned char bit);
  virtual void sessSetSessKey(const unsigned char* key);
  virtual unsigned char* sessGetSessKey();
  // Stores at most the attribute's capacity: a longer value is refused and the old one stays.
  virtual void sessSetBin(int index, const unsigned char* bytes, uint16_t length);
  virtual void sessGetBin(int index, unsigned char* bytes, uint16_t* length);

  // The dispatcher's hold of a received verb: the buffer object points at it and the
  // receive slot lets it go (the codec replies in it or gives it back).
  void sessHoldVerb(unsigned char* verb);
  // The buffer object lets go of the verb (after it was given back or sent).
  void sessDropVerb();

  const unsigned char* sessOwnFuncMap() const { return ownFuncMap; }
  unsigned char* sessOwnFuncMapW() { return ownFuncMap; }
  policyObject_t* sessGetPolicy() const { return polP; }
  void sessSetPolicy(policyObject_t* p) { polP = p; }

 private:
  unsigned char ownFuncMap[VS_FUNCMAP_LEN] = {};
  int largeVerbs = 0;
  DString nodeName, owner, userId, verifier, platform, language, proxyNode;
  char anyMatchChar = 0;
  char exactMatchChar = 0;
  uint8_t codeSet = 0;
  uint8_t sessType = 0;
  uint8_t idType = 0;
  uint8_t matchMethod = 0;
  uint8_t applType = 0;
  unsigned char clientFuncMap[VS_FUNCMAP_LEN] = {};
  unsigned char serverFuncMap[VS_FUNCMAP_LEN] = {};
  uint16_t reqUseridAuths = 0;
  vsFilterItem* filterList = nullptr;
  ZccPvrSession* pvrSession = nullptr;
  int proxyMode = 0;
  int proxyNodeSet = 0;
  uint16_t proxyAffinityID = 0;
  int dbUnavailable = 0;
  policyObject_t* polP = nullptr;
  uint8_t sessKeySet = 0;
  uint8_t authCipher = 0;
  unsigned char sessKey[VS_SESSKEY_LEN] = {};
  unsigned char ownerMsg[VS_OWNERMSG_MAX] = {};
  uint16_t ownerMsgLen = 0;
  unsigned char platformMsg[VS_PLATFORMMSG_MAX] = {};
  uint16_t platformMsgLen = 0;
  uint16_t applVersion = 0, applRelease = 0, applLevel = 0, applSubLevel = 0;
};

// Deletes a backup-set volume session (installed by the volume reader; null: none).
typedef void (*vsPvrSessionDeleter_t)(ZccPvrSession* session);
extern vsPvrSessionDeleter_t vsPvrSessionDeleter;
