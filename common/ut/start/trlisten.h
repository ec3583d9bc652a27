// Trace-listener pipe protocol: a thread of a running program that takes trace
// commands from the trace utility over a pair of named pipes, and the requester
// operations the utility shares.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com/npcomm.h"
#include "common/com/wire/verbcodes.h"
#include "common/thrd/mutex.h"

struct Thread_o;
struct ThreadCreate;

enum pipeDirection : int { PIPE_IN = 0, PIPE_OUT = 1 };


enum : size_t {
  TL_RECV_BUF = 1048576,  // receive buffer, and the length of every command response
  TL_MSG_MAX = 65535,     // response text with its terminating zero
  TL_SIGNON_FIXED = 50,       // fixed part of ClientTraceSignOn
  TL_SIGNON_RESP_FIXED = 55,  // fixed part of ClientTraceSignOnResp
  TL_CMD_RESP_FIXED = 64,     // fixed part of ClientTraceCmdResp
};

extern conditionBundle zortraceWaitCb;
extern conditionBundle zortraceShutdownCb;

// The folder of a user's pipes: private to that user.
std::string trListenPipeDir(uid_t uid);
// Creates (or checks) the caller's private pipe folder; 0 or an errno value.
int trListenMakePipeDir(const char* dir);
// Pauses after a failed and after a finished connection, in seconds (60 and 2).
void trListenSetPauses(unsigned errorSeconds, unsigned doneSeconds);

// Listener side.
// Handles one command verb of length bytes (header included) as the listener does
// after sign-on: *resp and *msg get the response code and text; 0, 102 (memory) or
// the enable handler's code.
int trListenHandleCommand(const unsigned char* verb, size_t length, int* resp, std::string* msg);
// whyNot, when given, gets the code of the step that failed when the listener does not
// run (-1: it ran but gave up before it listened), else 0.
int startTraceListenThread(Thread_o* manager, int* whyNot = nullptr);
// The same for the API library, which has no thread manager: the listener thread is
// made from the caller's own thread-creation request (its start routine and argument
// are the listener's), named name in the trace.  1 when the listener runs.
int startAPITraceListenThread(ThreadCreate* request, const char* name);
int listenForTraceNotification(void* arguments);
// One requester of the listener on in: reads its sign-on (a verb that is not a whole
// sign-on is answered 12), answers on out, which openOut opens once the first verb is
// read (*outOpen then), and reads and answers its command.  buf holds TL_RECV_BUF
// bytes.  0, or 102 when memory ran out; *shutdown for a shutdown verb; *waitAfter
// becomes the pause after a finished request.
int trListenServe(Comm_p* in, Comm_p* out, unsigned char* buf, int (*openOut)(Comm_p*), bool* outOpen,
                  unsigned* waitAfter, bool* shutdown);
int shutdownTraceListenThread(const char* directory, int logMode);
// At the process's end (a signal's exit, or a shutdown that was not confirmed): the
// listener's inbound pipe is removed and never made again.
void trListenRemovePipeAtExit();

// Requester side.
int createPipeName(char** name, pipeDirection direction, const char* pid, const char* directory);
int sendSignOn(Comm_p* pipe, int logMode);
int processSignOnResp(const unsigned char* verb);
int sendShutdown(Comm_p* pipe, int logMode);
int processShutdownResp(const unsigned char* verb, int logMode);
// Reads one verb into buffer (at least TL_RECV_BUF bytes); 0 or the read error.
int getVerb(Comm_p* pipe, unsigned char* buffer);
int getFlagAndValue(const char* flag, char** name, char** value);
struct trListenReply;
// Read the listener's answer into buffer (TL_RECV_BUF bytes): ClientTraceSignOnResp (its
// resp into *signOnResp) or ClientTraceCmdResp (resp and msg into reply).  0; 136 for
// another verb, a damaged header or a verb shorter than its fixed part; or the read error.
int trListenReadSignOnResp(Comm_p* pipe, unsigned char* buffer, int* signOnResp);
int trListenReadCmdResp(Comm_p* pipe, unsigned char* buffer, trListenReply* reply);
void cleanUpCommObjsAndPipes(Comm_p* in, Comm_p* out, char* inName, char* outName, int logMode);

// One whole requester exchange with the listener of pid: sign on, send a command
// (enable with settings, disable, or query with modes), read the response.
struct trListenReply {
  int signOnResp = -1;
  int resp = -1;
  std::string msg;
};
int trListenRequest(pid_t pid, uint32_t command, const std::vector<std::string>& texts,
                    trListenReply* reply, const char* directory = nullptr);
