// Running one scanner program as a child: its environment, its standard output copied
// into the log line by line, its standard error read and dropped (so it can never stall
// on a full pipe) and its standard input closed; it is waited for without a time limit.
#pragma once

#include <string>

class VEPlog;

// The caller's environment as a block of NUL-ended entries (three NULs at the end) with
// libDir first on LD_LIBRARY_PATH: "LD_LIBRARY_PATH=" libDir, then ":" and the old value's
// non-empty elements (an empty element would name the working directory), as the last
// entry; no variable when both are empty.
std::string ScannerEnvironment(const std::string& libDir);

enum ScannerEnd {
  SCANNER_NOT_STARTED,  // no process came
  SCANNER_ENDED,        // the child ended
};

// Runs command (the program, a blank, the arguments) with the environment block.  Each
// line of the child's standard output is logged at level 2 as "STDOUT data: [%s]" under
// label (carriage returns dropped, a last line without a line feed not logged).  exitCode
// gets the exit status, or -1 when the child did not exit normally.
ScannerEnd RunScanner(VEPlog* log, const char* label, const std::wstring& command, const std::string& environment,
                      int& exitCode);
