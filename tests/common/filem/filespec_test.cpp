// File-name object: defaults, creation, copying, duplication and pool ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

TEST(FileSpec, NewObjectHasTheDefaults) {
  // Null names do not stay null in the object: the checks below expect hl and ll to be empty
  // texts, so code that reads them needs no null test.
  fileSpec_t* s = fmNewFileSpec("/home", static_cast<const char*>(nullptr), nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->fs, "/home");
  ASSERT_NE(s->hl, nullptr);
  ASSERT_NE(s->ll, nullptr);
  EXPECT_STREQ(s->hl, "");
  EXPECT_STREQ(s->ll, "");
  EXPECT_EQ(s->fsID, NULL_FSID);
  EXPECT_EQ(s->dirDelimiter, '/');
  EXPECT_STREQ(s->dirDelimiterStr, "/");
  EXPECT_STREQ(s->volDelimiter, "/");
  EXPECT_EQ(s->srvDelimiter, '\\');
  EXPECT_STREQ(s->srvDelimiterStr, "\\");
  EXPECT_EQ(s->tsaType, 9);
  EXPECT_EQ(s->fsBasicType, 0xFFFFu);
  EXPECT_EQ(s->bIsFSCaseSensitive, 1);
  EXPECT_EQ(s->mntPntFlag, 1);
  EXPECT_EQ(s->readStartsRecall, 0xFFFFFFFFu);
  EXPECT_EQ(s->previewSize, ~uint64_t{0});
  EXPECT_EQ(s->migrStubSize, ~uint64_t{0});
  EXPECT_EQ(s->scanWord, 2u);
  EXPECT_EQ(s->scanByte, 1);
  EXPECT_EQ(s->byte95, 2);
  // Compared as one block of 28 bytes, so each of the seven words is pinned: index 4 starts at 1
  // and its six neighbours at 0.
  const uint32_t frontEnd[7] = {0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(s->frontEndWord, frontEnd, sizeof frontEnd), 0);
  // Text defaults are empty texts, never null, except those whose default is null.
  for (const char* t : {s->aggrName, s->volume, s->serverName, s->targetService, s->altPathName,
                        s->altFileName, s->newPathName, s->newFileName, s->virtualFSName,
                        s->fsServerCorr, s->clientEncrKey, s->virtualHLName, s->ntdsPath,
                        s->baseSnapshot, s->diffSnapshot, s->ontapVerString, s->filerHost,
                        s->filerUser}) {
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
  }
  for (const char* t : {s->fullName, s->ntwFullName, s->fullPath, s->deltaFileName,
                        s->tempRawFileName, s->systemObjectName, s->macHfsFsName, s->volNameAlias,
                        s->actualVolName, s->actualVolume, s->actualFullPath, s->actualFullName})
    EXPECT_EQ(t, nullptr);
  EXPECT_EQ(s->nameList, nullptr);
  // One sum covers the three validity flags. While a flag is 0 the matching composed name is not
  // to be used, which fits the null fullName, fullPath and ntwFullName checked above.
  EXPECT_EQ(s->fullNameValid + s->fullPathValid + s->ntwFullNameValid, 0);
  fmDeleteFileSpec(s);
}

TEST(FileSpec, WideFormConvertsToTheLocalForm) {
  // The wide literals select the wide-character form of the constructor, yet the object stores
  // narrow texts, so the results compare with plain strings.
  fileSpec_t* s = fmNewFileSpec(L"/home", L"/u/docs", L"/a.txt");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->fs, "/home");
  EXPECT_STREQ(s->hl, "/u/docs");
  EXPECT_STREQ(s->ll, "/a.txt");
  fmDeleteFileSpec(s);
}

TEST(FileSpec, OwnPoolIsReleasedOnDelete) {
  // PoolCount belongs to the whole process and may already be above zero, so the test compares
  // with this starting value and not with a fixed number.
  const int before = PoolCount;
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PoolCount, before + 1);
  fmDeleteFileSpec(s);
  EXPECT_EQ(PoolCount, before);
  fmDeleteFileSpec(nullptr);  // ignored
}

