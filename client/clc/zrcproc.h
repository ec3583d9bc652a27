// The server process commands of zorc: CANCEL PROCESS and MONITOR PROCESS, and the
// listing and choice of the node's remote operations they share.
#pragma once

#include "common/ba/plugin/procmon.h"

enum dsChooseProcessType_t : int { CHOOSE_MONITOR = 0, CHOOSE_CANCEL = 1 };

// 0 when the server accepted the cancel, 121 when the node has no remote operations,
// -1 on any failure or when the user quit the choice.
int ZrcCancelProcess();
// Follows the chosen operation to its end through the backup controller and the console
// status output: the operation's final code (0 on success), 121 when the node has no
// remote operations, 101 when the user quit the choice, 102 when the list cannot be
// made, -1 on other failures.
int ZrcMonitorProcess();
// Lists the entries and asks for one: 0 with *entry (and for the monitor type its
// 1-based *number), 101 when the user quits, -1 when the entry cannot be read.
int ChooseProcess(ProcessList_t* list, ProcessEntry_t** entry, dsChooseProcessType_t type, int* number);
void PrintProcQryResp(ProcessList_t* list);
// One entry's lines through the paged display; the rest of the entry is skipped once
// the user quits the paging.
void PrintProcessEntry(ProcessEntry_t* entry, int number, int* lineCount);
