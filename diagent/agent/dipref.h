// The preferences exchange's verbs and the pieces its two handlers are made of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Sess_o;
struct clientOptions;

constexpr uint32_t kPrefChunk = 0x1D400;
constexpr uint32_t kPrefChunkResp = 0x1D500;
// The fixed answers are 17 bytes; a chunk carries at most 32,751 document bytes, so the
// largest diPrefChunkResp is 32,768 bytes.
constexpr uint32_t kPrefAnswerLength = 17;
constexpr uint32_t kPrefChunkMax = 32751;
// The largest document the GUI may announce for diSetPref: a peer announcing up to 4 GiB
// would have the agent allocate and zero them before any chunk arrives.
constexpr uint32_t kPrefDocumentMax = 16u * 1024 * 1024;

// The extended verb header: 0, 0, 8, 0xA5, the code and the total length.
void prefHeader(unsigned char* verb, uint32_t code, uint32_t length);
// Bytes of the next get chunk after acknowledged bytes (0 when nothing is left).
uint32_t prefChunkLength(uint32_t documentLength, uint32_t acknowledged);
// Copies a set chunk (count at 12, bytes from 20) into document at received; 136 when the
// count reaches past the verb or past the document.
int prefTakeChunk(const unsigned char* verb, uint32_t verbLength, std::vector<char>& document, uint32_t& received);
// True when a received document may declare entities: it holds a document type or entity
// declaration, or it is not in an ASCII-compatible encoding (a zero byte before its trailing ones, or anything but
// blanks and a UTF-8 byte-order mark before its first "<"), where such a declaration
// could not be seen in its bytes.  Such a document is refused before it is parsed.
bool prefMayDeclareEntities(const char* data, uint32_t length);
// The options document of the options files the store names; *rc 0, 102 or 136.
std::string prefBuildDocument(clientOptions* options, int* rc);
// Reads a received document over the current option data and writes the changes (under
// the options files' lock), then calls confirm (null: none) and writes the document out
// into parsed.  0; 136 for a document that cannot be read (nothing written, confirm not
// called) or written out; 165 when the changes could not be written (confirm not called;
// a file written before the failure is put back as it was, and the error log says when
// that failed); else confirm's code.  refusals gets the values refused.
int prefApplyDocument(clientOptions* options, const char* data, uint32_t length, const std::function<int()>& confirm,
                      std::string* parsed, std::vector<std::string>* refusals);
// diGetPrefResp, then a chunk for every diPrefChunk until the GUI has taken the whole text.
int prefSendDocument(Sess_o* gui, const std::string& text);
// The document with the texts of its Password and VmCPw elements replaced, for the trace.
std::string prefMaskSecrets(std::string document);
// The document line by line under the configuration trace class.
void TraceXMLDocument(std::string document);
