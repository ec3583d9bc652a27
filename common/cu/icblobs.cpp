// The list blobs and action data of the client-to-client verbs.  Readers go through a
// bounded cursor over the blob: nothing is read past its length, whatever a count or a
// VChar length announces.
#include "common/cu/icblobs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cu/snaplist.h"
#include "common/com/wire/vbcursor.h"
#include "common/mem/zormem.h"
#include "common/cu/icverbs.h"
#include "common/ut/codeset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

// The UCS-2 big-endian bytes of a local string; false when it cannot be converted or
// holds more than IC_VCHAR_TEXT_MAX bytes.
bool wireText(const char* text, std::vector<unsigned char>* out) {
  out->clear();
  if (text == nullptr || *text == '\0') return true;
  std::vector<wchar_t> w(IC_TEXT_MAX + 2, L'\0');
  size_t bytes = 0;
  if (psLocalToUcs(text, strlen(text), w.data(), (IC_TEXT_MAX + 1) * sizeof(wchar_t), &bytes) != 0) return false;
  const size_t units = bytes / sizeof(wchar_t);
  if (units * 2 > IC_VCHAR_TEXT_MAX) return false;
  out->resize(units * 2);
  for (size_t i = 0; i < units; i++) SetTwo(out->data() + 2 * i, static_cast<unsigned short>(w[i] & 0xFFFF));
  return true;
}

[[noreturn]] void raise(int rc) { throw rc; }

// One VChar string read from the cursor.
void takeText(vbCursor* c, char* dest, unsigned capacity, const char* file, unsigned line) {
  const unsigned used = iccuUnpackVCharFunc(c->p, static_cast<uint32_t>(c->n), dest, capacity, file, line);
  c->Skip(used);
}

void putVersion(unsigned char* blob) { SetTwo(blob, IC_BLOB_VERSION); }

// The version at the front of a blob: 0, or 113 after the reader's trace line.
int version(const char* who, vbCursor* c) {
  uint16_t ver = 0;
  if (!c->U16(&ver)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): blob of %u bytes has no version\n", who,
             static_cast<unsigned>(c->n));
    return RC_BAD_VERB;
  }
  if (ver != IC_BLOB_VERSION) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid Version=<%d>\n", who, ver);
    return RC_BAD_VERB;
  }
  return 0;
}

template <class F>
int guarded(F body) {
  try {
    return body();
  } catch (int rc) {
    return rc;
  }
}

void* newItem(size_t n) { return ZORCALLOC(1, n); }

// The name buffer of a list reader, from the checked allocator.
struct TmpName {
  char* p = static_cast<char*>(ZORMALLOC(IC_BLOB_NAME));
  TmpName() = default;
  TmpName(const TmpName&) = delete;
  TmpName& operator=(const TmpName&) = delete;
  ~TmpName() {
    if (p) ZORFREE(p);
  }
};

// A copy from the checked allocator (an empty text too); null when out of memory
// (*failed set).
char* dupText(const char* t, bool* failed) {
  const size_t n = strlen(t) + 1;
  char* d = static_cast<char*>(ZORMALLOC(n));
  if (d == nullptr) {
    *failed = true;
    return nullptr;
  }
  memcpy(d, t, n);
  return d;
}

bool append(LinkedList_t* list, void* item) {
  if (list->llInsertAtBottom(list, item) == nullptr) {
    ZORFREE(item);
    return false;
  }
  return true;
}

}  // namespace

// ---- VChar ------------------------------------------------------------------------------

void iccuPackVChar(unsigned char* buffer, uint32_t* length, const char* text) {
  std::vector<unsigned char> w;
  if (!wireText(text, &w)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackVChar(): text cannot be carried\n");
    *length = 0;
    return;
  }
  *length = 2 + static_cast<uint32_t>(w.size());
  if (buffer == nullptr) return;
  SetTwo(buffer, static_cast<unsigned short>(w.size()));
  if (!w.empty()) memcpy(buffer + 2, w.data(), w.size());
}

