// The policy set object: the node's active policy set from the server.
#include "common/pol/polset.h"

#include <strings.h>

#include <clocale>
#include <new>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

// The override references point at the option store's records.
struct policyPriv_t {
  // While this is 0, sendQuery returns success at once and leaves both loaded sets as they are.
  int32_t queryEnabled = 1;
  // Lookups with call type 0 read this set. The overrides are resolved against it alone.
  pmPolicyHdr* own = nullptr;
  // Filled by a query for another node or from a buffer. Lookups with call type 1 read it and fall
  // back to own while it is null.
  pmPolicyHdr* other = nullptr;
  // The list slots hold the address of a list's head, so a statement added at the head later is
  // seen without another update.
  mxInclExcl** inclExcl = nullptr;     // kind 1
  mxDirExcl** dirExcl = nullptr;       // kind 2
  mxDirExcl** dirExcl3 = nullptr;      // kind 3
  mxInclExcl** dfsInclExcl = nullptr;  // kind 4
  mxDirExcl** dfsDirExcl = nullptr;    // kind 5
  mxInclExcl** sizeIncl = nullptr;
  overRideMC* archMC = nullptr;        // kind 6
  overRideMC* backMC = nullptr;        // kind 9
  // Holds the same record as backMC once a BACKMC name has been applied by resolveOverrides.
  overRideMC* dirMC = nullptr;         // kind 7
  overRideMC* archDirMC = nullptr;     // kind 8
  overRideMC* vmMC = nullptr;          // kind 10
  int32_t auditLogging = 0;
  // Kept from the last update so that a query can reread the option texts and forgetClassesOf can
  // reach records that an override displaced.
  clientOptions* options = nullptr;
};

namespace {

// getMC answers this name with the default class copy, so a listed class that bears the name
// itself is not found by name.
const char kDefault[] = "DEFAULT";

bool given(const char* text) { return text && *text; }

// ---- Items ----------------------------------------------------------------------

struct itemView {
  uint16_t code;
  // Points into the caller's buffer and is not terminated, so a text has to be copied before the
  // buffer goes away.
  const unsigned char* data;
  size_t length;
};

// Walks one sequence of items; each lies whole inside the sequence.
template <typename F>
int walkItems(const unsigned char* p, size_t n, F&& each) {
  // The length field counts the item's own header. An empty sequence is valid and returns 0
  // without a call.
  while (n > 0) {
    if (n < PS_ITEM_HDR_LEN) return RC_PROTOCOL;
    size_t len = GetTwo(p);
    // The lower bound keeps the payload length from wrapping below zero and makes the walk advance
    // on each turn; the upper bound keeps the payload inside the sequence.
    if (len < PS_ITEM_HDR_LEN || len > n) return RC_PROTOCOL;
    int rc = each(itemView{GetTwo(p + 2), p + PS_ITEM_HDR_LEN, len - PS_ITEM_HDR_LEN});
    // The first nonzero code ends the walk and becomes its result, while the effects of earlier
    // items stay.
    if (rc != 0) return rc;
    p += len;
    n -= len;
  }
  return 0;
}

// Turns items into the structures of one policy set. What it allocates comes from the set's pool,
// so a failure part way needs no cleanup here: destroying the pool releases the lot. The type of
// the output pointer picks the take overload, and a repeated item overwrites the earlier value.
struct reader {
  pmPolicyHdr* hdr;
  uint8_t serverCS;  // texts arrive in the server's code set
  int take(const itemView& it, char** out) {
    // The extra byte holds the terminator, so an item without data gives an empty string, not
    // null.
    char* s = static_cast<char*>(mpAlloc(hdr->pool, static_cast<long>(it.length) + 1));
    if (!s) return RC_NO_MEMORY;
    if (it.length) memcpy(s, it.data, it.length);
    s[it.length] = '\0';
    Cvt2ClientCS(serverCS, s, it.length);
    *out = s;
    return 0;
  }
  static int take(const itemView& it, uint32_t* out) {
    // A longer item is accepted and its first four bytes are used. The two-byte and one-byte forms
    // below follow the same rule.
    if (it.length < 4) return RC_PROTOCOL;
    *out = GetFour(it.data);
    return 0;
  }
  static int take(const itemView& it, uint16_t* out) {
    if (it.length < 2) return RC_PROTOCOL;
    *out = GetTwo(it.data);
    return 0;
  }
  static int take(const itemView& it, uint8_t* out) {
    if (it.length < 1) return RC_PROTOCOL;
    *out = it.data[0];
    return 0;
  }
  // Reduces a byte to 0 or 1, so 5 becomes 1. When the item is empty the output keeps its old
  // value.
  static int flag(const itemView& it, int32_t* out) {
    uint8_t b = 0;
    int rc = take(it, &b);
    if (rc == 0) *out = b != 0;
    return rc;
  }
  template <typename T>
  T* make() {
    // The memory is zeroed, so a field whose item never arrives reads as 0 or null.
    T* t = static_cast<T*>(mpAlloc(hdr->pool, sizeof(T)));
    if (t) memset(t, 0, sizeof(T));
    return t;
  }

  // The items both kinds of copy group carry; kNotShared for any other item.
  static constexpr int kNotShared = -1;
  // Tried first by both copy group readers. The marker for an item that is not shared must differ
  // from each code that take and flag can return, or a real result would be mistaken for it.
  template <typename CG>
  int sharedCGItem(const itemView& it, CG* cg) {
    switch (it.code) {
      case CG_ITEM_NAME: return take(it, &cg->name);
      case CG_ITEM_NUMBER: return take(it, &cg->number);
      case CG_ITEM_FREQUENCY: return take(it, &cg->frequency);
      case CG_ITEM_SERIAL: return take(it, &cg->copySer);
      case CG_ITEM_MODE: return take(it, &cg->copyMode);
      case CG_ITEM_DEST: return take(it, &cg->destination);
      case CG_ITEM_LANFREE: return flag(it, &cg->lanFreeDest);
      case CG_ITEM_NATIVEDEST: return flag(it, &cg->nativeDest);
      case CG_ITEM_DEDUP: return flag(it, &cg->dedupData);
      default: return kNotShared;
    }
  }

