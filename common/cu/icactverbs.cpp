// The configuration query and perform-action verbs with their answers: ic verbs
// without dataOffset, whose variable area begins at the fixed size.
#include "common/cu/icform.h"
#include "common/cu/icverbs.h"
#include "common/ut/trverb.h"

using icform::Packer;
using icform::checked;
using icform::plainFor;
using icform::Reader;

namespace {

// The file name and checksum that the configuration and action answers begin with.
void packHead(Packer& p, const char* fileName, uint32_t fileChkSum, bool optional) {
  // The name's descriptor takes bytes 14 to 17 and the checksum bytes 18 to 21, so the answers
  // that use this head have their own fields from byte 22 on.
  p.u32(18, fileChkSum);
  p.text(14, fileName, optional);
}
// Uses the same offsets as packHead; the two must change together, and with them each answer built
// on this head.
void readHead(const Reader& r, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum) {
  r.text(14, fileName, fileNameSize, "fileName");
  *fileChkSum = r.u32(18);
}

}  // namespace

// ---- Configuration query --------------------------------------------------------------

int iccuPackQryCfg(unsigned char* v, uint8_t appType, uint8_t qryType, int32_t qryObjectId, const char* fileName,
                   uint32_t fileChkSum, const char* svrName, const char* usrName, const unsigned char* passwd,
                   uint32_t passwdLength, uint8_t hwType,
                   const char* secSvrName, const char* csInstallDir, const char* javaHomeDir, const char* csPortNum,
                   int32_t csTimeOut, int32_t csCopyRate) {
  // Tested before the Packer is built on the buffer; the packers in this group all refuse a null
  // buffer with the same code.
  if (v == nullptr) return RC_BAD_VERB;
  // The length given here must be the one the unpacker hands to its Reader, because the variable
  // area begins where the fixed part ends.
  Packer p(v, VB_icQryCfg, IC_LEN_icQryCfg, false);
  p.u8(14, appType);
  p.u8(15, qryType);
  // The signed id travels as its 32-bit pattern: -1 goes out as 0xFFFFFFFF and the unpacker's cast
  // turns it back into -1.
  p.u32(16, static_cast<uint32_t>(qryObjectId));
  p.u32(24, fileChkSum);
  p.u8(40, hwType);
  // After the single byte at 40 the descriptors and numbers lie at odd offsets (41, 45, up to 61),
  // so they are put by offset through the Packer; a structure laid over the buffer would need to
  // be packed.
  p.u32(57, static_cast<uint32_t>(csTimeOut));
  // The last fixed field, bytes 61 to 64; the fixed length therefore has to be at least 65.
  p.u32(61, static_cast<uint32_t>(csCopyRate));
  p.text(20, fileName, false);
  p.text(28, svrName, false);
  p.text(32, usrName, false);
  // A null password is packed with length 0 whatever passwdLength says, so the length can never be
  // used with a null pointer.
  p.bin(36, passwd, passwd ? passwdLength : 0);
  p.text(41, secSvrName, false);
  p.text(45, csInstallDir, false);
  p.text(49, javaHomeDir, false);
  p.text(53, csPortNum, false);
  return p.finish();
}

