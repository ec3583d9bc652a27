// The records of the logging toolkit: levels, object kinds, parameter tags, class
// definitions, objects, configurations, messages, parameters and events.  Every function
// of the toolkit works on these; the collections are in CCgCollections.h.
#pragma once

#include <stdint.h>

#include <atomic>

// Levels: higher is more severe.
typedef int32_t CCgLevel;
enum : int32_t {
  CCG_LEVEL_FATAL = 7000,
  CCG_LEVEL_ERROR = 6000,
  CCG_LEVEL_WARN = 5000,
  CCG_LEVEL_INFO = 4000,
  CCG_LEVEL_DEBUG_MIN = 3000,
  CCG_LEVEL_DEBUG_MID = 2000,
  CCG_LEVEL_DEBUG_MAX = 1000,
  CCG_LEVEL_ALL = 0,
  CCG_LEVEL_OFF = 9999,
  CCG_LEVEL_NONE = -9999,
};

typedef int32_t CCgObjKind;
enum : int32_t {
  CCG_KIND_LOGGER = 101,
  CCG_KIND_FILTER = 102,
  CCG_KIND_HANDLER = 103,
  CCG_KIND_FORMATTER = 104,
};

// Tags of typed parameters and of the items of a logging call's argument list.
enum : int32_t {
  CCG_PARM_BOOL = 501,
  CCG_PARM_INT = 502,
  CCG_PARM_LONG = 503,
  CCG_PARM_FLOAT = 504,
  CCG_PARM_DOUBLE = 505,
  CCG_PARM_CHAR = 506,
  CCG_PARM_STRING = 507,
  CCG_ARG_PROPERTY = 201,  // a key, then one more tagged value: an event property
  CCG_ARG_END = 0,
};

// The toolkit's own catalogue.
#define CCG_CATALOGUE "ccgmsg"
enum { CCG_CATALOGUE_SET = 1 };

struct CCgObject;
struct CCgObjCfg;
struct CCgEvent;
struct CCgI18Msg;
struct CCgListenerGroup;
struct CCgStringGroup;
struct CCgStringToStringMap;
struct CCgParmList;

// Class functions.  Events and objects are borrowed; texts returned are new strings.
typedef void* (*CCgAllocVarsF)(void);
typedef void (*CCgFreeVarsF)(void* vars);
typedef void (*CCgCfgChangeF)(CCgObject* object, const char* property);
typedef void (*CCgLogF)(CCgObject* object, CCgEvent* event);
typedef bool (*CCgIsLoggableF)(CCgObject* filter, CCgEvent* event);
typedef void (*CCgHandlerF)(CCgObject* handler);
typedef char* (*CCgFormatF)(CCgObject* formatter, CCgEvent* event);
typedef char* (*CCgHeaderF)(CCgObject* formatter);
typedef char* (*CCgBindF)(CCgI18Msg* message);

// A class definition; it lives until the toolkit closes.
struct CCgObjClass {
  CCgObjKind kind;
  char* name;
  CCgI18Msg* description;  // owned, or null
  // Kind-specific slots (empty ones get the defaults when the class is registered).
  CCgLogF log;                // logger slot 1, filter slot 3
  CCgLogF process;            // filter and handler slot 1
  CCgIsLoggableF isLoggable;  // filter slot 2
  CCgHandlerF open;           // handler slot 2
  CCgHandlerF close;          // handler slot 3
  CCgFormatF format;          // formatter slot 1
  CCgHeaderF getHeader;       // formatter slot 2
  CCgHeaderF getTrailer;      // formatter slot 3
  CCgBindF bind;              // formatter slot 4
  CCgAllocVarsF allocVars;
  CCgFreeVarsF freeVars;
  CCgCfgChangeF cfgChange;
};

// A named object.  The kind words of each kind have fields of their own here.
struct CCgObject {
  CCgObjClass* cls;  // null only for an object the toolkit's close left behind
  int32_t refs;
  char* name;
  // Read without the lock by the level test of a logging call.
  std::atomic<uint8_t> enabled;
  std::atomic<int32_t> level;    // logger and filter
  CCgListenerGroup* listeners;   // logger, filter and handler
  CCgObject* formatter;          // handler: an acquired reference
  char* separator;               // formatter
  char* dateTimeFormat;          // formatter
  char* locale;                  // formatter: a locale handle
  CCgStringToStringMap* props;
  void* vars;                    // the class variables
  uint8_t dying;   // being destroyed: releases only count down
  uint8_t zombie;  // outlived the toolkit's close: freed by its last release
};

// A named configuration, reference counted.
struct CCgObjCfg {
  int32_t refs;
  char* name;
  char* parentName;
  CCgStringGroup* children;
  CCgStringToStringMap* props;
  uint8_t fromFile;
};

// A typed value.
struct CCgParm {
  int32_t type;
  union {
    uint8_t b;      // 501, 506
    int64_t l;      // 502, 503: 32-bit values, except the 64-bit arguments of debug calls
    float f;        // 504
    long double d;  // 505: a double (or the long double argument of a debug call)
    char* s;        // 507: owned, may be null
  } v;
};

// A catalogue message with its default text and parameters.
struct CCgI18Msg {
  char* catalogue;
  int32_t set;
  int32_t key;
  char* text;  // the default text, a printf template in UTF-8
  CCgParmList* parms;
  const char* locale;  // a locale handle, not owned
};

// The handlers and filters the event is passing through now, innermost last: a listener
// graph with a cycle stops where it would enter one of them again, while each path
// without a cycle still delivers.
struct CCgDelivery {
  CCgObject* inline_[8];
  CCgObject** more;
  int32_t count;
  int32_t capacity;
};

struct CCgEvent {
  uint8_t isMessage;
  int64_t time;  // milliseconds since the epoch
  CCgLevel level;
  CCgI18Msg* msg;
  char* msgId;
  const char* locale;  // not owned
  CCgStringToStringMap* props;
  CCgDelivery delivered;
};
