// The command-line parser of zorc: one command line (from the process arguments, the
// prompt, a macro file or a schedule) into the control block's command, sub-command,
// operands and options, with the option and operand checks of each command.
#pragma once

#include <cstdio>
#include <string>

struct ZorcGlobalCB_t;

// 0 when the command is ready to run; a positive code or -1 when it is not (the message
// has been printed).  storeOperands 0 skips the operands.
int clcParseCmdLine(int argc, char** argv, int storeOperands);
// The next line from the prompt or the open macro file into *commandLine (owned):
// 0 a line, 1 an empty line, -1 the macro file ended.  At the end of standard input the
// process ends.
int argSetup(char** commandLine);
// One line from the process arguments 1 to argc-1 into *commandLine (owned); 0 or -1.
// The values of password options are wiped from argv once copied.
int remakeCmdLine(int argc, char** argv, char** commandLine);
// Follow-up of a per-command option once stored; 0 or -1.
int clcPostProc(int optionId, const char* keyword);
int snapShotRootCheck();
int ZrcValidateSnapshotroot(const char* operand, const char* snapshotRoot, char* errorText);
int ZrcValidateSnapshotrootFs(const char* snapshotRoot, char* errorText);
int ZrcSnapdiffCheckConsistency();
// Shows the external return code after a refused command (message 1900) when a macro
// is open or the consistent-code test flag is on.
void HandleConsistentRC(const char* sourceName, int line, unsigned msgNo);
// Hands the operand vector over to the clean-up; 0.
int FinalizeOpList(ZorcGlobalCB_t* cb);

// Reads one line of a macro file into buf (size bytes, at least 2): the line without
// its end (a CR before the LF goes too).  A line longer than size - 1 characters is
// cut there and the rest of it is read and dropped (*cut set); NUL bytes end the text
// kept.  0 a line, -1 at the end of the file.
int clcReadMacroLine(FILE* in, char* buf, int size, int* cut);

// The copy of a command line that may be written to the trace, the instrumentation
// report and the audit log: the values of secret options and the operands of SET
// PASSWORD replaced by asterisks.
std::string clcMaskLine(const char* line);
