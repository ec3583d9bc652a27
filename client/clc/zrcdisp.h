// The paged console display through which every listing of zorc passes, with the page
// headers of each listing and the scroll prompt between screens.
#pragma once

#include <cstdio>
#include <string>

// Shows text (a trailing newline dropped) as rows of the screen width, the page header
// of the current command at the top of each screen.  lineCount is the caller's count of
// rows on the current screen (0 for a new listing).  0; 101 the user quit at the scroll
// prompt; 102 out of memory; 999 for an empty text.
int ZrcDisplayResp(const char* text, int* lineCount);
// Standard output: ZrcDisplayResp; another stream: the line and a newline, 0.
int WriteResp(const char* line, int* lineCount, FILE* out);
// The scroll prompt once linesShown reaches SCROLLLINES: 101 when the user quits, else 0.
int CheckPrompt(int* linesShown, int* firstScreen, int* noMorePrompts);
// 1 when the current command needs a signed-on server session.
int commandNeedsServerSession();
// The text of a catalogue message without inserts and without its line end; empty
// when there is none.
std::string clcMsgText(unsigned msg);
