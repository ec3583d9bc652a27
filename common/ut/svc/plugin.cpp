// Plug-in loader: builds the process-wide table, creates plug-in objects and lists
// and terminates the plug-ins.
#include "common/string/DStringUtils.h"
#include "common/ut/svc/plugin.h"

#include <cstdio>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/unx/pssmall.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// The functions here work on one table, reached through pluginTableP. piInitGlobalPluginTable
// scans the plug-in directory through the ps functions, asks each accepted library for its
// identity, resolves its entry points by type and then marks the table ready. Later access goes by
// handle: piGetPluginEntries yields handles, and new_PiObj turns one into an object after running
// the plug-in's init under plugin_mutex. An object owns its specific bytes but shares the loaded
// library with the table, so its functions must not be called after piGlobalTerminate. The text
// functions serve the trace and the printed listing.
piTable* pluginTableP = nullptr;
// Points into the code of the last image plug-in loaded, so it has to be cleared when the
// libraries are unloaded.
piTermFn GlobalImageTerminateP = nullptr;


namespace {

// Created with the table and destroyed with it; new_PiObj holds it just around the plug-in's init
// call.
MutexDesc* plugin_mutex = nullptr;

// A name's position is its slot number in piFunctions_t, so the order is fixed. Slot 0 must stay
// the init and slot 1 the terminate, because PiInitPlugin and piGlobalTerminate call them by index
// without looking at the type's list.
const char* const kImageSlots[] = {"piImgInit", "piTerminate", "piImgBeginQuery", "piImgClose",
                                   "piImgEndQuery", "piImgGet", "piImgGetQueryResp", "piImgOpen",
                                   "piImgSend", "piImgQueryDisk", nullptr};
// Sixteen names fill the whole slot array, so there is no closing null, and another name would
// need a larger piFunctions_t.
const char* const kNasSlots[] = {"piNasInit", "piTerminate", "piNasBeginQuery", "piNasClose",
                                 "piNasEndQuery", "piNasGet", "piNasGetQueryResp", "piNasOpen",
                                 "piNasSend", "piNasSignOnAsAdmin", "piNasSignOnAuthEx",
                                 "piNasSoAuthResult", "piNasBeginVerifierUpdate", "piNasVerifierUpdate",
                                 "piNasDelete", "piNasLoadToc"};
const char* const kSnapSlots[] = {"piSnapshotInit", "piTerminate", "kvtInitializeSnapshot",
                                  "kvtInitializeSnapshotSet", "kvtTerminateSnapshot",
                                  "kvtStartSnapshot", "kvtEndSnapshot", "kvtOBFGetInfo",
                                  "kvtSnapshotStatusCallback", "kvtPostStartSnapshot",
                                  "kvtPreStartSnapshot", "kvtSnapshotGetErrorInfo", "kvtCancelSnapshot",
                                  "kvtSnapshotAction", nullptr};
// piGlobalTerminate calls slot 1, piTerminateUNX; piVarnelTermUNX in slot 9 is not called by the
// loader.
const char* const kVarnelSlots[] = {"piVarnelInitUNX", "piTerminateUNX", "piVarnelOpenUNX",
                                    "piVarnelCloseUNX", "piVarnelBeginQueryUNX", "piVarnelEndQueryUNX",
                                    "piVarnelGetNextQObjUNX", "piVarnelSendUNX", "piVarnelRecvUNX",
                                    "piVarnelTermUNX", nullptr};
const char* const kHdwSlots[] = {"piHdwInit", "piTerminate", "piHdwOpen", "piHdwClose",
                                 "piHdwStatus", "piHdwPerformAction", nullptr};
const char* const kHsmSlots[] = {"piHsmBaInit", "piTerminate", "piIsStubReadable", "piRegister",
                                 "piCleanUpThread", "piRetrieveFile", "piCalcReparsePointCRC",
                                 "piQueryKVTInf", "piRunOrderedRetrieve", "piGetVolumeFileList", nullptr};
const char* const kVcloudSlots[] = {"piVcloudJniInit", "piTerminate", "piGetInstance", nullptr};

// The counts leave out the closing null and must change together with the lists: too large a count
// would hand a null name to the symbol lookup, too small a one would leave the last slots empty. A
// type without a list gives 0 and null.
const char* const* slotNames(uint8_t type, size_t* count) {
  switch (type) {
    case PI_TYPE_IMAGE: *count = 10; return kImageSlots;
    case PI_TYPE_NAS: *count = 16; return kNasSlots;
    case PI_TYPE_SNAPSHOT: *count = 14; return kSnapSlots;
    case PI_TYPE_VARNEL: *count = 10; return kVarnelSlots;
    case PI_TYPE_HDW: *count = 6; return kHdwSlots;
    case PI_TYPE_WINHSMBA: *count = 10; return kHsmSlots;
    case PI_TYPE_VCLOUD: *count = 3; return kVcloudSlots;
    default: *count = 0; return nullptr;
  }
}

// A name the library does not export leaves a null slot, so a slot has to be tested before it is
// called. With no list for the type the loop does not run and the slots stay null from the zeroed
// entry.
void PiLoadFuncTable(piTableEntry* e) {
  size_t n = 0;
  const char* const* names = slotNames(e->info.type, &n);
  for (size_t i = 0; i < n; ++i) e->functions.slot[i] = psGetProcAddress(e->library, names[i]);
  // With several image plug-ins the last one loaded wins, since each overwrites the pointer.
  if (e->info.type == PI_TYPE_IMAGE)
    GlobalImageTerminateP = reinterpret_cast<piTermFn>(e->functions.slot[1]);
}

// Version 5 release 3 gives 53 and passes; version 5 release 2 gives 52 and does not. It decides
// whether subLevel and versionText are read from the plug-in's record at all.
bool newStyle(const piInfoBlock& b) { return b.version * 10 + b.release >= 53; }

// Expects a zeroed block: fields that are not copied, such as subLevel for an older plug-in, keep
// their zeros.
void PiCopyAppInfo(piInfoBlock* b, const piQueryAppOut_t& q, const char* path) {
  b->funcMap = q.funcMap;
  b->type = q.type;
  b->version = q.version;
  b->release = q.release;
  b->level = q.level;
  StrCopyCut(b->pluginName, sizeof b->pluginName, q.pluginName);
  StrCopyCut(b->libraryName, sizeof b->libraryName, q.libraryName);
  StrCopyCut(b->banner, sizeof b->banner, q.banner);
  // Tests the block, not q, so version and release must have been copied above.
  if (newStyle(*b)) {
    b->subLevel = q.subLevel;
    StrCopyCut(b->versionText, sizeof b->versionText, q.versionText);
  }
  // The record belongs to the plug-in, so the entry takes its own copy, which lives until
  // piGlobalTerminate frees it.
  if (q.specificInfo) {
    b->specific = static_cast<unsigned char*>(zorMalloc(PI_SPECIFIC_SIZE, trSrcFile, __LINE__));
    if (!b->specific) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "PiCopyAppInfo(): No more memory.\n");
      return;
    }
    std::memcpy(b->specific, q.specificInfo, PI_SPECIFIC_SIZE);
  }
  StrCopyCut(b->libraryPath, sizeof b->libraryPath, path);
}

