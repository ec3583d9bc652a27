// Include-exclude files written in UTF-16 (a byte-order mark first, either byte order):
// read as text of the local code set, so the statements are parsed and edited as in any
// other file, and written back in the file's own encoding.
#pragma once

#include <string>

enum : int { IE_ENC_LOCAL = 0, IE_ENC_UTF16LE = 1, IE_ENC_UTF16BE = 2 };

// The encoding of bytes by their byte-order mark.
int ieTextEncoding(const std::string& bytes);
// The encoding of the file at path (IE_ENC_LOCAL when it cannot be read).
int ieFileEncoding(const char* path);
// The text of UTF-16 bytes (after the mark) in the local code set; false for an odd
// length, a lone surrogate, or a character without a local form.
bool ieDecodeUnicode(const std::string& bytes, int encoding, std::string* text);
// The text in the encoding, the mark first; false for bytes that are no character of the
// local code set or a character UTF-16 cannot hold.
bool ieEncodeUnicode(const std::string& text, int encoding, std::string* bytes);
