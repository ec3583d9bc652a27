// The status lines of a worker.  A status callback (code 83) names a sub-code; the
// sub-code sets a status line; the line has the text of the worker's progress record
// and the line the console prints for the message that carries it.  The tasklet reads
// the sub-code rows and the progress texts, the console output the console lines.
#pragma once

#include <cstddef>
#include <cstdint>

// Status line numbers (SetStatusMsg; a status message's status kind).
enum : uint16_t {
  ST_NONE = 0,
  ST_SENDING = 1,
  ST_SENDING_AFTER_WAIT = 2,
  ST_INSPECTING = 3,
  ST_REOPEN = 4,
  ST_RESTORING = 5,
  ST_WAITING_PLAIN = 6,
  ST_WAITING = 7,               // for a system object, the reason its parameter
  ST_RESTART_STARTED = 8,
  ST_RESTART_RUNNING = 9,
  ST_RESTART_COMPLETE = 10,
  ST_RESTART_FAILED = 11,
  ST_OBJECT_END = 12,
  ST_RECOVERY_DATA = 13,
  ST_SYSTEM_STATE = 14,
  ST_SNAPSHOT_PREPARING = 15,
  ST_TEXT = 16,                 // a text of its own, printed as it came
  ST_IMAGE_VOLUME_WAIT = 17,
  ST_MOUNT_WAIT = 18,
  ST_FS_EXAMINING = 19,
  ST_FS_UNREACHABLE = 20,
  ST_FS_EXAMINED = 21,
  ST_OBJECT_STOPPED = 22,
  ST_SNAPSHOT_CREATED = 23,
  ST_SNAPSHOT_REMOVED = 24,
  ST_SERVER_WAIT = 25,
  ST_LINE_26 = 26,              // lines 26 and 27 have no text of their own
  ST_LINE_27 = 27,
  ST_SERVER_ANSWERED = 28,
  ST_TEXT_2 = 29,               // as 16
  ST_JOURNAL_READING = 30,
  ST_JOURNAL_DAEMON_WAIT = 31,
  ST_JOURNAL_NOT_JOURNALED = 32,
  ST_JOURNAL_RESET = 33,
  ST_SNAPSHOT_BUILDING = 34,
  ST_SNAPSHOT_COMPARING = 35,
  ST_CACHE_EXAMINING = 36,
  ST_SNAPSHOT_DIFFERENCE = 37,
  ST_INSPECTED_COUNT = 38,
  ST_CACHE_REBUILDING = 39,
  ST_DEDUP_REFUSED = 40,
  ST_LINE_LAST = 40,
};

// Sub-codes of a status callback (StatusCallbackInfo::subCode).
enum : int32_t {
  STSUB_WAIT_ANSWERED = 6,      // line 7 with the parameter; the callback answers 265
  STSUB_WAIT = 7,
  STSUB_OBJECT_END = 8,
  STSUB_SYSTEM_STATE = 9,
  STSUB_SNAPSHOT_PREPARING = 10,
  STSUB_TEXT = 11,
  STSUB_IMAGE_VOLUME_WAIT = 12,
  STSUB_MOUNT_WAIT = 13,
  STSUB_FS_EXAMINING = 14,
  STSUB_FS_UNREACHABLE = 15,
  STSUB_FS_EXAMINED = 16,
  STSUB_SNAPSHOT_CREATED = 17,
  STSUB_SNAPSHOT_REMOVED = 18,
  STSUB_OBJECT_STOPPED = 32,
  STSUB_SERVER_WAIT = 33,
  STSUB_LINE_26 = 34,
  STSUB_LINE_27 = 35,
  STSUB_SERVER_ANSWERED = 36,
  STSUB_TEXT_2 = 37,
  STSUB_JOURNAL = 38,           // lines 30 to 34 by the record's result code 1 to 5
  STSUB_SNAPSHOT_COMPARING = 39,
  STSUB_CACHE_EXAMINING = 40,
  STSUB_SNAPSHOT_DIFFERENCE = 48,
  STSUB_INSPECTED_COUNT = 49,
  STSUB_CACHE_REBUILDING = 50,
  STSUB_DEDUP_REFUSED = 51,
};

// What a sub-code does besides setting its line.
enum : uint8_t {
  STSUBF_OBJECT = 0x01,         // the record's object names go into the message
  STSUBF_TEXT3 = 0x02,          // the record's text 3 goes into the message
  STSUBF_NUMBER_ONLY = 0x04,    // only the status number is stored: no progress text
  STSUBF_PARAMETER = 0x08,      // the line takes the record's message parameter
};

