// The three formatters.  The XML record escapes every text it carries, so that no file
// name, host name or message can forge or break a record.
#include "scanner/logging/kivo/src/CCgFormatter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "scanner/logging/kivo/src/CCgEvent.h"
#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgProps.h"
#include "scanner/logging/kivo/src/pur/pur.h"
#include "scanner/logging/kivo/src/util/CxTMSID.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// ---- XML text

// The length of the UTF-8 sequence at p that XML 1.0 can carry, or 0.
size_t XmlCharLength(const unsigned char* p) {
  unsigned c = p[0];
  // ASCII is one byte long, apart from the control bytes that ccgXMLControlByte refuses.
  if (c < 0x80) return ccgXMLControlByte((unsigned char)c) ? 0 : 1;
  size_t n;
  uint32_t cp;
  // Lead bytes C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so
  // they fall through to the refusal. For the bytes C3 A9, cp starts as 3 and becomes (3 << 6) |
  // 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < n; ++i) {
    // This test also stops at the terminating zero of a cut-off sequence, so the loop does not
    // read past the end of the text.
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates, U+FFFE, U+FFFF and values past U+10FFFF are refused.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

// Each character of text XML carries goes through emit(buffer, byte pointer, length);
// the others become the replacement.
template <class Emit>
void ForEachXmlChar(CxStringBuff* b, const char* text, Emit emit) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (p && *p) {
    size_t n = XmlCharLength(p);
    // Only one byte is skipped, so that reading picks up again at the next good character. The
    // bytes E2 82 followed by "A" give two replacements and then the "A".
    if (n == 0) {
      CxStringBuffAppendChar(b, CCG_XML_REPLACEMENT);
      ++p;
      continue;
    }
    emit(b, p, n);
    p += n;
  }
}

void Str(CxStringBuff* b, const char* s) { CxStringBuffAppendStr(b, s); }

void Int64(CxStringBuff* b, int64_t v) { CxStringBuffAppendInt64(b, v); }

// ---- properties of the event

// The property's text, still the event's, or null.
const char* Prop(CCgEvent* e, const char* key) { return ccgIntlStringToStringMapPeek(e->props, key, nullptr); }

// The property read as a 32-bit integer; false when absent or no number.
bool PropInt(CCgEvent* e, const char* key, int32_t* value) {
  bool found = false;
  *value = ccgPropStrToInt32(Prop(e, key), &found);
  return found;
}

bool HasProp(CCgEvent* e, const char* key) {
  bool found = false;
  ccgIntlStringToStringMapPeek(e->props, key, &found);
  return found;
}

// V(key) escaped as element text.
void PropText(CxStringBuff* b, CCgEvent* e, const char* key) { ccgXMLAppendEscaped(b, Prop(e, key), false); }

// ---- dates

// Floor division, so that times before 1970 keep a positive millisecond part.
void SplitMillis(int64_t millis, time_t* seconds, int* ms) {
  // For -1 the division gives 0 and the remainder -1, which become second -1 and millisecond 999.
  int64_t s = millis / 1000;
  int64_t rest = millis % 1000;
  if (rest < 0) {
    rest += 1000;
    --s;
  }
  *seconds = (time_t)s;
  *ms = (int)rest;
}

// The locale has to be set before the binding, which works on the event. The caller frees the
// returned text with TosMemoryFree.
char* Bind(CCgObject* f, CCgEvent* e, CCgBindF bind) {
  ccgSetEventLocale(e, f->locale);
  return CCgBindEventMsg(e, bind);
}

const char* LevelName(CCgLevel level) {
  switch (level) {
    case CCG_LEVEL_DEBUG_MAX: return "MAX";
    case CCG_LEVEL_DEBUG_MID: return "MID";
    case CCG_LEVEL_DEBUG_MIN: return "MIN";
    case CCG_LEVEL_INFO: return "INFO";
    case CCG_LEVEL_WARN: return "WARN";
    case CCG_LEVEL_ERROR:
    // Fatal events share the name ERROR, so the output does not tell the two levels apart.
    case CCG_LEVEL_FATAL: return "ERROR";
    default: return "OTHER";
  }
}

CCgPDXMLFormatterVars* XmlVars(CCgObject* f) { return static_cast<CCgPDXMLFormatterVars*>(f->vars); }

