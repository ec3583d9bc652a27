// The include-exclude binding: decides from the rules whether an object is excluded
// and which management class keeps it, writes the result into its attributes, and
// reports in words which rule decides.
#pragma once

#include <cstdint>

#include "common/pol/polset.h"
#include "common/ut/base/funcstate.h"

struct Attrib;

// Binding states.
enum : uint32_t {
  PB_EXCLUDED = 0,
  PB_INCLUDED = 1,
  PB_INCLUDED_IMPLICIT = 2,
  PB_EXCLUDED_IMPLICIT = 4,
};

// File-system type of the second include-exclude list.
enum : uint8_t { PB_FSTYPE_DFS = 7 };

// Object flags of the attributes' type word.
enum : uint16_t {
  PB_FLAGS_PLACE_MASK = 0x38,
  PB_FLAGS_SYMLINK = 0x10,
  PB_FLAGS_VIRTFS = 0x600,
};

uint32_t pbGetState(const Attrib* attr);
uint32_t pbGetSource(const Attrib* attr);

// The state of one object by the rules; *mc its class (null: the caller's default),
// *source the deciding rule's source.
uint32_t IncludeObj(policyObject_t* p, uint32_t sysObjType, const char* name, S_mclass** mc, uint8_t function,
                    uint8_t fsType, uint16_t objFlags, uint32_t* source, int bypass);
// The size rules for functions below 4: the first that fits binds the object.
void IncludeSizeObj(policyObject_t* p, const char* name, Attrib* attr, uint8_t function);

void pbFileBind(policyObject_t* p, const char* name, Attrib* attr, uint8_t function, uint32_t sysObjType,
                int bypassExclude);
void pbDirBind(policyObject_t* p, Attrib* attr, uint8_t function);
void pbDirBindWithName(policyObject_t* p, const char* name, Attrib* attr, uint8_t function, uint16_t dirFlags);
bool pbIsConsideredExcluded(const Attrib* attr, uint8_t function);
// The rule that decides a file, as text ("INCLUDE.BACKUP \"/a/*\"", ...), and its
// source; 1 when a rule decides, else 0 and the text as the caller set it.
int pbGetIEFilePattern(policyObject_t* p, const char* name, uint8_t function, uint8_t fsType, uint16_t objFlags,
                       char* text, uint32_t* source);
// The EXCLUDE.DIR rule that excludes a directory; 1 when one does, else 0.
int pbGetIEDirPattern(policyObject_t* p, const char* name, uint8_t function, uint8_t fsType, uint16_t objFlags,
                      char* text, uint32_t* source);

// The file-system layer's directory exclusion check: 0 when an EXCLUDE.DIR rule of
// the policy object's lists excludes the directory (its source in *source), else
// FIO_DIR_NOT_EXCLUDED.  The rules are consulted for the system-object types 0, 32
// and 64 only.
enum : int { FIO_DIR_NOT_EXCLUDED = 3 };
int fioCheckDirExclude(policyObject_t* p, const char* dirName, uint8_t fsType, uint16_t sysObjType,
                       uint32_t* source);
