// Attribute comparison: whether the stored version of an object still
// matches the object on disk, and whether a change needs the whole object or
// only its attributes.
#pragma once

#include <cstdint>

struct Attrib;
struct fileSpec_t;
struct nfDate;

enum : int32_t {
  ATTRIBS_UPDATE = -1,  // only attributes changed
  ATTRIBS_EQUAL = 0,    // nothing to do
  ATTRIBS_BACKUP = 1,   // data, ACL or extended attributes changed
};

// old: the server's version; knew: the object as read now.  unused is
// neither read nor written.  Marks knew as an attribute-only update when the
// result is ATTRIBS_UPDATE.
int32_t fioCmpAttribs(const Attrib* old, Attrib* knew, int32_t* unused);

// knew becomes an attribute-only update carrying old's build and mod stamps.
void fioAttrOnlyUpdate(const Attrib* old, Attrib* knew);

// 1 when the root object changed: with a date, when knew's mtime is later;
// without, when the root-compare words differ or the records compare unequal.
uint8_t fioCmpRoot(const Attrib* old, Attrib* knew, const nfDate* date);

// 1 when second's mtime is earlier than first's, else when its ctime is; else 0.
int fioCmpforNewer(const Attrib* first, const Attrib* second);

// which 1: mtime, 3: atime (local time), 2: minus infinity; other values leave
// the date untouched.  Always 0.
int fioAttrToNfdate(const Attrib* attrib, nfDate* date, int which, uint8_t unused);

// 1 with name2 null, -1 with name1 null, else StrCmp(name2, name1) when
// caseFlag is 1 and StriCmp otherwise.
int fioCmpObjectName(fileSpec_t* fspec, const char* name1, const char* name2, const Attrib* a1,
                     const Attrib* a2, const char* third, int caseFlag);

// Trace of the build stamp of a stored record.
void fioTraceBuildMod(uint8_t build, uint8_t mod);
