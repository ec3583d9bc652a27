// QUERY GROUP, the system-object versions, QUERY ASR, QUERY and SHOW VSS, TEST VSS,
// QUERY ADOBJECTS and RESTORE ACTIVEDIRECTORY of single objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/cu/servattr.h"
#include "common/ut/date.h"

class Sess_o;
struct LinkedList_t;

// One backup version of a system object as MakeSysObjList lists it: a zero word (the
// pick's mark, pkSysObjPickHandler), then the version as the query listing shows it.
struct ZrcSysObjVersion {
  uint32_t selected = 0;
  std::string fs, hl, ll;
  ServerAttrib srv{};
  nfDate insDate{};
  uint32_t mcNum = 0;
};

// QUERY GROUP of the first operand: 0, 1 the session check failed, 3030 a server
// without groups, -1 after its message.  With lineCount (a caller's listing) the
// not-found messages are left out.
int QueryGroups(int* lineCount);
// QUERY and SHOW VSS: this platform has no volume shadow copies; 0 after saying so.
int QueryVSS(Sess_o* sess, int noSessionCheck, void* selection, int show, void* mode, int detail);
// TEST VSS: the menu and one choice; 0, or 131 for the group test this client lacks.
int vssTestDriver(Sess_o* sess);
// Removes every control character of text in place.
void RemoveCntrlCharacter(char* text);
// Appends the backup versions (ZrcSysObjVersion, the list made when null frees them) of
// the system objects of the sub-command to *list, type by type until one has no file
// space on the server, within FROMDATE and TODATE: 0 (message 1092 when none was
// added), 102, or a table load's or a query's code.  This platform's system objects
// have no file spaces, so nothing is added unless a namer names one.
int MakeSysObjList(int subCommand, LinkedList_t** list);
// The group leaders of the system-object types of the sub-command, type by type until
// one has no file space on the server (none on this platform; the server's file-space
// table of the query node is read for the first type that names one): 0 (message 1092
// when nothing was shown), -1 after a failed session check, 102, or a table load's or a
// query's code.
int QueryFileGroup(unsigned char subCommand);
// The namer of the server file space of a system-object type: none on this platform,
// where every type answers null; a test may set one.  Returns the previous namer.
using ZrcSysObjFsNamer = const char* (*)(unsigned type);
ZrcSysObjFsNamer ZrcSetSysObjFsNamer(ZrcSysObjFsNamer namer);
// The name of the recovery file space on the server: none on this platform; a test may
// set one.  Returns the previous name.
const char* ZrcSetRecoveryFs(const char* name);
// QUERY ASR: the backup versions of the recovery file space of the query node; 0
// (message 1092 when the server has no such file space or nothing was listed), -1 after
// a failed session check, or a table load's, the query's or the listing's code.
int QueryAsr();
// One attribute of a directory object: its kind (0 text, 2 a list of dates, any other a
// flag), its name, the count of its dates and its value.
struct ZrcDirAttribute {
  uint8_t kind = 0;
  std::string name;
  uint32_t dateCount = 0;
  std::string text;            // kind 0
  std::vector<nfDate> dates;   // kind 2
  bool flag = false;           // other kinds
};
// One directory object as QUERY ADOBJECTS lists it.
struct ZrcDirObject {
  std::vector<ZrcDirAttribute> attributes;
};
// Shows every ZrcDirObject of objects (null: none) through the pager, an empty line after
// each; distinguishedName and lastKnownParent only with DETAIL.  The pager's last code
// (101: the user quit, which ends the listing).
int ZrcShowDirObjects(LinkedList_t* objects, int* lineCount);
// QUERY ADOBJECTS: 5824 after its message without a filter when the directory database
// is on the server, that restore's code, else the display's last code.
int QueryActiveDirectory(Sess_o* sess, char* searchFilter);
// RESTORE ACTIVEDIRECTORY of single objects: the object restore's code; -1 after message
// 5839 for no operand, NAME=* or a DC= operand.
int RestoreActiveDirectory(Sess_o* sess, char* operand);