TEST(FileSpec, CopyLivesInTheSourcePool) {
  const int before = PoolCount;
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  // The copy is placed in the pool that s owns, which ties its lifetime to s: once s is deleted, c
  // must not be touched.
  fileSpec_t* c = fmCopyFileSpec(s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(PoolCount, before + 1) << "the copy makes no pool of its own";
  EXPECT_EQ(c->poolHandle, s->poolHandle);
  EXPECT_STREQ(c->fs, "/home");
  EXPECT_STREQ(c->hl, "/u");
  EXPECT_STREQ(c->ll, "/a");
  EXPECT_NE(c->fs, s->fs) << "texts are duplicated";
  // Deleting the copy leaves the shared pool alone; deleting the source ends both.
  fmDeleteFileSpec(c);
  EXPECT_EQ(PoolCount, before + 1);
  EXPECT_STREQ(s->fs, "/home");
  fmDeleteFileSpec(s);
  EXPECT_EQ(PoolCount, before);
  EXPECT_EQ(fmCopyFileSpec(nullptr), nullptr);
}

// The bytes handed out by a pool so far (pieces are rounded up to 8 bytes).
long poolBytesUsed(int pool) {
  long used = 0;
  // The chain of chunks can end in null or in the shared ListSentry element, so either one stops
  // the walk. An empty pool gives 0.
  for (const PChunk* c = PoolTable[pool].chunks; c != nullptr && c != &ListSentry; c = c->next) used += c->used;
  return used;
}

// Rounds a request up to the next multiple of 8, with 8 as the minimum even for 0. For 18 bytes,
// 18 + 7 = 25, and clearing the low three bits gives 24.
long pieceOf(size_t n) { return static_cast<long>(n < 8 ? 8 : (n + 7) & ~size_t{7}); }

// Gathers the pointers, not the texts, in a fixed order, so index i names the same field in two
// different objects. The caller must supply room for 18 pointers, because an array parameter is a
// plain pointer and its size is not checked.
const char* const* defaultTexts(const fileSpec_t* s, const char* out[18]) {
  const char* t[18] = {s->aggrName,      s->volume,       s->serverName,    s->targetService, s->altPathName,
                       s->altFileName,   s->newPathName,  s->newFileName,   s->virtualFSName, s->fsServerCorr,
                       s->clientEncrKey, s->virtualHLName, s->ntdsPath,     s->baseSnapshot,  s->diffSnapshot,
                       s->ontapVerString, s->filerHost,   s->filerUser};
  // The size has to come from t, a true array of 18 pointers; sizeof out would give the size of
  // one pointer.
  std::memcpy(out, t, sizeof t);
  return out;
}

// A new object and its copy into another pool take the record, the four names and one
// block for all the empty default texts, each text still its own string of the pool.
// The real file-space name and its flag go with both copies, each its own text.
TEST(FileSpec, TheRealFileSpaceNameGoesWithItsCopies) {
  fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/n");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->realFsName, nullptr);
  EXPECT_EQ(f->realFsInHL, 0);
  // The field is set by hand to a local array, so this text does not come from a pool. That lets
  // the test tell a duplicated text from a shared pointer.
  char real[] = "REAL";
  f->realFsName = real;
  f->realFsInHL = 1;
  fileSpec_t* copy = fmCopyFileSpec(f);
  fileSpec_t* dup = fmFileSpecDup(f, nullptr);
  // Both copies exist by now, so f can let go of the local array before it is deleted.
  f->realFsName = nullptr;
  for (fileSpec_t* c : {copy, dup}) {
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->realFsName, nullptr);
    EXPECT_NE(c->realFsName, real);
    EXPECT_STREQ(c->realFsName, "REAL");
    EXPECT_EQ(c->realFsInHL, 1);
    fmDeleteFileSpec(c);
  }
  // f goes last because the plain copy lives in the pool of f, while the duplicate had a pool of
  // its own.
  fmDeleteFileSpec(f);
}

