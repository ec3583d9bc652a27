#include "scanner/frontends/api/VepContext.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepLocation.h"
#include "scanner/frontends/api/VepLog.h"

const char kVepVersion[] = "11/05/05vep_2.7.0.1001";

extern "C" int VEP_init(const char* exploiterName, VEPlogCallback callback, void* userData, const wchar_t* tempDir,
                        const wchar_t* installDir, VEPCtx** handle) {
  if (!exploiterName) return VEP_ERR_NO_EXPLOITER;
  if (!handle) return VEP_ERR_NULL_CONTEXT;
  VEPCtx* ctx = new (std::nothrow) VEPCtx{nullptr, nullptr, nullptr, std::wstring()};
  if (!ctx) return VEP_ERR_ALLOCATION;
  ctx->exploiterName = strdup(exploiterName);
  if (!ctx->exploiterName) {
    delete ctx;
    return VEP_ERR_ALLOCATION;
  }
  ctx->log = new (std::nothrow) VEPlog(VEPLOG_API, callback, userData);
  if (!ctx->log) {
    free(ctx->exploiterName);
    delete ctx;
    return VEP_ERR_LOGGER;
  }
  ctx->log->traceMAX("VEP_init", "init OK, Exploiter: [%s] Version: [%s] VEP DIR[%S]", exploiterName, kVepVersion,
                     installDir ? installDir : L"(null)");
  ctx->tempDir = new TemporaryDir(ctx->log, tempDir);
  int rc = ctx->tempDir->init(L"vep_");
  {
    VEPlocation where(ctx->log, exploiterName, installDir);
    ctx->location = where.getLocation();
    if (!where.isRegistered()) ctx->log->traceMIN("VEP_init", "Exploiter not correctly registered");
  }
  if (ctx->location.empty()) ctx->log->traceMIN("VEP_init", "VEP not installed, please specify a directory");
  if (rc != 0) {
    delete ctx->tempDir;
    delete ctx->log;
    free(ctx->exploiterName);
    delete ctx;
    return rc;
  }
  *handle = ctx;
  return VEP_OK;
}

extern "C" int VEP_free(VEPCtx* ctx) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (ctx->log) ctx->log->traceMAX("VEP_free", "Deinit for exploiter: [%s]", ctx->exploiterName ? ctx->exploiterName : "");
  int rc = 0;
  if (ctx->exploiterName) {
    free(ctx->exploiterName);
    ctx->exploiterName = nullptr;
    if (ctx->tempDir) {
      rc = ctx->tempDir->deleteFiles();
      delete ctx->tempDir;
      ctx->tempDir = nullptr;
    }
  } else {
    rc = VEP_ERR_NO_EXPLOITER;
  }
  delete ctx->log;
  ctx->log = nullptr;
  if (rc == 0) delete ctx;
  return rc;
}