// Only image and NAS get a level here; the slots of the other types keep the 255 set when the
// table was made.
void registerType(Plugin_p* s, uint8_t type) {
  if (type == PI_TYPE_IMAGE) s->level[PI_TYPE_IMAGE] = 10;
  if (type == PI_TYPE_NAS) s->level[PI_TYPE_NAS] = 22;
}

// A table whose scan ended early still has marker and state 0 and fails here, as does one in state
// 2 while it is being taken down.
bool tableValid(const piTable* t) { return t && t->marker == PI_TABLE_MARKER && t->state == 1; }

piTableEntry* findEntry(piTable* t, uint16_t handle) {
  for (piTableEntry* e = t ? t->first : nullptr; e; e = e->next)
    if (e->handle == handle) return e;
  return nullptr;
}

// Returns 0 without calling anything when slot 0 is empty, and this comes before the type test.
// With an init present, types 5, 8, 9, 11, 13, 14 and 15 go through, the same ones that have a
// name list in slotNames; the others get PI_RC_NOT_SUPPORTED.
uint16_t PiInitPlugin(piTableEntry* e, piInitIn_t* in, piInitOut_t* out) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter: PiInitPlugin\n");
  auto init = reinterpret_cast<piInitFn>(e->functions.slot[0]);
  if (!init) return 0;
  uint8_t t = e->info.type;
  if (t <= 4 || t == 6 || t == 7 || t == 10 || t == 12 || t >= 16) return PI_RC_NOT_SUPPORTED;
  return init(in, out);
}

}  // namespace

