// Text written into the documents the scanners read: markup characters escaped, so that
// a caller's name or value can never end an attribute or start an element.
#pragma once

#include <string>

// & < > " as entity references, tab, line feed and carriage return as character
// references (an attribute value would read them back as blanks); the rest unchanged.
std::wstring XmlEscaped(const std::wstring& text);
// The characters as UTF-8 (a value past U+10FFFF or a surrogate becomes U+FFFD).
std::string Utf8(const std::wstring& text);
