// The scheduler's verbs with the server: the pending-schedule query and its answer, the
// start and the result of a scheduled operation, and the schedule list in its two
// answer layouts.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;

enum : unsigned {
  SCH_QRYPENDING_FIXED = 20,
  SCH_PENDRESP_FIXED = 49,
  SCH_STARTOP_FIXED = 19,
  SCH_RESULTS_FIXED = 25,
  SCH_QRYSCHEDULES_FIXED = 8,
  SCH_SCHEDRESP_FIXED = 61,
  SCH_SCHEDRESPENH_FIXED = 95,
  SCH_MAX_ACTION = 16,
};

enum : int { SCH_RC_BAD_ACTION = 302, SCH_RC_REFUSED = 306 };

// The pending schedule.
struct ScheduledCmd {
  char scheduleName[31];
  uint16_t scheduleNameLen;  // 0: no schedule is pending
  nfDate startDateToken;
  uint32_t startAttempt;     // minutes until the window opens
  uint32_t stopAttempt;      // minutes until it closes
  uint32_t action;
  char actionName[50];
  char options[513];
  char objects[513];
  int16_t maxRetries, retryWait, schRefresh;  // negative: the client's own setting stays
  uint32_t serverSchMode;
};

// One schedule of a list.
struct ScheduleEntry {
  char scheduleName[31];
  char description[256];
  uint32_t startAttempt;
  uint32_t action;
  char actionName[51];
  char options[513];
  char objects[513];
  uint16_t priority;
  uint32_t duration, durUnits, period, perUnits, dayOfWeek;
  nfDate expireDate;
  uint16_t schedStyle;  // 0 classic
  unsigned char monthMap[2];
  unsigned char dayOfMonthMap[8];
  unsigned char weekOfMonthMap[1];
  unsigned char dayOfWeekMap[2];
};

// The names of the action codes 0 to 16.
extern const char* const srvCmdList[SCH_MAX_ACTION + 1];

// SendSchedQuery, then RecvSchedResp into cmd.
int cuGetSchedCmd(Sess_o* sess, ScheduledCmd* cmd, int schedMode, const char* llAddress, const char* hlAddress);
// Sends CSQryPending; in prompted mode (2) with the client's addresses.
int SendSchedQuery(Sess_o* sess, int schedMode, const char* llAddress, const char* hlAddress);
// Receives CSQryPendResp into cmd: 0, 302 for an action above 16 (the name is stored),
// 136 for another verb or a bad field, or the receive's code.
int RecvSchedResp(Sess_o* sess, ScheduledCmd* cmd);
// Announces the start of the pending schedule and waits for the server's yes: 0, 306 for
// no, 136 for another verb or no buffer, or the send's or receive's code.
int cuSendStartOp(Sess_o* sess, ScheduledCmd* cmd);
// Reports the result of the schedule; answers as cuSendStartOp.
int cuSendSchedResult(Sess_o* sess, ScheduledCmd* cmd, int result);
// Asks for the schedule list (inside a transaction the caller began).
int cuRequestScheds(Sess_o* sess);
// The next schedule of the list: 0, 121 at its end, 302, the server's abort reason, 136.
int cuReceiveScheds(Sess_o* sess, ScheduleEntry* entry);
