// The entry points of the software scan.
#include "scanner/frontends/api/VepSw.h"

#include <stdlib.h>

#include <new>

#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepContext.h"
#include "scanner/frontends/api/VepLog.h"

namespace {

// The evaluation after the signature document: run, then read.
int RunAndRead(VEPSwCtx* ctx, const std::wstring& configPath, const std::wstring& signaturePath) {
  std::wstring warningPath, outputPath;
  if (unsigned rc = SW_ExecuteScanner(ctx, configPath, signaturePath, warningPath, outputPath))
    return static_cast<int>(rc);
  return static_cast<int>(SW_ParseOutput(ctx, outputPath, warningPath));
}

}  // namespace

extern "C" int VEP_sw_init(VEPCtx* parent, VEPlogCallback callback, void* userData, VEPSwCtx** swHandle) {
  if (!parent) return VEP_ERR_NULL_CONTEXT;
  if (!swHandle) return VEP_SW_ERR_NULL_ARGUMENT;
  VEPSwCtx* ctx = new (std::nothrow) VEPSwCtx();
  if (!ctx) {
    *swHandle = nullptr;
    return VEP_ERR_ALLOCATION;
  }
  ctx->parent = parent;
  ctx->location = parent->location;
  ctx->log = new VEPlog(VEPLOG_SOFTWARE, callback, userData);
  const wchar_t* base = parent->tempDir ? parent->tempDir->getBasePath() : nullptr;
  ctx->tempDir = new TemporaryDir(ctx->log, base);
  ctx->lastReturnCode = -1;
  ctx->resultArray = nullptr;
  ctx->warningArray = nullptr;
  if (ctx->tempDir->init(L"swsurvey") != 0)
    ctx->log->traceMAX("VEP_sw_init", "Can't create temporary DIR: %S", base ? base : L"(null)");
  *swHandle = ctx;
  return VEP_OK;
}

extern "C" int VEP_sw_setopt_variable(VEPSwCtx* ctx, const wchar_t* name, const wchar_t* value,
                                      const wchar_t* scope) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!name || !value || !scope) {
    ctx->log->traceMIN("VEP_sw_setopt_variables", "Error: some of the attributes are NULL");
    return VEP_ERR_VALUE;
  }
  ctx->presetVariables[name] = std::make_pair(std::wstring(value), std::wstring(scope));
  ctx->lastReturnCode = -1;
  ctx->log->traceMAX("VEP_sw_setopt_variables", "Variable [%S] set with value [%S] for scope [%S]", name, value,
                     scope);
  return VEP_OK;
}

extern "C" int VEP_sw_setopt_config(VEPSwCtx* ctx, const wchar_t* plugin, const wchar_t* name,
                                    const wchar_t* value) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!plugin || !name || !value) {
    ctx->log->traceMIN("VEP_sw_setopt_config", "Error: some of the attributes are NULL");
    return VEP_ERR_VALUE;
  }
  ctx->pluginSettings[plugin].emplace_back(name, value);
  ctx->lastReturnCode = -1;
  ctx->log->traceMIN("VEP_sw_setopt_config", "Plugin [%S] config set [%S] = [%S]", plugin, name, value);
  return VEP_OK;
}

extern "C" int VEP_sw_evaluate(VEPSwCtx* ctx, const wchar_t* signature) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!signature) return VEP_SW_ERR_SIGNATURE;
  SW_deleteResults(ctx);
  std::wstring configPath, signaturePath;
  if (SW_CreateConfigFile(ctx, configPath)) return VEP_SW_ERR_CONFIG;
  if (SW_CreateSignature(ctx, signaturePath, signature)) return VEP_SW_ERR_CONFIG;
  return RunAndRead(ctx, configPath, signaturePath);
}

extern "C" int VEP_sw_evaluate_multi(VEPSwCtx* ctx, const wchar_t** signatures, unsigned count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!signatures) return VEP_SW_ERR_SIGNATURE;
  SW_deleteResults(ctx);
  std::wstring configPath, signaturePath;
  if (SW_CreateConfigFile(ctx, configPath)) return VEP_SW_ERR_CONFIG;
  if (unsigned rc = SW_CreateSignatures(ctx, signaturePath, signatures, count)) return static_cast<int>(rc);
  return RunAndRead(ctx, configPath, signaturePath);
}

