// What every handler shares (its formatter and "formatterName"), the empty default class
// functions, and the console handler, which writes to standard output (the toolkit's own
// console to standard error).
#pragma once

#include "scanner/logging/kivo/src/CCgTypes.h"

// The handler's formatter (acquired), or null.
CCgObject* CCgHandlerGetFormatter(CCgObject* handler);
CCgObject* ccgIntlHandlerGetFormatter(CCgObject* handler);
// Replaces the formatter (null leaves none); objects that are no handlers are ignored.
void CCgHandlerSetFormatter(CCgObject* handler, CCgObject* formatter);
void ccgIntlHandlerSetFormatter(CCgObject* handler, CCgObject* formatter);
// The formatter's header, trailer and record texts: new strings, or null.
char* CCgHandlerGetFmtHeader(CCgObject* handler);
char* ccgIntlHandlerGetFmtHeader(CCgObject* handler);
char* CCgHandlerGetFmtTrailer(CCgObject* handler);
char* ccgIntlHandlerGetFmtTrailer(CCgObject* handler);
char* CCgHandlerDoFmt(CCgObject* handler, CCgEvent* event);
char* ccgIntlHandlerDoFmt(CCgObject* handler, CCgEvent* event);

void CCgBasicHandlerFCfgChange(CCgObject* handler, const char* property);
void CCgBasicHandlerFProcess(CCgObject* handler, CCgEvent* event);
void CCgBasicHandlerFOpen(CCgObject* handler);
void CCgBasicHandlerFClose(CCgObject* handler);

void* CCgConsoleHandlerFAllocVars();
void CCgConsoleHandlerFFreeVars(void* vars);
void CCgConsoleHandlerFOpen(CCgObject* handler);
void CCgConsoleHandlerFProcess(CCgObject* handler, CCgEvent* event);
void CCgConsoleHandlerFClose(CCgObject* handler);
// The console handler writes to standard error from now on: the toolkit's own messages
// never mix with what a program writes to standard output.
void ccgIntlConsoleHandlerToStderr(CCgObject* handler);
