// Error reports of the command-line client: option errors from the start-up and from
// the command line (a failed operation: common/opt/con/clerror.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cwchar>

struct optError;

// Reports an option error on standard error, between two separator lines; a missing
// value is shown as "Not Supplied".
void ReportOptionErrorEx(int rc, int line, const char* keyword, const char* value, const char* fileName);
// Copies the keyword and reports through ReportOptionErrorEx.
void ReportOptionError(int rc, int line, const char* keyword, const char* value, const char* fileName);
void ReportOptionError(int rc, int line, const wchar_t* keyword, const wchar_t* value, const wchar_t* fileName);
// One report of an option error by its reporter (OPT_REPORT_*): the start-up hook's form
// on standard output without a frame, or the command line's on standard error, framed.
// given: the value as the caller had it (null or empty when there was none); token: what
// 1038 names (the refused value, or the option when the value is not at fault).
void optErrorReport(FILE* out, uint8_t reporter, int rc, int line, const char* keyword, const char* value,
                    const char* given, const char* fileName, const char* token);
// The start-up hook: one option error on standard output (common/opt/clreporthook.cpp).
void clReportOptionError(optError* error);
