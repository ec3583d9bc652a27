// The restartable-restore verbs of the GUI conversation: the list request, the entry
// both ways, and the table-of-contents load and its progress.
#include <cstring>

#include "common/com/sess.h"
#include "common/cu/curestor.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {
// Moves restartable-restore, table-of-contents and preview verbs between the GUI session's buffer
// and plain C++ values. The request functions read fields at fixed offsets through a diReader,
// whose failures arrive as thrown ints and leave as return codes. The send functions pack the same
// buffer with a diPacker, finish it under a verb code and hand it to diSend. Requests and replies
// share that one buffer, so whatever is needed from a request has to be copied out before a reply
// is packed.
int versionOne(const diReader& r, const char* who) {
  if (r.u16(12) == 1) return 0;
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: verb version %u is not 1\n", who, r.u16(12));
  return RC_BAD_VERB;
}
}  // namespace

int dicuGetRestartListRequest(Sess_o* gui, char* node, unsigned nodeSize, char* owner, unsigned ownerSize) {
  try {
    diReader r(gui->sessGetBufferP(), 38);
    if (int rc = versionOne(r, "dicuGetRestartListRequest")) return rc;
    r.text(14, node, nodeSize, "node");
    r.text(18, owner, ownerSize, "owner");
  } catch (int c) {
    return c;
  }
  return 0;
}

int dicuSendRestartEntry(Sess_o* gui, const RestartEntry_t* e) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
           "dicuSendRestartEntry: node '%s' owner '%s' objType %u mountWait %u inclTopDir %u confirm %u migr %u "
           "acl %u txnLimit %u minSize %u preservePath %u replace %u subdir %u ifNewer %u session %u dest '%s' "
           "subPath '%s' source '%s'\n",
           e->nodeName, e->ownerName, e->optBytes[0], e->optBytes[1], e->optBytes[2], e->optBytes[3], e->optBytes[4],
           e->optBytes[5], e->maxTxnByteLimit, e->minFileSize, e->preservePath, e->replace, e->subdir, e->ifNewer,
           e->sessionNum, e->destination, e->subPath, e->source);
  constexpr unsigned kFixed = 85;
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, kFixed, kFixed);
  p.u16(12, 1);
  p.text(14, e->nodeName, 64);
  p.text(18, e->ownerName, 64);
  p.date(24, e->pitDate);
  p.date(31, e->restStartTime);
  // The six option bytes fill offsets 38 to 43, which is why the next field starts at 44.
  // dicuGetRestartEntry unpacks them in the same order, so the two loops have to change together.
  for (unsigned i = 0; i < 6; ++i) p.u8(38 + i, e->optBytes[i]);
  p.u32(44, e->maxTxnByteLimit);
  p.u32(48, e->minFileSize);
  p.u8(52, e->preservePath);
  p.u8(53, e->replace);
  p.u8(54, e->subdir);
  p.u32(55, e->sessionNum);
  p.text(59, e->source, 2048);
  p.text(63, e->destination, 2048);
  int rc = p.finish(diverb::RestartEntry);
  // A verb that could not be finished is not sent; its code goes back to the caller instead.
  return rc != 0 ? rc : diSend(gui, b);
}

// Reads back the layout dicuSendRestartEntry packs, plus three values that function does not set:
// confirms at 22, cancel at 67 and restart at 68. These three outputs are written only once
// reading gets that far, so they mean nothing after a non-zero return.
int dicuGetRestartEntry(Sess_o* gui, RestartEntry_t* e, unsigned short* confirms, int* cancel, int* restart) {
  // Fields this verb does not carry, such as ifNewer and subPath, stay zero because of this
  // clearing. After a failure the entry is zero or only partly filled.
  memset(static_cast<void*>(e), 0, sizeof *e);
  try {
    diReader r(gui->sessGetBufferP(), 85);
    if (int rc = versionOne(r, "dicuGetRestartEntry")) return rc;
    r.text(14, e->nodeName, sizeof e->nodeName, "node");
    r.text(18, e->ownerName, sizeof e->ownerName, "owner");
    *confirms = r.u16(22);
    r.date(24, &e->pitDate);
    r.date(31, &e->restStartTime);
    for (unsigned i = 0; i < 6; ++i) e->optBytes[i] = r.u8(38 + i);
    e->maxTxnByteLimit = r.u32(44);
    e->minFileSize = r.u32(48);
    e->preservePath = r.u8(52);
    e->replace = r.u8(53);
    e->subdir = r.u8(54);
    e->sessionNum = r.u32(55);
    r.text(59, e->source, sizeof e->source, "source");
    r.text(63, e->destination, sizeof e->destination, "destination");
    *cancel = r.u8(67);
    *restart = r.u8(68);
  } catch (int c) {
    return c;
  }
  return 0;
}

