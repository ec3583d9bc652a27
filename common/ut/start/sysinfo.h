// System-information report items: one section per item, written to a stream.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "common/ut/sisources.h"

struct Sess_o;


void siWriteHeader(const char* section, FILE* out);
void siWriteHeader(const wchar_t* section, FILE* out);
void siWriteSeparatorLine(const char* piece, int count, const char* before, const char* after, FILE* out);
// Copies a text file into the report; with maskSecrets the values of secret
// options are replaced by asterisks.
void siWriteFile(const char* path, const char* mode, FILE* out, bool maskSecrets = false);
void siWriteFile(const wchar_t* path, const char* mode, FILE* out, bool maskSecrets = false);
void siShowLimit(const char* name, int resource, FILE* out);
void siGetFileInfo(const char* directory, const char* name, FILE* out);
void siWriteFileInfo(const char* path, const struct stat* st, FILE* out);
// Masks one line of an options file (with or without its line end): the value of an
// option the option table marks secret (optIsSecretKeyword), or of an unknown keyword
// ending in PASSWORD, becomes "********" and a line end.  True when the line held such
// a value.
bool siMaskSecretOption(std::string* line);

int QuerySystemInfoCLUSTER(FILE* out);
int QuerySystemInfoZOROPTFILE(FILE* out);
int QuerySystemInfoZORSYSFILE(FILE* out);
int QuerySystemInfoENV(FILE* out);
int QuerySystemInfoERRORLOG(FILE* out);
int QuerySystemInfoSCHEDLOG(FILE* out);
int QuerySystemInfoINCLEXCL(FILE* out);
int QuerySystemInfoENCRYPT(FILE* out);
int QuerySystemInfoOSINFO(FILE* out);
int QuerySystemInfoFILE(const char* operand, FILE* out);
int QuerySystemInfoFILESNOTTOBACKUP(FILE* out);
int QuerySystemInfoKEYSNOTTORESTORE(FILE* out);
int QuerySystemInfoTOKENPRIVILEGES(FILE* out);
int QuerySystemInfoMSINFO(FILE* out);
int QuerySystemInfoREGISTRY(FILE* out);
int QuerySystemInfoSFP(const char* operand, FILE* out);
int QuerySystemInfoSYSTEMOBJECT(Sess_o* sess, FILE* out);

// Platform parts: heading and content of each item.
void psQuerySystemInfoCLUSTER(const char* section, FILE* out);
void psQuerySystemInfoZOROPTFILE(const char* section, FILE* out);
void psQuerySystemInfoZORSYSFILE(const char* section, FILE* out);
void psQuerySystemInfoENV(const char* section, FILE* out);
void psQuerySystemInfoERRORLOG(const char* section, FILE* out);
void psQuerySystemInfoSCHEDLOG(const char* section, FILE* out);
void psQuerySystemInfoINCLEXCL(const char* section, FILE* out);
void psQuerySystemInfoENCRYPT(const char* section, FILE* out);
void psQuerySystemInfoOSINFO(const char* section, FILE* out);
void psQuerySystemInfoFILE(const char* operand, const char* section, FILE* out);