// The field takes over value, which the caller must not free afterwards; the text it held before
// is freed here.
void SetOwned(char** field, char* value) {
  TosMemoryFree(*field);
  *field = value;
}

}  // namespace

// ---- XML text (shared)

void ccgXMLAppendEscaped(CxStringBuff* b, const char* text, bool attribute) {
  ForEachXmlChar(b, text, [attribute](CxStringBuff* out, const unsigned char* p, size_t n) {
    // A longer sequence has already been checked as a whole and holds no markup character, so it
    // is copied unchanged.
    if (n > 1) {
      CxStringBuffAppendStrN(out, reinterpret_cast<const char*>(p), (int32_t)n);
      return;
    }
    switch (*p) {
      case '&': Str(out, "&amp;"); break;
      case '<': Str(out, "&lt;"); break;
      case '>': Str(out, "&gt;"); break;
      case '"': Str(out, "&quot;"); break;
      case '\'': Str(out, "&apos;"); break;
      case '\r': Str(out, "&#13;"); break;  // kept: parsers turn a bare one into a line feed
      // An XML parser turns a bare tab or line feed in an attribute value into a space, so there
      // they are written as character references. In element text they can stay as they are. The
      // void casts give both branches of the conditional the same type.
      case '\t': attribute ? Str(out, "&#9;") : (void)CxStringBuffAppendChar(out, '\t'); break;
      case '\n': attribute ? Str(out, "&#10;") : (void)CxStringBuffAppendChar(out, '\n'); break;
      default: CxStringBuffAppendChar(out, (char)*p); break;
    }
  });
}

// Null text gives an empty section. The text "a]]>b" comes out as two sections, the first holding
// "a]]" and the second ">b", which a parser joins again into the original.
void ccgXMLAppendCData(CxStringBuff* b, const char* text) {
  Str(b, "<![CDATA[");
  const char* start = text;
  ForEachXmlChar(b, text, [&start](CxStringBuff* out, const unsigned char* p, size_t n) {
    const char* c = reinterpret_cast<const char*>(p);
    // References are not recognised inside a CDATA section, so the section is closed, the carriage
    // return written as a reference, and a new section opened.
    if (*c == '\r') {
      Str(out, "]]>&#13;<![CDATA[");
    } else if (*c == '>' && c - start >= 2 && c[-1] == ']' && c[-2] == ']') {
      // "]]>" would end the section: close it between "]]" and ">".
      Str(out, "]]><![CDATA[>");
    } else {
      CxStringBuffAppendStrN(out, c, (int32_t)n);
    }
  });
  Str(b, "]]>");
}

// ---- basic formatter

void CCgBasicFormatterFCfgChange(CCgObject* f, const char* property) {
  if (!f || !property) return;
  if (strcmp(property, "separator") == 0) {
    // An unset separator or date format leaves the field null, which the formatting code reads as
    // a single space and as the built-in date layout.
    SetOwned(&f->separator, ccgIntlGetObjProp(f, property, nullptr));
  } else if (strcmp(property, "dateTimeFormat") == 0) {
    SetOwned(&f->dateTimeFormat, ccgIntlGetObjProp(f, property, nullptr));
  } else if (strcmp(property, "locale") == 0) {
    if (f->locale) pur_loc_free(f->locale);
    char* value = ccgIntlGetObjProp(f, property, nullptr);
    f->locale = pur_loc_new(value);
    TosMemoryFree(value);
  } else {
    CCgBasicObjectFCfgChange(f, property);
  }
}

