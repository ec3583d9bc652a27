// The exported crypto API: contexts, attachment with the FIPS preference, values, clean-up,
// and the forwarding of every other call to the one build that is present.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "crypto-binding/crxs.h"
#include "crypto-binding/internal.h"
#include "crypto-binding/loader.h"

struct crx_context_st {
  crxnew::LoaderCtx* n;        // new build, or null
  crxclassic::LoaderCtx* c;    // classic build, or null
  int32_t preferClassic;       // 1: CRX_Attach tries the classic build first
};

namespace {

constexpr size_t kPath = 1024;

// CRX_IGNORE_FIPS, read once at the first CRX_SetValue of the process.
int gIgnoreFips = -1;
bool ignoreFips() {
  if (gIgnoreFips < 0) gIgnoreFips = crxs::envFlag("CRX_IGNORE_FIPS", "Yy1") ? 1 : 0;
  return gIgnoreFips == 1;
}

void okStatus(CRX_STATUS_t* st) { crxs::setStatus(st, CRX_OK, 0, "O.K."); }

// The folder CRX_Init loads from, with sub ("/N" or "/C") appended.
void buildDir(char* path, const char* installDir, const char* sub) {
  if (installDir != nullptr) {
    std::snprintf(path, kPath, "%.1021s%s", installDir, sub);
    return;
  }
  char* own = crxs::ownLocation();
  if (own != nullptr) {
    if (char* slash = std::strrchr(own, '/')) *slash = '\0';
    std::snprintf(path, kPath, "%.1019s%s", own, sub);
    crxs::release(own);
    return;
  }
  std::snprintf(path, kPath, "/usr/lib/amd64%s", sub);
}

// Result of a setting made in both builds: the new build's, unless it failed (2) and the
// classic build did not, in which case the classic status replaces the caller's.
int combine(crxContext ctx, int newResult, int classicResult, CRX_STATUS_t* status, const CRX_STATUS_t* tmp) {
  if (ctx->n != nullptr && ctx->c != nullptr) {
    if (classicResult == 2) return newResult;
    if (newResult == 2) {
      if (status != nullptr) *status = *tmp;
      return classicResult;
    }
    return newResult;
  }
  if (ctx->n != nullptr) return newResult;
  if (ctx->c != nullptr) {
    // Only the classic build: its answer is the answer.
    if (status != nullptr) *status = *tmp;
    return classicResult;
  }
  return 2;
}

}  // namespace

