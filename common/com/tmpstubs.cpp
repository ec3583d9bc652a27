/*
 * Answers the Kvt calls with fixed results and no transport behind them: arguments are ignored and
 * output pointers stay unwritten. Initialising, flushing and closing give 0, while opening,
 * reading and writing give negative codes, so no data moves.
 */
#include "common/com/kvtcomm.h"
LinkedList_t* kvtListenList = nullptr;
int KvtInit(unsigned short) { return 0; }
int KvtOpen(Comm_p*) { return -72; }
int KvtRead(Comm_p*, unsigned char*, unsigned) { return -1; }
int KvtReadAvailable(Comm_p*, unsigned char*, unsigned, int*) { return -1; }
int KvtRecvBuff(Comm_p*, unsigned char**) { return -72; }
int KvtWrite(Comm_p*, unsigned char*, unsigned) { return -72; }
int KvtFlush(Comm_p*, unsigned char*, unsigned) { return 0; }
int KvtClose(Comm_p*) { return 0; }
void KvtAbort(Comm_p*) {}
int KvtEnd(unsigned short) { return 0; }
int KvtInitInbound(Comm_p*, int) { return -1; }
int KvtAcceptInbound(Comm_p*, Comm_p**, int, unsigned, int) { return 121; }
int KvtTerminateInbound(Comm_p*) { return 0; }
int KvtGetValue(Comm_p*, unsigned char, void*) { return 0; }
int KvtGetLastError(Comm_p*) { return 0; }
