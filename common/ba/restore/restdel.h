// The list runs that change stored objects instead of restoring them: archive and
// backup deletes, expiry by name, retention events and group deletes.  Each walks the
// restore list, sends one object verb per object inside server transactions of at most
// the session's group limit, re-sends a refused grouped transaction one object per
// transaction, reports every object through the restore callback and ends through
// rpAbort.  Common results: 113 while the restore object is busy, 102 without memory,
// else the last step's code or the callback's stopping answer.
#pragma once

#include <cstdint>

#include "common/ba/status/restcbkind.h"
#include "common/ut/base/rc.h"

struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;

// Objects one retention-event transaction carries at most.
enum : uint32_t { RP_MAX_EVENT_BATCH = 8187 };
// The answer of an expire or group delete with nothing listed.
constexpr int RP_NOTHING_LISTED = RC_NOTHING_MATCHED;

// Deletes the archive copies of the list (0 for an empty list).
int rpDoArDel(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Deletes the backup versions of the list (image backups for function 15) and tells
// the request's journal connection about deleted active files and directories.
int rpDoBackDel(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Expires the listed versions by name, asking the callback before each (an answer of 0
// skips it), one object per transaction: the last refusal's reason, else the result.
int rpDoBackExpire(RestorePrivObject_t* obj, RestoreSpec_t* req);
// The same for a list from a file list, in grouped transactions.
int rpDoBackExpireFileList(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Sends the request's retention event for the archive copies of the list.
int rpDoRetentionEvent(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Deletes the group objects of the list, one per transaction.
int rpDoDeleteGroup(RestorePrivObject_t* obj, RestoreSpec_t* req);

// Add entry to the batch (final 0) and close the transaction when the batch holds
// limit entries, or close the last transaction (final 1).  A committed batch is
// reported entry by entry; a refused one is re-sent one object per transaction.  0, or
// the callback's stopping answer or a failing verb's code; with final 0 the next
// transaction is begun.
int CheckArDelTxn(RestorePrivObject_t* obj, uint16_t* batchCount, uint16_t limit, RestEntry_t* entry,
                  RestEntry_t** batch, int final);
// The same for backup deletes (kind 91 or 93) and grouped expiry (kind 45).
int CheckBackDelTxn(RestorePrivObject_t* obj, int kind, uint16_t* batchCount, uint16_t limit, RestEntry_t* entry,
                    RestEntry_t** batch, int final);

// Restores one object without a list: a list entry made from the arguments (the source
// file space is the request's, the attributes copied, the mount wait from the restore
// object's media state) goes through the classic loop's per-object restore, asked again
// while that answers 143 or 907.  0 or the failing code.  The two trailing values play
// no part.
struct Attrib;
int rpOneFile(RestorePrivObject_t* obj, RestoreSpec_t* req, uint32_t fsId, const char* hl, const char* ll,
              const char* destFs, const char* destHl, const char* destLl, const Attrib* attrib, uint64_t objId,
              int unused1, int unused2);