namespace {

// The seconds part of the built-in layout, "YYYY-MM-DD HH:MM:SS" and the zone, of the last
// second a thread formatted: records come many a second.  A new zone (tzset) makes the
// names or offsets of the time-zone globals change, and with them the key.
struct SecondText {
  time_t seconds = 0;
  // These four hold the time-zone globals as they were when the text was made. The two names are
  // compared as pointers, not as text.
  const char* zone0 = nullptr;
  const char* zone1 = nullptr;
  long zoneOffset = 0;
  int zoneDaylight = 0;
  // False until the thread formats its first date. Without it, second 0 could match the initial
  // state and give empty text.
  bool valid = false;
  char date[24];
  char zone[12];
};
// One cache per thread needs no lock. The initial-exec model makes access cheap, but a library
// loaded with dlopen then takes this space from the limited static thread storage, so the
// structure should stay small.
thread_local SecondText lastSecond __attribute__((tls_model("initial-exec")));

// Appends the date text of millis to b; false when memory runs out.
bool AppendDate(CxStringBuff* b, CCgObject* f, int64_t millis) {
  time_t seconds;
  int ms;
  SplitMillis(millis, &seconds, &ms);
  if (f && f->dateTimeFormat) {
    struct tm tm;
    // A time that cannot be broken down is formatted from a zeroed structure, so the record is
    // still written.
    if (!localtime_r(&seconds, &tm)) memset(&tm, 0, sizeof tm);
    char local[128], text[128];
    // After a result of 0 the buffer's contents cannot be relied on, so it is made empty. The text
    // is then converted to UTF-8 before it joins the record.
    if (pur_strftime(nullptr, local, sizeof local, f->dateTimeFormat, &tm) == 0) local[0] = 0;
    local[sizeof local - 1] = 0;
    text[0] = 0;
    pur_to_utf8(nullptr, local, -1, text, sizeof text);
    text[sizeof text - 1] = 0;
    return CxStringBuffAppendStr(b, text);
  }
  SecondText& c = lastSecond;
  // The text is rebuilt only when the second or the zone has changed. The milliseconds are not
  // part of the cache and are added on every call.
  if (!c.valid || c.seconds != seconds || c.zone0 != tzname[0] || c.zone1 != tzname[1] || c.zoneOffset != timezone ||
      c.zoneDaylight != daylight) {
    struct tm tm;
    if (!localtime_r(&seconds, &tm)) memset(&tm, 0, sizeof tm);
    if (strftime(c.date, sizeof c.date, "%Y-%m-%d %H:%M:%S", &tm) == 0) c.date[0] = 0;
    // The zone from the broken-down time itself: right for half-hour zones, for daylight
    // saving of any size and for instants under an earlier rule of the zone.
    long offset = tm.tm_gmtoff;
    // The sign is taken first and the division done on the positive value. An offset of -12600
    // seconds gives 3 hours and 30 minutes, written "-03:30".
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    snprintf(c.zone, sizeof c.zone, "%c%02ld:%02ld", sign, (offset / 3600) % 100, (offset / 60) % 60);
    c.seconds = seconds;
    c.zone0 = tzname[0];
    c.zone1 = tzname[1];
    c.zoneOffset = timezone;
    c.zoneDaylight = daylight;
    c.valid = true;
  }
  // SplitMillis keeps ms between 0 and 999, so three digits are enough: 47 gives 0, 4 and 7,
  // written ".047".
  char millisText[5] = {'.', (char)('0' + ms / 100), (char)('0' + ms / 10 % 10), (char)('0' + ms % 10), 0};
  return CxStringBuffAppendStr(b, c.date) && CxStringBuffAppendStr(b, millisText) && CxStringBuffAppendStr(b, c.zone);
}

}  // namespace

char* CCgBasicFormatterFormatDate(CCgObject* f, int64_t millis) {
  CxStringBuff b{};
  // The built-in layout needs 29 characters, 19 for date and time, 4 for the milliseconds and 6
  // for the zone, so it fits the reserve without growing. On failure the partial text is discarded
  // and the caller gets null.
  if (!CxStringBuffReserve(&b, 40) || !AppendDate(&b, f, millis)) {
    CxStringBuffDiscard(&b);
    return nullptr;
  }
  return CxStringBuffTakeStr(&b);
}

char* CCgBasicFormatterFGetHeader(CCgObject*) { return nullptr; }
char* CCgBasicFormatterFGetTrailer(CCgObject*) { return nullptr; }

