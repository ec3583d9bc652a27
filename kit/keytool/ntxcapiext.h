// The parsers behind the extension options, for the commands and their tests.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "kit/keytool/ntxcapicmd.h"

class NTXASNObjectID;

// The items of a value list cut at blanks and commas.
std::vector<std::string> ntxcapiSplitList(const char* value);
// Dotted (or comma- or blank-separated) arcs from the stream: 0, or 1 when no number reads.
int ntxcapiReadASNOID(std::istream& in, std::vector<unsigned>& arcs);
int ntxcapiReadASNOID(const std::string& text, NTXASNObjectID& id);
// The bytes of an IPv4 or IPv6 address (with its mask after "/") appended to out: 0,
// or -1 to -6.
int ntxcapiSanIP(const char* text, NTXBuffer& out);
// Sets the general name to the alternative with the value: 0 or a kit code.
int ntxcapiBuildGeneralName(NTXASNGeneralName& name, int choice, const NTXBuffer& value, int form);