  int backupCG(const itemView& group, S_mclass* mc) {
    // A class has at most one backup copy group. The code returned here passes up through the
    // nested walks and fails the whole psqApplyItems call.
    if (mc->backupCG) {
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "ProcessBCG: Got more than one copy group in a management class\n");
      return PS_RC_TWO_BCG;
    }
    S_bcg* cg = make<S_bcg>();
    if (!cg) return RC_NO_MEMORY;
    int rc = walkItems(group.data, group.length, [&](const itemView& it) -> int {
      int shared = sharedCGItem(it, cg);
      if (shared != kNotShared) return shared;
      switch (it.code) {
        case CG_ITEM_VEREXISTS: return take(it, &cg->verDataExists);
        case CG_ITEM_VERDELETED: return take(it, &cg->verDataDeleted);
        case CG_ITEM_RETEXTRA: return take(it, &cg->retainExtraVers);
        case CG_ITEM_RETONLY: return take(it, &cg->retainOnlyVers);
        // Unknown items inside a copy group are skipped, whereas top refuses unknown ones at the
        // outer level.
        default: return 0;
      }
    });
    if (rc != 0) return rc;
    // The test flag forces deduplication on, whatever the group's own item said.
    if (TEST_DEDUP_LANFREE.on) cg->dedupData = 1;
    // The group is attached only after all its items were read, so a class never points at a
    // half-read group.
    mc->backupCG = cg;
    hdr->hasBackupCG = 1;
    return 0;
  }

  int archiveCG(const itemView& group, S_mclass* mc) {
    // Same rule as for the backup group, with a code of its own.
    if (mc->archiveCG) {
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "ProcessACG: Got more than one copy group in a management class\n");
      return PS_RC_TWO_ACG;
    }
    S_acg* cg = make<S_acg>();
    if (!cg) return RC_NO_MEMORY;
    int rc = walkItems(group.data, group.length, [&](const itemView& it) -> int {
      int shared = sharedCGItem(it, cg);
      if (shared != kNotShared) return shared;
      switch (it.code) {
        case CG_ITEM_RETVERS: return take(it, &cg->retainVers);
        case CG_ITEM_4140: return take(it, &cg->byte4140);
        case CG_ITEM_4150: return take(it, &cg->value4150);
        default: return 0;
      }
    });
    if (rc != 0) return rc;
    if (TEST_DEDUP_LANFREE.on) cg->dedupData = 1;
    mc->archiveCG = cg;
    hdr->hasArchiveCG = 1;
    return 0;
  }

  // Makes the default class as a separate entry outside the class list. The copy is shallow: it
  // shares the copy groups and the other texts with the listed class, which works because both
  // live in the same pool and end together.
  int makeDefault(const S_mclass* mc) {
    S_mclass* d = make<S_mclass>();
    if (!d) return RC_NO_MEMORY;
    *d = *mc;
    // The copied link would otherwise lead from the default class into the class list.
    d->next = nullptr;
    // The copy answers to the default tag, while the listed class keeps its own number and can
    // still be found by it.
    d->number = hdr->defMCNumTag;
    d->name = mpStrDup(hdr->pool, kDefault);
    if (!d->name) return RC_NO_MEMORY;
    hdr->defaultMC = d;
    return 0;
  }

  int mclass(const itemView& item) {
    S_mclass* mc = make<S_mclass>();
    if (!mc) return RC_NO_MEMORY;
    int rc = walkItems(item.data, item.length, [&](const itemView& it) -> int {
      switch (it.code) {
        case MC_ITEM_NAME: return take(it, &mc->name);
        case MC_ITEM_NUMBER: return take(it, &mc->number);
        case MC_ITEM_DESC: return take(it, &mc->description);
        case MC_ITEM_SPACEMGTECH: return take(it, &mc->spaceMgTech);
        case MC_ITEM_AUTOMIGNONUSE: return take(it, &mc->autoMigNonUse);
        // Only the value 1 counts as true here, so 2 gives false, unlike the items read through
        // flag.
        case MC_ITEM_MIGREQBKUP: {
          uint8_t b = 0;
          int r = take(it, &b);
          mc->migReqBkup = b == 1;
          return r;
        }
        case MC_ITEM_MIGDEST: return take(it, &mc->migDestination);
        case MC_ITEM_FLAG3080: return flag(it, &mc->flag3080);
        // A copy group is an item whose payload is again a sequence of items, so this starts a
        // third level of walking.
        case PS_ITEM_BACKCG: return backupCG(it, mc);
        case PS_ITEM_ARCHCG: return archiveCG(it, mc);
        default: return 0;
      }
    });
    if (rc != 0) return rc;
    // Every listed class gets a name, possibly an empty one, because the name searches and the
    // sort pass it to string functions without a null check.
    if (!mc->name) {
      mc->name = mpStrDup(hdr->pool, "");
      if (!mc->name) return RC_NO_MEMORY;
    }
    hdr->numMCs++;
    size_t nameLength = strlen(mc->name);
    // The field has 16 bits; the cap stores 65535 for a longer name where a plain cast would wrap
    // to a small number.
    if (nameLength > hdr->longestMCName) hdr->longestMCName = static_cast<uint16_t>(nameLength > 0xFFFF ? 0xFFFF : nameLength);
    // Classes are put in front, so A, B, C arriving in that order are listed as C, B, A. With
    // duplicate names a search therefore finds the one that arrived last.
    mc->next = hdr->classes;
    hdr->classes = mc;
    // This works only if the default's name arrived before the class. For the other order
    // psqFinishPolicyHdr searches the list afterwards.
    if (hdr->defMCName && strcmp(mc->name, hdr->defMCName) == 0) return makeDefault(mc);
    return 0;
  }

  int top(const itemView& it) {
    switch (it.code) {
      case PS_ITEM_DOMAIN: return take(it, &hdr->domainName);
      case PS_ITEM_PSNAME: return take(it, &hdr->psName);
      case PS_ITEM_ACTDATE:
        // The date is copied as raw bytes, so the item must cover the whole structure; extra bytes
        // are ignored.
        if (it.length < sizeof(nfDate)) return RC_PROTOCOL;
        memcpy(&hdr->actDate, it.data, sizeof(nfDate));
        return 0;
      case PS_ITEM_DEFMC: return take(it, &hdr->defMCName);
      case PS_ITEM_DEFMCNUM: return take(it, &hdr->defMCNumTag);
      case PS_ITEM_GPMCNUM: return take(it, &hdr->gpMCNum);
      case PS_ITEM_GPBACKRET: return take(it, &hdr->gpBackRet);
      case PS_ITEM_GPARCHRET: return take(it, &hdr->gpArchRet);
      case PS_ITEM_MCLASS: return mclass(it);
      default:
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "psqSendQuery: Unknown item in PSQryResp verb\n");
        return RC_PROTOCOL;
    }
  }
};

