// The administrative command verbs as every side lays them out: AdmCmd carries one
// command text, AdmCmdResp verbs carry the stream of response records that answers it
// (a record may run on into the next verb).  Offsets count from the verb's start; the
// records' numbers are big-endian.
#pragma once

#include <cstdint>

namespace admwire {

// AdmCmd: the command text as a {16-bit offset into the variable area, 16-bit length}
// pair, the commit flag (1: commit after the command), the confirmation flag (1: asked
// and confirmed), then the variable area with the text.
inline constexpr unsigned kCmdText = 4;
inline constexpr unsigned kCmdCommit = 8;
inline constexpr unsigned kCmdConfirm = 9;
inline constexpr unsigned kCmdFixed = 10;

// AdmCmdResp: the 4-byte verb header, then bytes of the record stream.
inline constexpr unsigned kRespData = 4;

// The kind byte each record begins with.
enum : uint8_t {
  kRecText = 1,        // text wrapped to the screen
  kRecTable = 2,       // a table: its head, its columns, then items up to kItemEnd
  kRecHeadedText = 3,  // text after a head of kHeadedHead bytes
  kRecScreenText = 4,  // text for the screen only
  kRecEvent = 5,       // an activity-log event
  kRecEnd = 0xFF,      // the end of the answer
};

// Text records (kinds 1 and 4): a 16-bit length, then the text.
inline constexpr unsigned kTextHead = 2;
// Headed text (kind 3): kHeadedHead bytes whose 16-bit value at kHeadedLenAt is the
// length of the text that follows.
inline constexpr unsigned kHeadedHead = 12;
inline constexpr unsigned kHeadedLenAt = 10;
// Event (kind 5): 4 reserved bytes, the 32-bit session number, a 7-byte date, then
// kEventFieldCount {16-bit offset, 16-bit length} pairs into the data that follows the
// head (the second field the node, the ninth the message text).
inline constexpr unsigned kEventSession = 4;
inline constexpr unsigned kEventDate = 8;
inline constexpr unsigned kEventFields = 15;
inline constexpr unsigned kEventFieldCount = 9;
inline constexpr unsigned kEventHead = kEventFields + 4 * kEventFieldCount;
// End (kind 0xFF): the 16-bit return code, then the 32-bit count of rows.
inline constexpr unsigned kEndHead = 6;
inline constexpr unsigned kEndCountAt = 2;

// Table (kind 2): a 16-bit column count and a 16-bit title length, the title; per
// column a 16-bit width, the alignment byte (1 left, 2 right), a 16-bit heading length
// and the heading; then the items row by row.
inline constexpr unsigned kTableHead = 4;
inline constexpr unsigned kColumnHead = 5;
inline constexpr unsigned kColumnAlignAt = 2;
inline constexpr unsigned kColumnHeadingLenAt = 3;
// An item: its type byte, 2 reserved bytes, the scale byte, a 16-bit length, the data.
inline constexpr unsigned kItemHead = 6;
inline constexpr unsigned kItemScaleAt = 3;
inline constexpr unsigned kItemLenAt = 4;
enum : uint8_t {
  kItemAggregate = 0,
  kItemString = 1,
  kItemUnsigned = 2,
  kItemInteger = 3,
  kItemDecimal = 4,
  kItemDate = 10,
  kItemTime = 11,
  kItemDateTime = 12,
  kItemSkip = 0xFD,
  kItemAggregateEnd = 0xFE,
  kItemEnd = 0xFF,  // ends the table, with a whole item head of zeros after its type
};

}  // namespace admwire
