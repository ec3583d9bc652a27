// Handlers other parts of the client build.  Until they are part of the program each
// is one row of the table below: its function writes a trace line naming the handler
// and what it belongs to, reports the failure like any other and answers 131.
#pragma once

#include <cstdio>

#include "client/clc/zrcback.h"
#include "client/clc/zrcaccess.h"
#include "client/clc/zrcdel.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcqdedup.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqopt.h"
#include "client/clc/zrcrest.h"
#include "client/clc/zrcshow.h"
#include "common/ut/date.h"

class Sess_o;
struct ZorcGlobalCB_t;
struct RestartList_t;
struct RestartEntry_t;

// A row of the table: the handler and what it belongs to.
struct clcPendingRow {
  const char* handler;
  const char* area;
};
extern const clcPendingRow clcPendingTable[];
extern const unsigned clcPendingRows;

// Traces the row, reports 131 (on sess when given) and answers 131.
int clcPending(unsigned row, Sess_o* sess);

int ZrcBackupsetRestore(Sess_o* sess);
int QueryHyperVBackup(Sess_o* sess, int kind);
int QueryVmBackup(Sess_o* sess);
int QueryVAppBackup(Sess_o* sess);
int ShowVAPP(Sess_o* sess);
int ShowVCDMap(Sess_o* sess);
int ZrcDeleteBackupVM(Sess_o* sess);
