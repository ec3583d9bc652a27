// Running commands for the collectors: zp_run captures a command's whole standard output
// and zp_getLine hands it out line by line; slm_popen starts a program whose output is
// read line by line without blocking, killed when its time is up.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "scanner/base/Process.h"
#include "scanner/base/String.h"

// The captured output of one run: data (malloc) holds length bytes and a terminator.
class ZPopenOutBuf : public ZPopen::ZPopenOutBuf {
 public:
  ZPopenOutBuf() { data = nullptr; }
  ~ZPopenOutBuf() { free(data); }
  ZPopenOutBuf(const ZPopenOutBuf&) = delete;
  ZPopenOutBuf& operator=(const ZPopenOutBuf&) = delete;
};

// Looks a bare command name up in the system's program folders (regular executable files
// only, ZPopen::findProgram); a name with a '/' or one not found stays as it is.
void zp_findInPath(String& command);
// Runs the command with the arguments (may be empty), its standard input at end-of-file
// and its standard error drained, and keeps its standard output in buffer.  0 when it ran
// (the exit status, or -1, through exitStatus); -104, buffer untouched, when nothing could
// be started.
long zp_run(const String& command, const String& arguments, ZPopenOutBuf& buffer, int* exitStatus);
// The next line (a newline or a zero byte ends it), or null at the end.
char* zp_getLine(ZPopenOutBuf& buffer);

struct slm_proc {
  int pid;
  int toChild;
  int fromChild;
  FILE* stream;
  long startTime;
  int timeout;
  int exited;
  int status;
};

// Starts program (searched along PATH by execvp) with at most 15 arguments ended by a
// null pointer; its standard error goes to /dev/null.  Null when a pipe or the child
// cannot be made or there are more arguments.
void* slm_popen(const char* program, int timeout, ...);
// 1: a line (with its newline) is in buffer; 0: nothing yet; -1: the child ended and its
// output is drained, or it was killed at the time-out.
int slm_pgets(char* buffer, int size, void* handle);
void slm_pclose(void* handle);
