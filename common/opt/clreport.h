// Error reports of the command-line client: option errors from the start-up and from
// the command line, and the failure of an operation.
#pragma once

#include <cstdint>
#include <cwchar>

class Sess_o;
struct optError;

// Reports an option error on standard error, between two separator lines; a missing
// value is shown as "Not Supplied".
void ReportOptionErrorEx(int rc, int line, const char* keyword, const char* value, const char* fileName);
// Copies the keyword and reports through ReportOptionErrorEx.
void ReportOptionError(int rc, int line, const char* keyword, const char* value, const char* fileName);
void ReportOptionError(int rc, int line, const wchar_t* keyword, const wchar_t* value, const wchar_t* fileName);
// The start-up hook: one option error on standard output.
void clReportOptionError(optError* error);

// Records the failure of an operation in the process return code and reports it: 168
// names the server on standard error; codes that speak for themselves print nothing;
// any other goes to the return-code logger.
void ProcessError2(int rc, Sess_o* sess, const char* text1, const char* text2, const char* text3, int number,
                   const char* sourceFile, int sourceLine);
