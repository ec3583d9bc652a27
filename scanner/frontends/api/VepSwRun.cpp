// The software scanner's run: its two input documents and the program's start and end.
#include <string.h>

#include "scanner/frontends/api/ScannerRun.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/VepSw.h"
#include "scanner/frontends/api/XmlText.h"

namespace {

const char kExecute[] = "SW_ExecuteScanner()";

// A name or value as an attribute value: UTF-8, as the caller gave it (the caller keeps
// markup characters out).
std::string Attr(const std::wstring& text) { return Utf8(text); }

}  // namespace

bool SW_writeData(VEPSwCtx*, FILE* stream, const char* text) {
  if (!stream || !text) return false;
  size_t n = strlen(text);
  return fwrite(text, 1, n, stream) == n;
}

bool SW_writeData(VEPSwCtx* ctx, FILE* stream, const wchar_t* text) {
  if (!text) return false;
  return SW_writeData(ctx, stream, Utf8(text).c_str());
}

unsigned SW_CreateConfigFile(VEPSwCtx* ctx, std::wstring& path) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  int named = ctx->tempDir->getTmpFile(path, L"cfg_", L".xml");
  ctx->log->traceMAX("SW_CreateConfigFile", "Creating a config file [%S]", path.c_str());
  if (named != 0) return VEP_SW_ERR_CONFIG;
  FILE* f = fopen(TemporaryDir::WStringToString(path).c_str(), "w");
  if (!f) return VEP_SW_ERR_CONFIG;
  std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
      "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n",
      "    <VEP>\n",
      "\t\t<XSE version=\"1.0\">\n",
  };
  if (!ctx->presetVariables.empty()) {
    lines.push_back("\t\t\t<PresetVariables>\n");
    for (const auto& [name, valueScope] : ctx->presetVariables)
      lines.push_back("\t\t\t\t<Variable name=\"" + Attr(name) + "\" value=\"" + Attr(valueScope.first) + "\" guid=\"" +
                      Attr(valueScope.second) + "\" />\n");
    lines.push_back("\t\t\t</PresetVariables>\n");
  }
  if (!ctx->pluginSettings.empty()) {
    lines.push_back("\t\t\t<Plugins>\n");
    for (const auto& [plugin, attributes] : ctx->pluginSettings) {
      if (attributes.empty()) continue;
      lines.push_back("\t\t\t\t<Plugin name=\"" + Attr(plugin) + "\" version=\"1.0\">\n");
      for (const auto& [name, value] : attributes)
        lines.push_back("\t\t\t\t\t<Attribute name=\"" + Attr(name) + "\" value=\"" + Attr(value) + "\"/>\n");
      lines.push_back("\t\t\t\t</Plugin>\n");
    }
    lines.push_back("\t\t\t</Plugins>\n");
  }
  lines.insert(lines.end(), {"\t\t</XSE>\n", "    </VEP>\n", "</QRN>\n"});
  bool ok = true;
  for (const std::string& l : lines)
    if (!(ok = SW_writeData(ctx, f, l.c_str()))) break;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    ctx->log->traceMIN("SW_CreateConfigFile()", "Error during write [%S]", path.c_str());
    return VEP_SW_ERR_CONFIG;
  }
  return VEP_OK;
}

unsigned SW_CreateSignatures(VEPSwCtx* ctx, std::wstring& path, const wchar_t* const* signatures, unsigned count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  int named = ctx->tempDir->getTmpFile(path, L"sig_", L".xml");
  ctx->log->traceMAX("SW_CreateSignatures()", "Creating a signature file [%S]", path.c_str());
  FILE* f = named == 0 ? fopen(TemporaryDir::WStringToString(path).c_str(), "w") : nullptr;
  if (!f) return VEP_SW_ERR_SIGNATURE;
  // The signatures are the caller's markup and go in as they are.
  bool ok = SW_writeData(ctx, f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") &&
            SW_writeData(ctx, f, "<Signatures>\n");
  for (unsigned i = 0; ok && signatures && i < count; ++i) ok = SW_writeData(ctx, f, signatures[i]);
  ok = ok && SW_writeData(ctx, f, "</Signatures>\n");
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    ctx->log->traceMIN("SW_CreateSignatures()", "Error during write [%S]", path.c_str());
    return VEP_SW_ERR_SIGNATURE;
  }
  return VEP_OK;
}

unsigned SW_CreateSignature(VEPSwCtx* ctx, std::wstring& path, const wchar_t* signature) {
  const wchar_t* one[] = {signature};
  return SW_CreateSignatures(ctx, path, one, 1);
}

unsigned SW_ExecuteScanner(VEPSwCtx* ctx, std::wstring configPath, std::wstring signaturePath,
                           std::wstring& warningPath, std::wstring& outputPath) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (int rc = ctx->tempDir->getTmpFile(outputPath, L"out_", L".xml")) {
    ctx->log->traceMIN(kExecute, "Can't create output file");
    return static_cast<unsigned>(rc);
  }
  ctx->log->traceMAX(kExecute, "Output File: %S", outputPath.c_str());
  if (int rc = ctx->tempDir->getTmpFile(warningPath, L"warning_", L".xml")) {
    ctx->log->traceMIN(kExecute, "Can't create warning file");
    return static_cast<unsigned>(rc);
  }
  ctx->log->traceMAX(kExecute, "Warning file: %S", warningPath.c_str());
  // The command line is split at blanks outside double quotes: a program folder with a
  // blank, or a path with a quote, would make it name another program or other files.
  if (ctx->location.find(L' ') != std::wstring::npos ||
      (ctx->location + configPath + signaturePath + outputPath + warningPath).find(L'"') != std::wstring::npos) {
    ctx->log->traceMIN(kExecute, "The scanner folder [%S] or a file name cannot be passed on a command line",
                       ctx->location.c_str());
    ctx->lastReturnCode = -1;
    return VEP_SW_ERR_SCANNER;
  }
  const std::wstring command = ctx->location + TemporaryDir::getDirectorySeparator() + L"swsurvey -c \"" +
                               configPath + L"\" -o \"" + outputPath + L"\" -e \"" + warningPath + L"\" -i \"" +
                               signaturePath + L"\"";
  ctx->log->traceMAX(kExecute, "Executing command: [%S]", command.c_str());
  const std::string environment = ScannerEnvironment(TemporaryDir::WStringToString(ctx->location));
  int code = -1;
  if (RunScanner(ctx->log, kExecute, command, environment, code) == SCANNER_NOT_STARTED) {
    ctx->log->traceMIN(kExecute, "Execution of command failed..");
    ctx->lastReturnCode = -1;
    return VEP_SW_ERR_SCANNER;
  }
  ctx->lastReturnCode = code;
  if (code == 0) {
    ctx->log->traceMAX(kExecute, "Exit code: %d (OK)", code);
    return VEP_OK;
  }
  ctx->log->traceMIN(kExecute, "Exit code: %d (ERROR)", code);
  return code == 3 ? VEP_SW_ERR_SIGNATURE : VEP_SW_ERR_SCANNER;
}
