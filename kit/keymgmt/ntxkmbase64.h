// The library's Base64 codec (RFC 4648 alphabet, "=" padding), the PEM-armoured file
// writer and the two readers of an armoured file's Base64 body.  Buffers handed out
// come from NTXKM_Malloc.
#pragma once

#include <cstdint>

// Armour types: the BEGIN and END lines written and recognised.
enum NTXKM_ArmorType {
  NTXKM_ARMOR_PEM_MESSAGE = 1,         // "PRIVACY-ENHANCED MESSAGE"
  NTXKM_ARMOR_CERTIFICATE = 2,         // "CERTIFICATE"
  NTXKM_ARMOR_CERTIFICATE_REQUEST = 3, // "NEW CERTIFICATE REQUEST"
  NTXKM_ARMOR_X509_CERTIFICATE = 4,    // "X509 CERTIFICATE"
  NTXKM_ARMOR_PKCS7 = 5,               // "PKCS #7 SIGNED DATA"
  NTXKM_ARMOR_OTHER = 6,               // reading only: any other BEGIN line
};

extern "C" {

int NTXKM_Base64EncodeBufToBuf(const unsigned char* data, uint32_t dataLength, unsigned char** encodedOut,
                               uint32_t* encodedLengthOut);
int NTXKM_Base64DecodeBufToBuf(const unsigned char* data, uint32_t dataLength, unsigned char** decodedOut,
                               uint32_t* decodedLengthOut);
// Writes the text in 64-character lines between the armour lines of the type (types
// other than 1 to 5: no armour lines); a null fileName writes to standard output.
int NTXKM_Base64WriteEncodedBuf(const unsigned char* encoded, uint32_t encodedLength, const char* fileName,
                                int armorType);
// The first armoured block of the file, decoded; a PEM message's originator
// certificate when the file holds no other.
int NTXKM_Base64DecodeFileToBuf(const char* fileName, unsigned char** decodedOut, uint32_t* decodedLengthOut);

}  // extern "C"

// 66 null outs; 0 and nothing for no data; 79.
int KMB64_Encode(unsigned char** encodedOut, uint32_t* encodedLengthOut, const unsigned char* data,
                 uint32_t dataLength);
// 66; 0 and nothing for no data; 96 for a character outside the alphabet or a group cut
// short (a final lone character is ignored); 79.
int KMB64_Decode(unsigned char** decodedOut, uint32_t* decodedLengthOut, const unsigned char* data,
                 uint32_t dataLength);
// 66 no text; 94 type 0; 88 cannot open; 91 a write or the close failed (the partial
// file is removed).
int KMB64_WriteArmoredFile(const char* fileName, const unsigned char* encoded, uint32_t encodedLength,
                           int armorType);
// 66; 89 no file; 87 cannot open; 93 no BEGIN line or no END line; else the decoder's code.
int KMB64_ReadArmoredFile(unsigned char** decodedOut, uint32_t* decodedLengthOut, const char* fileName);
int KMB64_ReadPemMessageFile(unsigned char** decodedOut, uint32_t* decodedLengthOut, const char* fileName);
// The whole file, encoded: 66, 89, 87, 79.
int KMB64_EncodeFile(unsigned char** encodedOut, uint32_t* encodedLengthOut, const char* fileName);

// The next character's table value ("=" 0, letters 1 to 64) after blanks; -1 at the
// end, at a zero byte or for a character outside the alphabet.  Advances p.
int KMB64_NextSextet(const unsigned char*& p, const unsigned char* end);

// Line helpers of the readers.
// In place: trailing blanks, tabs and line ends, then leading blanks and tabs.
void KMB64_TrimLine(char* line);
// The armour type of a trimmed BEGIN line (1 to 6), 0 for another line.
int KMB64_BeginType(const char* line);
// Whether the trimmed line ends a block of the type.
bool KMB64_IsEndLine(const char* line, int type);
// 0 when line starts with header (blanks and tabs skipped in both, letters folded).
int KMB64_HeaderCompare(const char* line, const char* header, unsigned length);
