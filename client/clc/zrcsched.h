// The SCHEDULE command and QUERY SCHEDULE.
#pragma once

struct ZorcGlobalCB_t;

// Runs the scheduler until it stops; 12 when it could not start.
int clcRunScheduler(ZorcGlobalCB_t* cb);
// Lists the node's schedules; 1 when the listing failed.
int QuerySched();
