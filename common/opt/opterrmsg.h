// The messages of option errors: one row per code, read by every reporter (the
// command-line client at start-up and from the command line, the API library, the
// remote agent), each from its own column, since the reporters differ code by code.
#pragma once

#include <cstdint>
#include <cstdio>

// What a message takes for its inserts.
enum class optErrorInsert : uint8_t {
  None,
  General,       // keyword, file name, line, value (the general message 1036)
  File,          // the file name
  Keyword,       // the keyword (for 409 the record's keyword holds the server's name)
  Token,         // the refused value, or the option when the value is not at fault
  GivenOrFile,   // the value as given, else the file name (the file that could not be opened)
  ClusterState,  // the cluster resource state of the file subsystem
  TokenLimit,    // the longest token (kQuotedTokenMax)
  LineLimit,     // line, file name and the longest line (OPT_LINE_MAX)
};

// A message and its inserts; msg 0: none.
struct optErrorMessage {
  unsigned msg;
  optErrorInsert insert;
};

// The reporters, as bits of optErrorFollowUp::by.
enum : uint8_t {
  OPT_REPORT_START_UP = 0x1,      // clReportOptionError of the command-line client
  OPT_REPORT_COMMAND_LINE = 0x2,  // ReportOptionErrorEx
  OPT_REPORT_API = 0x4,           // ApiReportOptionError
};

// A line after the general message, for the reporters named in by.
struct optErrorFollowUp {
  optErrorMessage message;
  uint8_t by;
  bool onStdout;  // on standard output whatever the reporter's stream
};

inline constexpr unsigned OPT_MSG_GENERAL = 1036;
inline constexpr optErrorMessage kOptErrorGeneral{OPT_MSG_GENERAL, optErrorInsert::General};

// The API library's code for a missing stanza (its ZOR_RC_NO_STANZA).
inline constexpr int OPT_RC_LIB_NO_STANZA = 2230;

// One option error code.  A reporter whose message is the general one prints its
// follow-up lines after it.
struct optErrorRow {
  int rc;
  optErrorMessage startUp;      // clReportOptionError of the command-line client
  optErrorMessage commandLine;  // ReportOptionErrorEx
  optErrorMessage api;          // ApiReportOptionError
  optErrorMessage apiThen;      // the API's second message
  optErrorFollowUp followUps[2];
  optErrorMessage agent;        // the remote agent's message
  const char* agentName;        // the agent's line for its GUI; null: the line of any other code
  optErrorInsert agentLine;     // the inserts written on lines after the name
};

// The row of a code; optErrorOther for a code without one.
const optErrorRow& optErrorRowOf(int rc);
// What every reporter prints for a code without a row of its own.
extern const optErrorRow optErrorOther;

// The inserts a reporter has at hand.
struct optErrorInserts {
  const char* keyword;
  const char* fileName;
  int line;
  const char* value;
  const char* given;  // the value as the caller had it (null or empty when there was none)
  const char* token;
};

// Prints one message with its inserts on out, or through the message channel
// (nlprintf) when out is null.  Nothing for message 0.
void optErrorPrint(FILE* out, const optErrorMessage& message, const optErrorInserts& in);
// The general message and the follow-ups of the row for reporter (OPT_REPORT_*).
void optErrorPrintGeneral(FILE* out, const optErrorRow& row, uint8_t reporter, const optErrorInserts& in);
