// The table model: a group (the base of every collector) hands out a KelTable of
// KelTableRow rows, each a list of KelTableAttrib values.  A table owns its rows, a row
// its attributes, an attribute its value record; the caller deletes the table.
#pragma once

#include <list>
#include <utility>

#include "scanner/base/String.h"
#include "scanner/hardware/KelDefs.h"

class KelTable;
class KelTableRow;

// The configuration's (name, value) pairs.
typedef std::list<std::pair<String, String>> KelAttrList;

class KelGroup {
 public:
  KelGroup(unsigned long groupId, unsigned long version);
  virtual ~KelGroup();
  KelGroup(const KelGroup&) = delete;
  KelGroup& operator=(const KelGroup&) = delete;

  // Collects the group: a new table the caller deletes, or null.
  virtual KelTable* getTable() = 0;
  // Null; no collector overrides it.
  virtual KelTable* generateTable();

  unsigned long getGroupId() const { return groupId; }
  unsigned long getGroupVersion() const { return groupVersion; }
  String getGroupName() const;
  int getExtraTableCount() const { return extraTableCount; }
  // Null outside 0 .. count-1.
  KelTable* getExtraTable(int i) const;
  void addExtraTable(KelTable* table);
  void setMobilityFlag(int flag) { mobilityFlag = flag; }
  int getMobilityFlag() const { return mobilityFlag; }
  // The value of the first pair named name (exact), or null; valid while the lists live.
  const wchar_t* getGlobalAttr(const wchar_t* name) const;
  const wchar_t* getGroupAttr(const wchar_t* name) const;
  // The factory's lists (not owned).
  void setAttributeLists(const KelAttrList* global, const KelAttrList* group) {
    globalAttrs = global;
    groupAttrs = group;
  }

 private:
  unsigned long groupVersion;
  unsigned long groupId;
  KelTable** extraTables;     // null while there are none; the tables are not owned
  int extraTableCount;
  int mobilityFlag;
  const KelAttrList* globalAttrs;
  const KelAttrList* groupAttrs;
};

class KelTableAttrib {
 public:
  KelTableAttrib(unsigned long id, unsigned char value);
  KelTableAttrib(unsigned long id, unsigned short value);
  // A time_t as a KEL_DATETIME block.
  KelTableAttrib(unsigned long id, long time);
  KelTableAttrib(unsigned long id, unsigned long value);
  KelTableAttrib(unsigned long id, unsigned long long value);
  KelTableAttrib(unsigned long id, long long value);
  KelTableAttrib(unsigned long id, double value);
  KelTableAttrib(unsigned long id, float value);
  KelTableAttrib(unsigned long id, _uquad value);
  KelTableAttrib(unsigned long id, unsigned char* bytes, unsigned long length);
  // A multibyte text (null as empty).
  KelTableAttrib(unsigned long id, const char* text);
  ~KelTableAttrib();
  KelTableAttrib(const KelTableAttrib&) = delete;
  KelTableAttrib& operator=(const KelTableAttrib&) = delete;

  // 0 without a record.
  unsigned long getId() const { return value ? value->attribId : 0; }
  // 0x80000000 without a record.
  unsigned long getType() const { return value ? value->kel_type : 0x80000000UL; }
  _kel_attrib_value* getAttribPtr() const { return value; }
  void toString() const;

 private:
  // A zeroed record of size bytes with its header and the first n value bytes filled.
  void make(unsigned long id, unsigned long type, unsigned long size, const void* bytes, unsigned long n);
  unsigned char* valueBytes() const;
  _kel_attrib_value* value;
};

class KelTableRow {
 public:
  KelTableRow();
  ~KelTableRow();
  KelTableRow(const KelTableRow&) = delete;
  KelTableRow& operator=(const KelTableRow&) = delete;

  // Appends the attribute (owned from now on); 1.
  unsigned char addAttrib(KelTableAttrib* attrib);
  unsigned long getNumAttribs() const { return attribCount; }
  unsigned char reset();
  // The next attribute after reset, null after the last.
  KelTableAttrib* getNext();
  void toString() const;

 private:
  struct Node {
    KelTableAttrib* attrib;
    Node* next;
  };
  unsigned long attribCount;
  Node* firstAttrib;
  Node* lastAttrib;
  Node* currentAttrib;  // null before the first, pastEnd after the last
  static Node pastEnd;
};

class KelTable {
 public:
  KelTable(unsigned long groupId, unsigned long version);
  KelTable(const kelGroupDef* groupTable, unsigned long groupId, unsigned long version);
  ~KelTable();
  KelTable(const KelTable&) = delete;
  KelTable& operator=(const KelTable&) = delete;

  // 0 for a null row; else appends it (owned from now on) and 1.
  unsigned char addRow(KelTableRow* row);
  unsigned long getGroupId() const { return groupId; }
  unsigned long getGroupVersion() const { return groupVersion; }
  unsigned long getTimeStamp() const { return timeStamp; }
  unsigned long getRowCount() const { return rowCount; }
  // The dictionary name; "Unknown" for an id not in the table's group table.
  const char* getGroupName() const;
  const kelGroupDef* getGroupDefinitionFromId() const;
  unsigned char reset();
  // The first row after reset (or construction), then each following one; null at the
  // end and on every later call until reset.
  KelTableRow* getNext();
  static unsigned long createTimeStap();
  void toString() const;

 private:
  struct Node {
    KelTableRow* row;
    Node* next;
  };
  unsigned long groupVersion;
  unsigned long groupId;
  const kelGroupDef* groupDefs;
  Node* firstRow;
  Node* lastRow;
  Node* currentRow;  // null before the first, pastEnd after the last
  unsigned long rowCount;
  unsigned long timeStamp;
  static Node pastEnd;
};
