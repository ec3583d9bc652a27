// Logging front end: entries for the error, schedule and audit logs, catalogue
// messages formatted for logging, event records and the system log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>

// Appends an entry to the error log: the count written, 0 when logging is off or the
// log is not open, 109 without message system or text, 621 when the write fails.
int LogMsg(const char* text);
// Wide form: converted first (102 when the conversion buffer cannot be had).
int LogMsg(const wchar_t* text);
// Formats message msgNum (*out, freed with zorFree), records it with the process
// return code, and logs it when its severity code is 5 or more; returns the length.
int nlLogsprintf(char** out, unsigned msgNum, ...);
int nlLogvsprintf(char** out, unsigned msgNum, va_list ap);
int nlLogsprintf(wchar_t** out, unsigned msgNum, ...);
int nlLogvsprintf(wchar_t** out, unsigned msgNum, va_list ap);
// As nlLogsprintf, returning the text.
char* nlLogMessage(char** out, unsigned msgNum, ...);
wchar_t* nlLogMessage(wchar_t** out, unsigned msgNum, ...);
// Appends text to the schedule log; 0.
int LogSchedMsg(const char* text);
int LogSchedMsg(const wchar_t* text);
// Appends an entry to the audit log; 0.  Failures are thrown as the errno (int).
int LogAuditMsg(const char* text);
// Wide form; in Unicode mode 0, or 1 when the line buffer cannot be had.
int LogAuditMsg(const wchar_t* text);
// Switches the calling thread's logging to the error log and the schedule log together;
// other threads go on logging.
void SetMsgLoggingMode(int on);

// Routing flags of an event request.
enum : uint8_t {
  EVT_NEWLINE = 0x01,   // append a line break to the text
  EVT_STDOUT = 0x02,    // write to standard output
  EVT_ERRORLOG = 0x04,  // write to the error log
  EVT_ENCODE = 0x08,    // encode the inserts into the event buffer
  EVT_CALLBACK = 0x20,  // hand the text to the output callback of its severity
  EVT_NOSCHED = 0x40,   // never write to the schedule log
};

// Item types of the event buffer.
enum : int { EVT_ITEM_CHAR = 1, EVT_ITEM_USHORT = 2, EVT_ITEM_INT = 3, EVT_ITEM_STRING = 5 };

struct eventLog_t {
  uint16_t msgNum;
  uint16_t msgLen;     // set: length of the formatted text
  uint8_t eventType;   // set from the severity code
  uint8_t insertCount; // set: number of inserts
  uint8_t flags;       // EVT_ routing flags
};

// Formats event->msgNum with the arguments into buf (items, then the text); the
// bytes written, 0 when nothing fits in avail bytes or there is no message.
uint16_t nlLogPrintf(eventLog_t* event, unsigned char* buf, uint16_t avail, va_list ap);
// Encodes the inserts as items at *buf (advanced past them); 1 when encoded, else 0.
// At most room bytes are written; *needed receives the bytes the items take.
int nlEventMessage(eventLog_t* event, unsigned char** buf, va_list ap, size_t room = SIZE_MAX,
                   size_t* needed = nullptr);
// Writes one item (item length, type, data) at *buf and advances it.  value is a
// const char* / const wchar_t* for type 5, the character or number otherwise.
void nlInsertItem(unsigned char** buf, int type, int wide, uintptr_t value);
// Bytes an item of nlInsertItem takes.
size_t nlInsertItemSize(int type, int wide, uintptr_t value);

// Kinds of the arguments a catalogue text reads, in order.
enum : uint8_t { NL_ARG_TEXT = 1, NL_ARG_INT = 2, NL_ARG_OTHER = 3 };
// Writes the kinds of the arguments the text of msgNum reads (at most max of them)
// to kinds; the number of arguments it reads, or -1 when there is no such message.
int nlMsgArgKinds(unsigned msgNum, uint8_t* kinds, int max);

// Formats message msgNum and sends it to the system log; 0 or -1.
int psLogNlsMsg(unsigned msgNum, int eventType, int enabled, ...);
// Sends text (at most 2,623 characters) to the system log as LOG_ERR when the
// event type is 7; other types are not sent.
void psLogMsg(int eventType, const char* text, int enabled);
// Final statistics are not written to a system event log on this platform; 0.
int psLogFinalStats(const void* stats, const void* session);

// Where system-log entries go; syslog(priority, "%s", text) unless a test replaces it.
extern void (*psSyslogSink)(int priority, const char* text);
