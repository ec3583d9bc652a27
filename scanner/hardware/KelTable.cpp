/*
 * Keeps a group's data as a linked list of rows, each row a linked list of attributes, each
 * attribute one heap block with a header and the value's bytes. Attributes go into a row and rows
 * into a table, and ownership moves with them, so deleting the table frees the whole tree. Reading
 * uses a cursor inside the object: reset, then getNext until null, so two walks over one object
 * disturb each other. KelGroup holds tables it does not own and looks names up in two attribute
 * lists.
 */
#include "scanner/hardware/KelTable.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

// ---- KelGroup

KelGroup::KelGroup(unsigned long id, unsigned long version)
    : groupVersion(version), groupId(id), extraTables(nullptr), extraTableCount(0), mobilityFlag(0),
      globalAttrs(nullptr), groupAttrs(nullptr) {}

// Only the pointer array goes: it is the group's own block, the tables are not the group's.
KelGroup::~KelGroup() { free(extraTables); }

// Null stands for a group without a table, so callers must test the result.
KelTable* KelGroup::generateTable() { return nullptr; }

String KelGroup::getGroupName() const { return String(getGroupNameFromId(groupId)); }

KelTable* KelGroup::getExtraTable(int i) const {
  if (i < 0 || i >= extraTableCount) return nullptr;
  return extraTables[i];
}

// Builds an array one slot larger and frees the old one only after copying. If malloc fails, the
// old array and count stay intact and the table is not recorded.
void KelGroup::addExtraTable(KelTable* table) {
  KelTable** grown = static_cast<KelTable**>(malloc(sizeof(KelTable*) * (extraTableCount + 1)));
  if (!grown) return;
  // The first call has a null extraTables, which memcpy must not be given even for zero bytes.
  if (extraTableCount > 0) memcpy(grown, extraTables, sizeof(KelTable*) * extraTableCount);
  grown[extraTableCount] = table;
  free(extraTables);
  extraTables = grown;
  ++extraTableCount;
}

namespace {

// The first match wins. The result points into the list's own string, so it is valid only while
// that entry lives unchanged; looping by reference matters, as a copied pair would die before the
// caller used it.
const wchar_t* Find(const KelAttrList* list, const wchar_t* name) {
  if (!list || !name) return nullptr;
  for (const auto& pair : *list)
    if (pair.first.compareTo(name) == 0) return pair.second.getBuffer();
  return nullptr;
}

}  // namespace

const wchar_t* KelGroup::getGlobalAttr(const wchar_t* name) const { return Find(globalAttrs, name); }
const wchar_t* KelGroup::getGroupAttr(const wchar_t* name) const { return Find(groupAttrs, name); }

// ---- KelTableAttrib

// The record is written through its bytes: a record is shorter than the largest value
// the type can describe.
void KelTableAttrib::make(unsigned long id, unsigned long type, unsigned long size, const void* bytes,
                          unsigned long n) {
  // The size covers header and payload, so an unsigned short asks for KEL_RECORD_HEADER + 2.
  // calloc zeroes the payload, which lets constructors pass n as 0 and fill it afterwards. On
  // failure value is null, hence their checks.
  unsigned char* raw = static_cast<unsigned char*>(calloc(1, size));
  value = reinterpret_cast<_kel_attrib_value*>(raw);
  if (!raw) return;
  const unsigned long header[3] = {size, id, type};
  memcpy(raw, header, sizeof header);
  if (n) memcpy(raw + KEL_RECORD_HEADER, bytes, n);
}

unsigned char* KelTableAttrib::valueBytes() const {
  return value ? reinterpret_cast<unsigned char*>(value) + KEL_RECORD_HEADER : nullptr;
}

KelTableAttrib::KelTableAttrib(unsigned long id, unsigned char v) { make(id, KEL_UCHAR, KEL_RECORD_HEADER + 1, &v, 1); }
KelTableAttrib::KelTableAttrib(unsigned long id, unsigned short v) {
  make(id, KEL_USHORT, KEL_RECORD_HEADER + 2, &v, 2);
}
KelTableAttrib::KelTableAttrib(unsigned long id, long time) {
  make(id, KEL_DATETIME, KEL_RECORD_HEADER + KEL_DATETIME_LENGTH, nullptr, 0);
  if (value) TimeToKelDateTime(time, reinterpret_cast<char*>(valueBytes()));
}
KelTableAttrib::KelTableAttrib(unsigned long id, unsigned long v) { make(id, KEL_ULONG, KEL_RECORD_HEADER + 4, &v, 4); }
KelTableAttrib::KelTableAttrib(unsigned long id, unsigned long long v) {
  make(id, KEL_ULONGLONG, KEL_RECORD_HEADER + 8, &v, 8);
}
KelTableAttrib::KelTableAttrib(unsigned long id, long long v) { make(id, KEL_LONGLONG, KEL_RECORD_HEADER + 8, &v, 8); }
KelTableAttrib::KelTableAttrib(unsigned long id, double v) { make(id, KEL_DOUBLE, KEL_RECORD_HEADER + 8, &v, 8); }
KelTableAttrib::KelTableAttrib(unsigned long id, float v) { make(id, KEL_FLOAT, KEL_RECORD_HEADER + 4, &v, 4); }
KelTableAttrib::KelTableAttrib(unsigned long id, _uquad v) { make(id, KEL_UQUAD, KEL_RECORD_HEADER + 8, &v, 8); }
KelTableAttrib::KelTableAttrib(unsigned long id, unsigned char* bytes, unsigned long length) {
  // Null bytes become an empty string of octets. The payload is a four-byte count and then the
  // data, so 5 bytes take 9.
  if (!bytes) length = 0;
  make(id, KEL_OCTETSTRING, KEL_RECORD_HEADER + 4 + length, &length, 4);
  if (value && length) memcpy(valueBytes() + 4, bytes, length);
}
KelTableAttrib::KelTableAttrib(unsigned long id, const char* text) {
  // One size serves both the allocation and the limit given to the conversion, so the two cannot
  // disagree.
  unsigned long room = SizeAsKelString(text);
  make(id, KEL_STRING, KEL_RECORD_HEADER + room, nullptr, 0);
  if (!value) return;
  unsigned long offset = 0, previous = 0;
  StringToKelString(text, reinterpret_cast<kelString*>(valueBytes()), room, &offset, &previous);
}

