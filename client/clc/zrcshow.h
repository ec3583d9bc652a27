// SHOW PROXY, SHOW SYSTEMOBJECT and SHOW PVU.
#pragma once

#include <cstdio>

class Sess_o;

// The proxy relationships of targetNode (the session's node when null) by queryType
// AUTH (default) or PEER; another type prints the usage.  0, or the query's code.
int ShowProxyQry(Sess_o* sess, const char* queryType, const char* targetNode);
// Each system-object type with its check's code after the code's four-column word
// ("OK  ", "excl", "srv ", "n/a " or "??? ").
void ShowSystemObject(Sess_o* sess, FILE* out);
// SHOW SYSTEMSTATE's writer table: the two header lines, then one line per valid writer
// (none on this platform).
void ShowSystemWriters(Sess_o* sess, FILE* out);
// The processor facts of the hardware scan and the client's role mask; 0.
int ShowPVU(Sess_o* sess);
