// The image operation object: drives the image plug-in (type 5) for one backup of a
// volume, one restore of a chosen image or one query of the server's images.  One
// thread at a time; the plug-in calls ImageCallback back on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ba/status/txnblock.h"
#include "common/rs/rscallback.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/piimage.h"
#include "common/ut/svc/plugin.h"

class Sess_o;
struct Plugin_t;
struct corrSTable_t;
struct corrCTable_t;
struct fileSpec_t;
struct LinkedList_t;
struct clientOptions;
struct ZccIEOptValFs;

// A text into a fixed field, cut to the field and always ended.
template <size_t N>
inline void imgCopyText(char (&dst)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Return codes of the object.
enum : int {
  IMG_RC_NOT_ROOT = RC_USER_REFUSED,        // image operations need the superuser
  IMG_RC_FS_NOT_SUPPORTED = 4050,
  IMG_RC_NO_PLUGIN = RC_VCD_REFUSED,  // no image plug-in is installed
};

// Longest plug-in options text (without its NUL).
enum : unsigned { IMG_OPTIONS_MAX = 1024 };

// The image fields of a backup request.
struct imageFields_t {
  uint8_t dynamicImage;         // 0 no, 1 yes, 2 not given
  int32_t dynamicImageGiven;    // 1 when given on the command line
  char imageIdentifier[1025];   // the SNAPSHOTROOT value
  int32_t imageIdentifierKind;  // 2 when imageIdentifier is set
};

typedef int (*imgBackupCallback_t)(int code, TxnBlock* record, void* cbData);
typedef int (*imgRestoreCallback_t)(int code, rCallBackData* data, void* cbData, int rc, uint64_t bytes,
                                    double seconds, int flag);

struct imageObject_t {
  Sess_o* sess;
  Plugin_t* piObj;
  corrSTable_t* serverTable;    // null when the creator asked for none
  corrCTable_t* clientTable;
  fileSpec_t* srcSpec;          // the caller's
  fileSpec_t* dstSpec;          // the caller's
  int32_t queryType;            // 1 image backups
  uint32_t piHandle;
  piImgGetQueryRespOut selectedImage;
  int32_t txnBlockFlag;
  int32_t txnSpecValue;
  char errorLogName[256];
  char zorDir[1024];
  char zorConfig[1024];
  char zorLog[1024];
  char fromNode[65];
  char fromOwner[65];
  nfDate pitDate;               // plus infinity for none
  int32_t tocGiven;
  uint8_t objState;             // 1 active, 2 inactive, 0xff all
  int32_t noPrompt;
  int32_t imageToFile;
  int32_t verifyImage;
  int32_t restoreKind;
  imageFields_t imageFields;
  void* cbData;
  rCallBackData* rcbData;
  imgBackupCallback_t backupCallback;
  TxnBlock* txnBlock;
  void* txnObject;              // the request's object record: its fileSpec_t comes first
  fileSpec_t* txnFileSpec;      // the file specification of txnObject
  const char* txnMgmtClass;     // management class the request is bound to, or null
  imgRestoreCallback_t restoreCallback;
  uint32_t tocFsId;
  uint32_t tocSetToken;
  int32_t refusePrompt;
  // Progress state of the operation in hand.
  uint64_t restByteTotal;       // byte total handed with the restore callbacks
  int32_t restWaitState;        // 5 once the media wait was reported
  RemoteOpRecord remoteOp;      // kind 12's record, handed by pointer
  // Settings of a restore.
  int32_t isOpen;               // 1 between a restore's open and close
  int32_t restoreInto;          // 1: a writer image goes into its file system, not onto a device
  int32_t noLanFree;            // 1: go without LAN-free after a LAN-free failure
  char* targetFsName;           // the restore's target file space (the caller's), or null
};

// A new object with the plug-in loaded and initialised, or null with *rc: 928 (not
// the superuser, checked before the plug-in loads), 58, 102, 4004, the loader's
// code, or the server table's code.
imageObject_t* new_ImageObject(Sess_o* sess, int* rc, int noServerTable, char* backupSetName, unsigned tocSetToken);
void delete_ImageObject(imageObject_t* obj);
// Builds the options text (buildImageOptions) and opens a plug-in session: 0, 109
// (the options do not fit), or the plug-in's code.
int imgOpen(imageObject_t* obj);
int imgClose(imageObject_t* obj);
// Restores selectedImage: 0, 4130, 2 (source not in the server table), the code of
// psIsValidLVPath, or the plug-in's code.
int imgRestorePick(imageObject_t* obj);
int imgRecover(imageObject_t* obj, LinkedList_t* list);
void imgSetCallback(imageObject_t* obj, imgBackupCallback_t cb);
void imgSetCBData(imageObject_t* obj, void* cbData);
void imgSetRCallback(imageObject_t* obj, imgRestoreCallback_t cb, void* cbData, rCallBackData* data);
// 102 for null, else 0 with the four trace bytes set.
int SetImageTraceFlags(piImgInitIn_t* in);

// The options text of imgOpen into out (IMG_OPTIONS_MAX + 1 bytes): 0, or 109 when
// it would not fit (never cut).  Values of secret keywords (PASSWORD and every
// keyword ending in PW or PASSWORD) are left out; quotes inside a value are escaped.
int buildImageOptions(imageObject_t* obj, char** argv, int argc, char* out);

// Seam: where the superuser check reads the real user id (null: getuid).
void imgSetUidSource(unsigned (*fn)());

// The plug-in's progress callback (handed to piImgSend and piImgGet).
void ImageCallback(piImgCallBackIn* in, piImgCallBackOut* out);

// Queries.
int imgBeginQuery(imageObject_t* obj);
int imgGetNextResp(imageObject_t* obj, piImgGetQueryRespOut* resp);
int imgEndQuery(imageObject_t* obj);
// Appends every response (as imgListData) to *list, making it when null: 0, 102 (no
// list, or no memory for a response: the list then holds the responses before it), the
// code of imgBeginQuery, or the first failing code of imgGetNextResp.  The query is
// always ended.
int imgMakeImageList(imageObject_t* obj, LinkedList_t** list);
// Opens a plug-in session, queries the images of srcSpec to the end and closes it: 121
// when images were found, 2 when none match, the open's or the begin's code, else 3.
int DoImageQuery(imageObject_t* obj);
// Installs the access check's image step (buSetImageQuery): a new object on the
// session without a server table, DoImageQuery of the file specification, 3 when the
// object cannot be made.
void imgInstallAccessQuery();
// The last response of the source's active images in selectedImage: 0, or the
// plug-in's code (the query is ended also after a failed response).
int imgGetImageInfo(imageObject_t* obj);

// Backs up srcSpec as one image: 0 or the close's code when sent, else the first
// failure (fsPrepareFilespace, imgOpen, GetInclImageOptions, fioStatFS, 4050, -1,
// or piImgSend's code).
int imgSelective(imageObject_t* obj);
int GetInclImageOptions(piImgSendIn* in, ZccIEOptValFs* values, clientOptions* opts, int dynamicImageGiven,
                        int32_t* provider);
// 0 for the client-table types that cannot be imaged, else 1.
int isFSSupportedForImgOp(unsigned fsType);

// The plug-in entry point in slot n of the object's function table, or null.
template <typename F>
inline F imgSlot(const imageObject_t* obj, int n) {
  return reinterpret_cast<F>(obj && obj->piObj ? obj->piObj->functions.slot[n] : nullptr);
}