KelTableAttrib::~KelTableAttrib() {
  free(value);
  value = nullptr;
}

void KelTableAttrib::toString() const { PrintKelAttribValue(value); }

// ---- KelTableRow

// The mark of an iteration that went past the last entry: getNext answers null until
// reset, also when entries are added meanwhile.
KelTableRow::Node KelTableRow::pastEnd = {nullptr, nullptr};

KelTableRow::KelTableRow() : attribCount(0), firstAttrib(nullptr), lastAttrib(nullptr), currentAttrib(nullptr) {}

KelTableRow::~KelTableRow() {
  for (Node* n = firstAttrib; n;) {
    Node* next = n->next;
    delete n->attrib;
    delete n;
    n = next;
  }
}

// The row takes ownership and deletes the attribute later, so it must come from new and belong to
// one row only.
unsigned char KelTableRow::addAttrib(KelTableAttrib* attrib) {
  Node* n = new Node{attrib, nullptr};
  if (lastAttrib)
    lastAttrib->next = n;
  else
    firstAttrib = n;
  lastAttrib = n;
  ++attribCount;
  return 1;
}

unsigned char KelTableRow::reset() {
  currentAttrib = nullptr;
  return 1;
}

KelTableAttrib* KelTableRow::getNext() {
  if (currentAttrib == &pastEnd) return nullptr;
  // A null cursor means the walk has not begun. The end needs its own mark, or the call after the
  // last entry would start again from the first.
  currentAttrib = currentAttrib ? currentAttrib->next : firstAttrib;
  if (!currentAttrib) {
    currentAttrib = &pastEnd;
    return nullptr;
  }
  return currentAttrib->attrib;
}

void KelTableRow::toString() const {
  printf("\n\t Attribs=%lu", attribCount);
  for (Node* n = firstAttrib; n; n = n->next)
    if (n->attrib) n->attrib->toString();
}

// ---- KelTable

KelTable::Node KelTable::pastEnd = {nullptr, nullptr};

KelTable::KelTable(unsigned long id, unsigned long version) : KelTable(GROUPS_DEF, id, version) {}

// Only the pointer to the definitions is kept, so a caller's groupTable must outlive this object.
KelTable::KelTable(const kelGroupDef* groupTable, unsigned long id, unsigned long version)
    : groupVersion(version), groupId(id), groupDefs(groupTable), firstRow(nullptr), lastRow(nullptr),
      currentRow(nullptr), rowCount(0), timeStamp(createTimeStap()) {}

KelTable::~KelTable() {
  for (Node* n = firstRow; n;) {
    Node* next = n->next;
    delete n->row;
    delete n;
    n = next;
  }
  firstRow = lastRow = currentRow = nullptr;
  rowCount = 0;
}

unsigned char KelTable::addRow(KelTableRow* row) {
  // Refusing null rows means that a null from getNext can only signal the end.
  if (!row) return 0;
  Node* n = new Node{row, nullptr};
  if (lastRow)
    lastRow->next = n;
  else
    firstRow = n;
  lastRow = n;
  ++rowCount;
  return 1;
}

const char* KelTable::getGroupName() const { return getGroupNameFromTable(groupDefs, groupId); }

const kelGroupDef* KelTable::getGroupDefinitionFromId() const {
  return getGroupDefinitionFromTable(groupDefs, groupId);
}

unsigned char KelTable::reset() {
  currentRow = nullptr;
  return 1;
}

KelTableRow* KelTable::getNext() {
  if (currentRow == &pastEnd) return nullptr;
  currentRow = currentRow ? currentRow->next : firstRow;
  if (!currentRow) {
    currentRow = &pastEnd;
    return nullptr;
  }
  return currentRow->row;
}

unsigned long KelTable::createTimeStap() { return static_cast<unsigned long>(time(nullptr)); }

// Walks the nodes directly, so printing leaves a getNext walk in progress where it was.
void KelTable::toString() const {
  printf("\n--------Table %s (%08lX) ver=%lu", getGroupName(), groupId, groupVersion);
  printf("\nRows=%lu", rowCount);
  for (Node* n = firstRow; n; n = n->next)
    if (n->row) n->row->toString();
}
