// Quoting of one attribute value for a name text, and a reader of names written in
// the RFC 1485 manner ("CN=Alice, O=Example; C=US"): commas or semicolons between
// relative names, plus signs between the pairs of one, double quotes around values
// holding separators.  Simpler than the RFC: a backslash is an ordinary character,
// only the space is white space, types are not checked, "#" values are plain text.
#pragma once

// 1 when the value needs quoting (one of , + = " < > # ; CR LF, or a blank first or
// last character), else 0.  Throws the kit exception 571002 for a null value.
int NeedQuoteCheck(const char* value, unsigned length);
// *out = "=" + the value, between double quotes when it needs quoting; a double quote
// or a backslash inside is escaped with a backslash, so the name parser reads back the
// value exactly.  The caller frees *out with ntx_free.  Throws 571002 for null arguments.
void MakeRFC1485String(const char* value, int length, char** out);

// One attribute-value pair of a relative name.
struct RDN {
  RDN* next;
  char* type;
  char* value;
};
// One relative name; a finished list holds them in the reverse of the text's order.
struct RDNSeq {
  RDNSeq* next;
  RDN* rdn;
};

// Parser codes: 0 success, 1 the semicolon pass failed, 3 an unclosed double quote
// before a separator, 4 a pair without "=", 5 no memory for a value.
// The whole name (the text is not changed); a null text gives 0 and *out untouched.
int ParseRDNSeq(char* text, RDNSeq** out);
// One relative name, in place (its plus signs overwritten).
int ParseRDN(char* text, RDN** out);
// One pair, in place, into two new texts; throws 571002 for a null text.
int ParseObject(char* text, char** type, char** value);
// The length of the piece up to and including the next separator outside quotes (the
// whole text when there is none): 0, or 3 for an unclosed quote before a separator.
int FindNextSeparator(char* text, int* length, char separator);
// Semicolons outside quotes become commas (the very last character stays): 0, -1
// for no text, or FindNextSeparator's code; throws 571002 for a null pointer.
int NormalizeDelimit(char** text);
// A new text without double quotes; *quoted 1 when there were any: 0, or 5.
int RemoveQuote(char** out, char* text, int* quoted);
// Spaces stripped at both ends in place; throws 571002 for null.
char* TrimBlank(char* text);
RDNSeq* ReverseRDNSeqList(RDNSeq* list);
void FreeRDN(RDN* list);
void FreeRDNSeq(RDNSeq* list);
int CountRDNSeq(const RDNSeq* list);
