// One version of a directory (or object) as the server's query answers it.
#pragma once

#include <cstdint>

#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;
struct groupTable_t;

enum : uint8_t { HL_QRY_ARCHIVE = 10, HL_QRY_BACKUP = 11 };
enum : uint8_t { HL_OBJ_FILE = 1, HL_OBJ_DIR = 2, HL_OBJ_ANY = 255 };
// Back types that change hlQryOneObj.
enum : int { HL_BACKTYPE_GROUP_LEADER = 31, HL_BACKTYPE_GROUP_MEMBER = 32 };
enum : int { HL_RC_NOT_FOUND = RC_FS_NOT_ON_SERVER,  // the query found no such object
             HL_RC_GROUP_MEMBER_FOUND = 982 };

// Reads one answer of a backup (11) or archive (10) query into the zeroed outputs; the
// group references only with wantGroups (the caller frees them).  The reader's code.
int hlGetQryResp(Sess_o* sess, uint8_t qryType, char* hl, unsigned hlSize, char* ll, unsigned llSize, Attrib* attrib,
                 ServerAttrib* srvAttrib, int wantGroups);

// The process's upper date bound of the helpers; the date is not copied and must outlive
// its use.  Reset clears it and ignores its argument.
void hlSettoDate(const nfDate* date);
void hlResettoDate(const nfDate* date);
const nfDate* hlGettoDate();

// Queries the directory fspec names (query type 10 or 11) and keeps the newest version
// inserted no later than the bound of hlSettoDate, if any: its Attrib and ServerAttrib
// go to *attrib and *srvAttrib (zeroed first: an all-zero insertion date means none was
// found); every answer's names go into fspec.  descr: the archive description (archive
// only).  Back type 31: 2 when a version belongs to another group
// leader than fspec's (groupId[0]); back type 32: any state, and 2 when no version is a
// member (the member check of a group table answers 131: the logical-group code is not
// in this build).  0 when the stream ended (also when every version lay past the
// bound), 2 when the server matched nothing, else the session's or server's code.
int hlQryOneObj(Sess_o* sess, uint8_t qryType, fileSpec_t* fspec, uint8_t state, char* node, char* owner,
                uint8_t ordering, Attrib* attrib, ServerAttrib* srvAttrib, char* descr, groupTable_t* groups,
                int backType);

// The newest backup version of any type of the object fspec names with the caller's
// state and ordering, as hlQryOneObj keeps it (no group checks).  0 (also when nothing
// was found: an all-zero insertion date), or the session's or server's code.
int hlQryOneBackObj(Sess_o* sess, fileSpec_t* fspec, uint8_t state, char* node, char* owner, uint8_t ordering,
                    Attrib* attrib, ServerAttrib* srvAttrib);
// The newest active version of the object whose group references hold groupObjId.  0
// when one was found, 2 when none, or the session's or server's code.
int hlQryOneGroupObj(Sess_o* sess, fileSpec_t* fspec, char* node, char* owner, uint64_t groupObjId, Attrib* attrib,
                     ServerAttrib* srvAttrib);
// Updates one archive object in a transaction of its own (the values as cuArchUpd takes
// them).  0, the server's reason code when it voted abort, or the send's or receive's code.
int hlArchUpdObj(Sess_o* sess, uint16_t actionVector, uint64_t objId, uint8_t unicodeFlag, uint8_t objType,
                 char* owner, uint8_t* objInfo, uint32_t objInfoLen, char* descr);
