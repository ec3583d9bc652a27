// The command-line client's report of a failed operation (clerror.cpp).
#pragma once

class Sess_o;

// Records the failure of an operation in the process return code and reports it: 168
// names the server on standard error; codes that speak for themselves print nothing;
// any other goes to the return-code logger.
void ProcessError2(int rc, Sess_o* sess, const char* text1, const char* text2, const char* text3, int number,
                   const char* sourceFile, int sourceLine);
