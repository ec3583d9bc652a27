// The scheduler object of the command-line client: ten operations and its private
// record.  The command loop creates it for the SCHEDULE command and the command
// dispatch reads the schedule it runs.
#pragma once

#include "common/sch/cusched.h"

class Sess_o;

struct SchedObj_t {
  int (*InitScheduler)(SchedObj_t* obj);
  int (*Scheduler)(SchedObj_t* obj);
  int (*DoState)(SchedObj_t* obj);
  int (*ExecuteSchedule)(SchedObj_t* obj);
  int (*QueryPendingSchedule)(SchedObj_t* obj);
  // The pending schedule (name, start date token, action).
  ScheduledCmd* (*GetCurrentSchedule)(SchedObj_t* obj);
  int (*GetScheduleState)(SchedObj_t* obj);
  void (*UseImmediateSleeps)(SchedObj_t* obj, int flag);
  int (*UseExternalTimer)(SchedObj_t* obj, const char* timerFile);
  int (*QuerySchedules)(Sess_o* sess);
  void* priv;
};
