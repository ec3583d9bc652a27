// The dispatchers of the commands with sub-commands or several forms, the MACRO
// command, the QUERY NODE listing, the list printers of restartable restores, images,
// image tables of contents and backup sets, and the object-type bits of the
// system-object sub-commands.
#pragma once

#include <cstdint>

class Sess_o;
struct LinkedList_t;
struct corrSTable_t;
struct RestartList_t;

// Each returns the command's result: 0, 1 for a sub-command the dispatcher does not
// serve, or the code of the routine called or of the refusal.
int ZrcDeleteTop();
int ZrcCancelTop();
int ZrcMonitorTop();
int ZrcListTop();
int ZrcTestTop();
int ZrcQueryTop();
int ZrcShowTop();
int ZrcRestartTop();
int ZrcSetTop();
int ZrcCreateTop();
int ZrcReleaseTop();
int ZrcRestoreTop(Sess_o* sess);
int ZrcBackupTop(Sess_o* sess);
int ZrcArchiveTop(Sess_o* sess);
// 0 when the macro file is open and has become the input, -1 otherwise.
int ZrcMacro();
// QUERY NODE: 0 or -1 (102 without its line buffer).
int QueryAuthNode(Sess_o* sess);

void ZrcPrintRestQryResp(RestartList_t* list);
void ZrcPrintImageList(corrSTable_t* table, LinkedList_t* list);
void ZrcPrintImageToc(LinkedList_t* list);
void ZrcPrintObjectSetList(LinkedList_t* list);

// The object-type bit of a system-object sub-command, 0 for every other code.
unsigned ZrcSubfuncToObjectType(unsigned char subCommand);
void ZrcBuildObjectTypeArray(unsigned char subCommand, unsigned* types, unsigned char count);
