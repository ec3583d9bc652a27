// Keeping a password argument out of the process listing: the program writes the argument
// into a pipe, blanks its value in the argument vector and runs itself again; the new
// image (same process id) finds the pipe through an environment variable named by a
// prefix and the process id, reads the argument back and removes the variable.
#pragma once

#include <cstddef>

// True when arg is the program's password argument with a value; *valueAt is the
// position of the value's first character.
using psPwdArgMatch = bool (*)(const char* arg, size_t* valueAt);

// Blanks the value of the first password argument; *saved (when given) receives a copy
// of the whole argument (StrDup; the caller wipes and frees it).  1 when one was blanked.
int psKeepPwdArg(int argc, char** argv, psPwdArgMatch match, char** saved);
// Puts handover (a whole password argument) back over the blanked argument of the same
// keyword and length; 1 when it did.
int psRestorePwdArg(int argc, char** argv, const char* handover, psPwdArgMatch match);
// The whole hand-over, first step of main: in the re-executed image the argument comes
// back from the pipe into a copy of the vector (*argv then points at the copy, and the
// process's own arguments keep their blanks); otherwise a password argument is moved into a pipe and the program
// runs itself again (/proc/self/exe).  When that cannot be done the argument keeps its
// text and this image goes on.
void psPwdHandOver(int argc, char*** argv, const char* prefix, psPwdArgMatch match);
