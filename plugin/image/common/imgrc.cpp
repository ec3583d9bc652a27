/*
 * Translates numbers between the layers of the image plug-in: codes to texts, snapshot and
 * disk-mapper codes to the plug-in's own, file-system type codes to names, and a failure code to a
 * retry decision. The lookups are fixed tables and switches; the one piece of shared state is the
 * message function pointer, null until imgSetUtilMessage installs it. imgMapSnapshotRc reports an
 * unmapped code through that function, and still returns a translation when none is installed.
 */
#include "plugin/image/common/imgrc.h"

#include <cstdio>
#include <cstring>

#include "plugin/image/common/imgtrace.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

const CodeText kTexts[] = {
    {0, "Image Utility OK."},
    {-1, "Image Utility failed."},
    {4001, "Plugin table is not valid."},
    {4002, "PiObj info block is not valid."},
    {4003, "PiObj func block is not valid."},
    {4004, "Plugin type was not found in table."},
    {4005, "Plugins are not supported."},
    {4103, "Image Utility internal error."},
    {4104, "Caller's Image Library version is higher than current version."},
    {4105, "Caller Struct version is higher than compiler time struct version."},
    {4106, "Invalid imgHandle."},
    {4107, "Run time API level is lower than compilie time API level."},
    {4120, "piImgGetQueryResp() is called before piImgBeginQuery()."},
    {4121, "piImgEndQuery() is called before piImgBeginQuery()."},
    {4124, "zorBeginTxn() failed."},
    {4125, "zorBindMC() failed."},
    {4126, "zorSendObj() failed."},
    {4127, "zorEndSendObj() failed."},
    {4128, "prepareSend() failed."},
    {4130, "Image restore successfuly but mount failed."},
    {4135, "OS system call failed within Disk Mapper."},
    {4136, "Disk Mapper failure."},
    {4150, "Caller's callback struct version is high."},
    {4151, "User aborted the operation."},
    {4156, "A deadlock was detected"},
    {4157, "An OS System call failed.  Check previous error messages."},
    {4158, "Spceified device is not local or doesn't exist."},
    {4160, "psInitForSend() failed."},
    {4161, "psGetBuffer()  read system call failed."},
    {4162, "psPutBuffer()  write system call failed."},
    {4164, "psInitForRcv() failed."},
    {4165, "mount() system call failed."},
    {4169, "new or malloc failed.  Not enough space ."},
    {4185, "Source and destination fs type don't match."},
    {4190, "Unable to lock volume."},
    {4191, "Unable to access Snapshot plugin."},
};

const char kInvalid[] = "Invalid return code.";

imgUtilMessageFn gUtilMessage = nullptr;

}  // namespace

// Searches the table from the top and takes the first match. A code without a row, such as 4102 or
// 4155, gets the invalid text and 4100, so a new code that users should be able to read needs a
// row in kTexts.
int16_t imgRCMsg(int code, char* text) {
  if (text == nullptr) return IMG_RC_NO_TEXT_BUFFER;
  for (const CodeText& t : kTexts) {
    if (t.code == code) {
      std::snprintf(text, IMG_MSG_LEN, "%s", t.text);
      return 0;
    }
  }
  std::snprintf(text, IMG_MSG_LEN, "%s", kInvalid);
  return IMG_RC_UNKNOWN_RC;
}

void imgSetUtilMessage(imgUtilMessageFn fn) { gUtilMessage = fn; }

void imgUtilMessage(SharedUtil* util, int msgNum, const char* insert) {
  // Without a service interface or an installed function the message is dropped silently.
  if (util != nullptr && gUtilMessage != nullptr) gUtilMessage(util, msgNum, insert);
}

