// What the acceptor daemon's HTTP service serves for a URL: the classification, the
// names it may serve under the client directory, and the help library (".htl").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum reqFunc_t : int {
  reqInvalid = 0,
  reqMainHub = 1,
  reqBAHub = 2,
  reqHSMHub = 3,
  reqFile = 4,
  reqMember = 5,
  reqBAMember = 6,
  reqHSMMember = 7,
  reqRoot = 8,
  reqPreview = 9,
};

// One table-of-contents entry of a help library, as stored.
struct dsDirentry_t {
  char name[64];
  unsigned char offsetHigh[2];
  unsigned char offsetLow[2];
  unsigned char lengthHigh[2];
  unsigned char lengthLow[2];
};
static_assert(sizeof(dsDirentry_t) == 72);

void htParseUrl(std::string& url, reqFunc_t* kind, std::string& loginId, std::string& token, std::string& resource,
                int viewFlag);
void ExtractAdminInfo(std::string& url, std::string& loginId, std::string& token);
void ParseMemberUrl(const std::string& rest, const std::string& library, std::string& resource, int viewFlag);
std::string GetResourcePathName(const std::string& name);
int isFileNameValid(const std::string& name, int viewFlag);

FILE* htmlLibOpen(const char* path, dsDirentry_t** toc, short* count);
dsDirentry_t* htmlFindEntry(const char* name, dsDirentry_t* toc, short count);
int compareToc(const void* a, const void* b);
// An entry's member offset and length.
int32_t htmlEntryOffset(const dsDirentry_t& e);
int32_t htmlEntryLength(const dsDirentry_t& e);