// Makes a placeholder class without copy groups for numbers that match no listed class. It is not
// put in the class list.
S_mclass* bareClass(pmPolicyHdr* hdr, uint32_t number, const char* name) {
  S_mclass* mc = static_cast<S_mclass*>(mpAlloc(hdr->pool, sizeof(S_mclass)));
  if (!mc) return nullptr;
  memset(mc, 0, sizeof *mc);
  mc->number = number;
  mc->name = mpStrDup(hdr->pool, name);
  return mc->name ? mc : nullptr;
}

// ---- Slots --------------------------------------------------------------------------

pmPolicyHdr* getPolHdr(policyObject_t* p, int callType) {
  if (!p) return nullptr;
  // Only call type 1 asks for the other node's set; with none loaded, the own set answers instead
  // of null.
  if (callType == 1 && p->priv->other) return p->priv->other;
  return p->priv->own;
}

S_mclass* getMC(policyObject_t* p, const char* name, int callType) {
  pmPolicyHdr* h = getPolHdr(p, callType);
  if (!h) return nullptr;
  // A null or empty name means the default class too. The comparison respects case, which is why
  // resolveOverrides upper-cases the option texts before they are looked up.
  if (!name || !*name || strcmp(name, kDefault) == 0) return h->defaultMC;
  for (S_mclass* mc = h->classes; mc; mc = mc->next)
    if (strcmp(mc->name, name) == 0) return mc;
  return nullptr;
}

S_mclass* getMC_N(policyObject_t* p, uint32_t number, int callType) {
  pmPolicyHdr* h = getPolHdr(p, callType);
  if (!h) return nullptr;
  // The special numbers are tried before the list. With default tag 7, grace period number 9 and
  // listed classes 1 to 3, 7 gives DEFAULT, 9 gives the grace period class, 2 gives the listed
  // class and 5 gives the unknown class.
  if (h->defaultMC && number == h->defMCNumTag) return h->defaultMC;
  if (h->gracePeriodMC && number == h->gpMCNum) return h->gracePeriodMC;
  for (S_mclass* mc = h->classes; mc; mc = mc->next)
    if (mc->number == number) return mc;
  return h->unknownMC;
}

const char* getMCName(policyObject_t* p, uint32_t number, int callType) {
  pmPolicyHdr* h = getPolHdr(p, callType);
  if (!h) return nullptr;
  // The grace period is tested first here, but getMC_N tests the default first. If both numbers
  // are equal, this returns the grace period name while getMC_N returns the default class.
  if (h->gracePeriodMC && number == h->gpMCNum) return h->gracePeriodMC->name;
  S_mclass* mc = getMC_N(p, number, callType);
  return mc ? mc->name : nullptr;
}

