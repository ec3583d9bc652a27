#include "kit/keymgmt/ntxkmrfc1485.h"

#include <cstring>
#include <new>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmframe.h"

int NeedQuoteCheck(const char* value, unsigned length) {
  KM_SCOPE("NeedQuoteCheck()");
  if (!value) throw NTXException("ntxkmrfc1485", __LINE__, NTX_ERR_INVALID_ARGUMENT, "null value");
  for (unsigned i = 0; i < length; ++i)
    if (std::strchr(",+=\"<>#;\r\n", value[i]) && value[i]) return 1;
  return length && (value[0] == ' ' || value[length - 1] == ' ') ? 1 : 0;
}

void MakeRFC1485String(const char* value, int length, char** out) {
  KM_SCOPE("MakeRFC1485String()");
  if (!value || !out || length < 0)
    throw NTXException("ntxkmrfc1485", __LINE__, NTX_ERR_INVALID_ARGUMENT, "null argument");
  const unsigned n = static_cast<unsigned>(length);
  const bool quote = NeedQuoteCheck(value, n) != 0;
  // A quote or backslash inside the value is escaped: copied bare, a quote would end the
  // quoted value early and let the rest of the text add attributes to the name.
  // Worst case: every character escaped, the equals sign, two quotes and the NUL.
  char* text = static_cast<char*>(ntx_malloc(2ul * n + 4, nullptr));
  if (!text) throw std::bad_alloc();
  char* p = text;
  *p++ = '=';
  if (quote) *p++ = '"';
  for (unsigned i = 0; i < n; ++i) {
    if (value[i] == '"' || value[i] == '\\') *p++ = '\\';
    *p++ = value[i];
  }
  if (quote) *p++ = '"';
  *p = '\0';
  *out = text;
}

namespace {

[[noreturn]] void nullText(const char* what) {
  throw NTXException("ntxkmrfc1485", __LINE__, NTX_ERR_INVALID_ARGUMENT, what);
}

}  // namespace

int FindNextSeparator(char* text, int* length, char separator) {
  KM_SCOPE("FindNextSeparator()");
  if (!length) return 0;
  if (!text) {
    *length = 0;
    return 0;
  }
  char* sep = std::strchr(text, separator);
  if (!sep) {
    *length = static_cast<int>(std::strlen(text));
    return 0;
  }
  for (char* p = text;;) {
    char* open = std::strchr(p, '"');
    if (!open || !sep || open > sep) break;
    char* close = std::strchr(open + 1, '"');
    if (!close) {
      *length = 0;
      return 3;
    }
    p = close + 1;
    // A separator before the closing quote was inside the quotes.
    if (close > sep) sep = std::strchr(p, separator);
  }
  *length = sep ? static_cast<int>(sep - text + 1) : static_cast<int>(std::strlen(text));
  return 0;
}

int NormalizeDelimit(char** text) {
  KM_SCOPE("NormalizeDelimit()");
  if (!text) nullText("null text");
  if (!*text) return -1;
  for (char* p = *text; *p;) {
    int length = 0;
    if (int rc = FindNextSeparator(p, &length, ';')) return rc;
    if (length <= 0) break;
    p += length;
    if (*p && p[-1] == ';') p[-1] = ',';
  }
  return 0;
}

char* TrimBlank(char* text) {
  KM_SCOPE("TrimBlank()");
  if (!text) nullText("null text");
  while (*text == ' ') ++text;
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
  return text;
}

int RemoveQuote(char** out, char* text, int* quoted) {
  KM_SCOPE("RemoveQuote()");
  if (quoted) *quoted = 0;
  if (!text) {
    if (out) *out = nullptr;
    return 0;
  }
  char* copy = static_cast<char*>(NTXKM_Malloc(std::strlen(text) + 1));
  if (!copy) return 5;
  char* w = copy;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      if (quoted) *quoted = 1;
      continue;
    }
    *w++ = *p;
  }
  *w = '\0';
  *out = copy;
  return 0;
}

int ParseObject(char* text, char** type, char** value) {
  KM_SCOPE("ParseObject()");
  if (!text) nullText("null text");
  char* eq = std::strchr(text, '=');
  if (!eq) return 4;
  *eq = '\0';
  char* t = NTXKM_Strdup(TrimBlank(text));
  if (!t) return 5;
  int quoted = 0;
  char* v = nullptr;
  if (int rc = RemoveQuote(&v, TrimBlank(eq + 1), &quoted)) {
    NTXKM_Free(t);
    return rc;
  }
  *type = t;
  *value = v;
  return 0;
}

void FreeRDN(RDN* list) {
  KM_SCOPE("FreeRDN()");
  while (list) {
    RDN* next = list->next;
    NTXKM_Free(list->type);
    NTXKM_Free(list->value);
    NTXKM_Free(list);
    list = next;
  }
}

void FreeRDNSeq(RDNSeq* list) {
  KM_SCOPE("FreeRDNSeq()");
  while (list) {
    RDNSeq* next = list->next;
    FreeRDN(list->rdn);
    NTXKM_Free(list);
    list = next;
  }
}

int CountRDNSeq(const RDNSeq* list) {
  KM_SCOPE("CountRDNSeq()");
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

RDNSeq* ReverseRDNSeqList(RDNSeq* list) {
  KM_SCOPE("ReverseRDNSeqList()");
  RDNSeq* head = nullptr;
  while (list) {
    RDNSeq* next = list->next;
    list->next = head;
    head = list;
    list = next;
  }
  return head;
}

int ParseRDN(char* text, RDN** out) {
  KM_SCOPE("ParseRDN()");
  if (!text || !out) return 0;
  RDN* head = nullptr;
  RDN** tail = &head;
  for (char* p = text; *p;) {
    int length = 0;
    int rc = FindNextSeparator(p, &length, '+');
    char* piece = p;
    if (rc == 0) {
      p += length;
      if (*p) p[-1] = '\0';
      auto* node = static_cast<RDN*>(NTXKM_Calloc(1, sizeof(RDN)));
      rc = node ? ParseObject(piece, &node->type, &node->value) : 5;
      if (node && rc != 0) NTXKM_Free(node);
      if (rc == 0) {
        *tail = node;
        tail = &node->next;
      }
    }
    if (rc != 0) {
      FreeRDN(head);
      return rc;
    }
  }
  *out = head;
  return 0;
}

int ParseRDNSeq(char* text, RDNSeq** out) {
  KM_SCOPE("ParseRDNSeq()");
  if (!text || !out) return 0;
  char* copy = NTXKM_Strdup(text);
  if (!copy || NormalizeDelimit(&copy) != 0) {
    NTXKM_Free(copy);
    return 1;
  }
  RDNSeq* head = nullptr;
  RDNSeq** tail = &head;
  int rc = 0;
  for (char* p = copy; *p && rc == 0;) {
    int length = 0;
    rc = FindNextSeparator(p, &length, ',');
    if (rc != 0) break;
    char* piece = p;
    p += length;
    if (*p) p[-1] = '\0';
    auto* node = static_cast<RDNSeq*>(NTXKM_Calloc(1, sizeof(RDNSeq)));
    if (!node) {
      rc = 5;
      break;
    }
    *tail = node;
    tail = &node->next;
    rc = ParseRDN(piece, &node->rdn);
  }
  NTXKM_Free(copy);
  if (rc != 0) {
    FreeRDNSeq(head);
    return rc;
  }
  *out = ReverseRDNSeqList(head);
  return 0;
}