void piFreeNameList(piNameList* list) {
  while (list) {
    // Read before the node is freed; a null list simply skips the loop.
    piNameList* next = list->next;
    if (list->text) zorFree(list->text, trSrcFile, __LINE__);
    zorFree(list, trSrcFile, __LINE__);
    list = next;
  }
}

// Does nothing when a table exists, so a new scan needs piGlobalTerminate first. Failure is not
// reported to the caller: it shows as a null pluginTableP when memory runs out, or as a table
// without marker whose support status holds the reason.
void piInitGlobalPluginTable(void* clientOptions) {
  if (pluginTableP) return;
  piTable* t = static_cast<piTable*>(zorCalloc(1, sizeof(piTable), trSrcFile, __LINE__));
  if (!t) return;
  t->support = static_cast<Plugin_p*>(zorCalloc(1, sizeof(Plugin_p), trSrcFile, __LINE__));
  if (!t->support) {
    zorFree(t, trSrcFile, __LINE__);
    return;
  }
  // 255 stands for no level, because 0 could not be told from a real value.
  std::memset(t->support->level, 255, sizeof t->support->level);
  if (!plugin_mutex) plugin_mutex = pkCreateMutex();
  // Published before the scan, so that a build that finds nothing still leaves its status for
  // piQueryPlugin to print and later calls return at the top.
  pluginTableP = t;
  if (!psPluginSupported()) {
    t->support->status = PI_ST_NOT_SUPPORTED;
    return;
  }
  piNameList* dirs = nullptr;
  piNameList* candidates = nullptr;
  uint32_t status = 0;
  int found = 0;
  if (psPluginMakeDirList(&dirs, &status) == 1) {
    found = psPluginMakeCandidateList(dirs, &candidates, &status);
  } else {
    // Called with no directories just to set the status; it returns 0 at once and makes no list.
    psPluginMakeCandidateList(nullptr, &candidates, &status);
  }
  // The candidate step overwrites the directory step's status. An empty directory therefore ends
  // with 0x00020000 | 0xC1000000 = 0xC1020000, an unreadable one with 0xC4020000.
  if (!dirs || found <= 0) {
    t->support->status |= status;
    piFreeNameList(dirs);
    piFreeNameList(candidates);
    return;
  }
  // Points at the link to fill next, so entries are appended and the table keeps the sorted order
  // of the candidates.
  piTableEntry** tail = &t->first;
  uint16_t next = PI_FIRST_HANDLE;
  for (piNameList* c = candidates; c; c = c->next) {
    void* lib = nullptr;
    // On 1 the library is open and this loop owns it; each way out must either store it in an
    // entry or unload it.
    if (psPluginIsValid(c->text, &lib, clientOptions) != 1) continue;
    auto* e = static_cast<piTableEntry*>(zorCalloc(1, sizeof(piTableEntry), trSrcFile, __LINE__));
    if (!e) {
      psPluginUnload(lib);
      continue;
    }
    e->library = lib;
    e->queryApp = reinterpret_cast<piQueryAppFn>(psGetProcAddress(lib, "piQueryApp"));
    piQueryAppIn_t in{};
    in.structVersion = 1;
    in.util = ClientUtilP;
    // Zeroed so that fields the plug-in does not fill read as 0, empty or null. The result of
    // queryApp is not looked at.
    piQueryAppOut_t out{};
    if (e->queryApp) e->queryApp(&in, &out);
    // The type copied here selects the names that PiLoadFuncTable resolves, so the order of these
    // two calls matters.
    PiCopyAppInfo(&e->info, out, c->text);
    PiLoadFuncTable(e);
    // Only accepted libraries use up a number: of three candidates with the second refused, the
    // first gets 1313 and the third 1314.
    e->handle = next++;
    e->inUse = 0;
    registerType(t->support, e->info.type);
    char specText[160];
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "\n=========================================== \nplug-in name     : %s \nLibrary Path     : "
             "%s \nplug-in Version  : %d.%d.%d.%d %s \nPlugin specific-info : %s \n"
             "=========================================== \n",
             e->info.pluginName, e->info.libraryPath, e->info.version, e->info.release, e->info.level,
             e->info.subLevel, e->info.versionText,
             piGetPluginSpecificInfo(e->info.type, e->info.specific, specText));
    *tail = e;
    tail = &e->next;
  }
  piFreeNameList(dirs);
  piFreeNameList(candidates);
  // Set last, so that tableValid accepts the table only after the list is complete.
  t->marker = PI_TABLE_MARKER;
  t->state = 1;
}