char** getMCList(policyObject_t* p, int callType) {
  pmPolicyHdr* h = getPolHdr(p, callType);
  if (!h) return nullptr;
  size_t n = 0;
  for (S_mclass* mc = h->classes; mc; mc = mc->next) n++;
  // One more entry than there are classes, left null by calloc, ends the list. The array passes to
  // the caller, but the names in it stay in the set's pool and must not be used after the set is
  // dropped.
  char** list = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  if (!list) return nullptr;
  size_t i = 0;
  for (S_mclass* mc = h->classes; mc; mc = mc->next) list[i++] = mc->name;
  // The elements are pointers to text, hence the double indirection. The order follows the current
  // locale, not the byte values.
  qsort(list, n, sizeof(char*), [](const void* a, const void* b) {
    return strcoll(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
  });
  return list;
}

// Gives the address of the slot, so that setting and getting share one mapping. For an unknown
// kind it is null: setting then does nothing and getting returns null.
overRideMC** overrideSlot(policyObject_t* p, int kind) {
  switch (kind) {
    case PS_OVR_ARCHMC: return &p->priv->archMC;
    case PS_OVR_DIRMC: return &p->priv->dirMC;
    case PS_OVR_ARCHDIRMC: return &p->priv->archDirMC;
    case PS_OVR_BACKMC: return &p->priv->backMC;
    case PS_OVR_VMMC: return &p->priv->vmMC;
    default: return nullptr;
  }
}

// The slot takes the pointer itself, so the record must stay alive as long as it is in the slot. A
// later objectUpdate puts the store's record back.
void setOverRideMC(policyObject_t* p, int kind, overRideMC* record) {
  if (overRideMC** slot = p ? overrideSlot(p, kind) : nullptr) *slot = record;
}

overRideMC* getOverRideMC(policyObject_t* p, int kind) {
  overRideMC** slot = p ? overrideSlot(p, kind) : nullptr;
  return slot ? *slot : nullptr;
}

// Unlike the override functions above, the list functions do not test p, so it must not be null.
// An unknown kind changes nothing.
void setInclExcl(policyObject_t* p, int kind, mxInclExcl** list) {
  if (kind == PS_LIST_INCLEXCL) p->priv->inclExcl = list;
  else if (kind == PS_LIST_DFSINCLEXCL) p->priv->dfsInclExcl = list;
}

mxInclExcl* getInclExcl(policyObject_t* p, int kind) {
  mxInclExcl** l = kind == PS_LIST_INCLEXCL ? p->priv->inclExcl : kind == PS_LIST_DFSINCLEXCL ? p->priv->dfsInclExcl : nullptr;
  // Null can mean that no list was set or that the list is empty; callers cannot tell the two
  // apart.
  return l ? *l : nullptr;
}

void setDirExcl(policyObject_t* p, int kind, mxDirExcl** list) {
  if (kind == PS_LIST_DIREXCL) p->priv->dirExcl = list;
  else if (kind == PS_LIST_DIREXCL3) p->priv->dirExcl3 = list;
  else if (kind == PS_LIST_DFSDIREXCL) p->priv->dfsDirExcl = list;
}

mxDirExcl* getDirExcl(policyObject_t* p, int kind) {
  mxDirExcl** l = kind == PS_LIST_DIREXCL    ? p->priv->dirExcl
                  : kind == PS_LIST_DIREXCL3 ? p->priv->dirExcl3
                  : kind == PS_LIST_DFSDIREXCL ? p->priv->dfsDirExcl
                                               : nullptr;
  return l ? *l : nullptr;
}

mxInclExcl* getSizeIncl(policyObject_t* p) { return p->priv->sizeIncl ? *p->priv->sizeIncl : nullptr; }
void setSizeIncl(policyObject_t* p, mxInclExcl** list) { p->priv->sizeIncl = list; }
int getAudit(policyObject_t* p) { return p->priv->auditLogging; }
void setAudit(policyObject_t* p, int v) { p->priv->auditLogging = v; }
void enableQuery(policyObject_t* p) { p->priv->queryEnabled = 1; }
void disableQuery(policyObject_t* p) { p->priv->queryEnabled = 0; }

// The store's records name its current ARCHMC, BACKMC and DIRMC texts (none when empty).
// The sessions of one store make their policy objects on threads of their own: a name is
// written only when it changes, under one lock.
void refreshRecordNames(clientOptions* o) {
  // Being static, the lock is shared by all policy objects in the process, not just those of one
  // store.
  static std::mutex lock;
  std::lock_guard<std::mutex> held(lock);
  auto name = [](auto& field, auto* text) {
    auto* want = given(text) ? text : nullptr;
    // Addresses are compared, not texts. New content in the same buffer needs no write, because
    // the record already points there.
    if (field != want) field = want;
  };
  name(o->archMcRecord.name, o->archMc);
  name(o->backMcRecord.name, o->backMc);
  name(o->dirMcRecord.name, o->dirMc);
}

// Points each slot at the store's current records and lists, or clears them when there is no
// store. This replaces overrides set earlier. It resolves no class: that needs a loaded set and
// happens in sendQuery.
int objectUpdate(policyObject_t* p, clientOptions* o) {
  policyPriv_t* v = p->priv;
  v->options = o;
  inclExclObj* ie = o ? o->includeExclude : nullptr;
  v->inclExcl = ie ? &ie->fileInExList : nullptr;
  v->dfsInclExcl = ie ? &ie->dfsFileInExList : nullptr;
  v->sizeIncl = ie ? &ie->sizeList : nullptr;
  v->dirExcl = ie ? &ie->dirExList : nullptr;
  v->dirExcl3 = ie ? &ie->dirExList : nullptr;
  v->dfsDirExcl = ie ? &ie->dfsDirExList : nullptr;
  if (o) refreshRecordNames(o);
  v->archMC = o ? &o->archMcRecord : nullptr;
  v->backMC = o ? &o->backMcRecord : nullptr;
  v->dirMC = o ? &o->dirMcRecord : nullptr;
  v->archDirMC = o ? &o->archDirMcRecord : nullptr;
  v->vmMC = o ? &o->vmMcRecord : nullptr;
  v->auditLogging = o ? o->auditLogging : 0;
  return 0;
}

// The class an ARCHMC or BACKMC name gives; false when the name names none.
bool resolveNamed(policyObject_t* p, overRideMC* rec) {
  // The old result is cleared first, so an unknown name cannot leave the class of an earlier
  // lookup behind. A record without a name counts as success with no class.
  rec->mcP = nullptr;
  if (!rec->name) return true;
  rec->mcP = getMC(p, rec->name, 0);
  return rec->mcP != nullptr;
}

// Picks the archive directory class when none is named. Without the session feature, the longest
// retention wins: a default of 365 and classes of 30 and 730 give 730. With it, a default that has
// an archive group is kept; failing that, the shortest retention wins, so 30 and 730 give 30.
S_mclass* chooseArchDirMC(policyObject_t* p, Sess_o* s, pmPolicyHdr* h) {
  S_mclass* pick = h->defaultMC && h->defaultMC->archiveCG ? h->defaultMC : nullptr;
  bool feature9 = s && s->sessTestFuncMap(SESS_FUNC_ARCH_OWNER);
  if (!feature9) {
    for (S_mclass* mc = h->classes; mc; mc = mc->next) {
      if (!mc->archiveCG || !NativeDestCheck(s, mc->archiveCG->nativeDest)) continue;
      // The comparison is strict, so on a tie the earlier pick stays, with the default class ahead
      // of the list.
      if (!pick || mc->archiveCG->retainVers > pick->archiveCG->retainVers) pick = mc;
    }
  } else if (!pick) {
    for (S_mclass* mc = h->classes; mc; mc = mc->next) {
      if (!mc->archiveCG || !NativeDestCheck(s, mc->archiveCG->nativeDest)) continue;
      if (!pick || mc->archiveCG->retainVers < pick->archiveCG->retainVers) pick = mc;
    }
  }
  (void)p;
  return pick;
}

bool isNasSession(Sess_o* s) {
  // Without a session the answer is false, so a null session is treated as an ordinary client.
  const char* platform = s ? s->sessGetString(SESS_ATTR_PLATFORM) : nullptr;
  return platform && strcmp(platform, "KVTNAS") == 0;
}

// The override resolution of the own node's query; 0, 187, 189 or 190, and
// *stop when the query ends here.
int resolveOverrides(policyObject_t* p, Sess_o* s, pmPolicyHdr* h, bool* stop) {
  policyPriv_t* v = p->priv;
  int rc = 0;
  *stop = false;
  // ARCHMC, BACKMC and DIRMC are looked up upper-cased; the texts may have been set
  // again since the update, and not only through the option parser.
  if (clientOptions* o = v->options) {
    // The store's texts are changed in place. The cast to unsigned char is needed because toupper
    // is undefined for negative values, which a plain char can hold for non-ASCII letters.
    for (char* text : {o->archMc, o->backMc, o->dirMc})
      for (char* c = text; c && *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    refreshRecordNames(o);
  }
  // ARCHMC.
  if (v->archMC && !resolveNamed(p, v->archMC)) rc = PS_RC_BAD_MC;
  // The archive directory class.
  if (v->archDirMC && !v->archDirMC->name) {
    // A named ARCHMC decides even if its lookup just failed. The pick is then null and no other
    // class is searched for.
    S_mclass* pick = v->archMC && v->archMC->name ? v->archMC->mcP : chooseArchDirMC(p, s, h);
    v->archDirMC->mcP = pick;
    if (!pick)
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
               "psqSendQuery: No management classes could be found with an archive copy group, dirMC.mcP == NULL.\n");
    else
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "psqSendQuery: Using '%s, mcNum: %d' as the directory MC for archive\n",
               pick->name, pick->number);
  }
  // DIRMC.
  if (v->dirMC) {
    // Without a name, directories get the class whose backup group keeps the only version longest:
    // of 60 and 180, the 180 class. Groups whose destination does not suit the session are passed
    // over.
    if (!v->dirMC->name) {
      S_mclass* pick = nullptr;
      for (S_mclass* mc = h->classes; mc; mc = mc->next) {
        if (!mc->backupCG || !NativeDestCheck(s, mc->backupCG->nativeDest)) continue;
        if (!pick || mc->backupCG->retainOnlyVers > pick->backupCG->retainOnlyVers) pick = mc;
      }
      v->dirMC->mcP = pick;
      if (pick)
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "psqSendQuery:  Using '%s, mcNum: %d' as the directory MC for backup\n",
                 pick->name, pick->number);
      else
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
                 "psqSendQuery: No management classes could be found with a backup copy group, dirMC.mcP == NULL.\n");
    } else {
      v->dirMC->mcP = getMC(p, v->dirMC->name, 0);
      if (!v->dirMC->mcP) {
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "The management class '%s' is invalid\n", v->dirMC->name);
        *stop = true;
        // For these sessions an unknown name is no error. The stop flag is already set, so the
        // query ends successfully here, without the BACKMC step and without binding the include
        // statements.
        if (isNasSession(s)) {
          TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Ignore DIRMC option for NAS backup\n");
          return 0;
        }
        if (s && s->sessGetBool(SESS_ATTR_PROXY)) {
          TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Ignore DIRMC option for Proxy node\n");
          return 0;
        }
        return PS_RC_BAD_DIRMC;
      }
      // Directories are stored through a backup copy group, so a class that lacks one ends the
      // query with its own code.
      if (!v->dirMC->mcP->backupCG) {
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
                 "Management Class '%s' used for directory objects does not have a backup copy group", v->dirMC->name);
        *stop = true;
        return PS_RC_DIRMC_NO_BCG;
      }
    }
  }
  // BACKMC also decides the backup directory class.
  if (v->backMC && v->backMC->name) {
    // An unknown name is remembered in rc but does not stop the query. Afterwards both slots share
    // one record, so this must follow the DIRMC block, which would otherwise work on the BACKMC
    // record.
    if (!resolveNamed(p, v->backMC)) rc = PS_RC_BAD_MC;
    v->dirMC = v->backMC;
  }
  // Each own-node query that gets this far empties the VM override, name included, so it has to be
  // set after the query.
  if (v->vmMC) *v->vmMC = overRideMC{};
  return rc;
}

