// Error reports of the command-line client: option errors from the start-up and from
// the command line (a failed operation: common/opt/con/clerror.h).
#pragma once

#include <cstdint>
#include <cwchar>

struct optError;

// Reports an option error on standard error, between two separator lines; a missing
// value is shown as "Not Supplied".
void ReportOptionErrorEx(int rc, int line, const char* keyword, const char* value, const char* fileName);
// Copies the keyword and reports through ReportOptionErrorEx.
void ReportOptionError(int rc, int line, const char* keyword, const char* value, const char* fileName);
void ReportOptionError(int rc, int line, const wchar_t* keyword, const wchar_t* value, const wchar_t* fileName);
// The start-up hook: one option error on standard output.
void clReportOptionError(optError* error);