TEST(FileSpec, NewObjectAndItsCopyTakeOneBlockForTheEmptyTexts) {
  // Eighteen empty texts need one terminator byte each, 18 bytes in one request, which the pool
  // rounds up to 24. Eighteen separate requests would take 18 * 8 = 144.
  const long emptyTexts = pieceOf(18);
  const int pool = ZORPCREATE(4);
  fileSpec_t* s = fmMPNewFileSpec(pool, "", "/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  // The four names with their terminators need 1, 6, 3 and 3 bytes, and each fills a piece of 8,
  // hence 4 * 8. The sum is exact, so one more allocation while building the object makes this
  // fail.
  EXPECT_EQ(pieceOf(sizeof(fileSpec_t)) + 4 * 8 + emptyTexts, poolBytesUsed(pool));
  const int other = ZORPCREATE(4);
  fileSpec_t* c = fmMPCopyFileSpec(other, s);
  ASSERT_NE(c, nullptr);
  // The copy costs the same as the original, so it too takes a single block for the empty texts
  // and not one piece per field.
  EXPECT_EQ(pieceOf(sizeof(fileSpec_t)) + 4 * 8 + emptyTexts, poolBytesUsed(other));
  for (const fileSpec_t* o : {s, c}) {
    const char* t[18];
    defaultTexts(o, t);
    for (int i = 0; i < 18; ++i) {
      ASSERT_NE(t[i], nullptr) << i;
      EXPECT_STREQ(t[i], "") << i;
      // Sharing a block must not mean sharing an address. Each pair within one object is compared
      // once, so a setter that changes one text cannot reach another through it.
      for (int j = 0; j < i; ++j) EXPECT_NE(t[i], t[j]) << i << " " << j;
    }
  }
  const char* ts[18];
  const char* tc[18];
  defaultTexts(s, ts);
  defaultTexts(c, tc);
  for (int i = 0; i < 18; ++i) EXPECT_NE(ts[i], tc[i]) << "the copy's own text " << i;
  EXPECT_STREQ(c->fs, "/home");
  EXPECT_STREQ(c->hl, "/u");
  EXPECT_STREQ(c->ll, "/a");
  // Neither object owns a pool here, so destroying the caller's two pools releases the records and
  // texts without a call to fmDeleteFileSpec.
  ZORPDESTROY(other);
  ZORPDESTROY(pool);
}

TEST(FileSpec, MPCopyRejectsNullAndTheInvalidPool) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  // An invalid pool handle and a null source both yield null, and the caller gets no partly built
  // object.
  EXPECT_EQ(fmMPCopyFileSpec(-1, s), nullptr);
  const int pool = ZORPCREATE(4);
  EXPECT_EQ(fmMPCopyFileSpec(pool, nullptr), nullptr);
  ZORPDESTROY(pool);
  fmDeleteFileSpec(s);
}