extern "C" int VEP_sw_evaluate_file(VEPSwCtx* ctx, const wchar_t* path) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!path) return VEP_SW_ERR_SIGNATURE;
  SW_deleteResults(ctx);
  std::wstring configPath;
  if (SW_CreateConfigFile(ctx, configPath)) return VEP_SW_ERR_CONFIG;
  return RunAndRead(ctx, configPath, path);
}

extern "C" int VEP_sw_get_results(VEPSwCtx* ctx, VEPSwResult*** results, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (ctx->lastReturnCode != 0) {
    ctx->log->traceMIN("VEP_sw_get_results", "ERROR: Wrong last return code");
    return VEP_SW_ERR_NO_RUN;
  }
  if (!results || !count) {
    ctx->log->traceMAX("VEP_sw_get_results", "Wrong table pointer");
    return VEP_SW_ERR_NULL_ARGUMENT;
  }
  if (!ctx->results.empty() && !ctx->resultArray) {
    // the table could not be allocated when the output was read
    ctx->log->traceMIN("VEP_sw_get_results", "ERROR: no memory for the table of %d results",
                       static_cast<int>(ctx->results.size()));
    *count = 0;
    *results = nullptr;
    return VEP_ERR_ALLOCATION;
  }
  *count = static_cast<int>(ctx->results.size());
  ctx->log->traceMAX("VEP_sw_get_results", "Requesting all results. Size: %d", *count);
  if (ctx->results.empty()) {
    ctx->log->traceMAX("VEP_sw_get_results", "No results, passing NULL");
    *results = nullptr;
  } else {
    *results = ctx->resultArray;
  }
  return VEP_OK;
}

extern "C" int VEP_sw_get_value(VEPSwCtx* ctx, const VEPSwResult* result, const wchar_t* name,
                                const wchar_t** value) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (ctx->lastReturnCode != 0) return VEP_SW_ERR_NO_RUN;
  if (!result) return VEP_SW_ERR_NULL_RESULT;
  if (!value) return VEP_SW_ERR_NULL_ARGUMENT;
  if (!name) return VEP_SW_ERR_VARIABLE;
  auto it = result->variables.find(name);
  if (it == result->variables.end()) return VEP_SW_ERR_VARIABLE;
  *value = it->second.c_str();
  return VEP_OK;
}

extern "C" int VEP_sw_get_variables(VEPSwCtx* ctx, const VEPSwResult* result, const wchar_t*** names, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (ctx->lastReturnCode != 0) return VEP_SW_ERR_NO_RUN;
  if (!names || !count) return VEP_SW_ERR_NULL_ARGUMENT;
  if (!result) return VEP_SW_ERR_NULL_RESULT;
  ctx->log->traceMAX("VEP_sw_get_variables", "Requesting all variables for result [SIZE: %d]",
                     static_cast<int>(result->variables.size()));
  if (!result->variables.empty() && !result->variableNames) {
    ctx->log->traceMIN("VEP_sw_get_variables", "ERROR: no memory for the table of %d variable names",
                       static_cast<int>(result->variables.size()));
    *count = 0;
    *names = nullptr;
    return VEP_ERR_ALLOCATION;
  }
  *count = static_cast<int>(result->variables.size());
  *names = result->variables.empty() ? nullptr : result->variableNames;
  return VEP_OK;
}

namespace {

int ResultText(VEPSwCtx* ctx, const VEPSwResult* result, const wchar_t** out, bool guid) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (ctx->lastReturnCode != 0) return VEP_SW_ERR_NO_RUN;
  if (!out) return VEP_SW_ERR_NULL_ARGUMENT;
  if (!result) {
    ctx->log->traceMIN("VEP_sw_get_results", "ERROR: Wrong result");
    return VEP_SW_ERR_NULL_RESULT;
  }
  *out = guid ? result->guid.c_str() : result->metadata.c_str();
  return VEP_OK;
}

}  // namespace

extern "C" int VEP_sw_get_guid(VEPSwCtx* ctx, const VEPSwResult* result, const wchar_t** guid) {
  return ResultText(ctx, result, guid, true);
}