char* CCgBasicFormatterFFormat(CCgObject* f, CCgEvent* e) {
  // The text comes from the class's own bind function, so a class without one cannot be formatted
  // here.
  if (!f || !e || ccgObjKind(f) != CCG_KIND_FORMATTER || !f->cls->bind) return nullptr;
  const char* sep = f->separator ? f->separator : " ";
  CxStringBuff b{};
  AppendDate(&b, f, e->time);
  Str(&b, sep);
  static const char* const fields[] = {"ccg_prop_srcfile", "ccg_prop_srcfunction", "ccg_prop_srcline",
                                       "organization",     "product",              "component",
                                       "client",           "server"};
  for (const char* key : fields) {
    // An absent property writes neither a value nor a separator, so the number of columns varies
    // from record to record. A reader cannot find a field by its position alone.
    if (!HasProp(e, key)) continue;
    if (strcmp(key, "ccg_prop_srcline") == 0) {
      int32_t line = 0;
      PropInt(e, key, &line);
      CxStringBuffAppendInt32(&b, line);
    } else {
      Str(&b, Prop(e, key));
    }
    Str(&b, sep);
  }
  char* text = Bind(f, e, f->cls->bind);
  Str(&b, text);
  TosMemoryFree(text);
  CxStringBuffAppendChar(&b, '\n');
  return CxStringBuffTakeStr(&b);
}

// ---- XML formatter

void* CCgPDXMLFormatterFAllocVars() {
  CCgPDXMLFormatterVars* v = static_cast<CCgPDXMLFormatterVars*>(TosMemoryCalloc(1, sizeof(CCgPDXMLFormatterVars)));
  // Starts set, so that the first record is preceded by the product elements marked as single.
  if (v) v->headerPending = 1;
  return v;
}

void CCgPDXMLFormatterFFreeVars(void* vars) { TosMemoryFree(vars); }

void CCgPDXMLFormatterFCfgChange(CCgObject* f, const char* property) {
  if (!f || !property) return;
  CCgPDXMLFormatterVars* v = XmlVars(f);
  struct Flag {
    const char* name;
    uint8_t CCgPDXMLFormatterVars::*field;
  };
  // Each row ties a property name to its field through a member pointer, so another yes-or-no
  // property needs only a row and a field.
  static const Flag flags[] = {
      {"singleComponent", &CCgPDXMLFormatterVars::singleComponent},
      {"singleProduct", &CCgPDXMLFormatterVars::singleProduct},
      {"singleProductId", &CCgPDXMLFormatterVars::singleProductId},
      {"singleServer", &CCgPDXMLFormatterVars::singleServer},
      {"forceAsMessage", &CCgPDXMLFormatterVars::forceAsMessage},
      {"forceAsTrace", &CCgPDXMLFormatterVars::forceAsTrace},
  };
  for (const Flag& flag : flags)
    if (strcmp(property, flag.name) == 0) {
      if (v) v->*flag.field = ccgIntlGetObjPropBool(f, property, nullptr) ? 1 : 0;
      // The name is settled here even when there are no vars to store it in, and does not go on to
      // the basic formatter.
      return;
    }
  CCgBasicFormatterFCfgChange(f, property);
}

char* CCgPDXMLFormatterFGetHeader(CCgObject* f) {
  // The header is not returned as text, because its values come from an event. The flag makes the
  // next CCgPDXMLFormatterFFormat call write them in front of its record.
  if (f && f->vars) XmlVars(f)->headerPending = 1;
  return nullptr;
}

char* CCgPDXMLFormatterFGetTrailer(CCgObject*) { return nullptr; }

char* ccgPDXMLGetMessageID(const char* text) {
  CxTMSID id;
  CxParseTMSID(&id, text);
  // The copy belongs to the caller; null means the text yielded no identifier.
  return id.length > 0 ? TosStringDup(id.identifier) : nullptr;
}

void ccgPDXMLFormatterCacheMessageID(CCgObject*, CCgEvent* e) {
  if (!e || e->msgId) return;
  char* text = CCgBindEventMsg(e, ccgIntlBindI18Msg);
  char* id = ccgPDXMLGetMessageID(text);
  // An empty string records that the search found nothing, and the null test above then skips the
  // binding next time.
  CCgSetEventMessageId(e, id ? id : "");
  TosMemoryFree(id);
  TosMemoryFree(text);
}

