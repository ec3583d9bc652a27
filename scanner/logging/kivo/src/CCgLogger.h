// Loggers and the logging calls.  A call that is not loggable costs one test: no lock,
// no allocation, no formatting.  Message calls take a typed argument list ended by 0;
// debug and text calls take printf arguments.
#pragma once

#include <stdarg.h>

#include "scanner/logging/kivo/src/CCgMessages.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

#define CCG_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Null or disabled: false.  A level of -9999 on either side passes; else level >= the
// object's level.  No lock.
bool CCgIsLoggable(CCgObject* object, CCgLevel level);

void CCgLogMsg(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...);
void CCgLogInfo(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...);
void CCgLogWarn(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...);
void CCgLogError(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...);
void CCgLogFatal(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...);
void CCgLogMsgVA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, va_list args);
void CCgLogInfoVA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, va_list args);
void CCgLogWarnVA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, va_list args);
void CCgLogErrorVA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, va_list args);
void CCgLogFatalVA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, va_list args);

// Trace events: the format stays the event's text, the arguments become its parameters.
void CCgLogDebugMin(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format, ...)
    CCG_PRINTF(5, 6);
void CCgLogDebugMid(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format, ...)
    CCG_PRINTF(5, 6);
void CCgLogDebugMax(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format, ...)
    CCG_PRINTF(5, 6);
void CCgLogDebugMinVA(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format,
                      va_list args) CCG_PRINTF(5, 0);
void CCgLogDebugMidVA(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format,
                      va_list args) CCG_PRINTF(5, 0);
void CCgLogDebugMaxVA(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format,
                      va_list args) CCG_PRINTF(5, 0);
void CCgLogText(CCgObject* logger, const char* format, ...) CCG_PRINTF(2, 3);
void CCgLogTextVA(CCgObject* logger, const char* format, va_list args) CCG_PRINTF(2, 0);

// The log function of an enabled logger, else null.
CCgLogF CCgLoggerGetFLog(CCgObject* logger);
CCgLogF ccgIntlLoggerGetFLog(CCgObject* logger);
// The filter class's verdict; false for a null argument or an object that is no filter.
bool CCgIsLoggableByFilter(CCgObject* filter, CCgEvent* event);

// Passes the event to the object's listeners in order, each handler and filter at most
// once per event; a logger without listeners reports message 1.
void CCgBasicObjectFLog(CCgObject* object, CCgEvent* event);
void CCgBasicLoggerFCfgChange(CCgObject* logger, const char* property);

void ccgLogMessageEntry(CCgObject* logger, CCgLevel level, const char* catalogue, int32_t set, int32_t key,
                        const char* text, va_list args);
void ccgLogDebugEntry(CCgObject* logger, CCgLevel level, const char* file, const char* function, int32_t line,
                      const char* format, va_list args) CCG_PRINTF(6, 0);

// A message of the toolkit's catalogue through the toolkit logger; the typed list ends
// with 0.  Toolkit messages raised while delivering toolkit messages nest only a few deep.
void ccgIntlLogVA(CCgLevel level, int32_t key, const char* text, ...);
// The same for a message of the table in CCgMessages.h.
#define ccgIntlLogMsg(level, def, ...) ccgIntlLogVA((level), (def).key, (def).text, ##__VA_ARGS__, 0)