TEST(FileSpec, MPCopyAppliesTheSetterRulesAndCopyRules) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  // Values that bypass the setters, so the copy's setters show their rules.
  s->volume = const_cast<char*>("vol/");
  // String literals are read-only and do not come from the pool of s, so nothing may write through
  // these pointers. They are detached again before s is deleted.
  s->serverName = const_cast<char*>("/filer");
  s->driveLetter = 'c';
  s->fsID = 77;
  s->fsBasicType = 31;
  s->overwriteInPlace = 1;
  s->existingSize = 1234;
  s->sendValue = 5;
  s->sendWord2 = 6;
  ASSERT_EQ(fmSetSystemObjectName(s, "sysobj"), 0);
  ASSERT_EQ(fmSetClientEncrKey(s, "secret"), 0);
  ASSERT_EQ(fmSetDeltaFileName(s, "/tmp/delta"), 0);
  ASSERT_NE(fmGetFullName(s), nullptr);                 // valid cache: copied
  ASSERT_NE(fmGetFullPath(s), nullptr);
  // Replacing the path makes the cached full name and full path stale. Their flags drop to 0, and
  // the copy then carries neither text.
  ASSERT_EQ(fmSetPathName(s, "/v"), 0);                 // ...now stale: not copied
  ASSERT_EQ(s->fullNameValid, 0);
  // Composing the server form after the change makes that one cache valid again. The copy is thus
  // tested with two stale names and one valid name at the same time.
  ASSERT_NE(fmGetNTWFullName(s), nullptr);              // valid again for the server form
  s->actualVolName = const_cast<char*>("actual");      // alias not in use: not copied
  s->actualDriveLetter = 'D';

  const int pool = ZORPCREATE(4);
  // The copy passes through the setters, which normalise what was stored raw: "vol/" loses its
  // trailing slash, "/filer" its leading slash, and 'c' becomes 'C'.
  fileSpec_t* c = fmMPCopyFileSpec(pool, s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->poolHandle, pool);
  // A copy in a caller's pool is marked as not owning it, which is why deleting the copy further
  // down leaves the pool alone.
  EXPECT_EQ(c->ownsPool, 0);
  EXPECT_STREQ(c->volume, "vol");
  EXPECT_STREQ(c->serverName, "filer");
  EXPECT_EQ(c->driveLetter, 'C');
  EXPECT_EQ(c->fsID, 77u);
  EXPECT_EQ(c->fsBasicType, 31u);
  EXPECT_EQ(c->fullNameValid, 0);
  EXPECT_EQ(c->fullName, nullptr);
  EXPECT_EQ(c->fullPathValid, 0);
  EXPECT_EQ(c->ntwFullNameValid, 1);
  EXPECT_STREQ(c->ntwFullName, s->ntwFullName);
  EXPECT_EQ(c->overwriteInPlace, 0) << "not carried by the pool copy";
  EXPECT_EQ(c->existingSize, 0u);
  EXPECT_EQ(c->sendValue, 0u);
  EXPECT_EQ(c->sendWord2, 0u);
  EXPECT_EQ(c->systemObjectName, nullptr);
  EXPECT_STREQ(c->clientEncrKey, "secret");
  EXPECT_STREQ(c->deltaFileName, "/tmp/delta");
  EXPECT_EQ(c->actualVolName, nullptr);
  EXPECT_EQ(c->actualDriveLetter, 0);
  // The stale name is composed anew on the first request.
  EXPECT_STREQ(fmGetFullName(c), "/home/v/a");

  fmDeleteFileSpec(c);  // lives in the caller's pool: nothing released
  // Reading c after its delete is valid here because the memory belongs to the caller's pool,
  // which still exists until the next line.
  EXPECT_STREQ(c->fs, "/home");
  ZORPDESTROY(pool);
  // These fields still point to string literals, so they are cleared and the delete meets null
  // where it would otherwise meet memory that no pool handed out.
  s->volume = s->serverName = nullptr;
  s->actualVolName = nullptr;
  fmDeleteFileSpec(s);
}

TEST(FileSpec, MPCopyCarriesAliasFieldsOnlyWhileTheAliasIsInUse) {
  fileSpec_t* s = fmNewFileSpec("ALIAS", "/u", "/a");
  ASSERT_EQ(fmSetActualVolName(s, "/real"), 0);
  ASSERT_EQ(fmSetActualVolume(s, "vol/"), 0);
  ASSERT_EQ(fmSetActualDriveLetter(s, 'e'), 0);
  // This switch decides whether the actual* fields travel. The test above leaves it at its default
  // and finds actualVolName null in the copy; here it is set by hand and the values arrive.
  s->useVolAlias = 1;
  fileSpec_t* c = fmCopyFileSpec(s);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->actualVolName, "/real");
  EXPECT_STREQ(c->actualVolume, "vol");
  EXPECT_EQ(c->actualDriveLetter, 'E');
  EXPECT_EQ(c->actualFullName, nullptr);
  // c needs no delete of its own, as its memory lies in the pool of s and ends with it.
  fmDeleteFileSpec(s);
}