// False for the properties that have an element or attribute of their own in the record, and for
// null. The rest go into LogAttribs: "organization" is not in the list, so it is written there. A
// property given its own element must be added here, or it appears twice.
bool ccgPDXMLCheckKey(const char* key) {
  static const char* const own[] = {"threadId",         "correlationId",        "client",       "ccg_prop_srcfile",
                                    "ccg_prop_srcline", "ccg_prop_srcfunction", "server",       "serverFormat",
                                    "product",          "component",            "productInstance", "processId"};
  if (!key) return false;
  for (const char* k : own)
    if (strcmp(k, key) == 0) return false;
  return true;
}

void ccgPDXMLEmitLevel(CxStringBuff* b, CCgLevel level) { Str(b, LevelName(level)); }

bool ccgPDXMLEmitSource(CxStringBuff* b, CCgEvent* e) {
  // Without a file name nothing is written, not even a known function or line. The result lets a
  // trace record put a placeholder in its place.
  if (!HasProp(e, "ccg_prop_srcfile")) return false;
  Str(b, " <Source FileName=\"");
  ccgXMLAppendEscaped(b, Prop(e, "ccg_prop_srcfile"), true);
  if (HasProp(e, "ccg_prop_srcfunction")) {
    // Each optional attribute first closes the quote of the value before it, and the last quote is
    // closed with the element, so any mix of attributes stays well formed.
    Str(b, "\" Method=\"");
    ccgXMLAppendEscaped(b, Prop(e, "ccg_prop_srcfunction"), true);
  }
  int32_t line = 0;
  if (PropInt(e, "ccg_prop_srcline", &line)) {
    Str(b, "\" Line=\"");
    CxStringBuffAppendInt32(b, line);
  }
  Str(b, "\"/>\n");
  return true;
}

void ccgPDXMLEmitTranslationInfo(CxStringBuff* b, CCgEvent* e, const char* catalogue) {
  if (!e || !e->msg) return;
  Str(b, " <TranslationInfo Type=\"XPG4\" Catalog=\"");
  ccgXMLAppendEscaped(b, catalogue, true);
  Str(b, "\" MsgKey=\"");
  CxStringBuffAppendInt32(b, e->msg->key);
  Str(b, "\" SetId=\"");
  CxStringBuffAppendInt32(b, e->msg->set);
  Str(b, "\">");
  for (CCgParmListNode* n = e->msg->parms ? e->msg->parms->head : nullptr; n; n = n->next) {
    // A parameter that cannot be turned into text still gets an empty element, which keeps the
    // later ones at their positions.
    char* text = ccgParmToUTF8Str(nullptr, n->value);
    Str(b, "<Param>");
    ccgXMLAppendCData(b, text ? text : "");
    Str(b, "</Param>");
    TosMemoryFree(text);
  }
  Str(b, "</TranslationInfo>\n");
}

void ccgPDXMLEmitProductInfo(CxStringBuff* b, CCgEvent* e, bool component, bool product, bool productInstance,
                             bool server) {
  // The flags choose what is written, and a property the event lacks is left out.
  // CCgPDXMLFormatterFFormat calls this with the single flags for the header and with their
  // opposites for each record. With singleProduct set, the product is written after a header
  // request and left out of the records.
  if (server && HasProp(e, "server")) {
    Str(b, " <Server Format=\"");
    ccgXMLAppendEscaped(b, Prop(e, "serverFormat"), true);
    Str(b, "\">");
    PropText(b, e, "server");
    Str(b, "</Server>\n");
  }
  struct Element {
    bool on;
    const char* key;
    const char* tag;
  };
  const Element elements[] = {{product, "product", "ProductId"},
                              {component, "component", "Component"},
                              {productInstance, "productInstance", "ProductInstance"}};
  for (const Element& el : elements) {
    if (!el.on || !HasProp(e, el.key)) continue;
    Str(b, " <");
    Str(b, el.tag);
    Str(b, ">");
    PropText(b, e, el.key);
    Str(b, "</");
    Str(b, el.tag);
    Str(b, ">\n");
  }
}

