// PREVIEW BACKUP and PREVIEW ARCHIVE over the operands or the domain (the walk and the
// operand check are the backup commands', client/clc/zrcback.h).
#pragma once

#include "client/clc/zrcback.h"

class Sess_o;
struct fileSpec_t;
struct corrCTable_t;
struct corrSTable_t;

// 0 every operand previewed; 4 one failed or was skipped; -1 an unknown sub-command or
// no operand and no domain; 1 the session check failed; 101 the user declined; 102;
// 104 the file list is not a regular file; or the table's or the file's failure.
int ZrcPreview(Sess_o* sess);
// PREVIEW's own operand check (the backup commands' takes four arguments): 0 when the
// operand's path can be previewed, -1 after its message.
int IsPathValid(fileSpec_t* fspec, int pathOnly, int rawCheck);
void zrcPrevCleanup(int pool, corrCTable_t* local, corrSTable_t* server);
