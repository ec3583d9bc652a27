// The software scanner's output and warning documents read into results and warnings.
#include <stdlib.h>

#include <sstream>

#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/VepSw.h"
#include "scanner/frontends/api/XMLParser.h"

namespace {

std::wstring Text(const String& s) { return std::wstring(s.getBuffer(), static_cast<size_t>(s.length())); }

bool Named(const Node* n, const wchar_t* name) { return n->m_Name.compareTo(name) == 0; }

// The node as the reader's printer writes it, one wide character per byte.
std::wstring Printed(const Node* n, int mode) {
  std::ostringstream out;
  n->print(out, mode);
  std::wstring text;
  for (unsigned char c : out.str()) text += static_cast<wchar_t>(c);
  return text;
}

const NodeList* Children(const Node* n) {
  NodeList* children = nullptr;
  if (!n || n->getChildren(&children) != 0) return nullptr;
  return children;
}

}  // namespace

VEPSwResult::~VEPSwResult() { free(variableNames); }

void VEPSwResult::generateVariablesNames() {
  if (variables.empty()) return;
  free(variableNames);
  variableNames = static_cast<const wchar_t**>(malloc(variables.size() * sizeof *variableNames));
  if (!variableNames) return;
  size_t i = 0;
  for (const auto& [name, value] : variables) variableNames[i++] = name.c_str();
}

unsigned SW_parseMatchedSignature(VEPSwCtx* ctx, const Node* element) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  VEPSwResult* r = new VEPSwResult;
  const StringMap* attributes = element->m_Attributes;
  for (int i = 0; attributes && i < attributes->m_Count; ++i) {
    String key, value;
    if (attributes->getEntry(i, key, value) != 0) continue;
    if (key.equalsIgnoreCase(String(L"guid")))
      r->guid = Text(value);
    else if (key.equalsIgnoreCase(String(L"name")))
      r->name = Text(value);
  }
  if (const NodeList* children = Children(element)) {
    for (const Node* c : *children) {
      if (c->kind() != 0) continue;
      if (Named(c, L"Metadata")) {
        r->metadata = Printed(c, 2);
      } else if (Named(c, L"Variable")) {
        String name, value;
        if (c->m_Attributes->getEntry(String(L"name"), name) != 0 || name.length() == 0) continue;
        c->m_Attributes->getEntry(String(L"value"), value);
        r->variables[Text(name)] = Text(value);
      }
    }
  }
  r->generateVariablesNames();
  ctx->results.push_back(r);
  return VEP_OK;
}

unsigned SW_parseOutData(VEPSwCtx* ctx, const Node* root) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  ctx->log->traceMAX("SW_parseOutData", "Parsing output file");
  unsigned rc = 0;
  if (const NodeList* children = Children(root)) {
    for (const Node* c : *children) {
      if (rc != 0) break;
      if (c->kind() == 0 && Named(c, L"MatchedSignature")) rc = SW_parseMatchedSignature(ctx, c);
    }
  }
  free(ctx->resultArray);
  ctx->resultArray = nullptr;
  if (!ctx->results.empty()) {
    ctx->resultArray = static_cast<VEPSwResult**>(malloc(ctx->results.size() * sizeof *ctx->resultArray));
    size_t i = 0;
    if (ctx->resultArray)
      for (VEPSwResult* r : ctx->results) ctx->resultArray[i++] = r;
  }
  return rc;
}

unsigned SW_parseWarnData(VEPSwCtx* ctx, const Node* root) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  ctx->log->traceMAX("SW_parseWarnData", "Parsing warn data");
  if (const NodeList* children = Children(root))
    for (const Node* c : *children)
      if (Named(c, L"Event")) ctx->warnings.push_back(Printed(c, 1));
  free(ctx->warningArray);
  ctx->warningArray = nullptr;
  if (!ctx->warnings.empty()) {
    ctx->warningArray = static_cast<const wchar_t**>(malloc(ctx->warnings.size() * sizeof *ctx->warningArray));
    size_t i = 0;
    if (ctx->warningArray)
      for (const std::wstring& w : ctx->warnings) ctx->warningArray[i++] = w.c_str();
  }
  return VEP_OK;
}

unsigned SW_ParseOutput(VEPSwCtx* ctx, std::wstring outputPath, std::wstring warningPath) {
  XMLParser output(ctx->log, outputPath);
  XMLParser warnings(ctx->log, warningPath);
  if (output.result > 0) return VEP_SW_ERR_OUTPUT;
  if (unsigned rc = SW_parseOutData(ctx, output.getRootNode())) return rc;
  if (warnings.result > 0) return VEP_SW_ERR_WARNINGS;
  return SW_parseWarnData(ctx, warnings.getRootNode());
}

void SW_deleteResults(VEPSwCtx* ctx) {
  if (!ctx) return;
  for (VEPSwResult* r : ctx->results) delete r;
  ctx->results.clear();
  free(ctx->resultArray);
  ctx->resultArray = nullptr;
  if (!ctx->resultsByGuid.empty()) {
    for (auto& [guid, array] : ctx->resultsByGuid) free(array);
    ctx->resultsByGuid.clear();
    ctx->resultCountsByGuid.clear();
  }
  ctx->lastReturnCode = -1;
  ctx->warnings.clear();
  free(ctx->warningArray);
  ctx->warningArray = nullptr;
}