char* CCgPDXMLFormatterFFormat(CCgObject* f, CCgEvent* e) {
  if (!f || !e || !f->vars) return nullptr;
  CCgPDXMLFormatterVars* v = XmlVars(f);
  CxStringBuff b{};
  // The header values are those of the first event formatted after the request, and clearing the
  // flag keeps later records from repeating them.
  if (v->headerPending) {
    ccgPDXMLEmitProductInfo(&b, e, v->singleComponent, v->singleProduct, v->singleProductId, v->singleServer);
    v->headerPending = 0;
  }
  // A forced kind counts only when exactly one of the two flags is set. With both set or both
  // clear, the event's own isMessage decides.
  bool message = v->forceAsMessage != v->forceAsTrace ? v->forceAsMessage != 0 : e->isMessage != 0;
  CCgLevel level = e->level;
  const char* catalogue = e->msg ? e->msg->catalogue : nullptr;
  // Bound once and used twice, for the identifier and for LogText, so it must not be freed before
  // LogText is written.
  char* text = Bind(f, e, ccgIntlBindI18Msg);
  if (!message) {
    if (level == CCG_LEVEL_NONE) {
      Str(&b, "<Trace>\n");
    } else {
      Str(&b, "<Trace Level=\"");
      ccgPDXMLEmitLevel(&b, level);
      Str(&b, "\">\n");
    }
  } else {
    Str(&b, "<Message Id=\"");
    // The cached identifier is preferred, and the message text is parsed only when there is none.
    // Both ways give an owned copy, so one free serves both, and an empty result is written as
    // "None".
    char* id = e->msgId && *e->msgId ? TosStringDup(e->msgId) : ccgPDXMLGetMessageID(text);
    ccgXMLAppendEscaped(&b, id && *id ? id : "None", true);
    TosMemoryFree(id);
    if (level != CCG_LEVEL_NONE) {
      Str(&b, "\" Severity=\"");
      ccgPDXMLEmitLevel(&b, level);
    }
    // Closes the quote of Severity, or of Id when the event has no level.
    Str(&b, "\">\n");
  }
  Str(&b, " <Time Millis=\"");
  Int64(&b, e->time);
  Str(&b, "\">");
  char* date = CCgBasicFormatterFormatDate(f, e->time);
  // Without the date text the element stays empty, but the record goes on and still carries the
  // time in Millis.
  if (date)
    ccgXMLAppendEscaped(&b, date, false);
  else
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgOutOfMemory);
  TosMemoryFree(date);
  Str(&b, "</Time>\n");
  ccgPDXMLEmitProductInfo(&b, e, !v->singleComponent, !v->singleProduct, !v->singleProductId, !v->singleServer);
  Str(&b, " <LogText>");
  ccgXMLAppendCData(&b, text ? text : "");
  Str(&b, "</LogText>\n");
  TosMemoryFree(text);
  bool attribs = false;
  // Looks ahead for one property to list and stops at the first, so that no empty LogAttribs
  // element is written.
  for (CCgStringToStringMapNode* n = e->props ? e->props->head : nullptr; n && !attribs; n = n->next)
    attribs = ccgPDXMLCheckKey(n->key);
  if (attribs) {
    Str(&b, " <LogAttribs>");
    for (CCgStringToStringMapNode* n = e->props->head; n; n = n->next) {
      if (!ccgPDXMLCheckKey(n->key)) continue;
      Str(&b, "<Key>");
      ccgXMLAppendEscaped(&b, n->key, false);
      Str(&b, "</Key><Value>");
      ccgXMLAppendEscaped(&b, n->value, false);
      Str(&b, "</Value>");
    }
    Str(&b, "</LogAttribs>\n");
  }
  if (!message) {
    // A trace record gets a Source element either way, while a message record leaves it out when
    // no file is known.
    if (!ccgPDXMLEmitSource(&b, e)) Str(&b, " <Source FileName=\"None\" Method=\"None\"/>\n");
    int32_t thread = 0, process = 0;
    if (PropInt(e, "threadId", &thread)) {
      Str(&b, " <Thread>");
      // The sign is extended to 64 bits first, so thread -1 is written as 18446744073709551615.
      // The trace formatter casts to 32 bits and writes 4294967295 for the same value.
      CxStringBuffAppendUInt64(&b, (uint64_t)(int64_t)thread);
      Str(&b, "</Thread>\n");
    }
    if (PropInt(e, "processId", &process)) {
      Str(&b, " <Process>");
      CxStringBuffAppendInt32(&b, process);
      Str(&b, "</Process>\n");
    }
  } else {
    ccgPDXMLEmitSource(&b, e);
    ccgPDXMLEmitTranslationInfo(&b, e, catalogue);
  }
  // These elements close both kinds of record, and the client property appears under the name
  // Principal.
  static const struct {
    const char* key;
    const char* tag;
  } tail[] = {{"correlationId", "CorrelationId"}, {"client", "Principal"}};
  for (const auto& t : tail) {
    if (!HasProp(e, t.key)) continue;
    Str(&b, " <");
    Str(&b, t.tag);
    Str(&b, ">");
    PropText(&b, e, t.key);
    Str(&b, "</");
    Str(&b, t.tag);
    Str(&b, ">\n");
  }
  Str(&b, message ? "</Message>\n" : "</Trace>\n");
  return CxStringBuffTakeStr(&b);
}