struct StatusSubCodeRow {
  int32_t subCode;
  uint16_t line;
  uint8_t flags;
};

inline constexpr StatusSubCodeRow kStatusSubCodes[] = {
    {STSUB_WAIT_ANSWERED, ST_WAITING, STSUBF_PARAMETER},
    {STSUB_WAIT, ST_WAITING, STSUBF_PARAMETER},
    {STSUB_OBJECT_END, ST_OBJECT_END, STSUBF_OBJECT},
    {STSUB_SYSTEM_STATE, ST_SYSTEM_STATE, STSUBF_OBJECT},
    {STSUB_SNAPSHOT_PREPARING, ST_SNAPSHOT_PREPARING, 0},
    {STSUB_TEXT, ST_TEXT, STSUBF_TEXT3},
    {STSUB_IMAGE_VOLUME_WAIT, ST_IMAGE_VOLUME_WAIT, 0},
    {STSUB_MOUNT_WAIT, ST_MOUNT_WAIT, 0},
    {STSUB_FS_EXAMINING, ST_FS_EXAMINING, STSUBF_OBJECT},
    {STSUB_FS_UNREACHABLE, ST_FS_UNREACHABLE, STSUBF_OBJECT},
    {STSUB_FS_EXAMINED, ST_FS_EXAMINED, STSUBF_OBJECT},
    {STSUB_SNAPSHOT_CREATED, ST_SNAPSHOT_CREATED, STSUBF_OBJECT},
    {STSUB_SNAPSHOT_REMOVED, ST_SNAPSHOT_REMOVED, STSUBF_OBJECT},
    {STSUB_OBJECT_STOPPED, ST_OBJECT_STOPPED, STSUBF_OBJECT},
    {STSUB_SERVER_WAIT, ST_SERVER_WAIT, 0},
    {STSUB_LINE_26, ST_LINE_26, STSUBF_NUMBER_ONLY},
    {STSUB_LINE_27, ST_LINE_27, STSUBF_NUMBER_ONLY | STSUBF_TEXT3},
    {STSUB_SERVER_ANSWERED, ST_SERVER_ANSWERED, STSUBF_NUMBER_ONLY | STSUBF_TEXT3},
    {STSUB_TEXT_2, ST_TEXT_2, STSUBF_NUMBER_ONLY | STSUBF_TEXT3},
    {STSUB_JOURNAL, ST_JOURNAL_READING, STSUBF_OBJECT},
    {STSUB_SNAPSHOT_COMPARING, ST_SNAPSHOT_COMPARING, STSUBF_OBJECT},
    {STSUB_CACHE_EXAMINING, ST_CACHE_EXAMINING, STSUBF_NUMBER_ONLY},
    {STSUB_SNAPSHOT_DIFFERENCE, ST_SNAPSHOT_DIFFERENCE, STSUBF_OBJECT},
    {STSUB_INSPECTED_COUNT, ST_INSPECTED_COUNT, STSUBF_NUMBER_ONLY | STSUBF_TEXT3},
    {STSUB_CACHE_REBUILDING, ST_CACHE_REBUILDING, STSUBF_NUMBER_ONLY},
    {STSUB_DEDUP_REFUSED, ST_DEDUP_REFUSED, STSUBF_NUMBER_ONLY | STSUBF_OBJECT},
};

// The row of a sub-code; null for a sub-code that changes nothing.
constexpr const StatusSubCodeRow* statusSubCodeRow(int32_t subCode) {
  for (const StatusSubCodeRow& r : kStatusSubCodes)
    if (r.subCode == subCode) return &r;
  return nullptr;
}

// How the console prints a line.
enum : uint8_t {
  STLF_QUIET = 0x01,            // printed in quiet mode too, and nothing else is done
  STLF_NAME = 0x02,             // the object's name is the insert
  STLF_PATH = 0x04,             // the three names are the inserts
  STLF_VALUE = 0x08,            // the message's value is the insert
  STLF_PARAMETER = 0x10,        // the status parameter is the insert
  STLF_IF_128 = 0x20,           // printed only when the status parameter is 128
  STLF_RETURN = 0x40,           // a carriage return follows
  STLF_COUNT = 0x80,            // the extra count, grouped, and the name are the inserts
};

