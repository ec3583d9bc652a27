// The classic restore loop: the restore list put in its final order, cut into batches
// that fit one server transaction, each batch asked for with one retrieve verb and
// received object by object; failed batches are driven again one object at a time.
#pragma once

#include <cstdint>

struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct RestoreData_t;
struct fileSpec_t;

// Most object ids one retrieve verb carries: 8 bytes each behind its 10-byte head in
// 32,768 bytes.
enum : uint32_t { RP_MAX_BATCH_IDS = 4094 };

// Front-end words of a request's source file specification the restore engine reads
// (0 unless the front end sets them): the loop stops the run at an object of unknown
// format (287) and ends without the finished notice; an expire or group delete of an
// empty list gives 0 instead of 2.
constexpr int RP_FRONTEND_STOP_ON_BAD = 0;
constexpr int RP_FRONTEND_QUIET_END = 1;
constexpr int RP_FRONTEND_EMPTY_LIST_OK = 6;

// Restores the whole restore list of obj: 0, a failing code, 113 while the list is
// busy, 980 when no entry was processed.  Every run that starts ends the list (busy
// flag cleared, list released), whatever its result.
int rpDoIt(RestorePrivObject_t* obj, RestoreSpec_t* req);
// One transaction for a batch of entries, re-driven object by object for the codes
// that allow it: 0, 143 or 907 to ask again, or the failing code.
int ProcessBatchList(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t** entries, uint32_t count);
// One entry alone (a symbolic link, or a single-object transaction) with the
// existing-file prompt: 0, 143 or 907 to ask again, or the failing code.
int ProcessFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry);
// One single-object transaction; the bytes written go to *bytesOut.
int RestoreFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry, fileSpec_t* dest,
                uint64_t* bytesOut, int flag);
// Receives the server's verbs of one retrieve up to its EndTxn.  *indexOut is the
// batch index of the object in hand when it stopped.
int ReceiveAndProcessVerbs(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data,
                           RestEntry_t** entries, uint32_t count, uint32_t* indexOut);
// One object-signal transaction per entry (retention events): 0 or the first code
// that ends the walk.
int SubmitOneByOne(RestorePrivObject_t* obj, RestEntry_t** entries, uint32_t count);

// What a batch result asks for (the batch table).
enum rpBatchAction_t : int {
  RP_BA_DONE = 0,          // return 0
  RP_BA_RETURN,            // return the code
  RP_BA_ONE_BY_ONE,        // restore the batch object by object
  RP_BA_FAIL_FIRST,        // first entry done and reported, then object by object
  RP_BA_REPORT_ONE_BY_ONE, // reported, then object by object
  RP_BA_REPORT_ZERO,       // reported, then 0
  RP_BA_REPORT_ANSWER,     // reported; the callback's answer (140 gives 0)
  RP_BA_OTHER,             // returned, or object by object under CONTINUERESTORE
};
rpBatchAction_t rpBatchAction(int code);

// What a single-object result asks for (the single-object table).
enum rpSingleAction_t : int {
  RP_SA_KEEP = 0,          // keep the code
  RP_SA_ZERO,              // result 0
  RP_SA_REPORT_KEEP,       // reported; 140 keeps the code, another answer returns at once
  RP_SA_MEDIA,             // media wait
  RP_SA_UNAVAILABLE,       // data unavailable notice
  RP_SA_REPORT,            // reported; 140 gives 0, another answer is the result
  RP_SA_NULL_LINK,         // empty symbolic link notice
  RP_SA_REPORT_ZERO_NOW,   // reported; 0 at once
  RP_SA_REPORT_OR_NOW,     // reported; 140 gives 0, another answer returns at once
  RP_SA_OTHER,             // kept, or 0 at once under CONTINUERESTORE
};
rpSingleAction_t rpSingleAction(int code);

// Rebuilds the destination's owner name the way a restored object fills an empty one.
void rpFillEmptyOwner(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry);
// The standing answer for existing files: 2 replace all, 3 skip all, 0 ask.
uint8_t rpReplaceAllAnswer(RestorePrivObject_t* obj);
// The group-restore and doubled-backslash rule applied to a destination.
void rpAdjustDestName(RestoreSpec_t* req, fileSpec_t* dest);
// Collapses the first doubled backslash of text into one.
void rpCollapseDoubledBackslash(char* text);