// ---- trace formatter

char* CCgQvlTraceFormatterFFormat(CCgObject* f, CCgEvent* e) {
  if (!f || !e) return nullptr;
  CxStringBuff b{};
  // This control character opens every record. The message text goes in unescaped and may hold
  // line feeds, so a line feed alone does not mark where a record ends.
  CxStringBuffAppendChar(&b, '\x1e');
  Str(&b, "[");
  AppendDate(&b, f, e->time);
  Str(&b, "] - ");
  const char* level;
  switch (e->level) {
    // The names are padded to five characters to keep the columns after them in line.
    case CCG_LEVEL_DEBUG_MAX: level = " MAX "; break;
    case CCG_LEVEL_DEBUG_MID: level = " MID "; break;
    case CCG_LEVEL_DEBUG_MIN: level = " MIN "; break;
    case CCG_LEVEL_INFO: level = "INFO "; break;
    case CCG_LEVEL_WARN: level = "WARN "; break;
    case CCG_LEVEL_ERROR:
    case CCG_LEVEL_FATAL: level = "ERROR"; break;
    default: level = "OTHER"; break;
  }
  Str(&b, level);
  Str(&b, " - ");
  // Only the part before the first dot is kept: "node1.lab.local" gives "node1". A name without a
  // dot is written whole.
  if (const char* server = Prop(e, "server")) CxStringBuffAppendStrN(&b, server, (int32_t)strcspn(server, "."));
  Str(&b, " - ");
  int32_t pid = 0, tid = 0;
  bool hasPid = PropInt(e, "processId", &pid), hasTid = PropInt(e, "threadId", &tid);
  if (hasPid) {
    Str(&b, "p");
    CxStringBuffAppendUInt64(&b, (uint32_t)pid);
  }
  // The colon appears only between two known numbers: "p12:t34" with both, "p12" or "t34" with
  // one. With neither the field is empty, but its separators stay.
  if (hasPid && hasTid) Str(&b, ":");
  if (hasTid) {
    Str(&b, "t");
    CxStringBuffAppendUInt64(&b, (uint32_t)tid);
  }
  Str(&b, " - ");
  // Builds "file:function(line)" from the parts that are known, with the colon only when both
  // names are there.
  bool hasFile = HasProp(e, "ccg_prop_srcfile"), hasFunction = HasProp(e, "ccg_prop_srcfunction");
  if (hasFile) Str(&b, Prop(e, "ccg_prop_srcfile"));
  if (hasFile && hasFunction) Str(&b, ":");
  if (hasFunction) Str(&b, Prop(e, "ccg_prop_srcfunction"));
  int32_t line = 0;
  if (PropInt(e, "ccg_prop_srcline", &line)) {
    Str(&b, "(");
    CxStringBuffAppendInt32(&b, line);
    Str(&b, ")");
  }
  Str(&b, " - ");
  char* text = Bind(f, e, ccgIntlBindI18Msg);
  // A cached identifier saves parsing the text. One found here is written but not stored in the
  // event, and without one the field stays empty.
  if (e->msgId && *e->msgId) {
    Str(&b, e->msgId);
  } else {
    CxTMSID id;
    CxParseTMSID(&id, text);
    if (id.length > 0) Str(&b, id.identifier);
  }
  Str(&b, " - ");
  Str(&b, text);
  TosMemoryFree(text);
  CxStringBuffAppendChar(&b, '\n');
  return CxStringBuffTakeStr(&b);
}