int iccuUnpackQryCfg(const unsigned char* v, uint8_t* appType, uint8_t* qryType, int32_t* qryObjectId,
                     char* fileName, unsigned fileNameSize, uint32_t* fileChkSum, char* svrName, unsigned svrNameSize,
                     char* usrName, unsigned usrNameSize, unsigned char* passwd, uint32_t* passwdLength,
                     uint8_t* hwType,
                     char* secSvrName, unsigned secSvrNameSize, char* csInstallDir, unsigned csInstallDirSize,
                     char* javaHomeDir, unsigned javaHomeDirSize, char* csPortNum, unsigned csPortNumSize,
                     int32_t* csTimeOut, int32_t* csCopyRate) {
  // A verb that plainFor does not accept ends the call with 0 and leaves every output as it was. A
  // return of 0 alone does not show that the outputs were filled, so a caller has to know the
  // verb's code or preset its variables. The other unpackers that begin with plainFor behave the
  // same way.
  if (!plainFor(v, VB_icQryCfg)) return 0;
  // The Reader gets the same fixed length as the Packer, and each field below is read from the
  // offset at which iccuPackQryCfg put it.
  const Reader r(v, false, IC_LEN_icQryCfg);
  *appType = r.u8(14);
  *qryType = r.u8(15);
  *qryObjectId = static_cast<int32_t>(r.u32(16));
  r.text(20, fileName, fileNameSize, "fileName");
  *fileChkSum = r.u32(24);
  r.text(28, svrName, svrNameSize, "svrName");
  r.text(32, usrName, usrNameSize, "usrName");
  r.bin(36, passwd, passwdLength, "passwd");
  *hwType = r.u8(40);
  r.text(41, secSvrName, secSvrNameSize, "secSvrName");
  r.text(45, csInstallDir, csInstallDirSize, "csInstallDir");
  r.text(49, javaHomeDir, javaHomeDirSize, "javaHomeDir");
  r.text(53, csPortNum, csPortNumSize, "csPortNum");
  *csTimeOut = static_cast<int32_t>(r.u32(57));
  *csCopyRate = static_cast<int32_t>(r.u32(61));
  return 0;
}

// Behind the common head come four 32-bit numbers (bytes 22 to 37), three descriptors (38 to 49),
// the agent's two codes, the SQL code, and two more descriptors that end at byte 65. The calls are
// grouped by kind and not by offset.
int iccuPackQryCfgFSResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, int32_t numRawLV,
                         int32_t numFS, uint32_t fsBitMap, uint32_t vmBitMap, const char* appPath,
                         const char* appLogPath, int16_t agentRC, int16_t agentReason, int32_t sqlCode,
                         const char* sqlState, const char* sqlMessage, uint32_t blobLength,
                         const unsigned char* blob) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icQryCfgFSResp, IC_LEN_icQryCfgFSResp, false);
  packHead(p, fileName, fileChkSum, false);
  p.u32(22, static_cast<uint32_t>(numRawLV));
  p.u32(26, static_cast<uint32_t>(numFS));
  p.u32(30, fsBitMap);
  p.u32(34, vmBitMap);
  // The 16-bit codes are signed for the caller and unsigned on the wire: -1 becomes 0xFFFF here
  // and -1 again in the unpacker.
  p.u16(50, static_cast<uint16_t>(agentRC));
  p.u16(52, static_cast<uint16_t>(agentReason));
  // The same holds for 32 bits: an SQL code of -100 is sent as 0xFFFFFF9C and read back as -100.
  p.u32(54, static_cast<uint32_t>(sqlCode));
  p.text(38, appPath, false);
  p.text(42, appLogPath, false);
  p.text(58, sqlState, false);
  p.text(62, sqlMessage, false);
  // Without a blob the descriptor at 46 is not touched after the Packer was set up, and blobLength
  // is ignored.
  if (blob) p.bin(46, blob, blobLength);
  return p.finish();
}

