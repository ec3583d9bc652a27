// Running one parsed command: the schedule-log and audit-log lines around it, the
// fail-over refusal and the handler of its code; the callback through which the
// scheduler runs a schedule's command text; and the sign-on preparations for commands
// that act as an administrator or a NAS node.
#pragma once

#include <cstdint>

class Sess_o;
struct ZorcGlobalCB_t;
struct clientOptions;

// The command's result (-1 refused on the fail-over server, 102 without memory for the
// audit copy of the command line).
int DoFunc(ZorcGlobalCB_t* cb);
// Runs a schedule's command text (and every line of a scheduled macro); the result of
// the command or of the last macro line that ran.
int schCallBack(char* commandText, void* datum);
// Logs off and prompts once for the administrative user id and password.
int LogoffAndPrompt(Sess_o* sess, const char* userName);
// 0, a sign-on code, or 3030 when the server is below level 4.2.1.
int ZrcInitializeAdmin(Sess_o* sess, const char* adminName);
// 0, -1 or 5749.
int ZrcInitializeNas(Sess_o* sess);
// The settings of the options into the instrumentation report.
void WriteInstrOptions(clientOptions* options, const uint16_t* optionIds, int count);

extern const uint16_t instrOptList[36];