unsigned iccuUnpackVCharFunc(const unsigned char* source, uint32_t remaining, char* destination, unsigned capacity,
                             const char* srcFile, unsigned line) {
  vbCursor c(source, remaining);
  uint16_t len = 0;
  const unsigned char* text = nullptr;
  if (!c.U16(&len) || len > IC_VCHAR_TEXT_MAX || !c.Take(len, &text)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "iccuUnpackVCharFunc(): field too long:\n      length : %u + 1\n called from : %s:%u\n",
             static_cast<unsigned>(len), srcFile, line);
    raise(RC_BAD_VERB);
  }
  const unsigned units = len / 2u;
  if (capacity < units + 1) raise(RC_PROTOCOL);
  std::vector<wchar_t> w(units + 1, L'\0');
  vbCursor t(text, len);
  for (unsigned i = 0; i < units; i++) {
    uint16_t unit = 0;
    t.U16(&unit);
    w[i] = static_cast<wchar_t>(unit);
  }
  if (psUcsToLocal(w.data(), units, destination, capacity) != 0) raise(RC_PROTOCOL);
  return 2u + len;
}

unsigned iccuVChar2MemFunc(const unsigned char* source, uint32_t remaining, unsigned char* destination,
                           unsigned capacity, const char* srcFile, unsigned line) {
  vbCursor c(source, remaining);
  uint16_t len = 0;
  const unsigned char* data = nullptr;
  if (!c.U16(&len) || len > capacity || !c.Take(len, &data)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "iccuVChar2MemFunc(): insufficient buffer:\n      length : %u\n buffer size : %u\n called from : "
             "%s:%u\n",
             static_cast<unsigned>(len), capacity, srcFile, line);
    raise(RC_BAD_VERB);
  }
  if (len) memcpy(destination, data, len);
  return 2u + len;
}

// ---- Lists ------------------------------------------------------------------------------

namespace {

// The index-driven packing all five lists share: head bytes first, then each entry
// while used + size + margin stays within the capacity.
// full(capacity, used, item) traces the entry that does not fit.
template <class SizeF, class PutF, class FullF>
void packList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list, uint32_t head,
              uint32_t margin, SizeF size, PutF put, FullF full) {
  const uint32_t cap = *length;
  uint32_t used = head;
  if (cap < head || list == nullptr) {
    *length = cap < head ? 0 : head;
    return;
  }
  const uint32_t n = list->llGetNumItems(list);
  while (*index < n) {
    void* item = list->llGetData(list, list->llGetItemAt(list, *index));
    const uint32_t s = size(item);
    if (s == 0 || static_cast<uint64_t>(used) + s + margin > cap) {
      full(static_cast<int>(cap), static_cast<int>(used), item);
      break;
    }
    put(item, blob + used);
    used += s;
    ++*index;
  }
  *length = used;
}

uint32_t vcharSize(const char* s) {
  uint32_t n = 0;
  iccuPackVChar(nullptr, &n, s);
  return n;
}

}  // namespace

void iccuPackAppFsList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list) {
  if (*length >= 2) putVersion(blob);
  packList(
      blob, length, index, list, 2, 0,
      [](void* it) {
        const uint32_t v = vcharSize(static_cast<icAppFsEntry_t*>(it)->name);
        return v ? 8 + v : 0;
      },
      [](void* it, unsigned char* at) {
        auto* e = static_cast<icAppFsEntry_t*>(it);
        SetEight(at, e->size);
        uint32_t n = 0;
        iccuPackVChar(at + 8, &n, e->name);
      },
      [](int cap, int used, void* it) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "iccuPackAppFsList(): Data buffer is full \ndLen=<%d>, listLen=<%d>, fsLen=<%d> \n", cap, used,
                 static_cast<int>(vcharSize(static_cast<icAppFsEntry_t*>(it)->name)));
      });
}

void iccuPackChgedVolList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list) {
  if (*length >= 2) putVersion(blob);
  packList(
      blob, length, index, list, 2, 8,
      [](void* it) {
        auto* e = static_cast<icChgVolEntry_t*>(it);
        const uint32_t a = vcharSize(e->vgName), b = vcharSize(e->volName);
        return a && b ? a + b : 0;
      },
      [](void* it, unsigned char* at) {
        auto* e = static_cast<icChgVolEntry_t*>(it);
        uint32_t n = 0;
        iccuPackVChar(at, &n, e->vgName);
        uint32_t m = 0;
        iccuPackVChar(at + n, &m, e->volName);
      },
      [](int cap, int used, void* it) {
        auto* e = static_cast<icChgVolEntry_t*>(it);
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "%s(): Data buffer is full \ndLen=<%d>, listLen=<%d>, vgLen=<%d> volLen=<%d> \n",
                 "iccuPackChgedVolList", cap, used, static_cast<int>(vcharSize(e->vgName)),
                 static_cast<int>(vcharSize(e->volName)));
      });
}

