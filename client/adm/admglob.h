// zoradmc, the administrative command-line client: the program's state, its output
// layer, the command line, the command loop and the server session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class Sess_o;
struct editorObj;

namespace adm {

struct FMTANCHOR;

// ---- Limits ----
enum : int {
  kCmdMax = 1500,       // a command, an argument
  kLineMax = 1600,      // a line read
  kLineBuf = 1603,
  kOutFileMax = 100,
  kMacroDepth = 10,
  kFileWidth = 1545,    // output width for a file
  kIdMax = 64,
  kAliasMax = 69,
};

// ---- Modes ----
enum : int { MODE_SINGLE = 0, MODE_COMMAND = 1, MODE_CONSOLE = 2, MODE_MOUNT = 3 };

// ---- Program state (main thread only) ----
extern int mode;
extern int displayMode;  // 0 automatic, 1 table, 2 list
extern int dataOnly;
extern int tabdelim, commadelim;
extern int alwaysPrompt;
extern int newlineAfterPrompt;
extern int quietmode;
extern int echoall;
extern int justdoit;
extern int itemcommit;
extern int fileout;
extern int fileopenrc;
extern int batchRedirectOutput;
extern int checkAliasHalt;
extern int needAliasHalt;
extern int redirectlevel;
extern int macrolevel;
extern int maxrc;
extern char fullcmd[kCmdMax];
extern char outfile[kOutFileMax + 1];
extern FILE* outfileStream;
extern editorObj* editorHandle;
extern char CommitCmd[30];
extern char RollbackCmd[30];
extern char aliasHalt[kAliasMax + 1];
extern char redirectfile[kOutFileMax + 1];
extern FILE* redirectfileout;
extern int macrorc;
extern Sess_o* gSession;

// Sets every value above to its start value (closes no file).
void ResetState();
// maxrc takes rc when rc is larger (in absolute value when byAbs).
void KeepMaxRc(int rc, bool byAbs = false);

// ---- Output layer ----
// The catalogue message with its inserts through OutText; nothing when it cannot be formatted.
void OutMsg(unsigned msg, int redirectable, ...);
void OutText(const char* text, int redirectable, int fromServer);
// The catalogue "yes" / "no" words (messages 11088, 11089), or "YES" / "NO".
const char* YesWord();
const char* NoWord();
void DisplayProcessingOptions();
[[noreturn]] void ExitClient(Sess_o* session, int rc);
[[noreturn]] void ExitProgram(int rc);
int zrcAdmSignalThread(void* anchor);

// ---- Command line ----
// 1 when text (an argument, an answer or a command word) matches keyword.
int ValidateParam(const char* text, const char* keyword, int minLen, int takesValue, int maxValueLen);
// 0, or -1 when an argument was rejected (after every argument was examined).
int ParseCommandLine(int argc, char** argv);
// 1 unless a single command from the command line runs.
int admCanPrompt();
// The hooks the common code calls back that are not linked in by name (the pick window).
void InstallHooks();
// The password argument of this program ("-PA..=value" or "/PA..=value").
bool PasswordArgument(const char* arg, size_t* valueAt);
constexpr const char* kPwdHandOverPrefix = "ZORADMC_PA_";

// The program's sign-on answers are linked in (the common code calls them).
void admLoginInit();
// The administrator ID and the password of the command line go back into the option
// store after the options files were read.
void KeepCommandLineIdentity();

// ---- Command loop ----
void CommandModeProcessing(Sess_o* session);
// Console and mount mode: what the server streams, printed until its end.
int ConsoleModeProcessing(Sess_o* session);
int MountModeProcessing(Sess_o* session);
int ProcessCommand(Sess_o* session, const char* command, int verbose);
int ProcessMacro(const char* command);
// Length of the copy, -1 for an unclosed quote, -2 for an unclosed comment (in macros).
int ParseString(char* destination, const char* source);
char* GetAToken(char* destination, const char* source, int n, int maximum);
// Where the n-th token stands in source (bytes begin to end); false when there is none.
bool TokenSpan(const char* source, int n, size_t* begin, size_t* end);
void UpperCase(char* text);
void UpperCase(wchar_t* text);
char* stripChar(char* destination, const char* source, char c);
// Cuts the redirection part off a command (step 4 of running a command).
void CutRedirection(char* command);
// Joins one line read to the command assembled so far; false (message 8028 shown) when
// the result would reach the command limit.  *continued tells whether the line asks for
// the next one.
bool JoinLine(char* command, char* line, bool* continued);
// The command with the arguments of the current macro put in for %n; false when it
// would be too long.
bool SubstituteArgs(const char* command, std::string* out);
// Closes every macro file (the level stack), input back to standard input.
void EndAllMacros();
int MacroLevelFiles();

// ---- Server session ----
int EstablishServerSession(Sess_o* session);
// The session control block of an administrative session: wildcards "*" and "?", the
// administrative flag.
void InitializeSessionValues(Sess_o* session);
void CloseServerSession(Sess_o* session);
int SendCommandToServer(Sess_o* session, const char* command, int verbose, int confirm);
// AdmCmd in verb: the header, the command field {0, length}, the two flags and the
// field's bytes (the converted or enciphered text); the verb's length.
unsigned BuildAdmCmd(unsigned char* verb, const unsigned char* field, uint16_t length, uint8_t commitFlag,
                     uint8_t confirmFlag);
int cuAdmCmd(Sess_o* session, const char* text, uint8_t commitFlag, uint8_t confirmFlag);
int cuGetAdmCmdResp(Sess_o* session, unsigned char** data, uint16_t* length);
int ProcessCommandResponse(Sess_o* session);
// The terminal's size as the responses are laid out for it (the console's by default).
extern void (*gScreenSize)(int* rows, int* cols);
// The records of one response read through the anchor's source and printed.
int ProcessResponse(FMTANCHOR* anchor, Sess_o* session);
void DisplayErrorMessage(int rc);
// The message DisplayErrorMessage shows for rc; 0 for none.
unsigned ErrorMessageOf(int rc);
void GetAliasHalt(Sess_o* session);
int ProcessAliasHalt(Sess_o* session);
void CheckPageScroll(int* lines, int rows, int* stop);

}  // namespace adm

// The program: the exit code.
int admMain(int argc, char** argv);
// The restore engine's pick window: this program offers none and answers 4321.
int pkPickHandler(void* restoreObj, const char* text, int kind);
