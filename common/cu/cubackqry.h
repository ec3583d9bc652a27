// Backup queries (plain, enhanced, group members, active versions, point-in-time
// reconciliation), the group verb and the two data-stream verbs (stream marker and end
// of a data stream).  Every query only sends its verb; the answers are read by the
// response readers (curesp.h).  0 or a code: -72 no verb buffer (or no memory for a
// marker), 58 a server without the needed capability, 109 a group action or type out
// of range, 119 a name too long for the verb, 136 a member list the verb cannot hold,
// or the code of the failed send.
#pragma once

#include <cstdint>

#include "common/fio/fiostream.h"  // sendMarkerState
#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;
struct LinkedList_t;


// Fixed lengths (header included).
enum : unsigned {
  CU_BACKQRY_LEN = 43,
  CU_BACKQRYENH3_LEN = 80,
  CU_BACKQRYGROUPS_LEN = 44,
  CU_BACKACTIVEQRY_LEN = 9,
  CU_PITRECONQRY_LEN = 44,
  CU_GROUPHANDLER_LEN = 47,
  CU_STREAMMARKER_LEN = 13,
  CU_ENDDATASTREAM_LEN = 19,
  CU_MAX_GROUP_MEMBERS = 8191,  // the list's 16-bit length holds 8 bytes per member
  CU_GROUP_NAME_SIZE = 11,      // longest action or type name, terminator included
};

// Group actions and types.
enum : uint16_t {
  GROUP_ACTION_BEGIN = 1,
  GROUP_ACTION_OPEN = 2,
  GROUP_ACTION_CLOSE = 3,
  GROUP_ACTION_ADD = 4,
  GROUP_ACTION_ASSIGNTO = 5,
  GROUP_ACTION_REMOVE = 6,
};
enum : uint8_t {
  GROUP_TYPE_NONE = 0,
  GROUP_TYPE_DELTA = 1,
  GROUP_TYPE_PEER = 2,
  GROUP_TYPE_IMAGEDELTA = 3,
  GROUP_TYPE_ATTR = 4,
};

// Stream-marker types.
enum : uint8_t { STREAM_MARKER_METADATA = 1, STREAM_MARKER_DATA = 2 };
// The value a data verb's header byte takes when a marker protocol is in use.
enum : uint8_t { CU_MARKER_HEADER_BYTE = 11 };

// BackQry (or BackQryEnhanced3 through cuBackQryEnh); pitDate null or minus infinity
// for no point in time; selective 0 encodes every wildcard, else only a whole last
// component.
int cuBackQry(Sess_o* sess, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
              char* owner, uint8_t objState, uint8_t ordering, nfDate* pitDate, int selective);
// BackQryEnhanced3; without function 15 it is cuBackQry with selective 0.
int cuBackQryEnh(Sess_o* sess, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass,
                 uint32_t copyGroup, char* owner, uint8_t objState, uint8_t ordering, nfDate* pitDate,
                 uint64_t versId, uint32_t tocSetToken, int selective);
// The members of a group; fspec may be null.
int cuBackQryGroups(Sess_o* sess, char* node, char* owner, uint32_t fsID, uint8_t groupType, uint64_t grpLeaderId,
                    uint8_t objType, fileSpec_t* fspec, uint8_t objState, uint32_t tocSetToken, uint8_t ordering,
                    int avoidGroupInfo);
// The active versions of a file space (fsID not 0).
int cuBackActiveQry(Sess_o* sess, uint32_t fsID, uint8_t objType);
// Names to delete (action 1) or versions to restore (action 2) between two dates.
int cuPitReconQry(Sess_o* sess, char* node, uint32_t fsID, uint8_t objType, uint8_t action, nfDate* fromDate,
                  nfDate* toDate);

// The group verb; members is a list of pointers to 64-bit object ids (null or empty
// for none) and is sent for actions other than OPEN and CLOSE.  The server's answer
// comes with the end of the transaction.
int cuGroupHandler(Sess_o* sess, uint16_t action, uint8_t groupType, uint64_t* leaderId, LinkedList_t* members);

// Sends the stream marker that is due (0 without sending when none is) and sets the
// caller's header byte when the marker mode asks for it.  Reads and writes, of the
// data sender's record: enabled (the marker protocol, 0 none), word5 (the marker
// mode, 1: data verbs carry a header byte), bSendMetadataMarker, bSentMetadataMarker,
// sendDataMarker, dataMarkerSent and markerState (set when a metadata marker went out).
int cuSendMarker(Sess_o* sess, uint8_t* dataHeaderByte, sendMarkerState* sm);
// Ends an object's data stream with its digest; -72 without function 46 (nothing sent).
int cuSendEndDataStream(Sess_o* sess, uint8_t* md5, uint8_t md5Len);

// The names of the codes ("UNKNOWN" for any other); out holds CU_GROUP_NAME_SIZE bytes.
void GroupTypeString(uint8_t type, char* out);
void GroupActionString(uint16_t action, char* out);
