// The management-class query: one class or every class of the session's policy set,
// with or without the copy-group details.  It reads the policy set only.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/opt/base/optutil.h"
#include "common/pol/polset.h"
#include "common/ut/trace.h"

namespace {

struct mcCursor {
  int32_t mcDetail;
  int32_t done;
  char name[ZOR_MAX_MC_LENGTH + 1];
  char** list;  // every class name of the policy set (no name given); the policy's texts
  uint16_t index;
};

void freeCursor(void* p) {
  auto* c = static_cast<mcCursor*>(p);
  if (!c) return;
  free(c->list);
  free(c);
}

policyObject_t* policyOf(S_DSANCHOR* a) {
  auto* s = static_cast<SessionObject*>(a->dsData->sessP);
  return s ? s->sessGetPolicyObject() : nullptr;
}

const char* orEmpty(const char* s) { return s ? s : ""; }

// The parts of a detail record of one version, at that version's places.
struct detailPlaces {
  size_t size, arch, back;          // record size and the two parts
  size_t archLanFree, archInit, archMin, archDedup;  // 0: the version lacks the field
  size_t backLanFree, backDedup;
};

const detailPlaces& placesOf(uint16_t v) {
  static const detailPlaces table[4] = {
      {sizeof(kvtQryRespMCDetailDataV1), offsetof(kvtQryRespMCDetailDataV1, archDet),
       offsetof(kvtQryRespMCDetailDataV1, backDet), 0, 0, 0, 0, 0, 0},
      {sizeof(kvtQryRespMCDetailDataV2), offsetof(kvtQryRespMCDetailDataV2, archDet),
       offsetof(kvtQryRespMCDetailDataV2, backDet), offsetof(kvtArchCGDetailV2, bLanFreeDest), 0, 0, 0,
       offsetof(kvtBackCGDetailV2, bLanFreeDest), 0},
      {sizeof(kvtQryRespMCDetailDataV3), offsetof(kvtQryRespMCDetailDataV3, archDet),
       offsetof(kvtQryRespMCDetailDataV3, backDet), offsetof(kvtArchCGDetailV3, bLanFreeDest),
       offsetof(kvtArchCGDetailV3, retainInit), offsetof(kvtArchCGDetailV3, retainMin), 0,
       offsetof(kvtBackCGDetailV3, bLanFreeDest), 0},
      {sizeof(kvtQryRespMCDetailData), offsetof(kvtQryRespMCDetailData, archDet),
       offsetof(kvtQryRespMCDetailData, backDet), offsetof(kvtArchCGDetail, bLanFreeDest),
       offsetof(kvtArchCGDetail, retainInit), offsetof(kvtArchCGDetail, retainMin),
       offsetof(kvtArchCGDetail, bDeduplicate), offsetof(kvtBackCGDetail, bLanFreeDest),
       offsetof(kvtBackCGDetail, bDeduplicate)},
  };
  return table[v - 1];
}

template <typename T>
void put(char* base, size_t off, T value) {
  memcpy(base + off, &value, sizeof value);
}

// The copy groups of the class into a detail record of version v (1 to 4); the part of
// a copy group the class lacks is left as the caller had it.
void fillDetail(char* rec, uint16_t v, const S_mclass* mc) {
  const detailPlaces& pl = placesOf(v);
  if (const S_acg* a = mc->archiveCG) {
    kvtArchCGDetailV1 head;
    memcpy(&head, rec + pl.arch, sizeof head);
    optCopyText(head.cgName, sizeof head.cgName, orEmpty(a->name));
    head.frequency = a->frequency;
    head.retainVers = a->retainVers;
    head.copySer = a->copySer;
    head.copyMode = a->copyMode;
    optCopyText(head.destName, sizeof head.destName, orEmpty(a->destination));
    memcpy(rec + pl.arch, &head, sizeof head);
    if (pl.archLanFree) put<zorBool_t>(rec + pl.arch, pl.archLanFree, a->lanFreeDest ? 1 : 0);
    if (pl.archInit) put<uint8_t>(rec + pl.arch, pl.archInit, a->byte4140);
    if (pl.archMin) put<uint16_t>(rec + pl.arch, pl.archMin, a->value4150);
    if (pl.archDedup) put<zorBool_t>(rec + pl.arch, pl.archDedup, a->dedupData ? 1 : 0);
  }
  if (const S_bcg* b = mc->backupCG) {
    kvtBackCGDetailV1 head;
    memcpy(&head, rec + pl.back, sizeof head);
    optCopyText(head.cgName, sizeof head.cgName, orEmpty(b->name));
    head.frequency = b->frequency;
    head.verDataExst = b->verDataExists;
    head.verDataDltd = b->verDataDeleted;
    head.retXtraVers = b->retainExtraVers;
    head.retOnlyVers = b->retainOnlyVers;
    head.copySer = b->copySer;
    head.copyMode = b->copyMode;
    optCopyText(head.destName, sizeof head.destName, orEmpty(b->destination));
    memcpy(rec + pl.back, &head, sizeof head);
    if (pl.backLanFree) put<zorBool_t>(rec + pl.back, pl.backLanFree, b->lanFreeDest ? 1 : 0);
    if (pl.backDedup) put<zorBool_t>(rec + pl.back, pl.backDedup, b->dedupData ? 1 : 0);
  }
}

}  // namespace