int iccuUnpackQryCfgFSResp(const unsigned char* v, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           int32_t* numRawLV, int32_t* numFS, uint32_t* fsBitMap, uint32_t* vmBitMap, char* appPath,
                           unsigned appPathSize, char* appLogPath, unsigned appLogPathSize, int16_t* agentRC,
                           int16_t* agentReason, int32_t* sqlCode, char* sqlState, unsigned sqlStateSize,
                           char* sqlMessage, unsigned sqlMessageSize, uint32_t* blobLength, unsigned char* blob) {
  if (!plainFor(v, VB_icQryCfgFSResp)) return 0;
  const Reader r(v, false, IC_LEN_icQryCfgFSResp);
  // Name and checksum are read first, as packHead wrote them; the numbers that follow start at
  // byte 22.
  readHead(r, fileName, fileNameSize, fileChkSum);
  *numRawLV = static_cast<int32_t>(r.u32(22));
  *numFS = static_cast<int32_t>(r.u32(26));
  *fsBitMap = r.u32(30);
  *vmBitMap = r.u32(34);
  r.text(38, appPath, appPathSize, "appPath");
  r.text(42, appLogPath, appLogPathSize, "appLogPath");
  // The list sits between the text descriptors: its own is at 46, right after the log path at 42
  // and before the agent's codes at 50.
  r.bin(46, blob, blobLength, "appFsList");
  *agentRC = static_cast<int16_t>(r.u16(50));
  *agentReason = static_cast<int16_t>(r.u16(52));
  *sqlCode = static_cast<int32_t>(r.u32(54));
  r.text(58, sqlState, sqlStateSize, "sqlState");
  r.text(62, sqlMessage, sqlMessageSize, "sqlMessage");
  return 0;
}

// The flags take one byte each, at 22 and 23, and hwType two bytes from 24. The agent's code at 34
// lies between two descriptors, so the one for the message starts at 36 and the fixed part runs to
// byte 39.
int iccuPackQryCfgHWResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, int isLogOverLap,
                         int isAppOverLap, uint16_t hwType, const char* hwVersion, const char* multiPathVers,
                         int16_t agentRC, const char* hdwMessage) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icQryCfgHWResp, IC_LEN_icQryCfgHWResp, false);
  packHead(p, fileName, fileChkSum, false);
  // Only the low byte of each flag is sent. 1 arrives as 1, but -1 arrives as 255 and 256 as 0, so
  // callers should pass 0 or 1.
  p.u8(22, static_cast<unsigned>(isLogOverLap) & 0xFF);
  p.u8(23, static_cast<unsigned>(isAppOverLap) & 0xFF);
  p.u16(24, hwType);
  p.u16(34, static_cast<uint16_t>(agentRC));
  p.text(26, hwVersion, false);
  p.text(30, multiPathVers, false);
  p.text(36, hdwMessage, false);
  return p.finish();
}

int iccuUnpackQryCfgHWResp(const unsigned char* v, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           int32_t* isLogOverLap, int32_t* isAppOverLap, uint16_t* hwType, char* hwVersion,
                           unsigned hwVersionSize, char* multiPathVers, unsigned multiPathVersSize, int16_t* agentRC,
                           char* hdwMessage, unsigned hdwMessageSize) {
  if (!plainFor(v, VB_icQryCfgHWResp)) return 0;
  const Reader r(v, false, IC_LEN_icQryCfgHWResp);
  // Both flags come back widened from one unsigned byte, so the 32-bit outputs range from 0 to 255
  // and are never negative.
  readHead(r, fileName, fileNameSize, fileChkSum);
  *isLogOverLap = r.u8(22);
  *isAppOverLap = r.u8(23);
  *hwType = r.u16(24);
  r.text(26, hwVersion, hwVersionSize, "hwVersion");
  r.text(30, multiPathVers, multiPathVersSize, "multiPathVers");
  *agentRC = static_cast<int16_t>(r.u16(34));
  r.text(36, hdwMessage, hdwMessageSize, "hdwMessage");
  return 0;
}

// ---- Perform action -------------------------------------------------------------------

int iccuPackPerformAction(unsigned char* v, uint8_t appType, uint8_t actionType, const char* fileName,
                          uint32_t fileChkSum, uint32_t dataLength, const unsigned char* data) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icPerformAction, IC_LEN_icPerformAction, false);
  p.u8(14, appType);
  p.u8(15, actionType);
  p.u32(24, fileChkSum);
  p.text(20, fileName, false);
  // dataLength counts only when there is data; with a null pointer the call is left out and the
  // descriptor at 16 stays as the Packer set it up.
  if (data) p.bin(16, data, dataLength);
  return p.finish();
}