// The fields the backup verbs read start at 0, travel with both copies and go back to 0
// on initialisation.
TEST(FileSpec, BackupVerbFieldsDefaultCopyAndReset) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->noVirtualPrefix, 0);
  EXPECT_EQ(s->operation, 0u);
  EXPECT_EQ(s->volAliasInPath, 0);
  EXPECT_EQ(s->volSeparator, 0);
  EXPECT_EQ(s->literalNames, 0);
  // Distinct values, so a field copied from its neighbour shows.
  s->noVirtualPrefix = 2;
  s->operation = 32;
  s->volAliasInPath = 3;
  s->volSeparator = 4;
  s->literalNames = 5;
  fileSpec_t* c = fmCopyFileSpec(s);
  fileSpec_t* d = fmFileSpecDup(s, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  for (const fileSpec_t* x : {c, d}) {
    EXPECT_EQ(x->noVirtualPrefix, 2);
    EXPECT_EQ(x->operation, 32u);
    EXPECT_EQ(x->volAliasInPath, 3);
    EXPECT_EQ(x->volSeparator, 4);
    EXPECT_EQ(x->literalNames, 5);
  }
  fmDeleteFileSpec(d);
  // The reset comes after both copies were made and checked, so it shows the fields of s going
  // back to 0 from values other than 0.
  fmInitFileSpec(s);
  EXPECT_EQ(s->noVirtualPrefix + s->volAliasInPath + s->volSeparator + s->literalNames, 0);
  EXPECT_EQ(s->operation, 0u);
  // c is deleted before s because the pool of s holds it; the other order would hand a released
  // object to the delete.
  fmDeleteFileSpec(c);
  fmDeleteFileSpec(s);
}

TEST(FileSpec, NameListIsCopiedTextByText) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  // The list is created in the object's own pool, so it lives exactly as long as s does. Deleting
  // s below therefore takes the source list away.
  s->nameList = new_LinkedList(nullptr, s->poolHandle);
  ASSERT_NE(s->nameList, nullptr);
  char one[] = "one", two[] = "two";
  s->nameList->llInsertAtBottom(s->nameList, one);
  s->nameList->llInsertAtBottom(s->nameList, two);
  fileSpec_t* d = fmFileSpecDup(s, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->nameList, nullptr);
  ASSERT_NE(d->nameList, s->nameList);
  ASSERT_EQ(d->nameList->llGetNumItems(d->nameList), 2u);
  // Goes from a zero-based index to the list item and from there to its data, always on the list
  // of the duplicate.
  auto text = [&](uint32_t i) {
    return static_cast<const char*>(d->nameList->llGetData(d->nameList, d->nameList->llGetItemAt(d->nameList, i)));
  };
  EXPECT_STREQ(text(0), "one");
  EXPECT_STREQ(text(1), "two");
  // Equal content at another address: the duplicate made its own text and does not point at the
  // local array.
  EXPECT_NE(text(0), one);
  fmDeleteFileSpec(s);
  EXPECT_STREQ(text(1), "two") << "the duplicate owns its list";
  fmDeleteFileSpec(d);
}

