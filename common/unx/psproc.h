// Process services: the system-information record, the program's directory, the
// host name, user records, starting other programs and collecting them.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The system-information record (filled once, then only read).
struct dsInitInfo;

struct osSystemInfo_t {
  int32_t platformKind;        // 1
  int32_t clientFlags;         // 0: read by the command-line start-up
  int32_t dirExclFlags;        // 0: read by the directory-exclusion rules
  char osLevel[20];            // the system's release text, at most 19 characters
  char osName[64];             // "SOL:Solaris"
  int32_t osLevelNum;          // major * 65536 + minor * 256
  char** argv;
  int32_t argc;                // 0 until psCommonInit records it
  unsigned char machineGuid[16];
  int32_t guidRc;              // 0, or the GUID functions' failure code
  int32_t reserved;
  int32_t flag1;               // 0
  int32_t flag2;               // 0
  int32_t flag3;               // 1
  int32_t flag4;               // 0
  int32_t migratedOpenFlag;    // 0: the fifth flag, read when opening migrated files
  char* progDir;               // with its trailing "/"; null until resolved
  // Nothing sets these on this platform.
  int32_t tcpListenFlag;
  int32_t imageFlag;
  int32_t fsKindFlag;
  int32_t fsInclExclFlag;
  int32_t objKindFlag;
  int32_t clusterFlag;
  int32_t writerFlag;
  int32_t vssFlag;
  int32_t hyperVFlag;
  char processor[16];          // "SPARC64"
  // The Windows host's names, account and release indicators (1 when true), its four
  // directory-service indicators (tombstone reanimation, directory restore, domain
  // controller, directory service running), the read-only-domain-controller, recovery
  // snapshot and administrator bytes: empty and 0 on this platform.
  char winComputerName[65];
  char winUserName[65];
  uint8_t localSystemAcct;
  int32_t win2000;
  int32_t win2008;
  int32_t win2012;
  int32_t dotNet;
  int32_t dirService[4];
  uint8_t readOnlyDomainController;
  uint8_t vssAsrSupport;
  uint8_t administrator;
};

extern osSystemInfo_t* GlobalSystemInfoP;  // null until the first dsGetSystemInfo

// The record, filled on the first call.
osSystemInfo_t* dsGetSystemInfo();
// 1 when the process may override file permissions (the permission-override
// capability is in its effective set), else 0.  Asked each time: it changes with the
// process's ids.
int psMayOverridePermissions();
// Stores argc and argv without filling the record.
void psSetArgcArgv(int argc, char** argv);
// Fills the record, stores argv and resolves the program directory: 0 or -1.
int psInitialization(char** argv);
// Fills the record; while its argument count is 0, records argc and argv and
// resolves the program directory (that result), else 0.
int psCommonInit(int argc, char** argv);
// The same with the arguments of the start-up record.
int psCommonInit(const dsInitInfo* info);
// Frees the program directory.
void psUnInitialization();
// The running program's directory (with "/", a new copy from the checked
// allocator) from argv0 and PATH: 0, or -1 when no executable file is found.
int psGetExecPath(const char* argv0, char** directory);
// The host name (at most 64 characters, buffer of 65 bytes) or "".  Keeps errno.
int psGetComputerName(char* buffer);

// A user of the password database.
struct osUserInfo_t {
  char* name;
  char* home;
  char* shell;
  uint32_t uid;
  uint32_t gid;
};
// A new record, or null when the user is unknown or memory runs out.
osUserInfo_t* psGetUserInfo(uid_t uid);
osUserInfo_t* psGetUserInfo(const char* name);
void psFreeUserInfo(osUserInfo_t* info);

// Runs command with /bin/sh -c.  wait 1 waits and returns the exit code (or the
// signal's number); errorOutput, when given, receives the error output (with
// bothOutputs also the standard output) as a new text (ZORFREE), or null.
// 901 when no child can be made, 131 when the wait fails; 0 when not waiting.
int psCmdExecute(const char* command, int wait, char** errorOutput, int bothOutputs);
// Runs the helper "zorswitch" of the program directory with logName, command and
// userId; results as psCmdExecute without capture (109 for an over-long name,
// 104 when the program directory is unknown).
int psSwitchUserCmdExecute(const char* logName, const char* command, int userId, int wait);
// Starts argv[0] with argv in a child: its process id, or -1.  A child that cannot
// run the program ends with 104 (no such file), 106 (no access) or 115.
pid_t SpawnTask(char* const argv[]);
// Reports how a child ended; nothing for a null or empty label.
void LogAfterWaitPID(const char* label, pid_t pid, int status);
// Collects every ended child without waiting.
void psChildCleanup();
// SIGCHLD handler: collects one ended child and installs itself again.
void DeadSchedChild(int signal);
// Flushes the file systems, waits 2 seconds, flushes again.
void dsFlushFsBuffers();
// The machine GUID, made and stored when none is stored yet: 0 or the failure
// code (the buffer then stays zero).
int psGetGuid(unsigned char buffer[16]);

// Answers of this platform.
int psStoreSchedIDforZir(const char* id);  // 0
void psRebootMachine();                    // nothing
void psOutOfMemoryAbort();                 // nothing
int psReplaceOnReboot(const char* from, const char* to);  // 0
int psSelEncodePattern(int value);         // 1 for 1, else 0
int psGetZorEnvVar();                      // 1
int psCheckDescLength(const char* text);   // 0
int psIsJournalSupported();                // 0, unless a test turned it on
// Test-only switch: journal support reported as on (1) or off (0).
void psSetJournalSupportedForTest(int on);
int psValidOsLevel();                      // 1
int psRunningWinPEMode();                  // 0
int psIsHotfixInstalled(const char* id);   // 0