struct StatusLineRow {
  uint16_t progressMsg;         // the progress record's text; 0: the text stays
  uint16_t consoleMsg;          // the console's line; 0: none or a line of its own
  uint8_t consoleFlags;
};

// By line number.  Lines 0, 4 and 7 have progress texts of their own, lines 7, 12, 16,
// 20, 22 and 29 console lines of their own.
inline constexpr StatusLineRow kStatusLines[ST_LINE_LAST + 1] = {
    /* 0 */ {0, 0, 0},
    /* 1 */ {11576, 0, 0},
    /* 2 */ {11577, 0, 0},
    /* 3 */ {11578, 0, 0},
    /* 4 */ {0, 0, 0},
    /* 5 */ {11579, 0, 0},
    /* 6 */ {11580, 0, 0},
    /* 7 */ {0, 0, 0},
    /* 8 */ {0, 1337, STLF_IF_128},
    /* 9 */ {0, 1338, STLF_IF_128},
    /* 10 */ {0, 1339, STLF_IF_128},
    /* 11 */ {0, 1336, STLF_IF_128},
    /* 12 */ {0, 0, 0},
    /* 13 */ {15298, 0, 0},
    /* 14 */ {1180, 1180, STLF_QUIET | STLF_NAME},
    /* 15 */ {1182, 0, 0},
    /* 16 */ {0, 0, 0},
    /* 17 */ {24016, 24016, 0},
    /* 18 */ {310, 310, 0},
    /* 19 */ {0, 1524, STLF_QUIET | STLF_NAME},
    /* 20 */ {0, 0, 0},
    /* 21 */ {0, 1527, STLF_QUIET | STLF_COUNT},
    /* 22 */ {0, 0, 0},
    /* 23 */ {0, 1575, STLF_QUIET},
    /* 24 */ {0, 1574, STLF_QUIET},
    /* 25 */ {0, 5261, STLF_PARAMETER},
    /* 26 */ {0, 0, 0},
    /* 27 */ {0, 0, 0},
    /* 28 */ {0, 15889, STLF_VALUE},
    /* 29 */ {0, 0, 0},
    /* 30 */ {1756, 1756, STLF_QUIET | STLF_NAME},
    /* 31 */ {1757, 1757, STLF_QUIET | STLF_NAME},
    /* 32 */ {1758, 1758, STLF_QUIET | STLF_NAME},
    /* 33 */ {1759, 1759, STLF_QUIET | STLF_NAME},
    /* 34 */ {0, 1761, STLF_QUIET | STLF_NAME},
    /* 35 */ {0, 2205, STLF_QUIET | STLF_NAME},
    /* 36 */ {0, 11588, 0},
    /* 37 */ {0, 0, 0},
    /* 38 */ {0, 18050, STLF_VALUE | STLF_RETURN},
    /* 39 */ {0, 7900, 0},
    /* 40 */ {0, 7906, STLF_PATH},
};

// The row of a line; null for a number past the last line.
constexpr const StatusLineRow* statusLineRow(uint16_t line) {
  return line < sizeof kStatusLines / sizeof kStatusLines[0] ? &kStatusLines[line] : nullptr;
}

// Sub-codes of line 4 (reopening a session) and their progress texts.
inline constexpr uint16_t kReopenProgressMsgs[] = {0, 11584, 0, 11586, 11587, 11585};

// The reasons of a wait for a system object (line 7's parameter) and their messages.
struct WaitReasonRow {
  int32_t parameter;
  uint16_t msg;
  bool progressOnly;            // the console shows the catch-all for it
};

inline constexpr WaitReasonRow kWaitReasons[] = {
    {32, 13008, false},      {0x20000, 13008, false}, {64, 13004, false},      {0x40000, 13004, true},
    {128, 13009, false},     {256, 13010, false},     {512, 13006, false},     {4096, 13005, false},
    {8192, 13007, false},    {0x4000, 13012, false},  {0x8000, 13011, false},  {0x10000, 13003, false},
    {0x200000, 13014, false},
};
inline constexpr uint16_t kWaitReasonOther = 13013;
inline constexpr uint16_t kWaitReasonRegistry = 13008;

// The message of a wait reason; the console's reading when console is set.
constexpr uint16_t waitReasonMsg(int32_t parameter, bool console) {
  for (const WaitReasonRow& r : kWaitReasons)
    if (r.parameter == parameter && !(console && r.progressOnly)) return r.msg;
  return kWaitReasonOther;
}
