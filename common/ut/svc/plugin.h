// Plug-in loader: the process-wide table of "libPi*" libraries found in the plug-in
// directory, their identities, entry points and objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

struct MutexDesc;
struct fileSpec_t;
class SharedUtil;

enum : uint8_t {
  PI_TYPE_ENCRYPTION = 4,
  PI_TYPE_IMAGE = 5,
  PI_TYPE_NAS = 8,
  PI_TYPE_SNAPSHOT = 9,
  PI_TYPE_VARNEL = 11,
  PI_TYPE_ORX = 12,
  PI_TYPE_HDW = 13,
  PI_TYPE_WINHSMBA = 14,
  PI_TYPE_VCLOUD = 15,
};

enum : int {
  PI_RC_BAD_TABLE = 4001,
  PI_RC_NO_HANDLE = RC_VCD_REFUSED,  // no plug-in of the type or handle
  PI_RC_NOT_SUPPORTED = 4005,
  PI_RC_NO_SNAP_PROVIDER = 665,
};

enum : uint32_t {
  PI_TABLE_MARKER = 0x616C7554,
  PI_FIRST_HANDLE = 1313,
  PI_ST_DIRLIST = 0x00010000,
  PI_ST_DIRLIST_AGAIN = 0xC2010000,
  PI_ST_CANDLIST = 0x00020000,
  PI_ST_CANDLIST_AGAIN = 0xC2020000,
  PI_ST_NO_CANDIDATE = 0xC1000000,
  PI_ST_DIR_UNREADABLE = 0xC4000000,
  PI_ST_NOT_SUPPORTED = 0xFFFFFFFF,
};

// What the loader hands to piQueryApp.
struct piQueryAppIn_t {
  uint16_t structVersion;  // 1
  SharedUtil* util;        // the process's service interface
  unsigned char reserved[24];
};

// The identity record a plug-in fills.
struct piQueryAppOut_t {
  uint16_t structVersion;
  char pluginName[17];
  char libraryName[256];
  char banner[1025];
  uint16_t version;
  uint16_t release;
  uint16_t level;
  uint16_t unused;
  uint32_t funcMap;
  uint8_t type;
  void* specificInfo;  // 20-byte type-specific record, or null
  uint16_t subLevel;   // read when version * 10 + release >= 53
  char versionText[22];
};

// Type-specific record of a snapshot plug-in.
struct piSnapSpecific_t {
  uint16_t structVersion;  // 1
  uint32_t stackPosition;  // 1 file system, 2 volume manager, 3 hardware
  uint32_t provider;       // 1..12
  uint32_t snapFuncMap;
  unsigned char unused[4];
};
enum : size_t { PI_SPECIFIC_SIZE = 20 };
static_assert(sizeof(piSnapSpecific_t) == PI_SPECIFIC_SIZE, "snapshot record is 20 bytes");

struct piInfoBlock {
  uint32_t funcMap;
  uint8_t type;
  uint16_t version;
  uint16_t release;
  uint16_t level;
  char pluginName[17];
  char libraryName[256];
  char banner[1025];
  char libraryPath[1024];
  uint16_t subLevel;
  char versionText[24];
  unsigned char* specific;  // private copy of the 20 specific bytes, or null
};

// Init records belong to the operation code of each type; the loader passes them on.
struct piInitIn_t {
  uint16_t structVersion;
  SharedUtil* util;
  unsigned char rest[256];
};
struct piInitOut_t {
  uint16_t structVersion;
  unsigned char rest[256];
};

typedef uint16_t (*piInitFn)(piInitIn_t*, piInitOut_t*);
typedef void (*piTermFn)();
typedef int (*piQueryAppFn)(piQueryAppIn_t*, piQueryAppOut_t*);

struct piFunctions_t {
  void* slot[16];  // slot 0 init, slot 1 terminate
};

struct piTableEntry {
  uint16_t handle;
  void* library;
  piQueryAppFn queryApp;
  piInfoBlock info;
  piFunctions_t functions;
  int inUse;
  piTableEntry* next;
};

struct Plugin_p {
  uint32_t status;
  uint8_t level[32];  // by plug-in type; 255 none
};

struct piTable {
  uint32_t marker;  // PI_TABLE_MARKER while valid
  uint32_t state;   // 1 ready, 2 terminating
  piTableEntry* first;
  Plugin_p* support;
};

struct Plugin_t {
  piInfoBlock info;
  piFunctions_t functions;
};

struct piNameList {
  char* text;
  piNameList* next;
};

extern piTable* pluginTableP;
extern piTermFn GlobalImageTerminateP;

void piInitGlobalPluginTable(void* clientOptions);
piTable* getPiGlobalTableHandle();
uint8_t piGetPluginEntries(piTable* t, uint32_t mask, uint8_t type, uint16_t* handles);
int piGetPluginInfo(piTable* t, uint16_t handle, piInfoBlock* out);
void piGetSupportArray(piTable* t, uint8_t* out32, uint8_t* count);
char* piGetPluginType(uint8_t type, char* out);
char* piGetPluginSpecificInfo(uint8_t type, const void* specific, char* out);
char* piGetSnapProviderStr(uint32_t provider, char* out);
char* piGetSnapTypeStr(uint32_t flags, char* out);
Plugin_t* new_PiObj(piTable* t, uint16_t handle, piInitIn_t* in, piInitOut_t* out, int* rc);
void destroy_PiObj(Plugin_t* obj);
int IsPluginAvailable(uint8_t type);
void piQueryPlugin(int detail);
void piGlobalTerminate();
void piResetAPI();
int PiIsPluginSupported(uint8_t type);
void PiTestPlugin();

// Platform side.
int psPluginSupported();
int psRawImgSupported();
int psDRCDImgSupported();
// Image file specifications, released with fmDeleteFileSpec.  The file space is the
// volume name, path and file name are empty; for psCreateImgFileSpec a name under
// "/dev/" longer than five characters loses a trailing "/".  Null for a null or
// empty name and when out of memory.
fileSpec_t* psCreateImgFileSpec(const char* volume);
// The same without the "/dev/" rule; its file space is copied into fileSpaceBuffer
// (PSOPER_BUF bytes; may be null), cut to the buffer.
fileSpec_t* psCreateImgRestSrcFileSpec(const char* volume, char* fileSpaceBuffer);
// The destination of an image restore: with imageToFile the operand parsed as a
// restore destination against source (a file), otherwise a volume as above.  Null
// when the name is not usable.
fileSpec_t* psCreateImgRestDestFileSpec(const char* name, fileSpec_t* source, int imageToFile);
int psGetPluginInstallDir(char* out, size_t size);
int psPluginMakeDirList(piNameList** list, uint32_t* status);
int psPluginMakeCandidateList(piNameList* dirs, piNameList** list, uint32_t* status);
int psPluginIsValid(const char* path, void** library, void* clientOptions);
void* psGetProcAddress(void* library, const char* name);
int psPluginUnload(void* library);
void piFreeNameList(piNameList* list);
// Refuses a plug-in file or folder that others than its owner and root may change.
bool psPluginSafePath(const char* path);

// Test seam: the plug-in directory (null restores the default lookup).
void psSetPluginDir(const char* dir);