int16_t beginQueryMC(S_DSANCHOR* a, kvtQryMCData* in) {
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  if (!q) return ZOR_RC_NO_MEMORY;
  auto* c = static_cast<mcCursor*>(calloc(1, sizeof(mcCursor)));
  if (!c) return ZOR_RC_NO_MEMORY;
  c->mcDetail = in->mcDetail;
  if (in->mcName) {
    // The caller's name is upper-cased in place, as far as a class name reaches.
    size_t n = strnlen(in->mcName, ZOR_MAX_MC_LENGTH + 1);
    if (n > ZOR_MAX_MC_LENGTH) {
      free(c);
      return ZOR_RC_INVALID_MCNAME;
    }
    for (size_t i = 0; i < n; ++i)
      in->mcName[i] = static_cast<char>(toupper(static_cast<unsigned char>(in->mcName[i])));
    memcpy(c->name, in->mcName, n);
    c->name[n] = '\0';
  }
  if (!c->name[0]) {
    policyObject_t* p = policyOf(a);
    c->list = p && p->psqGetMCList ? p->psqGetMCList(p, 1) : nullptr;
    if (!c->list) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "BeginQueryMC: psqGetMCList no list returned\n");
      free(c);
      return ZOR_RC_NO_POLICY_BLK;
    }
    if (!c->list[0]) c->done = 1;
  }
  q->querySave = c;
  q->freeSave = freeCursor;
  return 0;
}

