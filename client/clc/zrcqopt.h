// QUERY OPTIONS and SHOW OPTIONS, QUERY SYSTEMINFO and SHOW VERSION, and the list
// printers they share.
#pragma once

#include <cstdio>

class Sess_o;
struct DomainEntryList;
struct replSvrConnData_t;

// One node of a mail-server partition node list.
struct VPNodeList {
  VPNodeList* next;
  char* nodeName;
};

// Lists the options whose keyword matches the first operand (all without one): 0.
int QueryOptions(char** operands, FILE* out);
// The client version message and the build date.
void QueryVersion(FILE* out);
// The report into the control block's report file (or the console): 0, or -1 when
// the file cannot be opened.
int QuerySystemInfo(Sess_o* sess);
// The report's own items: header, body, a blank line; 0.
int QuerySystemInfoOPTIONS(FILE* out);
int QuerySystemInfoPOLICY(FILE* out);
int QuerySystemInfoKVTVERSION(FILE* out);
// "%*c %c%s" per entry; the first non-zero WriteResp result, else 0.
int PrintDomainList(DomainEntryList* list, int* lineCount, int width, FILE* out, char mark);
// "%*s  %s" per node: a blank label of width and the node name; the first non-zero
// WriteResp result, else 0.
int PrintVPNodes(VPNodeList* list, int* lineCount, int width, FILE* out);
// The fail-over servers in use (state not 0): "%*s: %s" with label and name, and unless
// namesOnly five lines of address, port, SSL port, GUID and "Used" indented by width + 11.
// The first non-zero WriteResp result, else 0.
int PrintReplSvrList(replSvrConnData_t* list, int* lineCount, int width, const char* label, FILE* out, int namesOnly);
// One line per test flag that is on; the first non-zero WriteResp result, else 0.
int PrintTestFlagList(int* lineCount, int width, FILE* out);
