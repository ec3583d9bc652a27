// The client programs running on the host, as the trace utility lists them.
#pragma once

#include <cstdint>

struct LinkedList_t;

struct processEntry {
  char* pid;
  char* commandLine;  // "Empty command column." when the process has none
  char* owner;
  const char* description;  // of the matching known program, or null
};

struct processData {
  uint32_t pidWidth;
  uint32_t commandWidth;
  uint32_t ownerWidth;
  uint32_t descriptionWidth;
  LinkedList_t* list;
};

// One line of the process table as "PID USER ARGS" (the form the listing reads).
struct psLineSource {
  // Next line into buffer (at most size-1 characters); false at the end.
  virtual bool next(char* buffer, unsigned size) = 0;
  virtual ~psLineSource() = default;
};

// The description of a known client program's base name (letter case ignored), or null.
const char* psKnownProgram(const char* baseName);
// Fills data from the host's process table: 0, -1 when it cannot be read, 102, or the
// token reader's code.
int psGetProcessData(processData* data, char* filter);
// The same from lines of the form "PID USER ARGS" (the first line is a heading).
int psGetProcessDataFrom(psLineSource* lines, processData* data, const char* filter);
// Reads one line of the table into its three columns: false when it is not one.
bool psSplitLine(const char* line, char* pid, unsigned pidSize, char* user, unsigned userSize, char* rest,
                 unsigned restSize);
int ProcessEntryCompare(void* a, void* b, void* context);
void ProcessEntryDestructor(void* entry);
void DisplayProcessData(processData* data);