int iccuUnpackPerformAction(const unsigned char* v, uint8_t* appType, uint8_t* actionType, char* fileName,
                            unsigned fileNameSize, uint32_t* fileChkSum, uint32_t* dataLength, unsigned char* data) {
  if (!plainFor(v, VB_icPerformAction)) return 0;
  const Reader r(v, false, IC_LEN_icPerformAction);
  *appType = r.u8(14);
  *actionType = r.u8(15);
  // Data and name are read in the order of their descriptors, the reverse of the order in which
  // they were packed. That works because each is found through its own offset.
  r.bin(16, data, dataLength, "actionTypeData");
  r.text(20, fileName, fileNameSize, "fileName");
  *fileChkSum = r.u32(24);
  return 0;
}

// Carries a single agent code and no reason: the code is at 22 and the message descriptor follows
// directly at 24.
int iccuPackPerformActionResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                              const char* agentErrMsg) {
  if (v == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackPerformActionResp(): verbBuffP is NULL...\n");
    return RC_BAD_VERB;
  }
  Packer p(v, VB_icPerformActionResp, IC_LEN_icPerformActionResp, false);
  // This packer alone passes true for its texts, here through packHead and below for the message;
  // the others in this group pass false.
  packHead(p, fileName, fileChkSum, true);
  p.u16(22, static_cast<uint16_t>(agentRC));
  p.text(24, agentErrMsg, true);
  return p.finish();
}

int iccuUnpackPerformActionResp(const unsigned char* v, char* fileName, unsigned fileNameSize,
                                uint32_t* fileChkSum, int16_t* agentRC, char* agentErrMsg,
                                unsigned agentErrMsgSize) {
  // The body runs as a lambda inside icform::caught, whose result becomes the return value. Both
  // return statements in it yield int, which the deduced return type requires.
  return icform::caught([&] {
    // In contrast to the plainFor unpackers, a verb refused by checked gives its non-zero code to
    // the caller, and that happens before an output is written.
    if (int rc = checked("iccuUnpackPerformActionResp", v, VB_icPerformActionResp)) return rc;
    const Reader r(v, false, IC_LEN_icPerformActionResp);
    // Outputs are stored as they are read, so a failure further on can leave the name and checksum
    // set while the rest is not.
    readHead(r, fileName, fileNameSize, fileChkSum);
    *agentRC = static_cast<int16_t>(r.u16(22));
    r.text(24, agentErrMsg, agentErrMsgSize, "agentErrMsg");
    return 0;
  });
}

// Extends the layout of the plain action answer: the reason at 24 and the SQL code at 26 push the
// texts back to 30 and 34. The two answers therefore cannot be read by each other's unpacker.
int iccuPackPerformActionOrxResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                                 int16_t agentReason, int32_t sqlCode, const char* sqlState,
                                 const char* sqlMessage) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icPerformActionOrxResp, IC_LEN_icPerformActionOrxResp, false);
  packHead(p, fileName, fileChkSum, false);
  p.u16(22, static_cast<uint16_t>(agentRC));
  p.u16(24, static_cast<uint16_t>(agentReason));
  p.u32(26, static_cast<uint32_t>(sqlCode));
  p.text(30, sqlState, false);
  p.text(34, sqlMessage, false);
  return p.finish();
}

int iccuUnpackPerformActionOrxResp(const unsigned char* v, char* fileName, unsigned fileNameSize,
                                   uint32_t* fileChkSum, int16_t* agentRC, int16_t* agentReason, int32_t* sqlCode,
                                   char* sqlState, unsigned sqlStateSize, char* sqlMessage, unsigned sqlMessageSize) {
  // The code has to match this answer exactly, since its bytes from 24 on mean something else in
  // the other action answers.
  if (!plainFor(v, VB_icPerformActionOrxResp)) return 0;
  const Reader r(v, false, IC_LEN_icPerformActionOrxResp);
  readHead(r, fileName, fileNameSize, fileChkSum);
  *agentRC = static_cast<int16_t>(r.u16(22));
  *agentReason = static_cast<int16_t>(r.u16(24));
  *sqlCode = static_cast<int32_t>(r.u32(26));
  r.text(30, sqlState, sqlStateSize, "sqlState");
  r.text(34, sqlMessage, sqlMessageSize, "sqlMessage");
  return 0;
}

