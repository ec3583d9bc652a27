// Option errors and language codes.
#include "common/opt/opterr.h"

#include <cctype>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/base/optobj.h"
#include "common/opt/base/optutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

const optLangEntry optLangTable[15] = {
    {0, "chs", "schinese"}, {1, "cht", "tchinese"}, {2, "enu", "ameng"},     {3, "fra", "french"},
    {4, "deu", "german"},   {5, "ita", "italian"},  {6, "jpn", "japanese"},  {7, "kor", "korean"},
    {8, "ptb", "bportuguese"}, {9, "esp", "spanish"}, {10, "csy", "czech"},  {11, "hun", "hungarian"},
    {12, "plk", "polish"},  {13, "rus", "russian"}, {14, "enu", "ameng"},
};

optError* new_optError() {
  auto* e = static_cast<optError*>(zorMalloc(sizeof(optError), trSrcFile, __LINE__));
  if (e) optErrorReset(e);
  return e;
}

void delete_optError(optError* error) {
  if (error) zorFree(error, trSrcFile, __LINE__);
}

void optErrorReset(optError* error) {
  if (!error) return;
  memset(error, 0, sizeof *error);
  error->create = new_optError;
  error->destroy = delete_optError;
  error->reset = optErrorReset;
  error->log = optErrorLog;
}

void optErrorLog(optError*) {}

void optErrorFill(optError* error, const char* keyword, const char* value, const char* fileName, int line) {
  if (!error) return;
  if (keyword) optCopyText(error->keyword, sizeof error->keyword, keyword);
  if (value) optCopyText(error->value, sizeof error->value, value);
  if (fileName) optCopyText(error->fileName, sizeof error->fileName, fileName);
  error->line = line;
  error->cause = OPT_CAUSE_VALUE;
}

const char* optErrorToken(const optError* error) {
  if (!error) return "";
  if (error->cause == OPT_CAUSE_VALUE && error->value[0]) return error->value;
  return error->keyword;
}

int optLangToken2Abbrev(char* token, char* out, int useDefault) {
  if (!token || !out) return RC_INVALID_PARM;
  memset(out, 0, 26);
  for (char* p = token; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (int i = 0; i < 14; ++i) {
    if (!strcmp(token, optLangTable[i].name) || !strcmp(token, optLangTable[i].code)) {
      optCopyText(out, 26, optLangTable[i].code);
      return 0;
    }
  }
  if (useDefault == 1) {
    optCopyText(out, 26, optLangTable[14].code);
    return 0;
  }
  return OPT_RC_INVALID;
}

int optLangAbbrev2Radio(char* code, int fix) {
  if (!code) return RC_INVALID_PARM;
  if (strlen(code) == 3) return 0;
  if (fix) getDefaultLangAbbrev(code);
  return 0;
}
