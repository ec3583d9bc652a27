// Quoting of one attribute value for a name text.
#pragma once

// 1 when the value needs quoting (one of , + = " < > # ; CR LF, or a blank first or
// last character), else 0.  Throws the kit exception 571002 for a null value.
int NeedQuoteCheck(const char* value, unsigned length);
// *out = "=" + the value, between double quotes when it needs quoting; a double quote
// or a backslash inside is escaped with a backslash, so the name parser reads back the
// value exactly.  The caller frees *out with ntx_free.  Throws 571002 for null arguments.
void MakeRFC1485String(const char* value, int length, char** out);