// The blob's descriptor comes first here, at 14, which moves the name to 18 and the checksum to
// 22. packHead cannot be used: it would put the name over the blob's descriptor and the checksum
// over the name's.
int iccuPackPerformActionLunResp(unsigned char* v, const char* fileName, uint32_t fileChkSum,
                                 const unsigned char* blob, uint32_t blobLength) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icPerformActionLunResp, IC_LEN_icPerformActionLunResp, false);
  p.u32(22, fileChkSum);
  p.text(18, fileName, false);
  // A null blob leaves its descriptor alone, and blobLength does not matter then.
  if (blob) p.bin(14, blob, blobLength);
  return p.finish();
}

int iccuUnpackPerformActionLunResp(const unsigned char* v, char* fileName, unsigned fileNameSize,
                                   uint32_t* fileChkSum, unsigned char* blob, uint32_t* blobLength) {
  if (!plainFor(v, VB_icPerformActionLunResp)) return 0;
  const Reader r(v, false, IC_LEN_icPerformActionLunResp);
  // Reads the descriptor at 14, the place where readHead would expect the file name; this is why
  // the name and checksum are read one by one below.
  r.bin(14, blob, blobLength, "srcLunList");
  r.text(18, fileName, fileNameSize, "fileName");
  *fileChkSum = r.u32(22);
  return 0;
}

// The handle takes bytes 22 to 25, so the agent's code moves to 26 and the message descriptor to
// 28, compared with 22 and 24 in the plain action answer.
int iccuPackInitSnapResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, uint32_t snapHandle,
                         int16_t agentRC, const char* agentErrMsg) {
  if (v == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackInitSnapResp(): verbBuffP is NULL...\n");
    return RC_BAD_VERB;
  }
  Packer p(v, VB_icPerformActionInitSnapResp, IC_LEN_icPerformActionInitSnapResp, false);
  packHead(p, fileName, fileChkSum, false);
  // The handle is unsigned on both sides and needs no cast, unlike the agent's code below.
  p.u32(22, snapHandle);
  p.u16(26, static_cast<uint16_t>(agentRC));
  p.text(28, agentErrMsg, false);
  return p.finish();
}

int iccuUnpackInitSnapResp(const unsigned char* v, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           uint32_t* snapHandle, int16_t* agentRC, char* agentErrMsg, unsigned agentErrMsgSize) {
  return icform::caught([&] {
    // As in iccuUnpackPerformActionResp, a refused verb gives a non-zero code, so a caller can
    // tell a missing handle from a received one.
    if (int rc = checked("iccuUnpackInitSnapResp", v, VB_icPerformActionInitSnapResp)) return rc;
    const Reader r(v, false, IC_LEN_icPerformActionInitSnapResp);
    readHead(r, fileName, fileNameSize, fileChkSum);
    *snapHandle = r.u32(22);
    *agentRC = static_cast<int16_t>(r.u16(26));
    r.text(28, agentErrMsg, agentErrMsgSize, "agentErrMsg");
    return 0;
  });
}

// Three 16-bit values fill bytes 22 to 27 and the message descriptor follows at 28. The order
// differs from the hardware answer of the configuration query, where hwType is at 24 and the
// agent's code at 34.
int iccuPackPerformActionHwResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, uint16_t hwType,
                                int16_t agentRC, int16_t agentReason, const char* hwMessage) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icPerformActionHwResp, IC_LEN_icPerformActionHwResp, false);
  packHead(p, fileName, fileChkSum, false);
  p.u16(22, hwType);
  p.u16(24, static_cast<uint16_t>(agentRC));
  p.u16(26, static_cast<uint16_t>(agentReason));
  p.text(28, hwMessage, false);
  return p.finish();
}

