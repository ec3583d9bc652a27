// SHOW DEDUPDB and TEST DEDUPDB, SHOW BACKUPSETVERBS, and the rule comparison of the
// access listing.
#pragma once

#include <cstdio>

class Sess_o;
struct accessRule;

// Opens the process's dedup cache (DedupDBP) once, when ENABLEDEDUPCACHE is on.
void InitDedupDBP(Sess_o* sess);
// SHOW DEDUPDB: a numbered choice of attributes, entries or lock state; 0 or the
// attribute read's code.
int ShowDedupDB(Sess_o* sess, FILE* out);
// TEST DEDUPDB: reset, dump to a file or trace the cache; 0 or the operation's code.
int TestDedupDB(Sess_o* sess, FILE* out);
// One entry of the entry walk on standard output: 0, or -1 for a null argument.
int DedupDBShowCallback(const char* key, void* data, void* context);
void ShowBackupsetVerbs();
// The first of count rules equal to rule in type, node, owner and path; null when none.
accessRule* compareRule(const accessRule* rule, accessRule* rules, unsigned count);
