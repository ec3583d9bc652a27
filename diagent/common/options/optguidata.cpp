// The GUI option record's own storage: creation, copies and release of what it owns, and
// the mask a row of the mask table names (the table is made from the option table).
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optgui.h"

uint16_t& optOffsetMask(optCommonGuiData& record, const optOffsetRow& row) {
  if (row.frame) return record.*row.frame.*row.frameMask;
  return record.*row.mask;
}

void optFreeLines(listElement_t*& list) {
  listElement_t *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  freeResources(&list, &tail, &cursor, &count);
  list = nullptr;
}

void optFreeLines(osListElement_t*& list) {
  listElementListDelete(list);
  list = nullptr;
}

namespace {

DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (!optAppendName(&out, e->name)) break;
  return out;
}

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// Every owned pointer of the record, by what it points to.
template <class F, class G, class H, class T>
void forOwned(optCommonGuiData& r, F os, G le, H names, T text) {
  os(r.localFileSpaceList);
  os(r.networkFileSpaceList);
  os(r.removableFileSpaceList);
  os(r.rawVolumeList);
  os(r.virtualMountPointList);
  os(r.mcList);
  names(r.domainList);
  names(r.domainRemoveList);
  names(r.domainNotFoundList);
  names(r.imageDomainList);
  le(r.fileInExList);
  le(r.inclExclInList);
  le(r.inclExclOutList);
  le(r.includeFsList);
  le(r.includeFsOutList);
  text(r.dirMC);
  text(r.defaultMC);
  text(r.users);
  text(r.groups);
}

}  // namespace

optCommonGuiData* optGuiDataNew() {
  void* m = calloc(1, sizeof(optCommonGuiData));
  return static_cast<optCommonGuiData*>(m);
}

void optGuiDataClear(optCommonGuiData* record) {
  if (!record) return;
  forOwned(
      *record, [](osListElement_t*& l) { optFreeLines(l); }, [](listElement_t*& l) { optFreeLines(l); },
      [](DomainEntryList*& l) { optFreeNameList(&l); },
      [](char*& t) {
        free(t);
        t = nullptr;
      });
  free(record->dirMCList);
  memset(static_cast<void*>(record), 0, sizeof *record);
}

void optGuiDataFree(optCommonGuiData* record) {
  if (!record) return;
  optGuiDataClear(record);
  free(record);
}

optCommonGuiData* optGuiDataCopy(const optCommonGuiData* record) {
  if (!record) return nullptr;
  optCommonGuiData* c = optGuiDataNew();
  if (!c) return nullptr;
  memcpy(static_cast<void*>(c), record, sizeof *c);
  c->dirMCList = nullptr;
  forOwned(
      *c, [](osListElement_t*& l) { l = l ? listElementListDuplicate(static_cast<osListElement_t*>(nullptr), l) : nullptr; },
      [](listElement_t*& l) { l = l ? listElementListDuplicate(l) : nullptr; },
      [](DomainEntryList*& l) { l = copyNames(l); },
      [](char*& t) { t = copyText(t); });
  // defaultMC is a field of fixed capacity the document reads into.
  if (record->defaultMC) {
    free(c->defaultMC);
    c->defaultMC = static_cast<char*>(calloc(1, kGuiDefaultMcSize));
    if (c->defaultMC) snprintf(c->defaultMC, kGuiDefaultMcSize, "%s", record->defaultMC);
  }
  return c;
}
