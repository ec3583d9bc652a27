// Shared by the sub-file sources: the operations behind the object's slots and small
// helpers.  Not for other callers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/dc/dcobject.h"

// ---- Operations (the object's slots) ----------------------------------------
int dcBlock2Delta(dcObject*, const char*, const char*, const char*, uint64_t);
int dcBlockEmitAdd(dcObject*, uint64_t, uint32_t, int, int);
int ccAddFile(dcObject*, const char*, const char*, const char*, int, uint64_t, uint16_t, uint32_t, int32_t, uint32_t*);
int ccAllocateHashEntry(dcObject*, int32_t);
int ccBaseName(dcObject*, int32_t, char*);
int ccBlockCache(dcObject*, uint32_t, const char*, const char*, uint64_t, uint64_t*);
int ccBlockCopy(dcObject*, int32_t, uint64_t, const char*, uint64_t*);
int ccCleanHashTable(dcObject*);
int ccCopy(dcObject*, int32_t, const char*, uint64_t*);
int ccFindKey(dcObject*, const char*, int32_t*);
int ccGetFileType(dcObject*, int32_t);
int ccHashFile(dcObject*, const char*, uint32_t*);
int ccHashInit(dcObject*, int);
int ccHashValuesEqual(dcObject*, const uint32_t*, const uint32_t*);
int ccIsHashEntryEmpty(dcObject*, const ccHashEntry*);
int ccMarkEntry(dcObject*, int32_t, int);
int ccMutexLock(dcObject*, int);
int ccNewEntry(dcObject*, const char*, uint64_t, uint32_t, int32_t);
int ccNewEpoch(dcObject*);
int ccPathName2Index(dcObject*, const char*, int32_t*);
int ccRemoveEntry(dcObject*, int32_t);
int ccRemoveFiles(dcObject*, int32_t);
int ccUpdateCompression(dcObject*, uint64_t, uint64_t, int32_t);
int ccUpdateMetaFile(dcObject*, int32_t, uint32_t*);
int ccVerifyMetaFile(dcObject*, const ccHashEntry*, uint32_t*);
int ccDbChangeSize(dcObject*, uint64_t, uint64_t);
int ccDbLoad(dcObject*, void*, uint32_t);
int ccDbMakeConsistent(dcObject*, ccHashEntry**, uint32_t*);
int ccDbSave(dcObject*);
int ccDbVerify(dcObject*, int, uint32_t);
int dcEmitAdd(dcObject*, uint32_t, uint32_t, const unsigned char*, int);
int dcEmitCopy(dcObject*, uint64_t, uint32_t, int);
int dcEmitEnd(dcObject*, int);
int dcCacheCommand(dcObject*, uint8_t, uint32_t, uint32_t, uint32_t, const unsigned char*, const unsigned char*, int,
                   fixupQueue*);
int dcFlushFixup(dcObject*, fixupQueue*, const unsigned char*, int);
int dcFlushFixupEntry(dcObject*, fixupBuffer*, const unsigned char*, int);
int dcInitFixup(dcObject*, fixupQueue*);
int dcTerminateFixup(dcObject*, fixupQueue*);
int ccDeleteEntries(dcObject*, int, uint32_t);
uint32_t ccGetBlockSize(dcObject*, uint64_t);
int ccGetCacheField(dcObject*, uint8_t, void*);
int ccGetCacheUint64(dcObject*, uint8_t, uint64_t*);
int ccGetDeltaFileName(dcObject*, char*);
int ccGetTempEfsFileName(dcObject*, char*);
ccHashEntry* ccGetHashEntry(dcObject*, int32_t);
uint32_t ccGetMappingSize(dcObject*, uint32_t, uint64_t);
int ccIncrCacheField(dcObject*, int, uint8_t, uint64_t);
int ccSetCacheField(dcObject*, unsigned, ...);
int ccSetHashEntry(dcObject*, int32_t, ccHashEntry*);
int ccVerifyHashEntry(dcObject*, int32_t, const char*, const ccHashEntry*);
int ccLruDestroyVictim(dcObject*, int32_t, uint64_t*, int);
int ccLruInsert(dcObject*, int32_t);
int ccLruMoveToTop(dcObject*, int32_t);
int ccLruNewStack(dcObject*);
int ccLruRemove(dcObject*, int32_t);
uint64_t ccLruSpaceNeeded(dcObject*, uint64_t);
int ccLruStackIsValid(dcObject*);
int ccReclaim(dcObject*, uint64_t);
int dcHPCPDiff(dcObject*, const char*, const char*, const char*);
int ccGetLocalName(dcObject*, int32_t, int, char*);
int ccGetFileSize(dcObject*, const char*, uint64_t*);
int ccKey2String(dcObject*, int32_t, char*);
uint8_t ccShouldDeltaEncode(dcObject*, const char*, int, int32_t*, int*, uint32_t*, void*, int, uint64_t, int);

// Not in the table.
int ccKillEntry(dcObject*, int32_t key);
int ccIsBaseName(dcObject*, const char* path);
int CcCopyFile(const char* source, const char* target);
int CcRemoveFile(dcObject*, int32_t key, int which);
ccHashEntry* CcDbReadHashEntry(int fd);
int CcDbWriteHashEntry(int fd, const ccHashEntry* entry);
int CcGetMetaFileData(dcObject*, const char* metaPath, void* meta);
int CcLruVictim(dcObject*, uint64_t* freed);
int AddFsID(dcObject*, uint32_t fsID);
int DcNewCache(dcObject*);

// ---- Helpers -----------------------------------------------------------------
// Writes all n bytes: true, or false with *rc the file layer's code.
bool dcWriteAll(int fd, const void* bytes, size_t n, int* rc);
// Reads up to n bytes; the count read (short only at the end of the file or on an
// error, *rc then set when it was an error).
size_t dcReadAll(int fd, void* bytes, size_t n, int* rc);
// Opens for reading; creates a new file 0600 (exclusive when excl is set).
int dcOpenRead(const char* path);
int dcCreate(const char* path, bool excl);
// Copies text into a name buffer of DC_NAME_BUF bytes: false when it does not fit.
bool dcCopyName(char* buf, const char* a, const char* b = nullptr, const char* c = nullptr);
// Size of a file by name; -1 when it cannot be read.
int64_t dcFileSize(const char* path);

inline dcPrivate* P(dcObject* o) { return o->priv; }