int dicuGetLoadTocRequest(Sess_o* gui, unsigned char* action, LinkedList_t** idList, unsigned* tocSetToken,
                          int* mergeActive) {
  *idList = nullptr;
  try {
    diReader r(gui->sessGetBufferP(), 56);
    *action = r.u8(14);
    unsigned len = 0;
    // A field shorter than one 8-byte id counts as no list at all, and *idList stays null.
    const unsigned char* ids = r.fieldLength(15) >= 8 ? r.field(15, &len, "idList") : nullptr;
    if (ids) {
      // The caller gets the list before it is filled, so after a later failure *idList may hold a
      // partial list that is still the caller's to release.
      LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
      if (!l) return RC_NO_MEMORY;
      *idList = l;
      // Each id is two four-byte halves, high half first: halves 1 and 2 give 0x100000002. The
      // bound drops an incomplete tail, so a 20-byte field yields the ids at 0 and 8 and its last
      // four bytes are ignored.
      for (unsigned at = 0; at + 8 <= len; at += 8) {
        auto* id = static_cast<uint64_t*>(ZORMALLOC(sizeof(uint64_t)));
        if (!id) return RC_NO_MEMORY;
        *id = (static_cast<uint64_t>(GetFour(ids + at)) << 32) | GetFour(ids + at + 4);
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "dicuGetLoadTocRequest: object id %llu\n",
                 static_cast<unsigned long long>(*id));
        // An id that was not inserted belongs to no list yet, so it is freed here; those inserted
        // earlier stay with the list.
        if (!l->llInsertAtBottom(l, id)) {
          ZORFREE(id);
          return RC_NO_MEMORY;
        }
      }
    }
    *tocSetToken = r.u32(19);
    *mergeActive = r.u8(23);
  } catch (int c) {
    return c;
  }
  return 0;
}

// Reports load progress under the caller's tocSetToken, the value dicuGetLoadTocRequest takes from
// offset 19 of the request; here it travels at 14.
int dicuSendLoadTocResp(Sess_o* gui, unsigned tocSetToken, unsigned char status, unsigned short abortReasonCode,
                        unsigned char percentComplete, unsigned short statusQryDelay) {
  constexpr unsigned kFixed = 56;
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, kFixed, kFixed);
  p.u16(12, 1);
  p.u32(14, tocSetToken);
  p.u8(18, status);
  p.u16(19, abortReasonCode);
  p.u8(21, percentComplete);
  p.u16(22, statusQryDelay);
  int rc = p.finish(diverb::LoadTocResp);
  return rc != 0 ? rc : diSend(gui, b);
}

// ---- Preview ---------------------------------------------------------------------------

int dicuGetPreviewRequest(Sess_o* gui, diPreviewReq* q) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering dicuGetPreviewRequest()\n");
  diTraceVerb(gui->sessGetBufferP());
  try {
    // A read that throws partway leaves the earlier members of q already overwritten, so q is
    // usable only after a return of 0.
    diReader r(gui->sessGetBufferP(), 69);
    r.text(14, q->node, sizeof q->node, "node");
    r.text(18, q->fs, sizeof q->fs, "fs");
    r.text(22, q->hl, sizeof q->hl, "hl");
    r.text(26, q->ll, sizeof q->ll, "ll");
    q->backupType = r.u8(30);
    q->fullyWildcarded = r.u8(31);
    q->wildcarded = r.u8(32);
    q->isSubdirsIncluded = r.u8(33);
    q->dirsOnly = r.u8(34);
    q->filesOnly = r.u8(35);
    q->solveSparseTree = r.u8(36);
    q->isEntireFilespace = r.u8(37);
    q->objectType = r.u32(38);
    q->finished = r.u8(42);
    r.text(43, q->driveLetter, sizeof q->driveLetter, "driveLetter");
    q->filter = r.u8(47);
    q->isFirst = r.u8(48);
    r.text(49, q->prevFileName, sizeof q->prevFileName, "prevFileName");
  } catch (int c) {
    return c;
  }
  return 0;
}

// Packs the layout dicuGetResponse reads: version 1 at 12 and the answer at 16. Only the low 16
// bits of resp travel, so 0x10001 would arrive as 1.
int dicuSendResponse(Sess_o* gui, unsigned resp, unsigned dataOffset) {
  constexpr unsigned kLen = 18;
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, kLen, kLen);
  p.u16(12, 1);
  p.u16(14, dataOffset);
  p.u16(16, resp & 0xFFFF);
  int rc = p.finish(diverb::Response);
  return rc != 0 ? rc : diSend(gui, b);
}