// Binds the class names of the include statements; unknown names go to the
// default class with a message.
void bindIncludeRules(policyObject_t* p, int callType) {
  policyPriv_t* v = p->priv;
  // The result is used without a test, so callers must make sure that a set is loaded for this
  // call type.
  pmPolicyHdr* h = getPolHdr(p, callType);
  inclExclObj* ie = v->options ? v->options->includeExclude : nullptr;
  auto bindOne = [&](mxInclExcl* r, bool mainList) {
    if (!r->mgmtClass || !*r->mgmtClass) {
      r->boundClass = h->defaultMC;
      return;
    }
    S_mclass* mc = getMC(p, r->mgmtClass, callType);
    if (mc) {
      r->boundClass = mc;
      return;
    }
    // NAS and VAPP statements in the main list fall back to the default class without a message.
    bool quiet = mainList && (r->function == IE_FN_NAS || r->function == IE_FN_VAPP);
    if (!quiet) {
      if (r->sourceNumber != IE_SRC_SERVER && r->line != 0) {
        const char* file = ie ? GetIEFileName(ie, r->sourceNumber, v->options) : nullptr;
        nlprintf(9989, r->mgmtClass, file ? file : "", static_cast<int>(r->line));
      } else {
        nlprintf(9990, r->mgmtClass);
      }
    }
    r->boundClass = h->defaultMC;
  };
  for (mxInclExcl* r = v->inclExcl ? *v->inclExcl : nullptr; r; r = r->next)
    if (r->mode == IE_MODE_INCLUDE) bindOne(r, true);
  for (mxInclExcl* r = v->dfsInclExcl ? *v->dfsInclExcl : nullptr; r; r = r->next)
    if (r->mode == IE_MODE_INCLUDE) bindOne(r, false);
  // Statements in the size list are bound whatever their mode; the two lists above bind include
  // statements only.
  for (mxInclExcl* r = v->sizeIncl ? *v->sizeIncl : nullptr; r; r = r->next) bindOne(r, false);
}

// Whether mc is a class of set h, one that freeing h frees.
bool inSet(const pmPolicyHdr* h, const void* mc) {
  // The candidate is only compared by address and never read, so even a pointer to a class already
  // freed can be tested.
  if (!h || !mc) return false;
  if (mc == h->defaultMC || mc == h->unknownMC || mc == h->gracePeriodMC) return true;
  for (const S_mclass* c = h->classes; c; c = c->next)
    if (c == mc) return true;
  return false;
}

