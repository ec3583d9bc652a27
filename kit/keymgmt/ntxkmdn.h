// Distinguished names: a name record composed into the comma-separated text the core
// library's RFC 2253 parser reads, the text utilities of that composition, and the
// object identifier texts.
#pragma once

#include <string>
#include <vector>

#include "kit/core/runtime/ntxstring.h"
#include "kit/keymgmt/ntxkmdat.h"

class NTXASNx500Name;
class NTXASNBuffer;
class NTXASNCharString;
class NTXASNObjectID;
class NTXBuffer;

// The tag numbers of the name record's fields.
enum KMDNTag {
  KM_DN_CN = 24,
  KM_DN_C = 25,
  KM_DN_L = 26,
  KM_DN_ST = 27,
  KM_DN_O = 28,
  KM_DN_OU = 29,
  KM_DN_PC = 30,
  KM_DN_MAIL = 31,
  KM_DN_DC = 32,
};

// The composed text's buffer (1,023 characters and the terminator).
constexpr unsigned KM_DN_TEXT_SIZE = 1024;

// True for null, empty, or spaces only.
bool KMCMS_IsEmptyString(const char* text);
// A new copy (ntx_strdup) of the tag's text ("CN", "C", ... "DC"), or null.
char* KMCMS_GetDNNameFieldTag(int tag);
// Appends ",TAG=value" (no comma without separator) to text, a KM_DN_TEXT_SIZE buffer;
// nothing for a blank value.  Throws the int 66 (null text), 97 (unknown tag) or 67
// (the text would not fit).
void KMCMS_AppendRFC2253String(const char* value, int tag, char* text, bool separator);
// The same with the separator ", ".
void KMCMS_AppendRFC1485String(const char* value, int tag, char* text, bool separator);
// Splits a several-valued field: "," separates, "\," is a comma, "\\" a backslash.
void KMCMS_GetOUArray(std::vector<std::string>& values, const char* text);
// The record as "CN=..,OU=..,O=..,L=..,ST=..,PC=..,C=..,MAIL=..,DC=.." (blank fields
// left out): 0 and a new text (ntx_free) in *out; 66, 98 blank common name, 67 too long,
// 97, 116, or a mapped kit code.
int KMCMS_ConvertDNItemTo2253String(const _ntxkm_dnitem* item, char** out);

// Decomposition.  Failures are thrown (NTXASNException with the core's code,
// std::bad_alloc).
// A new record of the name (NTXKM_FreeDNItem), with the name's DER.
_ntxkm_dnitem* KMCMS_GetDNFromAsnName(const NTXASNx500Name& name);
// The nine texts (new ntx_strdup copies, null when the name has no such value).
void KMCMS_TakeApartDN(const NTXASNx500Name& name, char** commonName, char** country, char** locality,
                       char** stateOrProvince, char** organization, char** orgUnit, char** postalCode, char** email,
                       char** domainComponent, bool printableOnly);
// The values of one attribute in encoding order, joined by " + " within an RDN and
// ", " between RDNs (printableOnly: the first PrintableString value alone).
void KMCMS_GetDNString(NTXString& result, const NTXASNx500Name& name, const unsigned* oidArcs, unsigned oidArcCount,
                       bool printableOnly);
// A directory string's text: UTF-8, printable, T.61 and IA5 values as their bytes,
// others as the lower-case hex of their DER (printableOnly: empty unless printable).
void KMCMS_GetAsString(NTXString& result, const NTXASNCharString& value, bool printableOnly);
// The bytes an ASN.1 output buffer holds, as a string.
void KMCMS_GetAsString(NTXString& result, const NTXASNBuffer& bytes);

// Object identifiers as new texts (ntx_strdup): dotted, or the known name.
char* KMCMS_GetOIDString(const NTXASNObjectID& oid);
char* KMCMS_GetOIDNameString(const NTXASNObjectID& oid);

// Small text utilities (no operation of the library uses them).
char* KMCMS_ExtractBMPString(const NTXASNCharString& value);
// One DER element's contents as a new text, or null (printable characters and "@"
// only / no zero byte).
char* KMCMS_ExtractPrintableString(const NTXBuffer& tlv);
char* KMCMS_ExtractValueString(const NTXBuffer& tlv);
// *text += "\n" + add (or a copy of add when *text is null); null when it cannot grow.
void KMCMS_AppendString(char** text, const char* add);
