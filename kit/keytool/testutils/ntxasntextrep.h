// The text syntaxes of certificate description files: values read from a stream into
// the kit's ASN.1 objects and the builder's records.  Every reader returns with the
// next token in tok; failures throw (NTXException 571016 with a fixed text, or the
// kit's NTXASNException).
#pragma once

#include <ctime>
#include <istream>
#include <string>

#include "kit/core/runtime/ntxstring.h"
#include "kit/keytool/testutils/ntxasnbuilder.h"

class NTXASNTextRep {
 public:
  static void readASNValidity(NTXASNValidity& out, std::istream& in, NTXString& tok);
  static void readMorayTime(NTXASNMorayTime& out, std::istream& in, NTXString& tok);
  static void readX500Name(NTXASNx500Name& out, std::istream& in, NTXString& tok);
  static void readASNGenName(NTXASNGenName& out, std::istream& in, NTXString& tok);
  static void readASNGenNamesList(NTXASNGenNameList& out, std::istream& in, NTXString& tok);
  static void readGeneralSubtrees(NTXASNSequenceOf<NTXASNGeneralSubtree>& out, std::istream& in, NTXString& tok);
  static void readDistributionPointName(NTXASNDistributionPointName& out, std::istream& in, NTXString& tok);
  static void readASNOID(NTXBuffer& out, std::istream& in, NTXString& tok);
  static void readASNOID(NTXASNObjectID& out, std::istream& in, NTXString& tok);
  static void readSignatureID(NTXASNObjectID& out, std::istream& in, NTXString& tok);
  static NTXBuffer readHexString(std::istream& in, NTXString& tok);
  static unsigned long readSizeT(std::istream& in, NTXString& tok);
  static bool readBool(std::istream& in, NTXString& tok);
  static bool readAuthorityKeyID(NTXASNXtnList& list, std::istream& in, NTXString& tok);
  static bool readIssuerAltName(NTXASNXtnList& list, std::istream& in, NTXString& tok);
  static bool readUnknownExtension(NTXASNXtnList& list, std::istream& in, NTXString& tok);

  // The failure texts.
  static constexpr const char* kSyntax = "Syntax error found.";
  static constexpr const char* kLine = "Failed to read the line.";
  static constexpr const char* kHex = "Invalid hex representation.";
  static constexpr const char* kChoice = "Unknown General Name choice.";
  static constexpr const char* kType = "Unknown string type.";
  static constexpr const char* kCString = "Must use C string for IPAddress or RegisteredID.";
  [[noreturn]] static void fail(const char* text);
  // Reads the next token into tok.
  static void next(std::istream& in, NTXString& tok);
  static void expect(std::istream& in, NTXString& tok, const char* word);
  // The current UTC time one calendar year on (29 February goes to 1 March).
  static std::tm aYearFromNow();
  // The rest of the line after white space (newlines included), at most 255 characters.
  static std::string lineValue(std::istream& in);
};
