// Object enumeration: an object list (each object a directory and a file
// pattern, with or without wildcards, optionally recursive) turned into the
// names of the files it stands for, one at a time, with each object's volume resolved
// to the snapshot volume it was copied to when asked and the list's exclusion
// patterns applied.  Also the rewrite of an audit file onto the snapshot volumes.
#pragma once

#include <cstdint>

#include "common/cu/snaplist.h"
#include "common/ut/listsort.h"

struct LinkedList_t;

// One object of the list; objEnumDeleteFileEntry frees it and its texts.
struct objEnumFile_t {
  uint32_t recursive;
  unsigned char attribute;  // handed back with every name of the object
  char* path;
  char* fileSpec;
  char* altLocation;  // read from here instead of path when not empty
  char* text4;
};

// The object list; objEnumDeleteEnumEntry frees it, its texts and its lists.
struct objEnum_t {
  char* text1;
  char* text2;
  LinkedList_t* objects;   // of objEnumFile_t*
  LinkedList_t* excludes;  // of compiled patterns (mxCompile), owned blocks
  int32_t altVolumeScan;   // resolve every object's volume to its snapshot volume
  int32_t resolveByPath;   // by the object's path itself, not its file-space name
  int32_t includeDirs;     // directories of an expansion are names too
  char* writerName;        // traced only
  int32_t inUse;           // 1 once a file copy has taken it up
};

// The scan, owned by the caller from objEnumScanBegin to objEnumScanEnd.
struct objEnumScanHandle_t {
  uint32_t objectIndex;
  int32_t expanding;
  LinkedList_t* volumeList;  // of kvtSnapVolumeList_t*: volumeName, targetName (the
                             // snapshot volume), value4 nonzero to compare non-UNC
                             // forms; not owned
  LinkedList_t* expansion;   // of psEnumEntry_t*, owned
  uint32_t expansionIndex;
};

enum : unsigned { OBJENUM_NAME_BUF = 1280 };

// A new scan: 0, or 102.
int objEnumScanBegin(objEnumScanHandle_t** handle, LinkedList_t* volumeList);
// The next file name into name (OBJENUM_NAME_BUF), its volume into actualVolume when
// the volume is resolved, and the object's attribute: 0, 121 when the objects are
// done, or the failure (102, 109, 105, the enumeration's code).
int objEnumGetNextObj(objEnumScanHandle_t* handle, objEnum_t* objects, char* name, char* actualVolume,
                      unsigned char* attribute);
// The same walk answering the name to read (under the alternate location when the
// object has one) and the name to write (the same name under the object's path).
int objEnumGetNextObj(objEnumScanHandle_t* handle, objEnum_t* objects, char* sourceName, char* destinationName,
                      char* actualVolume);
void objEnumScanEnd(objEnumScanHandle_t* handle);
int objEnumDeleteEnumEntry(objEnum_t* objects);
int objEnumDeleteFileEntry(objEnumFile_t* file);

// Rewrites an audit file so that its paths name the snapshot volumes; lines on no
// snapshot volume are dropped.  0, 104 when a file cannot be opened, or the failure.
int objEnumAuditFileSub(char* path, LinkedList_t* volumeList);
// The volume entry with the longest volume name that begins name (case ignored):
// its volume, snapshot volume and the rest of name (buffers of OBJENUM_NAME_BUF).
// 0, 105 when none holds it, 109 for missing arguments.
int GetBestVolumeMatch(char* name, LinkedList_t* volumeList, char* volume, char* snapshotVolume, char* rest);
// The volume list's comparator (entry, name): equal, greater or less, case ignored.
dsCompare_t SearchOnVolume(void* entry, void* name);
// *excluded 1 when an exclusion pattern of objects matches name: 0 or the failure.
int ExcludeFile(char* name, objEnum_t* objects, LinkedList_t* volumeList, int* excluded);