void iccuPackSourceLunList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list) {
  packList(
      blob, length, index, list, 0, 0, [](void* it) { return vcharSize(static_cast<const char*>(it)); },
      [](void* it, unsigned char* at) {
        uint32_t n = 0;
        iccuPackVChar(at, &n, static_cast<const char*>(it));
      },
      [](int cap, int used, void* it) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "%s(): Data buffer is full \ndLen=<%d>, dataLen=<%d>, sourceLunLen=<%d> \n", "iccuPackSourceLunList",
                 cap, used, static_cast<int>(vcharSize(static_cast<const char*>(it))));
      });
}

void iccuPackAppData(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list) {
  const uint32_t first = *index;
  if (*length >= 6) {
    putVersion(blob);
    SetFour(blob + 2, 0);
  }
  packList(
      blob, length, index, list, 6, 0, [](void*) { return 4u; },
      [](void* it, unsigned char* at) { SetFour(at, *static_cast<uint32_t*>(it)); },
      [](int cap, int used, void*) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Data buffer is full \ndLen=<%d>, listLen=<%d> \n",
                 "iccuPackAppData", cap, used);
      });
  if (*length >= 6) SetFour(blob + 2, *index - first);
}

void iccuPackDbLogPathList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list) {
  if (*length >= 2) putVersion(blob);
  packList(
      blob, length, index, list, 2, 8, [](void*) { return uint32_t{IC_DBLOG_ITEM}; },
      [](void* it, unsigned char* at) { memcpy(at, it, IC_DBLOG_ITEM); },
      [](int cap, int used, void*) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "%s(): Data buffer is full \ndLen=<%d>, listLen=<%d>, structLen=<%d> \n", "iccuPackDbLogPathList",
                 cap, used, static_cast<int>(IC_DBLOG_ITEM));
      });
}

int iccuUnpackAppFsList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list) {
  const char* who = "iccuUnpackAppFsList";
  vbCursor c(blob, blob ? blobLength : 0);
  if (int rc = version(who, &c)) return rc;
  // Each entry takes at least 10 bytes: a count beyond that is refused before anything.
  if (count > c.n / 10) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %u entries do not fit %u bytes\n", who,
             static_cast<unsigned>(count), static_cast<unsigned>(c.n));
    return RC_BAD_VERB;
  }
  TmpName tmp;
  if (!tmp.p) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "iccuUnpackAppFsList(): Failed to allocate memory for tmp name entry. RC: <%d>\n", RC_NO_MEMORY);
    return static_cast<int>(RC_NO_MEMORY);
  }
  char* const name = tmp.p;
  return guarded([&] {
    for (uint32_t i = 0; i < count; i++) {
      uint64_t size = 0;
      if (!c.U64(&size)) return static_cast<int>(RC_BAD_VERB);
      takeText(&c, name, IC_BLOB_NAME, __FILE__, __LINE__);
      auto* e = static_cast<icAppFsEntry_t*>(newItem(sizeof(icAppFsEntry_t)));
      if (e == nullptr) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "iccuUnpackAppFsList(): Failed to allocate memory for appFS entry. RC: <%d>\n", RC_NO_MEMORY);
        return static_cast<int>(RC_NO_MEMORY);
      }
      e->size = size;
      memcpy(e->name, name, IC_BLOB_NAME);
      static_assert(sizeof e->name >= IC_BLOB_NAME);
      if (!append(list, e)) return static_cast<int>(RC_NO_MEMORY);
    }
    return 0;
  });
}