TEST(FileSpec, DupTakesNamesFromTheSecondObject) {
  const int before = PoolCount;
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  fmSetVolume(s, "vol");
  s->fsIsLocal = 1;
  s->fsBasicType = 59;
  fmSetBaseSnapshot(s, "snapA");
  s->baseSnapshotTime = 1000;
  s->overwriteInPlace = 1;
  s->existingSize = 99;
  s->sendValue = 7;
  fmSetSystemObjectName(s, "x");
  // With a second object given, fs, hl, ll and the cached full name come from it, while the
  // volume, type, snapshot and size fields still come from s.
  fileSpec_t* names = fmNewFileSpec("/data", "/p/q", "/r");
  ASSERT_NE(fmGetFullName(names), nullptr);
  ASSERT_EQ(names->fullNameValid, 1);
  // s gets a valid cached name too, "/home/u/a". If the duplicate took its cache from s, the full
  // name checked below would not be "/data/p/q/r".
  ASSERT_NE(fmGetFullName(s), nullptr);

  fileSpec_t* d = fmFileSpecDup(s, names);
  ASSERT_NE(d, nullptr);
  // One pool each for s, names and the duplicate. Unlike fmCopyFileSpec, the duplicate gets its
  // own pool and so can outlive both sources.
  EXPECT_EQ(PoolCount, before + 3);
  EXPECT_STREQ(d->fs, "/data");
  EXPECT_STREQ(d->hl, "/p/q");
  EXPECT_STREQ(d->ll, "/r");
  EXPECT_EQ(d->fullNameValid, 1);
  EXPECT_STREQ(fmGetFullName(d), "/data/p/q/r");
  EXPECT_EQ(d->fnIsRoot, names->fnIsRoot);
  EXPECT_STREQ(d->volume, "vol");
  EXPECT_EQ(d->fsIsLocal, 1);
  EXPECT_EQ(d->fsBasicType, 59u);
  EXPECT_STREQ(d->baseSnapshot, "snapA");
  EXPECT_EQ(d->baseSnapshotTime, 1000);
  // This is where the two ways of copying differ: the pool copy leaves overwriteInPlace and
  // existingSize at 0, the duplicate keeps them. Neither carries sendValue or systemObjectName.
  EXPECT_EQ(d->overwriteInPlace, 1) << "carried by the duplicate";
  EXPECT_EQ(d->existingSize, 99u);
  EXPECT_EQ(d->sendValue, 0u);
  EXPECT_EQ(d->systemObjectName, nullptr);
  EXPECT_EQ(d->actualFullName, nullptr);
  EXPECT_NE(d->poolHandle, s->poolHandle);
  // The duplicate outlives both sources.
  fmDeleteFileSpec(s);
  fmDeleteFileSpec(names);
  EXPECT_STREQ(d->fs, "/data");
  EXPECT_STREQ(d->volume, "vol");
  fmDeleteFileSpec(d);
  EXPECT_EQ(PoolCount, before);
}

TEST(FileSpec, DupWithoutNamesCopiesEverything) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  fmSetMacHfsFsName(s, "hfs");
  fileSpec_t* d = fmFileSpecDup(s, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->fs, "/home");
  EXPECT_STREQ(d->hl, "/u");
  EXPECT_STREQ(d->ll, "/a");
  EXPECT_STREQ(d->macHfsFsName, "hfs");
  EXPECT_NE(d->macHfsFsName, s->macHfsFsName);
  EXPECT_EQ(fmFileSpecDup(nullptr, nullptr), nullptr);
  fmDeleteFileSpec(s);
  fmDeleteFileSpec(d);
}

TEST(FileSpec, DeleteZeroesTheClientEncryptionKey) {
  // In a caller's pool the memory survives the delete and can be inspected.
  const int pool = ZORPCREATE(4);
  fileSpec_t* s = fmMPNewFileSpec(pool, "aggr", "/home", "/u", "/a");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->aggrName, "aggr");
  ASSERT_EQ(fmSetClientEncrKey(s, "k3y!"), 0);
  // The address is saved first, since after the delete the memory is inspected directly and not
  // through the object's field.
  char* key = s->clientEncrKey;
  fmDeleteFileSpec(s);
  // The key has four characters and a terminator, so five bytes are compared; merely cutting the
  // text at its first byte would not pass.
  EXPECT_EQ(std::memcmp(key, "\0\0\0\0\0", 5), 0);
  ZORPDESTROY(pool);
}