int16_t imgMapSnapshotRc(int snapRc, SharedUtil* util) {
  int16_t rc;
  switch (snapRc) {
    case 0: case 9: rc = 0; break;
    case 1: rc = 4169; break;
    case 2: case 12: rc = 4103; break;
    case 3: rc = 4193; break;
    case 4: rc = 4194; break;
    case 6: rc = 4195; break;
    case 7: rc = 4141; break;
    case 8: rc = 4142; break;
    case 10: rc = 4180; break;
    case 11: rc = 4176; break;
    case 13: rc = 4144; break;
    case 14: rc = 4196; break;
    case 15: rc = 4197; break;
    case 16: rc = 4198; break;
    case 17: rc = 4140; break;
    case 18: rc = 4152; break;
    case 19: rc = 4153; break;
    case 21: rc = 4149; break;
    case 23: rc = 4154; break;
    case 39: rc = 4200; break;
    // These three share 4199 with the default branch, but they are known codes and so do not
    // record message 1259.
    case 5: case 32: case -1: rc = 4199; break;
    default:
      if (snapRc >= 24 && snapRc <= 31) {
        // Eight consecutive codes keep their order: 24 gives 4111, 26 gives 4113 and 31 gives
        // 4118.
        rc = static_cast<int16_t>(4111 + (snapRc - 24));
      } else {
        // A code such as 20 or 22 lands here: it is recorded, and the caller still gets a plug-in
        // code.
        rc = 4199;
        char line[IMG_MSG_LEN];
        std::snprintf(line, sizeof line, "Unmapped Snapshot; snapRc = %d", snapRc);
        imgUtilMessage(util, 1259, line);
      }
  }
  char line[IMG_MSG_LEN];
  std::snprintf(line, sizeof line, "imgMapSnapshotRc(): snapRc = %d, mapping to = %d", snapRc, rc);
  imgTrace(0, line, IMG_TR_IMAGE);
  return rc;
}

// Several mapper codes fold into one, so the result cannot be turned back: 6201, 6207 and 6213
// become 4135. The -1 for an unknown code has a row in kTexts, so imgRCMsg can still give it a
// text.
int16_t imgMapDMRc(int dmRc) {
  switch (dmRc) {
    case 0: return 0;
    case 6201: case 6207: case 6213: return 4135;
    case 6202: return 4102;
    case 6203: case 6208: case 6209: case 6210: case 6211: return 4136;
    case 6204: case 6206: return 4181;
    case 6205: return 4158;
    case 6212: return 4137;
    case 6214: return 4138;
    case 6215: return 4145;
    default: return -1;
  }
}

// This is a list of refusals: a code that is not named here, also one added later, counts as worth
// another attempt. The range 4195 to 4199 is refused as a whole, while its neighbours 4194 and
// 4200 are retried.
bool retryPossible(int code) {
  switch (code) {
    case 1: case 3: case 10: case 11: case 12: case 14: case 16: case 17: case 18:
    case 29: case 38: case 41: case 131: case 150: case 241: case 4103: case 4152: case 4161:
      return false;
    default:
      return !(code >= 4195 && code <= 4199);
  }
}

// The mapping is not one to one: 0 and 47 both give RAW, 20 and 28 both give FAT, so a name does
// not lead back to its code. The results are string literals and must not be freed.
const char* imgFsTypeToString(int type) {
  switch (type) {
    case 0: return "RAW";
    case 1: return "NATIVE1";
    case 2: return "NFS";
    case 3: return "NATIVE3";
    case 4: return "AFS";
    case 5: return "CDROM";
    case 7: return "DFS";
    case 20: return "FAT";
    case 21: return "HPFS";
    case 26: return "HFS";
    case 27: return "NTFS";
    case 28: return "FAT";
    case 31: return "UFS";
    case 32: return "VXFS";
    case 34: return "EXT2";
    case 35: return "REISER";
    case 36: return "NATIVE36";
    case 37: return "EXT3";
    case 38: return "XFSLX";
    case 43: return "UDFS";
    case 44: return "NATIVE44";
    case 47: return "RAW";
    case 51: return "NT5CSC";
    case 52: return "EXT4";
    case 61: return "BTRFS";
    default: return "UNKNOWN";
  }
}