int16_t getNextMC(S_DSANCHOR* a, DataBlk* blk, uint32_t* size) {
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  auto* c = q && q->freeSave == freeCursor ? static_cast<mcCursor*>(q->querySave) : nullptr;
  if (!c) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "GetNextMC: Save area not set up\n");
    return ZOR_RC_BAD_CALL_SEQUENCE;
  }
  if (!blk) return ZOR_RC_NULL_DATABLK;
  if (!blk->bufferPtr || blk->bufferLen < sizeof(uint16_t)) return ZOR_RC_BUFF_TOO_SMALL;
  uint16_t v = 0;
  memcpy(&v, blk->bufferPtr, sizeof v);
  if (c->mcDetail) {
    if (v < 1 || v > 4) return ZOR_RC_NEEDS_VERSION;
    if (blk->bufferLen < placesOf(v).size) return ZOR_RC_BUFF_TOO_SMALL;
  } else {
    if (blk->bufferLen < sizeof(kvtQryRespMCData)) return ZOR_RC_BUFF_TOO_SMALL;
    if (v != 1) return ZOR_RC_NEEDS_VERSION;
  }
  const char* name = c->list ? c->list[c->index] : c->name;
  if (c->done || !name) return ZOR_RC_FINISHED;
  policyObject_t* p = policyOf(a);
  S_mclass* mc = p && p->psqGetMC ? p->psqGetMC(p, name, 1) : nullptr;
  if (!mc) return ZOR_RC_INVALID_MCNAME;
  // The name, the description and the parts all lie at the same places in every version.
  auto* head = reinterpret_cast<kvtQryRespMCData*>(blk->bufferPtr);
  optCopyText(head->mcName, sizeof head->mcName, orEmpty(mc->name));
  optCopyText(head->mcDescription, sizeof head->mcDescription, orEmpty(mc->description));
  if (c->mcDetail) {
    fillDetail(blk->bufferPtr, v, mc);
    *size = static_cast<uint32_t>(placesOf(v).size);
  } else {
    head->stVersion = 1;
    *size = sizeof(kvtQryRespMCData);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "GetNextMC: mcName = %s\n", orEmpty(mc->name));
  if (c->list) {
    ++c->index;
    if (!c->list[c->index]) c->done = 1;
  } else {
    c->done = 1;
  }
  return 0;
}

int mcQueryDetail(S_DSANCHOR* a) {
  apiQueryInfo* q = a ? apiQueryBlock(a->dsData) : nullptr;
  auto* c = q && q->freeSave == freeCursor ? static_cast<mcCursor*>(q->querySave) : nullptr;
  if (!c) return -1;
  return c->mcDetail ? 1 : 0;
}

void mcDetailToVersion(char* out, uint16_t v, const kvtQryRespMCDetailData* in) {
  const detailPlaces& pl = placesOf(v);
  auto* head = reinterpret_cast<kvtQryRespMCData*>(out);
  memcpy(head->mcName, in->mcName, sizeof head->mcName);
  memcpy(head->mcDescription, in->mcDescription, sizeof head->mcDescription);
  const kvtArchCGDetail& ia = in->archDet;
  kvtArchCGDetailV1 a;
  memcpy(&a, out + pl.arch, sizeof a);  // the bytes between the fields stay as they were
  memcpy(a.cgName, ia.cgName, sizeof a.cgName);
  a.frequency = ia.frequency;
  a.retainVers = ia.retainVers;
  a.copySer = ia.copySer;
  a.copyMode = ia.copyMode;
  memcpy(a.destName, ia.destName, sizeof a.destName);
  memcpy(out + pl.arch, &a, sizeof a);
  if (pl.archLanFree) put<zorBool_t>(out + pl.arch, pl.archLanFree, ia.bLanFreeDest);
  if (pl.archInit) put<uint8_t>(out + pl.arch, pl.archInit, ia.retainInit);
  if (pl.archMin) put<uint16_t>(out + pl.arch, pl.archMin, ia.retainMin);
  if (pl.archDedup) put<zorBool_t>(out + pl.arch, pl.archDedup, ia.bDeduplicate);
  const kvtBackCGDetail& ib = in->backDet;
  kvtBackCGDetailV1 b;
  memcpy(&b, out + pl.back, sizeof b);
  memcpy(b.cgName, ib.cgName, sizeof b.cgName);
  b.frequency = ib.frequency;
  b.verDataExst = ib.verDataExst;
  b.verDataDltd = ib.verDataDltd;
  b.retXtraVers = ib.retXtraVers;
  b.retOnlyVers = ib.retOnlyVers;
  b.copySer = ib.copySer;
  b.copyMode = ib.copyMode;
  memcpy(b.destName, ib.destName, sizeof b.destName);
  memcpy(out + pl.back, &b, sizeof b);
  if (pl.backLanFree) put<zorBool_t>(out + pl.back, pl.backLanFree, ib.bLanFreeDest);
  if (pl.backDedup) put<zorBool_t>(out + pl.back, pl.backDedup, ib.bDeduplicate);
}
