// The parsers behind the extension options, for the commands and their tests.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "kit/keytool/ntxcapicmd.h"

class NTXASNObjectID;

// The items of a value list cut at blanks and commas.
std::vector<std::string> ntxcapiSplitList(const char* value);
// Dotted (or comma- or blank-separated) arcs from the stream appended to arcs as 32-bit
// words in the host's order: 0, or 1 when no number reads.
int readASNOID(NTXBuffer& arcs, std::istream& in);
// The same into an identifier: 0, 1, or the code of setting it.
int readASNOID(NTXASNObjectID& id, std::istream& in);
// The bytes of an IPv4 or IPv6 address (with its mask after "/") appended to out: 0,
// or -1 to -6.
int ntxcapiSanIP(const char* text, NTXBuffer& out);
// Sets the general name to the alternative with the value (a registered identifier in the
// arc form of readASNOID): 0 or a kit code.
int ntxcapiBuildGeneralName(NTXASNGeneralName& name, int choice, const NTXBuffer& value, int form);