// Before set h is freed, every record and include statement that names one of its
// classes forgets it: the slots' (an override in a slot may be another's record), the
// store's own (an override may have displaced them; they are put back when it ends) and
// the statements.  The store's records and statements are shared by every policy object
// made on it, so what names another object's set is left alone.  A successful load
// resolves and binds them again; a statement without a class is bound by its name when
// it is used.
void forgetClassesOf(policyPriv_t* v, const pmPolicyHdr* h) {
  if (!h) return;
  for (overRideMC* r : {v->archMC, v->backMC, v->dirMC, v->archDirMC, v->vmMC})
    if (r && inSet(h, r->mcP)) r->mcP = nullptr;
  if (clientOptions* o = v->options)
    for (overRideMC* r : {&o->archMcRecord, &o->backMcRecord, &o->dirMcRecord, &o->archDirMcRecord, &o->vmMcRecord})
      if (inSet(h, r->mcP)) r->mcP = nullptr;
  for (mxInclExcl** list : {v->inclExcl, v->dfsInclExcl, v->sizeIncl})
    for (mxInclExcl* r = list ? *list : nullptr; r; r = r->next)
      if (inSet(h, r->boundClass)) r->boundClass = nullptr;
}

// Frees the set in *slot once nothing names its classes.
void dropSet(policyPriv_t* v, pmPolicyHdr** slot) {
  // The references must go first, because the search walks the classes that the next call frees.
  // An empty slot passes through both calls unharmed.
  forgetClassesOf(v, *slot);
  psqFreePolicyHdr(*slot);
  *slot = nullptr;
}

int sendQuery(policyObject_t* p, Sess_o* s, const char* nodeName) {
  if (!p) return RC_PROTOCOL;
  policyPriv_t* v = p->priv;
  if (!v->queryEnabled) return 0;
  const char* own = s ? s->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  // Without case: the verb upper-cases the name, so an exact comparison would take the own
  // node spelt in lower case for another node and leave its overrides unresolved.
  bool forOwn = !given(nodeName) || (own && strcasecmp(own, nodeName) == 0);
  // For own node NODE1, a missing name, NODE1 and node1 all select the own set; NODE2 selects the
  // other.
  pmPolicyHdr** target = forOwn ? &v->own : &v->other;
  // Naming the own node explicitly also discards the other set, so lookups with call type 1 fall
  // back to own. A query without a name leaves the other set loaded.
  if (forOwn && given(nodeName)) {
    dropSet(v, &v->other);
  }
  // The old set is dropped before the server is asked, so a failed query leaves this slot empty
  // rather than outdated.
  dropSet(v, target);
  *target = psqNewPolicyHdr();
  if (!*target) return RC_NO_MEMORY;
  pmPolicyHdr* h = *target;
  int rc = cuPSQry(s, given(nodeName) ? nodeName : (own ? own : ""));
  // One turn handles one response verb, and all verbs add to the same set. An item cannot span two
  // verbs, since each walk requires its items to be complete.
  while (rc == 0) {
    const unsigned char* items = nullptr;
    size_t length = 0;
    rc = cuGetPSQryResp(s, &items, &length);
    if (rc == 0) {
      rc = psqApplyItems(h, items, length, s ? s->sessGetUint8(SESS_ATTR_SERVER_CODESET) : 0);
      // A refused answer leaves the rest of the query unread: drain it to its end.
      if (rc != 0) (void)cuFlushServerStream(s);
    }
  }
  // Only the regular end of the answer leads to the finishing step; any other code falls through
  // to the cleanup below.
  if (rc == RC_NO_MORE) rc = psqFinishPolicyHdr(h);
  // A set without a default class is refused, because lookups without a name and statements with
  // an unknown class rely on it.
  if (rc == 0 && !h->defaultMC) rc = PS_RC_NO_DEFAULT_MC;
  if (rc != 0) {
    // The new set can be freed directly: records and statements are tied to it only further down,
    // so nothing refers to its classes yet.
    psqFreePolicyHdr(h);
    *target = nullptr;
    return rc;
  }
  if (TR_POLICY) {
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "psqSendQuery: Active policy set for node: '%s'\n",
             given(nodeName) ? nodeName : (own ? own : ""));
    DumpPS(h);
  }
  // For another node only the include statements are bound; the overrides keep the classes of the
  // own set.
  if (!forOwn) {
    bindIncludeRules(p, 1);
    return 0;
  }
  bool stop = false;
  rc = resolveOverrides(p, s, h, &stop);
  if (stop) return rc;
  // Reached also when ARCHMC or BACKMC named no class. The set stays loaded and the statements are
  // bound, and the caller still gets the error code.
  bindIncludeRules(p, 0);
  return rc;
}

int setFromBuf(policyObject_t* p, uint8_t codeSet, const unsigned char* items, size_t length, int keep) {
  policyPriv_t* v = p->priv;
  // A nonzero keep adds the items to the set already there, so a policy set can be delivered in
  // several buffers. Without a set a new one is started either way.
  if (!keep || !v->other) {
    dropSet(v, &v->other);
    v->other = psqNewPolicyHdr();
    if (!v->other) return RC_NO_MEMORY;
  }
  int rc = psqApplyItems(v->other, items, length, codeSet);
  if (rc == 0) rc = psqFinishPolicyHdr(v->other);
  TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "psqSetObjectFromVerbPsDataBuf: Active policy set for node\n");
  if (TR_POLICY) DumpPS(v->other);
  return rc;
}

// A class that came without this item holds 0 and so gets the last text.
const char* technique(uint8_t t) {
  switch (t) {
    case 1: return "Auto";
    case 2: return "Selective";
    case 3: return "None";
    default: return "Not supported - old server";
  }
}

const char* serialization(uint8_t s) {
  switch (s) {
    case 1: return "Static";
    case 2: return "Shared Static";
    case 3: return "Shared Dynamic";
    default: return "Dynamic";
  }
}

// Formatting a null pointer with %s is undefined, so absent texts are replaced before they reach
// the trace.
const char* orNull(const char* s) { return s ? s : "<NULL>"; }

}  // namespace