piTable* getPiGlobalTableHandle() { return pluginTableP; }

// Returns how many entries have all bits of mask, at most 255 so that the count fits its type.
// With funcMap 0x6, mask 0x2 matches and 0x3 does not; mask 0 and type 0 match everything. Null
// handles just counts; otherwise the array needs room for every match.
uint8_t piGetPluginEntries(piTable* t, uint32_t mask, uint8_t type, uint16_t* handles) {
  if (!tableValid(t)) return 0;
  uint8_t n = 0;
  for (piTableEntry* e = t->first; e && n < 255; e = e->next) {
    if ((e->info.funcMap & mask) != mask) continue;
    if (type && e->info.type != type) continue;
    if (handles) handles[n] = e->handle;
    ++n;
  }
  return n;
}

// Returns 1 when found, else 0 with out untouched. The copy is shallow: out->specific points at
// the entry's bytes, must not be freed by the caller and ends with the table.
int piGetPluginInfo(piTable* t, uint16_t handle, piInfoBlock* out) {
  if (!t || handle == 0) return 0;
  piTableEntry* e = findEntry(t, handle);
  if (!e) return 0;
  *out = e->info;
  return 1;
}

// out32 needs 32 bytes, indexed by plug-in type. With no usable table count becomes 0 and out32 is
// not written.
void piGetSupportArray(piTable* t, uint8_t* out32, uint8_t* count) {
  if (!t || t->marker != PI_TABLE_MARKER || !t->support) {
    *count = 0;
    return;
  }
  std::memcpy(out32, t->support->level, 32);
  *count = 32;
}

// The longest name is "Encryption", so out needs at least 11 bytes.
char* piGetPluginType(uint8_t type, char* out) {
  const char* name;
  switch (type) {
    case PI_TYPE_ENCRYPTION: name = "Encryption"; break;
    case PI_TYPE_IMAGE: name = "Image"; break;
    case PI_TYPE_NAS: name = "NAS"; break;
    case PI_TYPE_SNAPSHOT: name = "SNAPSHOT"; break;
    case PI_TYPE_VARNEL: name = "Varnel"; break;
    case PI_TYPE_ORX: name = "ORX"; break;
    case PI_TYPE_HDW: name = "HDW"; break;
    case PI_TYPE_WINHSMBA: name = "WINHSMBA"; break;
    case PI_TYPE_VCLOUD: name = "vCloud"; break;
    default: name = "Invalid"; break;
  }
  std::strcpy(out, name);
  return out;
}

// Providers count from 1, so 3 picks names[2], "Logical Volume Snapshot", the longest at 24 bytes
// with its end. Other numbers print as signed: 0xFFFFFFFF gives "UNKNOWN:-1".
char* piGetSnapProviderStr(uint32_t provider, char* out) {
  static const char* const names[] = {"Native File System", "Volume Manager", "Logical Volume Snapshot",
                                      "Copy Services",      "Storage Array",  "Virtual Disk",
                                      "Cluster Volume",     "Tape Library",   "Network Filer",
                                      "Hardware Mirror",    "Software Mirror", "Cloud Volume"};
  if (provider >= 1 && provider <= 12) std::strcpy(out, names[provider - 1]);
  else std::sprintf(out, "UNKNOWN:%d", static_cast<int>(provider));
  return out;
}

// Joins the names of all set bits in table order with nothing between them: 0x3 gives
// "Copy-On-WriteFull-copy". No known bit gives an empty text. All fourteen together need 196 bytes
// in out.
char* piGetSnapTypeStr(uint32_t flags, char* out) {
  static const struct {
    uint32_t bit;
    const char* name;
  } bits[] = {{0x1, "Copy-On-Write"},
              {0x2, "Full-copy"},
              {0x4, "Incremental-refresh"},
              {0x8, "Virtualized Copy"},
              {0x10, "Raw Copy"},
              {0x20, "Incremental"},
              {0x40, "No-copy"},
              {0x80, "Cancel"},
              {0x400, "Cancel Full-copy"},
              {0x800, "Cancel No-copy"},
              {0x1000, "Cancel Incremental-copy"},
              {0x100, "Reverse Incremental-copy"},
              {0x200, "Reverse Full-copy"},
              {0x2000, "Snapshot Set"}};
  out[0] = '\0';
  for (const auto& b : bits)
    if (flags & b.bit) std::strcat(out, b.name);
  return out;
}

