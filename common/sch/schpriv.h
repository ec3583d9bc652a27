// The scheduler's private record and the helpers its files share.
#pragma once

#include <cstdint>

#include "common/sch/schobj.h"

struct dsTimer;
struct clientOptions;

enum schedState_t : int {
  SCH_IDLE = 0,
  SCH_SLEEP_REFRESH = 1,
  SCH_SLEEP_EXECUTE = 2,
  SCH_SLEEP_RETRY = 3,
  SCH_QUERY = 4,
  SCH_EXECUTE = 5,
  SCH_WAIT_FOR_SERVER = 6,
  SCH_WRITE_SLEEP = 7,
  SCH_STOP = 8,
};

enum : int {
  SCH_MODE_POLLING = 1,
  SCH_MODE_PROMPTED = 2,
  SCH_ADDR_HL = 65,        // bytes of the client's network address
  SCH_ADDR_LL = 33,        // bytes of the client's port text
  SCH_CMD_BUF = 1280,      // bytes of a schedule's pre- or post-schedule command
  SCH_LINE_BUF = 2558,     // bytes of a schedule's command line
  SCH_SESS_SCHEDULED = 5,  // session type of a scheduled session
  SCH_SESS_GENERAL = 4,
  SCH_RC_POLL_REFUSED = 303,
  SCH_RC_POLL_PROMPTED = 304,
  SCH_RC_PROMPT_REFUSED = 305,
  SCH_RC_FAILED_OVER = 6708,
};

typedef int (*schCommandFn)(char* commandLine, void* datum);
typedef int (*schWaitFn)(unsigned char event, void* datum1, void* datum2);

struct privSched_tag {
  schedState_t state;
  ScheduledCmd pending;
  int16_t mode;
  int16_t grantedMode;
  int32_t lastSchedMode;
  int32_t canPrompt;
  int16_t maxCmdRetries, retryPeriod, querySchedPeriod;
  int32_t continueFlag;
  uint32_t sleepTime;
  uint32_t windowTime;
  dsTimer* windowTimer;
  dsTimer* sleepTimer;
  int32_t immediateSleep;
  int32_t externalTimer;
  char* timerFile;
  int32_t executeFlag;
  Sess_o* sess;
  schCommandFn commandCallback;
  void* commandDatum;
  schWaitFn waitCallback;
  void* waitDatum;
  char hlAddress[SCH_ADDR_HL];
  char llAddress[SCH_ADDR_LL];
  char preCmd[SCH_CMD_BUF];
  char postCmd[SCH_CMD_BUF];
  clientOptions* shadowOpts;
  SchedObj_t* self;
  int32_t requeriedAtOnce;  // a query period of 0 asked again without waiting
};

SchedObj_t* new_SchedObj(Sess_o* sess, schCommandFn commandCallback, void* commandDatum, schWaitFn waitCallback,
                         void* waitDatum);
void delete_SchedObj(SchedObj_t* obj);
int ReadSocketDetails(const char* timerFile, char* hlAddressOut, char* llAddressOut);
void CloseSchedSession(privSched_tag* priv, Sess_o* sess);
void ProcessGetSchedErr(privSched_tag* priv, int code);
int NightyNight(privSched_tag* priv, uint32_t minutes);
// The lines of the timer file the scheduler leaves for the acceptor daemon.
int schWriteTimerFile(privSched_tag* priv, FILE* out);

// Listing and display.
int QuerySchedules(Sess_o* sess);
void DisplaySched(const ScheduleEntry* entry);
void DisplayCmd(privSched_tag* priv, const ScheduledCmd* cmd);
char* showInterval(uint32_t count, uint32_t units, int longFormat, char* out);
char* showDayOfWeek(uint32_t day, char* out);
char* CsShowDate(const nfDate* date, char* out);
char* GetMonthsFromBitmap(const unsigned char* map, char* out);
char* GetDaysOfWeekFromBitmap(const unsigned char* map, char* out);
char* GetWeeksOfMonthFromBitmap(const unsigned char* map, char* out);
char* GetDaysOfMonthFromBitmap(const unsigned char* map, char* out);

// Running a schedule.
struct preScan_t {
  const char* keyword;
  char* value;
  int16_t minAbbrev;
  int32_t found;
  ~preScan_t();
};
enum : int {
  PRESCAN_PRENSCHED = 0,
  PRESCAN_PRESCHED = 1,
  PRESCAN_POSTNSCHED = 2,
  PRESCAN_POSTSCHED = 3,
  PRESCAN_PRESNAP = 4,
  PRESCAN_POSTSNAP = 5,
  PRESCAN_SCHEDCMDUSER = 6,
  PRESCAN_ENTRIES = 7,
  SCH_PLACEHOLDER = 0x80,
};
int ExecuteSchedule(SchedObj_t* obj);
int DoCommand(privSched_tag* priv);
int osCmdExecute(privSched_tag* priv, const char* command, int wait);
int ReportResults(privSched_tag* priv, Sess_o* sess, int result, int actionIsCmd, int retryPeriod);
// Reads the schedule options of line into table; the blanks of a quoted value of such
// an option become placeholder bytes in line itself and in the value.
int schPreScan(preScan_t* table, char* line);
void FixPseudo(char* text);
void CheckSessLogEvent(uint8_t kind, Sess_o* sess, int messageNumber, const char* text1, const char* text2);
int ReopenSchedSessionHandler(Sess_o* sess);
