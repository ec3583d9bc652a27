// The help browser: pages of the plain-text help file, by topic number or title words,
// or the explanation of a message, with a paging prompt.
#pragma once

#include <cstdio>

#include "common/ut/base/rc.h"

// Browser codes.
enum : int {
  HELP_NOT_FOUND = 630,
  HELP_NO_TOPICS = 631,
  HELP_TOO_LONG = 632,
  HELP_NO_MESSAGES = 633,
};

// A line array of the browser.
struct helpLines {
  char** line = nullptr;
  unsigned short count = 0;
  unsigned short capacity = 0;
};

class helpObj {
 public:
  helpObj() = default;
  virtual ~helpObj();
  helpObj(const helpObj&) = delete;
  helpObj& operator=(const helpObj&) = delete;

  // Shows lines with the paging prompt; the next browser code.
  virtual int displayText(char** lines, unsigned short count);
  // Reports that nothing was found for the topic; 0 ends, 140 goes on.
  virtual int handleNoTopic(unsigned msgNum);

  // The answer text as the next request (at most two words): 140, 632 after message 1185
  // for a word longer than 64 characters, or 102.
  int takeRequest();

  // Opening, the table of contents and the message section.
  int InitHelp(int kind);
  int DoTableOfContents();
  int locateMessages();
  // A topic by number or words, a message by identifier or number: the text collected.
  int DoHelpReference();
  int DoHelpForMessage();
  // One help command.
  int run(int argc, char** argv);

  char topic[140] = {};
  char* args[3] = {};
  int argCount = 0;
  helpLines toc;
  helpLines text;
  char path[1400] = {};
  FILE* file = nullptr;
  int initialised = 0;
  long topicsStart = 0;
  long messagesStart = 0;
  int rows = 0, cols = 0, pageLen = 0;
  char startNum[32] = {}, stopNum[32] = {};
  int levels = 0;
  char answer[2560] = {};
};

// Runs the browser (kind 2: "zorig.hlp", else "zorc.hlp"): 0 when the user quit, -1 on a
// failure already reported, else the last browser code.
int Help(int kind, int argc, char** argv);
void HelpCleanup();
// The language folder for a LANG value ("EN_US" when unset, "C" or "POSIX"); null when
// the value names another folder ("/" or "..").
const char* helpLangDir(const char* lang, char* out, unsigned size);