// The longest text takes 92 bytes with its end, so a caller's buffer must not be smaller. For a
// snapshot plug-in, specific must point at 20 readable bytes.
char* piGetPluginSpecificInfo(uint8_t type, const void* specific, char* out) {
  if (type != PI_TYPE_SNAPSHOT || !specific) {
    std::strcpy(out, "NONE");
    return out;
  }
  piSnapSpecific_t s;
  // Copied out rather than cast, because a plain byte buffer carries no promise of the record's
  // alignment.
  std::memcpy(&s, specific, sizeof s);
  char provider[32];
  piGetSnapProviderStr(s.provider, provider);
  static const char* const stacks[] = {"File-System", "Volume Manager", "HARDWARE"};
  char stack[16];
  if (s.stackPosition >= 1 && s.stackPosition <= 3) std::strcpy(stack, stacks[s.stackPosition - 1]);
  else std::sprintf(stack, "%u", s.stackPosition);
  std::sprintf(out, "<Provider:%s> <Stack Position:%s> <SnapFuncMap:%#8.8x>", provider, stack,
               s.snapFuncMap);
  return out;
}

// Returns an object for destroy_PiObj, or null with the reason in rc, which must not be null. A
// nonzero result of the plug-in's own init is passed on unchanged.
Plugin_t* new_PiObj(piTable* t, uint16_t handle, piInitIn_t* in, piInitOut_t* out, int* rc) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter: new_PiObj: handle(%d)\n", handle);
  *rc = 0;
  if (!t || t->marker != PI_TABLE_MARKER) {
    *rc = PI_RC_BAD_TABLE;
    return nullptr;
  }
  piTableEntry* e = findEntry(t, handle);
  if (!e) {
    *rc = PI_RC_NO_HANDLE;
    return nullptr;
  }
  // Memory is obtained before the init runs, so that no shortage can occur after a successful
  // init, which would then have to be undone.
  auto* obj = static_cast<Plugin_t*>(zorCalloc(1, sizeof(Plugin_t), trSrcFile, __LINE__));
  // The object's own copy of the specific bytes: the entry's goes with the table.
  unsigned char* specific = nullptr;
  if (obj && e->info.specific) {
    specific = static_cast<unsigned char*>(zorMalloc(PI_SPECIFIC_SIZE, trSrcFile, __LINE__));
    if (specific) memcpy(specific, e->info.specific, PI_SPECIFIC_SIZE);
  }
  if (!obj || (e->info.specific && !specific)) {
    if (obj) zorFree(obj, trSrcFile, __LINE__);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  // Serves the failures below, where obj is known to exist and specific may still be null.
  auto drop = [&] {
    if (specific) zorFree(specific, trSrcFile, __LINE__);
    zorFree(obj, trSrcFile, __LINE__);
  };
  if (!PiIsPluginSupported(e->info.type)) {
    drop();
    *rc = PI_RC_NOT_SUPPORTED;
    return nullptr;
  }
  int r;
  {
    MutexDescGuard hold(plugin_mutex);
    r = PiInitPlugin(e, in, out);
  }
  if (r != 0) {
    e->inUse = 0;
    drop();
    *rc = r;
    return nullptr;
  }
  // Tells piGlobalTerminate to call this plug-in's terminate and unload its library.
  e->inUse = 1;
  obj->info = e->info;
  // Replaces the entry's pointer that the struct copy brought along; otherwise destroy_PiObj would
  // free bytes the table still owns.
  obj->info.specific = specific;
  obj->functions = e->functions;
  return obj;
}

// Frees the object's memory only; the plug-in's terminate is left to piGlobalTerminate.
void destroy_PiObj(Plugin_t* obj) {
  if (!obj) return;
  if (obj->info.specific) zorFree(obj->info.specific, trSrcFile, __LINE__);
  zorFree(obj, trSrcFile, __LINE__);
}

// Needs the table to have been built: with none, the count is 0 and so is the answer. The platform
// tests come first, so an installed plug-in of an unsupported type still reports 0.
int IsPluginAvailable(uint8_t type) {
  if (!psPluginSupported()) return 0;
  if (type == PI_TYPE_IMAGE && !psSupportsImage()) return 0;
  if (type == PI_TYPE_SNAPSHOT && !psSupportsSnapshot()) return 0;
  if (type == PI_TYPE_NAS && !psSupportsNas()) return 0;
  return piGetPluginEntries(pluginTableP, 0, type, nullptr) > 0 ? 1 : 0;
}