pmPolicyHdr* psqNewPolicyHdr() {
  // Each set has its own pool, and the header lies in it as well. Destroying the pool therefore
  // frees the header, classes, copy groups and texts in one step.
  int pool = ZORPCREATE(8);
  if (pool < 0) return nullptr;
  pmPolicyHdr* h = static_cast<pmPolicyHdr*>(mpAlloc(pool, sizeof(pmPolicyHdr)));
  if (!h) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  memset(h, 0, sizeof *h);
  // Must follow the memset, which would wipe the pool number that each later allocation and the
  // final release depend on.
  h->pool = pool;
  return h;
}

// Frees without looking for references. A set that records or statements may already name has to
// go through dropSet.
void psqFreePolicyHdr(pmPolicyHdr* h) {
  if (h) ZORPDESTROY(h->pool);
}

int psqApplyItems(pmPolicyHdr* hdr, const unsigned char* items, size_t length, uint8_t serverCS) {
  // Null items are accepted only with length 0, which succeeds and changes nothing.
  if (!hdr || (!items && length)) return RC_PROTOCOL;
  reader r{hdr, serverCS};
  return walkItems(items, length, [&](const itemView& it) { return r.top(it); });
}

// Completes a set after its items are in. It may run again after more items: what exists is kept,
// and only gaps are filled.
int psqFinishPolicyHdr(pmPolicyHdr* h) {
  if (!h->defaultMC && h->defMCName) {
    for (S_mclass* mc = h->classes; mc; mc = mc->next)
      if (strcmp(mc->name, h->defMCName) == 0) {
        // The code set is irrelevant here, because makeDefault copies texts that were converted
        // already.
        reader r{h, 0};
        if (int rc = r.makeDefault(mc)) return rc;
        break;
      }
  }
  if (!h->unknownMC && !(h->unknownMC = bareClass(h, 0, "<Unknown>"))) return RC_NO_MEMORY;
  if (!h->gracePeriodMC && !(h->gracePeriodMC = bareClass(h, h->gpMCNum, "<Grace Period>"))) return RC_NO_MEMORY;
  // Set again even for an existing entry, since items applied after an earlier call may have
  // brought another grace period number.
  h->gracePeriodMC->number = h->gpMCNum;
  return 0;
}

// A native destination suits only NAS sessions and an ordinary one only the others: NAS with 1 and
// non-NAS with 0 pass, the two mixed cases fail.
bool NativeDestCheck(Sess_o* session, int nativeDest) {
  bool nas = isNasSession(session);
  return nativeDest ? nas : !nas;
}

void DumpPS(const pmPolicyHdr* h) {
  if (!h) return;
  char date[64] = "", time[64] = "";
  dateFmt(&h->actDate, date, time);
  TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
           "DumpPS ---------  Active Policy Set Dump  ----------\n        Domain Name: %s\n       Act. PS Name: %s\n"
           "     Act. date/time: %s %s\n    Default MC Name: %s\n    Def MC num. tag: %lu\n        GPMC number: %lu\n"
           "GPMC Back Retention: %u\nGPMC Arch Retention: %u\n      Number of MCs: %hu\n    Longest MC name: %hu\n"
           "    Has a backup CG: %s\n  Has an archive CG: %s\n",
           orNull(h->domainName), orNull(h->psName), date, time, orNull(h->defMCName),
           static_cast<unsigned long>(h->defMCNumTag), static_cast<unsigned long>(h->gpMCNum),
           static_cast<unsigned>(h->gpBackRet), static_cast<unsigned>(h->gpArchRet), h->numMCs, h->longestMCName,
           h->hasBackupCG ? "True" : "False", h->hasArchiveCG ? "True" : "False");
  // The classes appear in list order, the reverse of their arrival.
  for (const S_mclass* mc = h->classes; mc; mc = mc->next) {
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
             "################## MANAGEMENT CLASS ################\n                            Name: %s\n"
             "                          Number: %lu\n                     Description: '%s'\n"
             "      Space Management Technique: %s\n       Auto Migrate on Non-Usage: %u\n"
             "Backup Required Before Migration: %s\n  Destination for Migrated Files: %s\n",
             mc->name, static_cast<unsigned long>(mc->number), mc->description ? mc->description : "",
             technique(mc->spaceMgTech), static_cast<unsigned>(mc->autoMigNonUse), mc->migReqBkup ? "Yes" : "No",
             orNull(mc->migDestination));
    // The reader attaches at most one group and leaves its link null, so for sets read from items
    // this loop runs once or not at all.
    for (const S_bcg* b = mc->backupCG; b; b = b->next)
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
               "    ---- BACKUP Copy Group ----\n                 Name: %s\n               Number: %lu\n"
               "            Frequency: %u\n      Ver Data Exists: %u\n     Ver Data Deleted: %u\n"
               "    Retain Extra Vers: %u\n     Retain Only Vers: %u\n          Copy Serial: %s\n"
               "            Copy Mode: %s\n          Destination: %s\n Lan Free destination: %s\n"
               "     Deduplicate Data: %s\n",
               orNull(b->name), static_cast<unsigned long>(b->number), static_cast<unsigned>(b->frequency),
               static_cast<unsigned>(b->verDataExists), static_cast<unsigned>(b->verDataDeleted),
               static_cast<unsigned>(b->retainExtraVers), static_cast<unsigned>(b->retainOnlyVers),
               serialization(b->copySer), b->copyMode == 1 ? "Modified" : "Absolute", orNull(b->destination),
               b->lanFreeDest ? "YES" : "NO", b->dedupData ? "YES" : "NO");
    for (const S_acg* a = mc->archiveCG; a; a = a->next)
      TRACE_VA(TR_POLICY, trSrcFile, __LINE__,
               "    ---- ARCHIVE Copy Group ----\n                Name: %s\n              Number: %lu\n"
               "           Frequency: %u\n         Retain Vers: %u\n         Copy Serial: %s\n"
               "           Copy Mode: %s\n         Destination: %s\nLan Free destination: %s\n"
               "    Deduplicate Data: %s\n",
               orNull(a->name), static_cast<unsigned long>(a->number), static_cast<unsigned>(a->frequency),
               static_cast<unsigned>(a->retainVers), serialization(a->copySer),
               a->copyMode == 1 ? "Modified" : "Absolute", orNull(a->destination), a->lanFreeDest ? "YES" : "NO",
               a->dedupData ? "YES" : "NO");
  }
}

