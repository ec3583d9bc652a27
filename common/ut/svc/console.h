// The console of a program without a terminal (the remote agent and the acceptor
// daemon): every text goes through one process-wide object that stamps each line with
// date, time and the program's prefix, keeps lines of different threads apart, writes
// to standard error until the web-client console log is open and then to that log, and
// hands each text to the callbacks installed on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

struct LinkedList_t;

enum consoleMsg_t : int { CONS_INSTALLED = 0, CONS_TEXT = 1, CONS_REMOVED = 2 };
enum consBoolIds_t : int { CONS_TIMESTAMP = 0, CONS_PREFIX = 1, CONS_FLAG2 = 2, CONS_THREADID = 3, CONS_FLAG4 = 4 };

typedef int (*consoleCallback_t)(consoleMsg_t type, char* text, void* userData);

struct consoleCallbackItem {
  consoleCallback_t callback;
  void* userData;
};

enum : unsigned {
  CONS_PREFIX_MAX = 10,
  CONS_NAME_SIZE = 1281,
  // The formatted form of one write; a longer text is written in pieces of this size.
  CONS_MSG_BUFFER = 2656,
};

struct consoleObj_o;
struct consolePriv_t {
  std::mutex lock;
  uint16_t type = 0;
  char prefix[CONS_PREFIX_MAX + 1] = "";
  char logName[CONS_NAME_SIZE] = "";
  int logging = 0;
  int atLineStart = 1;
  unsigned long lastWriter = 0;
  int flags[5] = {1, 0, 0, 0, 0};
  char pruneName[CONS_NAME_SIZE] = "";
  uint16_t days = 0;
  char msgBuf[CONS_MSG_BUFFER] = "";
  LinkedList_t* callbacks = nullptr;
};

struct consoleObj_o {
  void (*reset)(consoleObj_o* obj, const char* prefix, const char* logName, const char* pruneName, uint16_t days);
  int (*write)(consoleObj_o* obj, const char* text);
  void (*setFlag)(consoleObj_o* obj, int id, int value);
  int (*getFlag)(consoleObj_o* obj, int id);
  consoleCallbackItem* (*installCallback)(consoleObj_o* obj, consoleCallback_t callback, void* userData);
  void (*removeCallback)(consoleObj_o* obj, consoleCallbackItem* item);
  consolePriv_t* priv;
};

// The web-client console log.
class DLogFile;
extern DLogFile webLogFile;

// The console of the process; null before clConsoleInit and after clConsoleTerm.
extern consoleObj_o* consoleObjectP;

// Null for a type whose bit 0 is clear, or when memory is short.
consoleObj_o* new_ConsoleObj(uint16_t type, const char* prefix, const char* logName, const char* pruneName,
                             uint16_t days);
void delete_ConsoleObj(consoleObj_o* obj);

void resetConsObj(consoleObj_o* obj, const char* prefix, const char* logName, const char* pruneName, uint16_t days);
// 0 (a failed write to the log is kept in the log's last error).
int writeMessage(consoleObj_o* obj, const char* text);
void setBool(consoleObj_o* obj, int id, int value);
int getBool(consoleObj_o* obj, int id);
// Null when the list or the item cannot be made (nothing is called then).
consoleCallbackItem* installConsoleCallback(consoleObj_o* obj, consoleCallback_t callback, void* userData);
void removeConsoleCallback(consoleObj_o* obj, consoleCallbackItem* item);

// The steps of a write: the lines of text with their prefixes into out (at most
// CONS_MSG_BUFFER bytes with the terminator; the caller passes pieces that fit).
void ConFormatMessage(consoleObj_o* obj, const char* text, char* out);
int ConLogMessage(consoleObj_o* obj, const char* text);
// Flush and close: 0 and file null, or -1 with file kept.
int CloseLogFile(FILE*& file);
void ConFreeCallbackItem(void* item);

// Copies console output to standard output.
int consolePrintfCallback(consoleMsg_t type, char* text, void* userData);
