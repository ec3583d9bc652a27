// The hardware scanner program: its command line, the document head and end, and the
// output file it writes under a whole-file write lock.
#pragma once

#include <stdio.h>

#include <string>

// Exit codes of the program (any other nonzero code is passed on from the configuration
// start, the group load or a writer).
enum {
  HW_EXIT_OK = 0,
  HW_EXIT_USAGE = 1,
  HW_EXIT_CONFIG_PARSE = 2,
  HW_EXIT_OUTPUT_UNUSABLE = 4,
  HW_EXIT_CONFIG_OPEN = 5,
  HW_EXIT_SUMMARY_BUILD = 8,
  HW_EXIT_OUTPUT_LOCKED = 11,
  HW_EXIT_SUMMARY_WRITE = 18,
  HW_EXIT_OUTPUT_WRITE = 18,  // the document could not be written whole (as the summary)
  HW_EXIT_COMPRESS = 54,
};

// File names are held in 256-byte buffers: 255 bytes of text at most.
enum { HW_NAME_MAX = 255 };

// The command line as read.
struct HwOptions {
  std::string config;             // "-c"; empty when not given
  std::string output = "stdout";  // "-o"; "stdout" is the standard output
  bool mif = false;               // "-m"
  bool zip = false;               // "-zip"
  bool plain = false;             // "-l"
  bool wide = false;              // "-w"
  bool wideBeforePlain = false;   // "-w" came without a "-l" before it
  bool help = false;              // "-h": the reading stopped there
};

// Reads the options after the program name.  onPlain runs when "-l" is met (the summary
// is built at once); a negative answer stops the reading.  Result: 0, HW_EXIT_USAGE
// (nothing more is read), or HW_EXIT_SUMMARY_BUILD.  With "-h" the result is 0 and
// help is set.
int parseHwOptions(int argc, char** argv, HwOptions& options, int (*onPlain)(void*), void* context);

// The usage text.
void printHwUsage(FILE* stream);

// The XML head (isXml nonzero, root "Hardware") or the MIF component head; 0.
int printHwHeader(int isXml, FILE* stream);
// The matching end; 0.
int printHwFooter(int isXml, FILE* stream);
// The host name a run started on, to tell a move of the machine during the run: a new
// text (free it), or null when there is none.  This platform has no source: null.
char* getMobilityHostname();
// 'A' to 'Z' become 'a' to 'z', in place.
void lowerCase(char* text);

// Opens the output file for the run: without following a link, a regular file only,
// created 0664 (less the umask) when missing, write-locked over its whole length without
// waiting and then truncated.  Two attempts one second apart.  A stream, or null with
// *exitCode HW_EXIT_OUTPUT_LOCKED (the file is there and readable) or
// HW_EXIT_OUTPUT_UNUSABLE.
FILE* openLockedOutput(const char* name, int* exitCode);

// The whole run of main; the exit code.
int hwsurveyRun(int argc, char** argv);