int iccuUnpackPerformActionHwResp(const unsigned char* v, char* fileName, unsigned fileNameSize,
                                  uint32_t* fileChkSum, uint16_t* hwType, int16_t* agentRC, int16_t* agentReason,
                                  char* hwMessage, unsigned hwMessageSize) {
  if (!plainFor(v, VB_icPerformActionHwResp)) return 0;
  const Reader r(v, false, IC_LEN_icPerformActionHwResp);
  // The head is followed by hwType at 22 and not by the agent's code, which most of the other
  // action answers have there.
  readHead(r, fileName, fileNameSize, fileChkSum);
  *hwType = r.u16(22);
  *agentRC = static_cast<int16_t>(r.u16(24));
  *agentReason = static_cast<int16_t>(r.u16(26));
  r.text(28, hwMessage, hwMessageSize, "hwMessage");
  return 0;
}

// Each of the three lists has a count of entries and a length in bytes. The counts are plain
// numbers at 26, 30 and 34; the lengths go with the blobs, whose descriptors are at 42, 46 and 50,
// after the message's at 38.
int iccuPackPerformActionVmResp(unsigned char* v, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                                int16_t agentReason, const char* vmMessage, const unsigned char* lvBlob,
                                uint32_t lvLength, uint32_t lvCount, const unsigned char* pvBlob, uint32_t pvLength,
                                uint32_t pvCount, const unsigned char* logBlob, uint32_t logLength,
                                uint32_t logCount) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_icPerformActionVmResp, IC_LEN_icPerformActionVmResp, false);
  packHead(p, fileName, fileChkSum, false);
  p.u16(22, static_cast<uint16_t>(agentRC));
  p.u16(24, static_cast<uint16_t>(agentReason));
  // The counts are sent as given, even when the matching blob is null, and are not compared with
  // the lengths; a caller without a list has to pass 0 itself.
  p.u32(26, lvCount);
  p.u32(30, pvCount);
  p.u32(34, logCount);
  p.text(38, vmMessage, false);
  // A null list is still packed, with length 0, where the other answers with a blob skip the call.
  // The caller's length is thus ignored for a missing list.
  p.bin(42, lvBlob, lvBlob ? lvLength : 0);
  p.bin(46, pvBlob, pvBlob ? pvLength : 0);
  p.bin(50, logBlob, logBlob ? logLength : 0);
  return p.finish();
}

int iccuUnpackPerformActionVmResp(const unsigned char* v, char* fileName, unsigned fileNameSize,
                                  uint32_t* fileChkSum, int16_t* agentRC, int16_t* agentReason, char* vmMessage,
                                  unsigned vmMessageSize, unsigned char* lvBlob, uint32_t* lvLength,
                                  uint32_t* lvCount, unsigned char* pvBlob, uint32_t* pvLength, uint32_t* pvCount,
                                  unsigned char* logBlob, uint32_t* logLength, uint32_t* logCount) {
  if (!plainFor(v, VB_icPerformActionVmResp)) return 0;
  const Reader r(v, false, IC_LEN_icPerformActionVmResp);
  // After the head, the counts are read from their own fields and not worked out from the blobs.
  readHead(r, fileName, fileNameSize, fileChkSum);
  *agentRC = static_cast<int16_t>(r.u16(22));
  *agentReason = static_cast<int16_t>(r.u16(24));
  *lvCount = r.u32(26);
  *pvCount = r.u32(30);
  *logCount = r.u32(34);
  r.text(38, vmMessage, vmMessageSize, "vmMessage");
  // The lists are told apart by offset alone, so these three must keep the order in which the
  // packer assigned 42, 46 and 50; each blob comes back with its own length.
  r.bin(42, lvBlob, lvLength, "chgLvNames");
  r.bin(46, pvBlob, pvLength, "chgPvNames");
  r.bin(50, logBlob, logLength, "dbLogPath");
  return 0;
}
