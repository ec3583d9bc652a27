// The first configuration the agent writes from its start file: "zor.opt" naming the
// server and "zor.sys" with one stanza (node, communication, include-exclude statements,
// domains), from a few elements of an options document.
//
// Safe forms of this implementation: every input is checked before a file is touched (a
// start file that is not well-formed, lacks a required value or holds a value with a line
// end or NUL leaves both files as they were), and each file is written whole beside itself
// and renamed over the old one (0644 when new).
#pragma once

#include <string>

// 0, or 136 after a message for any error.
int CreateMinmalConfig(const char* text);
// The full path of "zor.opt" or "zor.sys" ("" for any other name).
std::string GetOptionFileWithPath(const std::string& fileName);
// The text to the platform's message log.
void printErrorMessage(const std::string& text);
// The two files' texts from the start text, without writing; 0 or 136 (message in *why).
int minimalConfigTexts(const char* text, std::string* userFile, std::string* systemFile, std::string* why);
