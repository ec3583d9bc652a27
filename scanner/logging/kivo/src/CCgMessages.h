// The toolkit's own messages: keys in its catalogue (set 1) and their default texts.
#pragma once

#include <stdint.h>

// Pairs the key of each toolkit message with its default text, as constants fixed at compile time
// and so usable before any static initialisation has run. ccgIntlLogMsg takes one of them, unpacks
// key and text, and sends them with the typed parameters through the toolkit logger.
struct CCgMsgDef {
  // Passed on with CCG_CATALOGUE and CCG_CATALOGUE_SET, so a changed key would refer to another
  // catalogue entry.
  int32_t key;
  // The placeholders fix how many typed parameters a caller passes, their types and their order.
  const char* text;
};

constexpr CCgMsgDef kCcgMsgNoListeners{1, "CCGLG01E No listeners are registered with the logger %s."};
// Needs no parameters: the ## in ccgIntlLogMsg drops the spare comma and the list is just the
// ending 0.
constexpr CCgMsgDef kCcgMsgOutOfMemory{20, "CCGBC0020E Out of memory."};
constexpr CCgMsgDef kCcgMsgValueRequired{30, "CCGBC0030E A value must be specified for the property '%s' ."};
// Numbered placeholders let a translation change the word order while callers keep theirs: a name
// first, then a number. With "path" and 255 it reads "Property 'path' must be 255 characters or
// less."
constexpr CCgMsgDef kCcgMsgValueTooLong{31, "CCGBC0031E Property '%1$s' must be %2$d characters or less."};
constexpr CCgMsgDef kCcgMsgBadFilePath{
    32, "CCGFH0032E Property '%1$s' must be a valid file path for this platform, but value '%2$s' was given."};
constexpr CCgMsgDef kCcgMsgNoHostName{
    35, "CCGLG0035E A logger of class %s could not get the host name. The host name will not be logged."};
constexpr CCgMsgDef kCcgMsgBadCodeset{
    36, "CCGFH0036W Could not load codeset %s. Logged text will be stored in UTF-8 encoding instead."};
constexpr CCgMsgDef kCcgMsgToolkitInit{50, "CCGTK0050W Failed to initialize the Kivo toolkit."};
constexpr CCgMsgDef kCcgMsgUnreadableProps{51, "CCG0051E The log manager could not read the properties file %s."};
// Adjacent literals are joined into one, so the space before the first closing quote keeps two
// words apart.
constexpr CCgMsgDef kCcgMsgBadEscape{
    52,
    "CCG0052E The value of property '%s' in the properties file could not be parsed, because it contains a "
    "backslash character that is not part of a valid escape sequence."};
constexpr CCgMsgDef kCcgMsgCorruptObject{60, "CCGBC0060W The object named '%s' is corrupt."};
constexpr CCgMsgDef kCcgMsgWrongClass{
    61, "CCGBC0061W Object '%1$s' exists but is of class '%2$s' instead of '%3$s' ."};
constexpr CCgMsgDef kCcgMsgUndefinedClass{
    62, "CCGBC0062W Class '%1$s' must be defined before object '%2$s' can be created."};
constexpr CCgMsgDef kCcgMsgNoClass{63, "CCGBC0063W A class must be specified before object '%1$s' can be created."};
// ccgIntlLogMsg appends the ending 0 itself, so its callers do not write one.
constexpr CCgMsgDef kCcgMsgNoListEnd{70, "CCGBC0070W The logging method parameter list did not end with a NULL."};
constexpr CCgMsgDef kCcgMsgNoTypeMarker{
    71, "CCGBC0071W The logging method's parameter list is missing type markers."};
constexpr CCgMsgDef kCcgMsgRollRead{72, "CCGMP0072W Could not read the active log file %1s during log file rollover."};
// One failed rollover can report both this and the read message, as when a read error is followed
// by a failed flush of the copy.
constexpr CCgMsgDef kCcgMsgRollWrite{
    73, "CCGMP0073W Could not write to the backup log file %1s during log file rollover."};
constexpr CCgMsgDef kCcgMsgBadPermission{
    74,
    "CCGMP0074W The value %1s is not a valid file permission mask for file handler %2s. Please specify a four-digit "
    "octal value (with a leading zero)."};
constexpr CCgMsgDef kCcgMsgBadMode{
    76,
    "CCGFF0020W The property 'mode' for message ID filter %1s was set to unknown value %2s. Expected values are "
    "'BLOCK' or 'PASSTHRU'."};

// Descriptions of the built-in classes.
constexpr CCgMsgDef kCcgDescBasicLogger{100, "Logger for basic messages"};
constexpr CCgMsgDef kCcgDescPDLogger{101, "Logger for messages with detailed problem data"};
constexpr CCgMsgDef kCcgDescLevelFilter{110, "Filters messages by level"};
constexpr CCgMsgDef kCcgDescConsoleHandler{120, "Handles output to the console"};
constexpr CCgMsgDef kCcgDescFileHandler{121, "Handles output to local log files"};
constexpr CCgMsgDef kCcgDescBasicFormatter{130, "Formats a basic message summary."};
constexpr CCgMsgDef kCcgDescXMLFormatter{131, "Formats all message data as an XML record."};
