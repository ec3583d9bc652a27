// Child processes with their standard input, output and error wired to the parent through
// pipes, and the process-wide runtime that starts them from command lines.
#pragma once

#include <sys/types.h>
#include <wchar.h>

#include "scanner/base/Arrays.h"
#include "scanner/base/Streams.h"
#include "scanner/base/String.h"

class Process {
 public:
  // Starts program (no search through PATH) with the arguments split as ArgsTokenizer
  // does.  With an environment the child gets exactly its variables, else the parent's.
  // The flag is not used.
  Process(const wchar_t* program, const wchar_t* arguments, const ObjectArray<String>* environment,
          const wchar_t* directory, bool flag);
  // Deletes the streams (closing the parent's pipe ends); the child is neither killed nor
  // waited for.
  virtual ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // SIGKILL; the id and exit value become -1 (the child is not waited for).
  virtual void destroy();
  // The stored exit value, -1 until waitFor() saw a normal exit.
  virtual int exitValue();
  // Waits once for the child; its exit status (0..255), or -1.
  virtual int waitFor();
  // Writes to the child's standard input.
  virtual OutputStream* getOutputStream();
  // Reads the child's standard output.
  virtual InputStream* getInputStream();
  virtual InputStream* getErrorStream();

  // A new Process, or null when the fork failed.
  static Process* createProcess(const wchar_t* program, const wchar_t* arguments,
                                const ObjectArray<String>* environment);
  static Process* createProcess(const wchar_t* program, const wchar_t* arguments,
                                const ObjectArray<String>* environment, const wchar_t* directory,
                                bool flag);
  bool isValid() const { return pid > 0; }
  pid_t getPid() const { return pid; }

  // A positive change raises the priority (nice -20), a negative one lowers it (nice 20).
  static void setCurrentProcessPriority(int change);
  // The absolute path of the program file after following symbolic links (at most 32); the
  // empty text when no file is there.
  static String getCurrentProcessFullPath(const String* programPath);
  static String getCurrentProcessFullPath(const String& programPath);

 private:
  HandleOutputStreamUnix* output;
  HandleInputStreamUnix* input;
  HandleInputStreamUnix* error;
  pid_t pid;
  int exitVal;
};

class Runtime {
 public:
  Runtime() {}
  virtual ~Runtime() {}

  // The process-wide instance, made on first use.
  static Runtime* getRuntime();

  virtual void exit(int status);
  // The environment block: NUL-terminated "name=value" texts ended by an empty text; null
  // or empty gives the child an empty environment.
  virtual Process* exec(const String& command, const char* environment);
  virtual Process* exec(const String& command, const char* environment, const String& directory,
                        bool flag);
  // The program is the text before the first space, the arguments the text after it (both
  // trimmed); null for an empty program.
  virtual Process* exec(const String& command, const ObjectArray<String>& environment);
  virtual Process* exec(const String& command, const ObjectArray<String>& environment,
                        const String& directory, bool flag);
  // The elements joined, each followed by a space, then trimmed.
  virtual Process* exec(const ObjectArray<String>& arguments, const char* environment);
  virtual Process* exec(const ObjectArray<String>& arguments, const ObjectArray<String>& environment);
};

// Runs a command found in the system's program folders and collects its whole standard
// output, then hands it out line by line.  The child reads end-of-file on its standard
// input and its standard error is read and discarded, so it cannot block on either.
class ZPopen {
 public:
  struct ZPopenOutBuf {
    char* data;
    int length;
    int capacity;
    int readPos;
  };

  // The program (looked up as below unless it holds a '/'), a space and the arguments.
  ZPopen(const String& program, const String& arguments);
  ~ZPopen();
  ZPopen(const ZPopen&) = delete;
  ZPopen& operator=(const ZPopen&) = delete;

  // -104 when nothing could be started; else 0 with the exit value in *exitCode.
  long run(int* exitCode);
  // The collection behind run for a process started elsewhere: closes p's standard
  // input, reads its standard output into out (replacing what out held: 4096 bytes at
  // first, growing by 1024, carriage returns dropped, a terminating zero after the bytes)
  // while its standard error is read and discarded, waits for p and deletes it.  0 with
  // the exit value in *exitCode (when not null); -104, out untouched, for a null p or one
  // without an output stream.
  static long collect(Process* p, ZPopenOutBuf& out, int* exitCode);
  // The next line without its line feed; false at the end.
  bool getline(String& line);
  const String& getCommand() const { return command; }

  static String findProgram(const String& program);

 private:
  ZPopenOutBuf out;
  String command;
};

class UserInfo {
 public:
  // True when the real user id is 0.
  static bool isUserAdministrator();
};