CRXS_EXPORT crxContext CRX_Init(CRX_STATUS_t* status, const char* installDir) {
  if (status == nullptr) return nullptr;
  crxContext ctx = static_cast<crxContext>(crxs::alloc(sizeof(crx_context_st)));
  char* path = static_cast<char*>(crxs::alloc(kPath));
  CRX_STATUS_t* tmp = static_cast<CRX_STATUS_t*>(crxs::alloc(sizeof(CRX_STATUS_t)));
  if (ctx == nullptr || path == nullptr || tmp == nullptr) {
    crxs::release(ctx);
    crxs::release(path);
    crxs::release(tmp);
    crxs::setStatus(status, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return nullptr;
  }
  crxs::setNotInitialized(status);
  buildDir(path, installDir, "/N");
  ctx->n = crxnew::load(status, path);
  buildDir(path, installDir, "/C");
  ctx->c = crxclassic::load(tmp, path);
  if (ctx->n == nullptr && ctx->c != nullptr) *status = *tmp;
  crxs::release(tmp);
  crxs::release(path);
  if (ctx->n == nullptr && ctx->c == nullptr) {
    crxs::release(ctx);
    return nullptr;
  }
  return ctx;
}

CRXS_EXPORT int CRX_Attach(crxContext ctx, CRX_STATUS_t* status) {
  crxs::setNotInitialized(status);
  if (ctx == nullptr) return -2;
  CRX_STATUS_t scratch;
  const bool classicFirst = ctx->preferClassic != 0;
  // The first build; when absent the second goes straight to its own attach.
  const bool firstPresent = classicFirst ? ctx->c != nullptr : ctx->n != nullptr;
  if (firstPresent) {
    const int r = classicFirst ? crxclassic::attach(ctx->c, status) : crxnew::attach(ctx->n, status);
    if (static_cast<unsigned>(r) <= 1) {
      if (classicFirst) {
        if (ctx->n != nullptr) crxnew::release(ctx->n, &scratch);
        ctx->n = nullptr;
      } else {
        if (ctx->c != nullptr) crxclassic::release(ctx->c, &scratch);
        ctx->c = nullptr;
      }
      return r;
    }
    if (classicFirst) {
      crxclassic::release(ctx->c, &scratch);
      ctx->c = nullptr;
    } else {
      crxnew::release(ctx->n, &scratch);
      ctx->n = nullptr;
    }
    const bool secondPresent = classicFirst ? ctx->n != nullptr : ctx->c != nullptr;
    if (!secondPresent) return r;
    if (status != nullptr) std::memset(status, 0, sizeof *status);
  }
  if (classicFirst) {
    if (ctx->n == nullptr) return -2;
    const int r = crxnew::attach(ctx->n, status);
    if (static_cast<unsigned>(r) > 1) {
      crxnew::release(ctx->n, &scratch);
      ctx->n = nullptr;
    }
    return r;
  }
  if (ctx->c == nullptr) return -2;
  const int r = crxclassic::attach(ctx->c, status);
  if (static_cast<unsigned>(r) > 1) {
    crxclassic::release(ctx->c, &scratch);
    ctx->c = nullptr;
  }
  return r;
}

CRXS_EXPORT int CRX_SetValue(crxContext ctx, CRX_STATUS_t* status, int id, const void* value) {
  okStatus(status);
  const bool ignore = ignoreFips();
  CRX_STATUS_t tmp;
  okStatus(&tmp);
  if (ctx == nullptr) {
    const int rn = crxnew::setValue(nullptr, status, id, value);
    const int rc = crxclassic::setValue(nullptr, &tmp, id, value);
    // The binding's own allocator follows only when both loaders took the callback, so that no
    // block is ever released by another allocator than the one that made it.
    if ((id == CRX_VALUE_MALLOC || id == CRX_VALUE_REALLOC || id == CRX_VALUE_FREE) && rn == 0 && rc == 0)
      crxs::setCallback(id, value);
    if (rc != 2) {
      if (rn == 2 && status != nullptr) *status = tmp;
      return rc;
    }
    return rn != 2 ? rn : 2;
  }
  int rn = 0, rc = 0;
  if (id == CRX_FIPS_APPROVED_MODE && value != nullptr) {
    const char* text = static_cast<const char*>(value);
    if (strcasecmp(text, "on") == 0 && ctx->n != nullptr) {
      if (!ignore) ctx->preferClassic = 1;
    } else if (strcasecmp(text, "off") == 0) {
      if (ctx->c != nullptr) ctx->preferClassic = 0;
      if (ctx->n == nullptr && ctx->c == nullptr) return 2;
    }
    if (ctx->n != nullptr) {
      rn = crxnew::setValue(ctx->n, status, id, value);
      if (ignore) {
        okStatus(status);
        rn = 0;
      }
    }
    if (ctx->c != nullptr) rc = crxclassic::setValue(ctx->c, &tmp, id, value);
    return combine(ctx, rn, rc, status, &tmp);
  }
  if (ctx->n != nullptr) rn = crxnew::setValue(ctx->n, status, id, value);
  if (ctx->c != nullptr) rc = crxclassic::setValue(ctx->c, &tmp, id, value);
  return combine(ctx, rn, rc, status, &tmp);
}

CRXS_EXPORT int CRX_Cleanup(crxContext ctx, CRX_STATUS_t* status) {
  crxs::setNotInitialized(status);
  int r = 1;
  if (ctx == nullptr) return r;
  CRX_STATUS_t scratch;
  CRX_STATUS_t* st = status != nullptr ? status : &scratch;
  if (ctx->n != nullptr) {
    r = crxnew::release(ctx->n, st);
    ctx->n = nullptr;
  }
  if (ctx->c != nullptr) {
    r = crxclassic::release(ctx->c, st);
    ctx->c = nullptr;
  }
  crxs::release(ctx);
  return r;
}

// The two status readers: the status reads "not initialized" until a build answers.
CRXS_EXPORT int CRX_GetStatus(crxContext ctx, CRX_STATUS_t* status) {
  crxs::setNotInitialized(status);
  if (ctx != nullptr) {
    if (ctx->n != nullptr) return crxnew::w_GetStatus(ctx->n, status);
    if (ctx->c != nullptr) return crxclassic::w_GetStatus(ctx->c, status);
  }
  return -2;
}

CRXS_EXPORT int CRX_GetValue(crxContext ctx, CRX_STATUS_t* status, int id, char* buffer, int size) {
  crxs::setNotInitialized(status);
  if (ctx != nullptr) {
    if (ctx->n != nullptr) return crxnew::w_GetValue(ctx->n, status, id, buffer, size);
    if (ctx->c != nullptr) return crxclassic::w_GetValue(ctx->c, status, id, buffer, size);
  }
  return -2;
}

// Forwarded functions.  A null handle gives the entry's failure value: the library's
// callers pass the handle they hold, null when the library did not load, and would crash
// on it otherwise.  The new build first, then the classic build; the one entry that only
// the new build serves (AES_GCM_GenerateIV_NIST) gives -3 without it.  CRX_RSA_new is served
// by the entry RSA_fixed_new (the table's api and entry names).
#define CRXS_NEW_ONLY(entry) (CRXLIB_INDEX_##entry == CRXLIB_INDEX_AES_GCM_GenerateIV_NIST)
#define CRXS_FWD(api, entry, result, params, args, none)                                  \
  CRXS_EXPORT result CRX_##api CRXLIB_PARAMS_WITH(crxContext crxCtx, params) {          \
    if (crxCtx != nullptr) {                                                              \
      if (crxCtx->n != nullptr) return crxnew::w_##entry CRXLIB_PARAMS_WITH(crxCtx->n, args); \
      if constexpr (!CRXS_NEW_ONLY(entry)) {                                              \
        if (crxCtx->c != nullptr) return crxclassic::w_##entry CRXLIB_PARAMS_WITH(crxCtx->c, args); \
      }                                                                                   \
    }                                                                                     \
    return none;                                                                          \
  }
#define CRXS_FWD_INT(api, entry, result, params, args) CRXS_FWD(api, entry, result, params, args, -3)
#define CRXS_FWD_U64(api, entry, result, params, args) CRXS_FWD(api, entry, result, params, args, static_cast<uint64_t>(-3))
#define CRXS_FWD_PTR(api, entry, result, params, args) CRXS_FWD(api, entry, result, params, args, nullptr)
#define CRXS_FWD_VOID(api, entry, result, params, args) CRXS_FWD(api, entry, result, params, args, )
#define CRXS_FWD_STATUS(api, entry, result, params, args)
#define CRXS_FWD_LOADER(api, entry, result, params, args)
#define CRXS_FWD_ROW(kind, api, entry, result, params, args) CRXS_FWD_##kind(api, entry, result, params, args)
CRX_ENTRY_TABLE(CRXS_FWD_ROW)