TEST(FileSpec, InitResetsEverythingButTheNames) {
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  s->fsID = 3;
  s->fsBasicType = 2;
  s->bIsFSCaseSensitive = 0;
  fmSetVolume(s, "v");
  // Initialising acts on an object already in use: the three names survive, while the volume, type
  // and case flag set above return to their defaults.
  fmInitFileSpec(s);
  EXPECT_STREQ(s->fs, "/home");
  EXPECT_STREQ(s->hl, "/u");
  EXPECT_STREQ(s->ll, "/a");
  EXPECT_EQ(s->fsID, 0u);
  EXPECT_EQ(s->fsBasicType, 0xFFFFu);
  EXPECT_EQ(s->bIsFSCaseSensitive, 1);
  EXPECT_STREQ(s->volume, "");
  fmDeleteFileSpec(s);
}

TEST(VolSpec, DefaultsAndSetters) {
  const int before = PoolCount;
  volSpec_t* v = fmNewVolSpec("/home");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->fs, "/home");
  EXPECT_EQ(v->dirDelimiter, '/');
  EXPECT_STREQ(v->volDelimiter, "/");
  EXPECT_STREQ(v->volumeName, "");
  EXPECT_EQ(v->tsaType, 9);
  EXPECT_EQ(v->mntPntFlag, 1);
  EXPECT_EQ(v->bIsFSCaseSensitive, 1);
  EXPECT_EQ(v->macHfsFsName, nullptr);
  EXPECT_EQ(fmSetVolumeName(v, "vol"), 0);
  EXPECT_STREQ(v->volumeName, "vol");
  // The setters treat missing text differently: a null server name is stored as an empty text,
  // whereas an empty macHfsFsName is stored as null.
  EXPECT_EQ(fmSetVolNTWServer(v, nullptr), 0);
  EXPECT_STREQ(v->serverName, "");
  EXPECT_EQ(fmSetVolDriveLetter(v, 'x'), 0);
  EXPECT_EQ(v->driveLetter, 'X');
  EXPECT_EQ(fmSetVolMacHfsFsName(v, ""), 0);
  EXPECT_EQ(v->macHfsFsName, nullptr);
  // A null object is reported with return code 109 and is not dereferenced.
  EXPECT_EQ(fmSetVolFileSpace(nullptr, "x"), 109);
  fmDeleteVolSpec(v);
  fmDeleteVolSpec(nullptr);
  EXPECT_EQ(PoolCount, before);
  volSpec_t* e = fmNewVolSpec(nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->fs, "");
  fmDeleteVolSpec(e);
}

TEST(FileSpec, DumpGoesToTheTraceUnderFS) {
  // mkdtemp replaces the six X characters in place, so the name must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/fmtraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trace.out";
  // An existing trace object is removed first, so the one created next runs with the settings of
  // this test alone.
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  fileSpec_t* s = fmNewFileSpec("/home", "/u", "/a");
  fmPrintFileSpec(s);  // class off: nothing
  ASSERT_EQ(0, trEnable("FS", 1));
  fmSetMacHfsFsName(s, "hfsname");
  // The value 2 is printed as False in the dump, so being different from 0 is not enough to be
  // shown as True.
  s->bIsFSCaseSensitive = 2;
  fmPrintFileSpec(s);
  // Tracing is ended before the file is opened for reading, so the dump is looked up in a finished
  // file.
  trReset(1);
  delete_TraceObject();
  fmDeleteFileSpec(s);
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  // The text is already held in memory. The file has to go before the directory, because rmdir
  // refuses a directory that is not empty.
  unlink(file.c_str());
  rmdir(dir);
  // The first and the last occurrence coincide when the word appears once, so the call made with
  // the class off wrote no dump. The searches would also agree if the word were absent; the line
  // checks below rule that out.
  EXPECT_EQ(out.find("FileSpec"), out.rfind("FileSpec")) << "one dump only:\n" << out;
  for (const char* line : {"fs            : /home\n", "hl            : /u\n", "ll            : /a\n",
                           "tsaType       : 9\n", "fsBasicType   : 65535\n", "bIsMacHfsFS   : False\n",
                           "macHfsFsName  : hfsname\n", "bIsFSCaseSensitive : False\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

}  // namespace
