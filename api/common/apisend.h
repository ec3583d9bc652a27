// What the maintenance calls share with the sending of objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zorapitypes.h"

struct DSDATA;

// The length of the wire attributes' fixed header that the object information follows.
inline constexpr size_t API_WIRE_ATTR_HDR = 22;

// The fixed header of an object's wire attributes: the information length, the size
// estimate, the application's platform and the compression, encryption (the session's
// encryption type byte, 0 when not encrypted) and deduplication marks.
void ApiAttribToNet(unsigned char* out, uint16_t infoLen, uint64_t sizeEst, const char* applType, uint8_t compressType,
                    uint8_t encrType = 0, int dedup = 0);
// Sends data verb v holding dataBytes of data, then (with confirm) runs the
// transaction's confirm check: 0 or the code.
int apiSendDataVerb(DSDATA* ds, unsigned char* v, uint32_t dataBytes, bool confirm = true);
// Waits the delay a test set for the data verbs of the object being sent (none: returns
// at once).
void apiSendNetworkDelay(DSDATA* ds);
// The send-side checks of a name, its attributes, the archive description and the send
// type: 0 or the code.
int16_t ParmSyntaxCheck(DSDATA* ds, int sendType, void* sendBuff, const kvtObjName* n, const kvtObjAttr* attr);

// Library-owned buffers: the object being sent.  0, 2041 (no object) or 2107 (its size
// estimate is 0).
int16_t apiBufferObject(DSDATA* ds);
// The object's stream prefix as its own data verb, once per object: 0, -72 or the send's
// code.
int apiBufferSendPrefix(DSDATA* ds);
// Data bytes the application sent in its buffers.
void apiBufferCounted(DSDATA* ds, uint64_t bytes);
// Under TEST_APIDATAFILE: a lent buffer's data into the object's copy of the stream.
void apiBufferCopied(DSDATA* ds, const unsigned char* data, uint32_t bytes);
// The transaction's Confirm check (a Confirm verb when its timer popped): 0 or the code.
// The caller's issue and failure traces, when given, name it around the Confirm.
int apiConfirmCheck(DSDATA* ds, const char* issueTrace = nullptr, const char* failTrace = nullptr);
struct apiSendInfo;
// The send sub-block of the object being sent deduplicated (null when there is none, or
// the object is not sent deduplicated); mark: its chunks come from the application.
apiSendInfo* apiSendDedupObject(DSDATA* ds, bool mark);
bool apiSendingObject(DSDATA* ds);