void psqBindIncludeRules(policyObject_t* p, int callType) {
  // The check is needed because bindIncludeRules reads the set's default class without testing the
  // set itself.
  if (p && getPolHdr(p, callType)) bindIncludeRules(p, callType);
}

// Returns null when memory runs out, with nothing left allocated. The caller owns the object and
// ends it with delete_PolicyObject.
policyObject_t* new_PolicyObject(clientOptions* options) {
  policyObject_t* p = new (std::nothrow) policyObject_t{};
  if (!p) return nullptr;
  p->priv = new (std::nothrow) policyPriv_t;
  if (!p->priv) {
    delete p;
    return nullptr;
  }
  p->psqSetObjectFromVerbPsDataBuf = setFromBuf;
  p->psqSendQuery = sendQuery;
  p->psqEnableQuery = enableQuery;
  p->psqDisableQuery = disableQuery;
  p->psqGetMC = getMC;
  p->psqGetMC_N = getMC_N;
  p->psqGetMCName = getMCName;
  p->psqGetPolHdr = getPolHdr;
  p->psqGetMCList = getMCList;
  p->psqSetOverRideMC = setOverRideMC;
  p->psqGetOverRideMC = getOverRideMC;
  p->psqSetInclExcl = setInclExcl;
  p->psqGetInclExcl = getInclExcl;
  p->psqSetDirExcl = setDirExcl;
  p->psqGetDirExcl = getDirExcl;
  p->psqGetSizeIncl = getSizeIncl;
  p->psqSetSizeIncl = setSizeIncl;
  p->psqPolicyGetAuditLogging = getAudit;
  p->psqPolicySetAuditLogging = setAudit;
  p->psqPolicyObjectUpdate = objectUpdate;
  p->priv->queryEnabled = 1;
  // Without options the list and override slots stay null until psqPolicyObjectUpdate is called.
  if (options) objectUpdate(p, options);
  return p;
}

void delete_PolicyObject(policyObject_t* p) {
  if (!p) return;
  // Dropping a set goes through the private part to clear the shared records and statements, so
  // this comes before its deletion, and the option store must still exist at this point.
  dropSet(p->priv, &p->priv->own);
  dropSet(p->priv, &p->priv->other);
  delete p->priv;
  delete p;
}

// ---- The query verbs ----------------------------------------------------------------

int cuPSQry(Sess_o* s, const char* nodeName) {
  if (!s) return RC_PROTOCOL;
  // The query runs inside a transaction, so this must succeed before the verb is built.
  int rc = cuBeginTxn(s);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20135, rc);
    return rc;
  }
  unsigned char* b = s->sessGetBufferP();
  if (!b) return RC_PROTOCOL;
  // Only the fixed part is cleared; the name is written behind it afterwards.
  memset(b, 0, PS_QRY_FIXED);
  unsigned long n = 0;
  if (given(nodeName)) {
    std::string name = nodeName;
    // Working on a copy leaves the caller's name unchanged. A name over the limit is cut to
    // PS_QRY_MAX_NAME bytes, not refused.
    if (name.size() > PS_QRY_MAX_NAME) name.resize(PS_QRY_MAX_NAME);
    StrUpper7Bit(name.data());
    rc = cuInsertVerb(11, NOENCODE, name.data(), reinterpret_cast<char*>(b + PS_QRY_FIXED), &n, s, 0,
                      cuGetClientType(s), 0);
    if (rc != 0) return rc;
  }
  // The name follows the fixed part directly, hence offset 0. Without a name the length is 0 and
  // the verb consists of the fixed part alone.
  SetVchar(b + 4, 0, static_cast<unsigned>(n));
  SetVerbHdr(b, VB_PSQry, PS_QRY_FIXED + static_cast<unsigned>(n));
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = s->sessSendVerb(b);
  // Flushed only after a successful send, so a send error is the code that gets reported.
  if (rc == 0) rc = s->sessFlushVerb();
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20137, rc);
  return rc;
}

// Reads one verb of the answer. It returns 0 with a stretch of items, RC_NO_MORE at the regular
// end, or an error; the outputs are cleared first, so they are null and 0 unless the result is 0.
int cuGetPSQryResp(Sess_o* s, const unsigned char** items, size_t* length) {
  *items = nullptr;
  *length = 0;
  unsigned char* v = nullptr;
  int rc = s ? s->sessRecvVerb(&v) : RC_PROTOCOL;
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20142, rc);
    return rc;
  }
  unsigned code = GetVerbCode(v), total = GetVerbLen(v);
  // The length test makes sure that the field descriptor at byte 4 was really received before it
  // is read.
  if (code == VB_PSQryResp && total >= PS_QRY_FIXED) {
    const unsigned char* field = nullptr;
    unsigned short n = 0;
    try {
      // This helper reports a bad field by throwing an int, which is turned into a return code
      // here so that sendQuery's loop can handle it like the others.
      n = cuGetVcharFunc(v, v + 4, v + PS_QRY_FIXED, &field, "psData", trSrcFile, __LINE__);
    } catch (int thrown) {
      return thrown;
    }
    *items = field;
    *length = n;
    return 0;
  }
  if (code == VB_EndTxn && total >= 6) {
    // Bytes 4 and 5 hold the vote and the reason. A vote other than 2 ends the list normally; vote
    // 2 with reason 2 gives PS_RC_NO_MATCH, with reason 7 gives 7, and with reason 0 gives
    // RC_PROTOCOL.
    if (v[4] != 2) return RC_NO_MORE;
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20140, static_cast<int>(v[5]));
    if (v[5] == 2) return PS_RC_NO_MATCH;
    // An abort never reads as success.
    return v[5] ? static_cast<int>(v[5]) : RC_PROTOCOL;
  }
  trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20141);
  return RC_PROTOCOL;
}
