// The software scan of the inventory API: a context keeps preset variables and plug-in
// settings, runs swsurvey over signature documents, and keeps the signatures it matched
// (results, found by GUID) and the warnings it gave.
//
// The files passed to swsurvey: a configuration document (the XSE section: preset
// variables and plug-in settings) and a signature document ("Signatures" around the
// signature texts as given); it writes an output document of MatchedSignature elements
// and a warning document of Event elements.  Names and values written into the
// configuration document are escaped.
#pragma once

#include <stdio.h>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/frontends/api/vepapi.h"

class VEPlog;
class TemporaryDir;

struct VEPSwResult {
  VEPSwResult() : variableNames(nullptr) {}
  ~VEPSwResult();
  VEPSwResult(const VEPSwResult&) = delete;
  VEPSwResult& operator=(const VEPSwResult&) = delete;

  // Builds variableNames (malloc, one pointer per variable in name order); nothing
  // without variables.
  void generateVariablesNames();

  std::wstring guid;
  std::wstring name;
  std::wstring metadata;
  std::map<std::wstring, std::wstring> variables;
  const wchar_t** variableNames;  // null until built and without variables
};

struct VEPSwCtx {
  VEPCtx* parent;          // not owned
  VEPlog* log;             // level 4, owned
  TemporaryDir* tempDir;   // prefix "swsurvey" in the parent's directory, owned
  std::wstring location;   // the folder of swsurvey
  int lastReturnCode;      // exit code of the last run; -1 without a valid one
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> presetVariables;  // name -> (value, scope)
  std::map<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>> pluginSettings;
  std::list<VEPSwResult*> results;                          // owned, in output order
  std::map<std::wstring, VEPSwResult**> resultsByGuid;      // malloc arrays, null: nothing found
  std::map<std::wstring, unsigned> resultCountsByGuid;
  std::list<std::wstring> warnings;
  const wchar_t** warningArray;  // malloc, or null
  VEPSwResult** resultArray;     // malloc, or null
};

// The text writers: every byte of the narrow text, or the wide text as UTF-8; false for a
// null text or a short write.
bool SW_writeData(VEPSwCtx* ctx, FILE* stream, const char* text);
bool SW_writeData(VEPSwCtx* ctx, FILE* stream, const wchar_t* text);
// The configuration document into a new file whose path goes to path: 0 or 201.
unsigned SW_CreateConfigFile(VEPSwCtx* ctx, std::wstring& path);
// The signature document of one or count texts: 0 or 202.
unsigned SW_CreateSignature(VEPSwCtx* ctx, std::wstring& path, const wchar_t* signature);
unsigned SW_CreateSignatures(VEPSwCtx* ctx, std::wstring& path, const wchar_t* const* signatures, unsigned count);
// Runs swsurvey over the two documents; the paths of the documents it is to write go to
// warningPath and outputPath: 0, 6, 202 (exit code 3) or 203.
unsigned SW_ExecuteScanner(VEPSwCtx* ctx, std::wstring configPath, std::wstring signaturePath,
                           std::wstring& warningPath, std::wstring& outputPath);

// Reads both documents: 0, 204 (output unreadable), 205 (warnings unreadable).
unsigned SW_ParseOutput(VEPSwCtx* ctx, std::wstring outputPath, std::wstring warningPath);
unsigned SW_parseOutData(VEPSwCtx* ctx, const Node* root);
unsigned SW_parseMatchedSignature(VEPSwCtx* ctx, const Node* element);
unsigned SW_parseWarnData(VEPSwCtx* ctx, const Node* root);
// Drops the results, arrays, warnings and GUID cache; lastReturnCode -1.
void SW_deleteResults(VEPSwCtx* ctx);