int iccuUnPackChgedVolList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list) {
  const char* who = "iccuUnPackChgedVolList";
  vbCursor c(blob, blob ? blobLength : 0);
  if (int rc = version(who, &c)) return rc;
  if (count > c.n / 4) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %u entries do not fit %u bytes\n", who,
             static_cast<unsigned>(count), static_cast<unsigned>(c.n));
    return RC_BAD_VERB;
  }
  TmpName tmp;
  if (!tmp.p) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Failed to allocate memory for tmp name entry. RC: <%d>\n",
             who, RC_NO_MEMORY);
    return static_cast<int>(RC_NO_MEMORY);
  }
  char* const name = tmp.p;
  return guarded([&] {
    for (uint32_t i = 0; i < count; i++) {
      takeText(&c, name, IC_BLOB_NAME, __FILE__, __LINE__);
      auto* e = static_cast<icChgVolEntry_t*>(newItem(sizeof(icChgVolEntry_t)));
      if (e == nullptr) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "%s(): Failed to allocate memory for changed volume list entry. RC: <%d>\n", who, RC_NO_MEMORY);
        return static_cast<int>(RC_NO_MEMORY);
      }
      static_assert(sizeof e->vgName >= IC_BLOB_NAME && sizeof e->volName >= IC_BLOB_NAME);
      memcpy(e->vgName, name, IC_BLOB_NAME);
      // A volume name cut short leaves the half-made entry to be freed here.
      try {
        takeText(&c, name, IC_BLOB_NAME, __FILE__, __LINE__);
      } catch (int) {
        ZORFREE(e);
        throw;
      }
      memcpy(e->volName, name, IC_BLOB_NAME);
      if (!append(list, e)) return static_cast<int>(RC_NO_MEMORY);
    }
    return 0;
  });
}

int iccuUnpackDbLogPathList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list) {
  const char* who = "iccuUnpackDbLogPathList";
  vbCursor c(blob, blob ? blobLength : 0);
  if (int rc = version(who, &c)) return rc;
  if (count > c.n / IC_DBLOG_ITEM) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %u records do not fit %u bytes\n", who,
             static_cast<unsigned>(count), static_cast<unsigned>(c.n));
    return RC_BAD_VERB;
  }
  for (uint32_t i = 0; i < count; i++) {
    const unsigned char* rec = nullptr;
    if (!c.Take(IC_DBLOG_ITEM, &rec)) return RC_BAD_VERB;
    auto* e = static_cast<icDbLogPath_t*>(newItem(sizeof(icDbLogPath_t)));
    if (e == nullptr) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): No more memory\n", who);
      return RC_NO_MEMORY;
    }
    memcpy(e, rec, IC_DBLOG_ITEM);
    e->path[sizeof e->path - 1] = '\0';
    if (!append(list, e)) return RC_NO_MEMORY;
  }
  return 0;
}

int iccuUnPackSourceLunList(const unsigned char* blob, uint32_t blobLength, LinkedList_t* list) {
  vbCursor c(blob, blob ? blobLength : 0);
  return guarded([&] {
    while (c.n > 0) {
      auto* name = static_cast<char*>(newItem(IC_LUN_ITEM));
      if (name == nullptr) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): No more memory\n", "iccuUnPackSourceLunList");
        return static_cast<int>(RC_NO_MEMORY);
      }
      try {
        takeText(&c, name, IC_LUN_ITEM, __FILE__, __LINE__);
      } catch (int) {
        ZORFREE(name);
        throw;
      }
      if (!append(list, name)) return static_cast<int>(RC_NO_MEMORY);
    }
    return 0;
  });
}

int iccuUnpackAppData(const unsigned char* blob, uint32_t blobLength, LinkedList_t* list) {
  const char* who = "iccuUnpackAppData";
  vbCursor c(blob, blob ? blobLength : 0);
  if (int rc = version(who, &c)) return rc;
  uint32_t count = 0;
  if (!c.U32(&count) || count > c.n / 4) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %u partitions do not fit %u bytes\n", who,
             static_cast<unsigned>(count), static_cast<unsigned>(c.n));
    return RC_BAD_VERB;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t num = 0;
    c.U32(&num);
    auto* e = static_cast<uint32_t*>(newItem(sizeof(uint32_t)));
    if (e == nullptr) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "%s(): Failed to allocate memory for DB Partition entry. RC: <%d>\n", who, RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    *e = num;
    if (!append(list, e)) return RC_NO_MEMORY;
  }
  return 0;
}

// ---- Action data ------------------------------------------------------------------------

