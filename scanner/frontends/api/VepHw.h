// The hardware scan of the inventory API: a context switches groups on, runs hwsurvey on
// a configuration document that lists them, and keeps the hardware document it wrote as
// instances of (field name, value) pairs per group.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/frontends/api/vepapi.h"

class VEPlog;
class TemporaryDir;

enum { HW_GROUP_COUNT = 52 };

// The fixed table of the groups the scanner family knows: id, display name (the
// configuration's) and element name (the hardware document's); ends with id 52.
struct HwGroupRow {
  int id;
  const char* displayName;
  const wchar_t* elementName;
};
extern const HwGroupRow HW_groupTable[];

typedef std::vector<std::pair<std::wstring, std::wstring>> HwInstance;

struct VEPHwCtx {
  VEPCtx* parent;                 // not owned
  VEPlog* log;                    // level 3, owned
  TemporaryDir* tempDir;          // prefix "hwsurvey" in the parent's directory, owned
  std::wstring location;          // the folder of hwsurvey
  unsigned char groupEnabled[HW_GROUP_COUNT];  // 1 = on
  // Per group id 0..51: the instances of the last run, in document order (a deque: the
  // names handed out point into them and never move).
  std::map<int, std::deque<HwInstance>> groupData;
  // Per group id: one malloc array of field-name pointers per instance (null for none).
  std::map<int, std::vector<const wchar_t**>> groupFields;
  int lastReturnCode;             // exit code of the last run; -1 without a valid one
};

// Writes the configuration document listing the switched-on groups: 0 or 102.
int HW_generateHWConfigFile(VEPHwCtx* ctx, const std::wstring& path);
// Writes every byte of text: true when all were written.
bool HW_writeData(VEPHwCtx* ctx, FILE* stream, const std::string& text);
// Reads the hardware document's tree into groupData and groupFields: 0 or 104.
int HW_parseHWData(VEPHwCtx* ctx, const Node* root);
int HW_parseHWGroup(VEPHwCtx* ctx, HwInstance& instance, const Node* group);
int HW_parseHWField(VEPHwCtx* ctx, const Node* field, std::wstring& value);
// The id of the first row whose element name is name, or -1.
int HW_getGroupId(const std::wstring& name);
// Frees every field-name array and empties the sequences.
void HW_cleanFields(std::map<int, std::vector<const wchar_t**>>& fields);
