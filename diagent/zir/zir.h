// zorcad, the client acceptor daemon: start-up and main loop, its TCP listeners and the
// one request each connection carries, the registration with the server, and the
// schedule thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"

struct Accept_o;
struct Thread_o;
struct clientOptions;
class Sess_o;
class ZccSchedulerTimer;

// The record handed to the schedule thread.
struct zirSchedStartArgs {
  ZccSchedulerTimer* timer;  // null until schedDaemonInit made it
  Thread_o* threads;
  int32_t ready;  // 1 when the timer exists
};

// What one TCP connection asked for.
enum zirVerbType_t : int {
  zirConnect = 0,    // connection request of version 1 or later
  zirSchedule = 1,   // accepted prompted-schedule ping
  zirNothing = 2,    // nothing to do
  zirConnectV0 = 3,  // connection request of version 0
};

enum : int {
  ZIR_RC_BAD_PING = RC_SCHED_PROMPT_UNANSWERED,  // a schedule ping too short or naming too long a node
  ZIR_RC_NO_AGENT = 3026,
  ZIR_RC_OLD_GUI = 5853,
  ZIR_PING_NAME_MAX = 64,
};

int schedDaemonInit(Accept_o* listener, zirSchedStartArgs* args, char* clientAddress, char* errorLogName);
int schedulerDaemon(void* args);
void zirScheduleCleanUp(void* args);
int executeSchedulerImmediately();
void setZirWaitingStatus(int waiting);
int getZirWaitingStatus();
int RegisterZir(clientOptions* options, int tcpPort, Thread_o* threads);
// The timer file's name for an ERRORLOGNAME value: a new temporary file in its folder,
// else "KvtTimer.txt" in the working folder.
std::string zirTimerFileName(const char* errorLogName);
// "ZOR_LOG=" and the folder of ERRORLOGNAME, put into the environment unless ZOR_LOG is
// set: true when it was set by this call.
bool zirSetLogEnvironment(const char* errorLogName);

namespace zir {
// The whole life of the daemon; the exit code.
int appMain(int argc, char** argv);
// A verb listener on port (0: chosen by the system) for method 1 (TCP/IP) or 6 (TCP/IP
// version 6); null when it cannot be made.
Accept_o* tcpAcceptorInit(Thread_o* threads, int port, unsigned short commMethod);
// Body of the thread of one accepted TCP connection.
int sessionThread(void* connection);
}  // namespace zir

int zirReceiveAndProcessVerbs(Sess_o* session, zirVerbType_t* type);
// Reads one request verb as zirReceiveAndProcessVerbs does; nodeName is the session's.
int zirCheckRequest(const unsigned char* verb, unsigned length, const char* nodeName, zirVerbType_t* type);
int dicuSendConnectionResp(Sess_o* session, char* portText, int rc);
int dicuSendConnectionRespV1(Sess_o* session, char* portText, int rc);
int dicuGetConnectionRequest(Sess_o* session);
// The two reply forms as they go out.
std::vector<unsigned char> zirConnectionResp(const char* portText, int rc);
std::vector<unsigned char> zirConnectionRespV1(const char* portText, int rc);

// Prints catalogue message msg on standard output (the daemon's console) and raises the
// process return code by its severity.
void zirPrintf(unsigned msg, ...);

// How long a minute of the schedule timer lasts: 60 seconds, or 1 to 60 from the
// environment (ZOR_ZIR_MINUTE_SECONDS; tests shorten the timer's minutes with it; set-uid
// programs take the default).  Every poll lasts a sixth of it.
unsigned zirSecondsPerMinute();
unsigned zirPollMs();