void iccuPackInitHWData(unsigned char* blob, uint32_t* length, uint16_t hwType, const unsigned char* user,
                        uint32_t userLength, const unsigned char* password, uint32_t passwordLength,
                        const char* serverName, const char* secondServerName, const char* serverHome,
                        const char* javaHome, const char* csPortNum, uint32_t csTimeOut, uint32_t csCopyRate) {
  const uint32_t cap = *length;
  *length = 0;
  if (userLength > IC_HW_CRED || passwordLength > IC_HW_CRED) return;
  const char* texts[5] = {serverName, secondServerName, serverHome, javaHome, csPortNum};
  uint32_t sizes[5];
  uint64_t total = 16 + static_cast<uint64_t>(userLength) + passwordLength;
  for (int i = 0; i < 5; i++) {
    sizes[i] = vcharSize(texts[i]);
    if (sizes[i] == 0) return;
    total += sizes[i];
  }
  if (total > cap || blob == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackInitHWData(): %u bytes do not fit %u\n",
             static_cast<unsigned>(total), static_cast<unsigned>(cap));
    return;
  }
  unsigned char* at = blob;
  putVersion(at);
  SetTwo(at + 2, hwType);
  at += 4;
  SetTwo(at, static_cast<unsigned short>(userLength));
  if (userLength) memcpy(at + 2, user, userLength);
  at += 2 + userLength;
  SetTwo(at, static_cast<unsigned short>(passwordLength));
  if (passwordLength) memcpy(at + 2, password, passwordLength);
  at += 2 + passwordLength;
  for (int i = 0; i < 5; i++) {
    uint32_t n = 0;
    iccuPackVChar(at, &n, texts[i]);
    at += n;
  }
  SetFour(at, csTimeOut);
  SetFour(at + 4, csCopyRate);
  at += 8;
  *length = static_cast<uint32_t>(at - blob);
}

int iccuUnpackInitHWData(const unsigned char* blob, uint32_t blobLength, uint16_t* hwType, unsigned char* user,
                         uint32_t* userLength, unsigned char* password, uint32_t* passwordLength, char* serverName,
                         char* secondServerName, char* serverHome, char* javaHome, char* csPortNum,
                         uint32_t* csTimeOut, uint32_t* csCopyRate) {
  vbCursor c(blob, blob ? blobLength : 0);
  uint16_t ver = 0;
  if (!c.U16(&ver) || ver != IC_BLOB_VERSION) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuUnpackInitHWData(): invalid version=%d\n", ver);
    return RC_BAD_VERB;
  }
  return guarded([&] {
    uint16_t hw = 0;
    if (!c.U16(&hw)) return static_cast<int>(RC_BAD_VERB);
    *hwType = hw;
    unsigned used = iccuVChar2Mem(c.p, static_cast<uint32_t>(c.n), user, IC_HW_CRED);
    *userLength = used - 2;
    c.Skip(used);
    used = iccuVChar2Mem(c.p, static_cast<uint32_t>(c.n), password, IC_HW_CRED);
    *passwordLength = used - 2;
    c.Skip(used);
    char* texts[5] = {serverName, secondServerName, serverHome, javaHome, csPortNum};
    for (char* t : texts) takeText(&c, t, IC_HW_TEXT, __FILE__, __LINE__);
    uint32_t a = 0, b = 0;
    if (!c.U32(&a) || !c.U32(&b)) return static_cast<int>(RC_BAD_VERB);
    *csTimeOut = a;
    *csCopyRate = b;
    return 0;
  });
}

void iccuPackInitSnapshotData(unsigned char* blob, uint32_t* length, uint8_t provider, uint32_t snapType,
                              kvtSnapVolumeList_t** cursor) {
  const uint32_t cap = *length;
  if (cap < 7) {
    *length = 0;
    return;
  }
  putVersion(blob);
  blob[2] = provider;
  SetFour(blob + 3, snapType);
  uint32_t used = 7;
  for (kvtSnapVolumeList_t* r = *cursor; r != nullptr; r = r->next) {
    const uint32_t src = vcharSize(r->sourceName), tgt = vcharSize(r->targetName), ss = vcharSize(r->sourceName2),
                   ts = vcharSize(r->targetName2);
    const uint64_t size = 16ull + src + tgt + ss + ts;
    if (!src || !tgt || !ss || !ts || used + size > cap) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "iccuPackInitSnapshotData(): Data buffer is full dLeng=<%u>, dataLeng=<%u>, srcLen=<%u>, "
               "tgtLen=<%u>srcSerialLen=<%u>, tgtSerialLen=<%u>\n",
               static_cast<unsigned>(cap), static_cast<unsigned>(used), static_cast<unsigned>(src),
               static_cast<unsigned>(tgt), static_cast<unsigned>(ss), static_cast<unsigned>(ts));
      *cursor = r;
      *length = used;
      return;
    }
    unsigned char* at = blob + used;
    uint32_t n = 0;
    iccuPackVChar(at, &n, r->sourceName);
    at += n;
    SetEight(at, r->value1);
    at += 8;
    iccuPackVChar(at, &n, r->targetName);
    at += n;
    SetEight(at, r->value2);
    at += 8;
    iccuPackVChar(at, &n, r->sourceName2);
    at += n;
    iccuPackVChar(at, &n, r->targetName2);
    at += n;
    used = static_cast<uint32_t>(at - blob);
  }
  *cursor = nullptr;
  *length = used;
}

