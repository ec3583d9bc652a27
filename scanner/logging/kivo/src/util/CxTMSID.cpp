/*
 * Classifies the first ten characters of a text as letters, digits or severity letters and matches
 * them against fixed layouts. The code's digits give the layout: 341 is three letters, four digits
 * and one severity letter, so "ABC1234E" yields length 8 and severity 'E'.
 */
#include "scanner/logging/kivo/src/util/CxTMSID.h"

#include <string.h>

void CxParseTMSID(CxTMSID* r, const char* text) {
  if (!r) return;
  r->formatName = "";
  r->formatCode = 0;
  r->length = 0;
  r->identifier[0] = 0;
  r->severity = 0;
  if (!text) return;
  bool L[10], D[10], S[10];
  bool ended = false;
  for (int k = 0; k < 10; ++k) {
    // After the terminator no more of the text is read; the remaining positions count as none of
    // the three classes.
    char c = ended ? 0 : text[k];
    if (c == 0) ended = true;
    L[k] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    D[k] = c >= '0' && c <= '9';
    S[k] = c == 'I' || c == 'W' || c == 'E';
  }
  const char* name = nullptr;
  int code = 0, length = 0;
  auto pick = [&](const char* n, int c, int l) {
    name = n;
    code = c;
    length = l;
  };
  // The number of leading letters, capped at six, picks one branch, and a failed match there does
  // not try a shorter prefix. What follows the identifier is not checked.
  if (L[0] && L[1] && L[2]) {
    if (L[3] && L[4] && L[5]) {
      if (D[6] && D[7] && D[8] && S[9]) pick("QRN6.3.1", 631, 10);
    } else if (L[3] && L[4]) {
      if (D[5] && D[6] && D[7]) {
        if (D[8] && S[9])
          pick("QRN5.4.1", 541, 10);
        else if (S[8])
          pick("QRN5.3.1", 531, 9);
      } else if (D[5] && D[6] && S[7]) {
        pick("QRN5.2.1", 521, 8);
      }
    } else if (L[3]) {
      if (D[4] && D[5] && D[6]) {
        if (D[7] && S[8])
          pick("QRN4.4.1", 441, 9);
        else if (S[7])
          pick("QRN4.3.1", 431, 8);
        else if (D[7] && D[8] && S[9])
          pick("QRN4.5.1", 451, 10);
      }
    } else if (D[3] && D[4] && D[5]) {
      if (D[6] && S[7])
        pick("QRN3.4.1", 341, 8);
      else if (S[6])
        pick("QRN3.3.1", 331, 7);
      else if (D[6] && D[7] && S[8])
        pick("QRN3.5.1", 351, 9);
      else if (D[6] && D[7] && D[8] && S[9])
        pick("QRN3.6.1", 361, 10);
    }
  }
  if (!name) return;
  r->formatName = name;
  r->formatCode = code;
  r->length = length;
  memcpy(r->identifier, text, (size_t)length);
  r->identifier[length] = 0;
  r->severity = text[length - 1];
}
