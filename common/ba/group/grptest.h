// The group test driver: an interactive diagnostic that asks the operator for a group's
// shape, builds that group tree on the server with the group operations and prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ut/date.h"

class Sess_o;
struct Attrib;
struct corrCTable_t;
struct corrSTable_t;
struct fileSpec_t;

// A group of the tree: its names, object type, date, size and the id the server gave.
struct grpMemberFormat_t {
  std::string hl;
  std::string ll;
  uint8_t objType = 0;
  nfDate date{};
  uint64_t size = 0;
  uint64_t groupId = 0;
};

struct grpLevelFormat_t : grpMemberFormat_t {
  std::vector<grpMemberFormat_t> members;
};

// The whole tree: the top group, its levels and their members.
struct grpFormat_t : grpMemberFormat_t {
  std::string fsName;
  int groupType = 1;  // 1 full, 2 incremental, 3 differential
  uint32_t mgmtClass = 1;
  uint32_t copyGroup = 1;
  std::vector<grpLevelFormat_t> levels;
};

// The top group, levels levels of members members each, named from the answers.
void grpBuildFormat(grpFormat_t* fmt, const std::string& fsName, const std::string& hlAnswer,
                    const std::string& llAnswer, int levels, int members, int groupType, uint32_t mgmtClass);

// Asks for the group's shape on the console, builds it on sess and prints it.
void vssGroupTestDriver(Sess_o* sess);
// Creates the tree on the server: 0, 2 (no file space, no base group) or a call's code.
int createGroupStructure(Sess_o* sess, grpFormat_t* fmt, corrCTable_t* cTable, corrSTable_t* sTable);
// The id of the last group of objType under the format's names in *groupId: 0, 2 when
// the file space has no id, or a call's code.
int vssQueryGroups(Sess_o* sess, grpFormat_t* fmt, uint8_t objType, uint64_t* groupId, corrCTable_t* cTable,
                   corrSTable_t* sTable);
// The group's file space, prepared on the server; null when it cannot be.
fileSpec_t* handleFileSpec(grpFormat_t* fmt, corrCTable_t* cTable, corrSTable_t* sTable, Sess_o* sess);
// The attributes of the top group (member null) or of a level or member: 0 or 109.
int handleGrpArttribs(Attrib* attr, grpFormat_t* fmt, const grpMemberFormat_t* member);
void vssGroupInitializeAttribs(Attrib* attr, grpFormat_t* fmt);
void printGroupFormat(const grpFormat_t* fmt);