int iccuUnpackInitSnapshotData(const unsigned char* blob, uint32_t blobLength, uint8_t* provider,
                               uint32_t* snapType, kvtSnapVolumeList_t** chain) {
  vbCursor c(blob, blob ? blobLength : 0);
  uint16_t ver = 0;
  *chain = nullptr;
  if (!c.U16(&ver) || ver != IC_BLOB_VERSION) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuUnpackInitSnapshotData(): invalid version=%d\n", ver);
    return RC_BAD_VERB;
  }
  uint8_t prov = 0;
  uint32_t type = 0;
  if (!c.U8(&prov) || !c.U32(&type)) return RC_BAD_VERB;
  *provider = prov;
  *snapType = type;
  kvtSnapVolumeList_t* head = nullptr;
  kvtSnapVolumeList_t** tail = &head;
  const int rc = guarded([&] {
    std::vector<char> t(IC_SNAP_TEXT);
    while (c.n > 0) {
      auto* r = static_cast<kvtSnapVolumeList_t*>(newItem(sizeof(kvtSnapVolumeList_t)));
      if (r == nullptr) return static_cast<int>(RC_NO_MEMORY);
      *tail = r;
      tail = &r->next;
      char** names[4] = {&r->sourceName, &r->targetName, &r->sourceName2, &r->targetName2};
      for (int i = 0; i < 4; i++) {
        takeText(&c, t.data(), IC_SNAP_TEXT, __FILE__, __LINE__);
        bool failed = false;
        *names[i] = dupText(t.data(), &failed);
        if (failed) return static_cast<int>(RC_NO_MEMORY);
        if (i == 0 && !c.U64(&r->value1)) return static_cast<int>(RC_BAD_VERB);
        if (i == 1 && !c.U64(&r->value2)) return static_cast<int>(RC_BAD_VERB);
      }
    }
    return 0;
  });
  if (rc != 0) {
    if (rc == RC_NO_MEMORY) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuUnpackInitSnapshotData(): No more memory\n");
    freeSnapList(head, 1);
    return rc;
  }
  *chain = head;
  return 0;
}

namespace {
void packHandle(unsigned char* blob, uint32_t* length, uint32_t handle) {
  if (*length < 6 || blob == nullptr) {
    *length = 0;
    return;
  }
  putVersion(blob);
  SetFour(blob + 2, handle);
  *length = 6;
}
int unpackHandle(const char* who, const unsigned char* blob, uint32_t blobLength, uint32_t* handle) {
  vbCursor c(blob, blob ? blobLength : 0);
  uint16_t ver = 0;
  uint32_t h = 0;
  if (!c.U16(&ver) || ver != IC_BLOB_VERSION) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): invalid version=<%d>\n", who, ver);
    return RC_BAD_VERB;
  }
  if (!c.U32(&h)) return RC_BAD_VERB;
  *handle = h;
  return 0;
}
}  // namespace

void iccuPackStartSnapshotData(unsigned char* blob, uint32_t* length, uint32_t h) { packHandle(blob, length, h); }
void iccuPackStopSnapshotData(unsigned char* blob, uint32_t* length, uint32_t h) { packHandle(blob, length, h); }
void iccuPackCancelSnapshotData(unsigned char* blob, uint32_t* length, uint32_t h) { packHandle(blob, length, h); }
int iccuUnpackStartSnapshotData(const unsigned char* blob, uint32_t n, uint32_t* h) {
  return unpackHandle("iccuUnpackStartSnapshotData", blob, n, h);
}
int iccuUnpackStopSnapshotData(const unsigned char* blob, uint32_t n, uint32_t* h) {
  return unpackHandle("iccuUnpackStopSnapshotData", blob, n, h);
}
int iccuUnpackCancelSnapshotData(const unsigned char* blob, uint32_t n, uint32_t* h) {
  return unpackHandle("iccuUnpackCancelSnapshotData", blob, n, h);
}