extern "C" int VEP_sw_get_metadata(VEPSwCtx* ctx, const VEPSwResult* result, const wchar_t** metadata) {
  return ResultText(ctx, result, metadata, false);
}

extern "C" int VEP_sw_get_returncode(VEPSwCtx* ctx, int* returnCode) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!returnCode) {
    ctx->log->traceMAX("VEP_sw_get_returncode", "Wrong pointer for RC");
    return VEP_SW_ERR_NULL_ARGUMENT;
  }
  ctx->log->traceMAX("VEP_sw_get_returncode", "Returning previous rc [%d] [%s]", ctx->lastReturnCode,
                     ctx->lastReturnCode == 0 ? "TRUE" : "FALSE");
  *returnCode = ctx->lastReturnCode;
  return VEP_OK;
}

extern "C" int VEP_sw_find_result_by_guid(VEPSwCtx* ctx, const wchar_t* guid, const VEPSwResult** result) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!result) return VEP_SW_ERR_NULL_ARGUMENT;
  if (!guid) return VEP_SW_ERR_NO_GUID;
  for (const VEPSwResult* r : ctx->results)
    if (r->guid == guid) {
      *result = r;
      return VEP_OK;
    }
  return VEP_SW_ERR_NO_GUID;
}

extern "C" int VEP_sw_find_results_by_guid(VEPSwCtx* ctx, const wchar_t* guid, VEPSwResult*** results, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  const char* label = "VEP_sw_find_results_by_guid";
  if (!results || !count) {
    ctx->log->traceMAX(label, "Wrong pointer");
    return VEP_SW_ERR_NULL_ARGUMENT;
  }
  if (!guid) return VEP_SW_ERR_NO_GUID;
  VEPSwResult**& cached = ctx->resultsByGuid[guid];
  if (cached) {
    ctx->log->traceMAX(label, "Using cached results");
    *results = cached;
    *count = static_cast<int>(ctx->resultCountsByGuid[guid]);
    return VEP_OK;
  }
  ctx->log->traceMAX(label, "generating new results");
  std::vector<VEPSwResult*> found;
  for (VEPSwResult* r : ctx->results)
    if (r->guid == guid) found.push_back(r);
  if (found.empty()) return VEP_SW_ERR_NO_GUID;
  cached = static_cast<VEPSwResult**>(malloc(found.size() * sizeof *cached));
  if (!cached) {
    ctx->log->traceMIN(label, "ERROR: no memory for the table of %d results", static_cast<int>(found.size()));
    return VEP_ERR_ALLOCATION;
  }
  for (size_t i = 0; i < found.size(); ++i) cached[i] = found[i];
  ctx->resultCountsByGuid[guid] = static_cast<unsigned>(found.size());
  *results = cached;
  *count = static_cast<int>(found.size());
  return VEP_OK;
}

extern "C" int VEP_sw_get_warnings(VEPSwCtx* ctx, const wchar_t*** warnings, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  ctx->log->traceMAX("VEP_sw_get_warnings", "Retrieving Warnings");
  if (!warnings || !count) {
    ctx->log->traceMAX("VEP_sw_get_warnings", "Error: wrong pointer");
    return VEP_SW_ERR_NULL_ARGUMENT;
  }
  if (!ctx->warnings.empty() && !ctx->warningArray) {
    ctx->log->traceMIN("VEP_sw_get_warnings", "ERROR: no memory for the table of %d warnings",
                       static_cast<int>(ctx->warnings.size()));
    *count = 0;
    *warnings = nullptr;
    return VEP_ERR_ALLOCATION;
  }
  if (!ctx->warnings.empty()) {
    *count = static_cast<int>(ctx->warnings.size());
    *warnings = ctx->warningArray;
  }
  return VEP_OK;
}

extern "C" int VEP_sw_free(VEPSwCtx* ctx) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  ctx->log->traceMAX("VEP_sw_free", "Deleting context");
  ctx->tempDir->deleteFiles();
  delete ctx->tempDir;
  ctx->tempDir = nullptr;
  delete ctx->log;
  ctx->log = nullptr;
  SW_deleteResults(ctx);
  ctx->presetVariables.clear();
  ctx->pluginSettings.clear();
  delete ctx;
  return VEP_OK;
}
