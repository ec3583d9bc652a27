// The smaller query and maintenance commands: QUERY and DELETE FILESPACE, QUERY
// MGMTCLASS, QUERY and CANCEL RESTORE, and SHOW DEVELOPERS.
#pragma once

#include <cstdio>

struct S_mclass;
struct RestartList_t;
struct RestartEntry_t;

// DELETE FILESPACE: the pick's result, 0 when the node has no file spaces, 1 not
// authorised or the session check failed, -1 the table could not be read or the
// command is refused on the fail-over server.
int DeleteFilespace();
// Whether the user may delete file spaces: password-authorised, or marked in the option
// store as acting for a node named there (VIRTUALNODENAME).
bool fsDeleteAuthorised();
// CANCEL RESTORE: 0, 102, 121 when nothing is restartable, or the chosen cancel's code.
int CancelRestore();
// QUERY FILESPACE of the file spaces matching name (null for all): 0 or -1.
int QueryFilespace(const char* name);
// QUERY MGMTCLASS to out: 0, 102, or the session check's code.
int QueryMC(FILE* out);
// One class to out: 0, or -1 for a null class.
int DisplayMC(S_mclass* mc, FILE* out);
// QUERY RESTORE: 0, 1 the session check failed, 102, 121 nothing to list, or the
// restart-list query's code.
int QueryRE();
// SHOW DEVELOPERS: the version and a scrolling list of names until a key is pressed.
void QueryDevelopers();

// The chooser CANCEL RESTORE asks (ChooseRestartSession unless a test installs
// another); null puts the default back.
typedef int (*clcRestartChooser)(RestartList_t* list, RestartEntry_t** chosen, int type);
void clcSetRestartChooser(clcRestartChooser chooser);
