// The restore callback as the engine raises it: the kinds and answers, the record set
// up for one list entry, media waits, reboot notices, and the include-exclude state of
// an object that EXCLUDE.RESTORE rules may keep from being restored.
#pragma once

#include <cstdint>

#include "common/ba/status/restcbkind.h"
#include "common/rs/rscallback.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct Attrib;
struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fileSpec_t;
struct imageObject_t;
struct nasObject_t;
struct vrnObject_t;

// Include-exclude state of a list entry (the three bits beside the insert date).
enum : uint8_t { RP_IE_EXCLUDED = 0, RP_IE_INCLUDED = 3 };

// Calls the restore object's callback; 140 when it has none.
int rpCallBack(RestorePrivObject_t* obj, int kind, int code, uint64_t amount = 0, double seconds = 0.0,
               int flag = 0);

// Points the callback record at one list entry.
void SetupCallback(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry);
// Copies the destination of one callback record to another: its names, whether there is
// a destination, and its file specification (the pointers, not what they point to).  A
// handler that points the record elsewhere for a prompt saves and restores it so.
void CopyCallBack(rCallBackData* to, const rCallBackData* from);
// Zero data and fill it from an image's or a NAS object's source and destination (new
// copies of the six names, which an rpRCBNames keeps), its file-space id, session and
// destination; a mail-database restore has no names, so its record is only zeroed.
void rpSetupImgRCBData(imageObject_t* img, rCallBackData* data);
void rpSetupNasRCBData(nasObject_t* nas, rCallBackData* data);
void rpSetupVrnRCBData(vrnObject_t* vrn, rCallBackData* data);
// The six name copies of a set-up, kept apart from the record (the operation object may
// point its fields elsewhere while it runs) and freed with the keeper.
struct rpRCBNames {
  char* names[6] = {};
  rpRCBNames() = default;
  rpRCBNames(const rpRCBNames&) = delete;
  rpRCBNames& operator=(const rpRCBNames&) = delete;
  ~rpRCBNames();
  void keep(const rCallBackData* data);
};
// What to do about an object that waits for a media mount: 907 ask again with a wait,
// 144 skip it, 101 end, or the callback's other answer.
int HandleMediaWaitCallBack(RestorePrivObject_t* obj, int code);
// Notes reboot notice 956 (for the object types that need one) or 957.
void SetRebootMsg(RestorePrivObject_t* obj, RestoreSpec_t* req, int msg);
void SetRestartMsg(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Records in attrib whether an EXCLUDE.RESTORE rule excludes the object: 0, or -1
// (message 9999) when rules exist and an argument is missing.
int SetRestInclExclStat(Sess_o* sess, fileSpec_t* fspec, const char* hl, const char* ll, Attrib* attrib);
// 1 when the session's rules hold an EXCLUDE.RESTORE statement.
bool rpHasRestoreExcludes(Sess_o* sess);
// Fewer "/" in the full path first; equal counts by byte order.
int nodeCompare(fileSpec_t* a, fileSpec_t* b);
