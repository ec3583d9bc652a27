// SHOW PROXY and SHOW PVU.
#pragma once

class Sess_o;

// The proxy relationships of targetNode (the session's node when null) by queryType
// AUTH (default) or PEER; another type prints the usage.  0, or the query's code.
int ShowProxyQry(Sess_o* sess, const char* queryType, const char* targetNode);
// The processor facts of the hardware scan and the client's role mask; 0.
int ShowPVU(Sess_o* sess);