void piQueryPlugin(int detail) {
  if (!psPluginSupported()) {
    std::printf("Plug-ins are not supported on this platform.\n");
    return;
  }
  piTable* t = pluginTableP;
  // Shared by the type and the info texts; each is printed before the next call overwrites it.
  char text[256];
  if (t && t->first) {
    std::printf("<<< Installed plug-ins: >>>\n");
    for (piTableEntry* e = t->first; e; e = e->next) {
      const piInfoBlock& b = e->info;
      std::printf("%s\n", b.banner);
      std::printf("plug-in name : %s\n", b.pluginName);
      std::printf("library name : %s\n", b.libraryName);
      std::printf("library path : %s\n", b.libraryPath);
      std::printf("function map : %#8.8x\n", b.funcMap);
      std::printf("plug-in type : %s\n", piGetPluginType(b.type, text));
      if (newStyle(b))
        std::printf("plug-in ver. : %d.%d.%d.%d %s\n", b.version, b.release, b.level, b.subLevel,
                    b.versionText);
      else
        std::printf("plug-in ver. : %d.%d.%d\n", b.version, b.release, b.level);
      std::printf("plug-in info.: %s\n", piGetPluginSpecificInfo(b.type, b.specific, text));
      std::printf("\n");
    }
  } else {
    std::printf("No plug-ins currently installed.\n\n");
  }
  if (!detail) return;
  std::printf("<<< Plug-in table information >>>\n");
  // The directory is looked up afresh, so this shows the present setting, not necessarily the one
  // the table was built from.
  piNameList* dirs = nullptr;
  uint32_t status = 0;
  if (psPluginMakeDirList(&dirs, &status) == 1) {
    for (piNameList* d = dirs; d; d = d->next)
      std::printf("Plug-in directory search path       : %s\n", d->text);
  } else {
    std::printf("Plug-in directory search path       : n/a\n");
  }
  piFreeNameList(dirs);
  std::printf("Plug-in name criteria               : %s\n", "libPi*");
  std::printf("Plug-in load member name            : n/a\n");
  if (t && t->marker == PI_TABLE_MARKER && t->support) {
    // An image plug-in, type 5 with level 10, prints as 0x05, 0x0000000a.
    for (int i = 0; i < 32; ++i)
      if (t->support->level[i] != 255)
        std::printf("Supported plug-in type/server level : %#2.2x, %#8.8x\n", i, t->support->level[i]);
  } else {
    std::printf("Supported plug-in type/server level : none\n");
  }
  std::printf("Return code from piTable creation   : %#8.8x\n\n", t && t->support ? t->support->status : 0);
}

void piGlobalTerminate() {
  piTable* t = pluginTableP;
  if (!t) return;
  // Makes piGetPluginEntries report nothing while the entries are being freed.
  t->state = 2;
  for (piTableEntry* e = t->first; e;) {
    piTableEntry* next = e->next;
    if (e->inUse) {
      // Must run before the unload, since the function lies in the library.
      if (auto term = reinterpret_cast<piTermFn>(e->functions.slot[1])) term();
      psPluginUnload(e->library);
    }
    if (e->info.specific) zorFree(e->info.specific, trSrcFile, __LINE__);
    zorFree(e, trSrcFile, __LINE__);
    e = next;
  }
  if (t->support) zorFree(t->support, trSrcFile, __LINE__);
  zorFree(t, trSrcFile, __LINE__);
  // Lets piInitGlobalPluginTable build a new table, with a new mutex, afterwards.
  pluginTableP = nullptr;
  GlobalImageTerminateP = nullptr;
  if (plugin_mutex) {
    pkDestroyMutex(plugin_mutex);
    plugin_mutex = nullptr;
  }
}

// Runs the image plug-in's terminate but leaves the table, its entries and their inUse marks as
// they are.
void piResetAPI() {
  if (GlobalImageTerminateP) GlobalImageTerminateP();
}

// The range covers types 11 to 15, so PI_TYPE_ORX passes although slotNames has no list for it.
int PiIsPluginSupported(uint8_t type) {
  return type == PI_TYPE_IMAGE || type == PI_TYPE_NAS || type == PI_TYPE_SNAPSHOT ||
         (type >= PI_TYPE_VARNEL && type <= PI_TYPE_VCLOUD);
}

void PiTestPlugin() {}
