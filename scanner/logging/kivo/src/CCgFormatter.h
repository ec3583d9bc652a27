// The formatters: "ccg_basicformatter" (one line of separated fields),
// "ccg_xmlformatter" (an XML record of all message data) and "ccg_qvltraceformatter" (a
// one-line trace record).  Records are UTF-8 text.
#pragma once

#include <stdint.h>

#include "scanner/logging/kivo/src/CCgTypes.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"

void CCgBasicFormatterFCfgChange(CCgObject* formatter, const char* property);
char* CCgBasicFormatterFFormat(CCgObject* formatter, CCgEvent* event);
char* CCgBasicFormatterFGetHeader(CCgObject* formatter);
char* CCgBasicFormatterFGetTrailer(CCgObject* formatter);
// "YYYY-MM-DD HH:MM:SS.mmm+hh:mm" in local time, or the formatter's own date-time format.
char* CCgBasicFormatterFormatDate(CCgObject* formatter, int64_t millis);

struct CCgPDXMLFormatterVars {
  uint8_t headerPending;
  uint8_t singleComponent;
  uint8_t singleProduct;
  uint8_t singleProductId;
  uint8_t singleServer;
  uint8_t forceAsMessage;
  uint8_t forceAsTrace;
};

void* CCgPDXMLFormatterFAllocVars();
void CCgPDXMLFormatterFFreeVars(void* vars);
void CCgPDXMLFormatterFCfgChange(CCgObject* formatter, const char* property);
char* CCgPDXMLFormatterFFormat(CCgObject* formatter, CCgEvent* event);
char* CCgPDXMLFormatterFGetHeader(CCgObject* formatter);
char* CCgPDXMLFormatterFGetTrailer(CCgObject* formatter);

char* CCgQvlTraceFormatterFFormat(CCgObject* formatter, CCgEvent* event);

// Fills the event's message identifier once (the empty string when its text starts with
// none).
void ccgPDXMLFormatterCacheMessageID(CCgObject* formatter, CCgEvent* event);
// A copy of the identifier starting the text, or null.
char* ccgPDXMLGetMessageID(const char* text);
// Whether an event property goes under LogAttribs.
bool ccgPDXMLCheckKey(const char* key);
void ccgPDXMLEmitLevel(CxStringBuff* buffer, CCgLevel level);
bool ccgPDXMLEmitSource(CxStringBuff* buffer, CCgEvent* event);
void ccgPDXMLEmitTranslationInfo(CxStringBuff* buffer, CCgEvent* event, const char* catalogue);
void ccgPDXMLEmitProductInfo(CxStringBuff* buffer, CCgEvent* event, bool component, bool product,
                             bool productInstance, bool server);

// XML text: & < > " ' as entities; carriage returns (and in attributes tabs and line
// feeds) as character references; bytes XML cannot carry as replacement.
void ccgXMLAppendEscaped(CxStringBuff* buffer, const char* text, bool attribute);
// A CDATA section of text: "]]>" split across two sections, carriage returns kept as
// character references between sections, bytes XML cannot carry as replacement.
void ccgXMLAppendCData(CxStringBuff* buffer, const char* text);
// A byte below 32 other than tab, line feed and carriage return: no XML text holds it.
inline bool ccgXMLControlByte(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }
// The replacement of a byte or UTF-8 sequence XML 1.0 cannot carry.
enum { CCG_XML_REPLACEMENT = '?' };
