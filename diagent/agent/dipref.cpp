// The preferences exchange with the GUI: diGetPref sends the options document in chunks
// the GUI acknowledges, diSetPref collects a changed document in chunks, reads it over
// the current option data and writes the changes into the options files.
//
// Limits of this implementation: a document the GUI announces may be at most
// kPrefDocumentMax bytes (a larger one is refused, 136, before anything is allocated);
// a chunk must lie inside its verb and inside the announced length (136, nothing
// written).  Loading, changing and writing the options files happen under the process
// lock of the options files, so two GUIs never write over each other.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/comgui/zcgstate.h"
#include "common/com/sess.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/dipref.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/optcommon.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"

namespace {

// Both codes are larger than 0xFFFF, so they need the four-byte code field that prefHeader writes.
constexpr uint32_t kGetPrefResp = 0x18000;
constexpr uint32_t kSetPrefResp = 0x18200;

// Sets up the calling connection's application state with the server session.
void useServerSession(Sess_o* server) {
  // An existing state is kept and only its session replaced; a new one is made just for the case
  // that there is none, because the last line dereferences it.
  if (!gSoup.currentState()) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "no gSoup.currentState available!\n");
    gSoup.setCurrentState(new ZcgAppState());
  }
  gSoup.currentState()->cgSetCurrentSession(server);
}

// A 17-byte answer: the extended header, one count at 12, one zero byte at 16; built in
// a zero-filled buffer of its own, never in the session's, which holds the GUI's verb.
int sendCount(Sess_o* gui, uint32_t code, uint32_t count) {
  // The parentheses after the array zero the buffer, which supplies the closing byte at 16 without
  // a separate store.
  std::unique_ptr<unsigned char[]> v(new (std::nothrow) unsigned char[kPrefAnswerLength]());
  if (!v) return RC_NO_MEMORY;
  prefHeader(v.get(), code, kPrefAnswerLength);
  SetFour(v.get() + 12, count);
  return diSendFlush(gui, v.get());
}

// The format must hold exactly one %s, for text. Callers with a fixed message pass "%s" as the
// format and the message as the text. The line number logged is that of this helper, so entries
// are told apart by their wording.
void errorLine(const char* format, const char* text) { trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, format, text); }

}  // namespace

// Writes the 12 bytes that start each verb built here; the body begins at offset 12. The length
// counts the whole verb, these 12 bytes included. The caller provides the room.
void prefHeader(unsigned char* verb, uint32_t code, uint32_t length) {
  verb[0] = 0;
  verb[1] = 0;
  verb[2] = 8;
  verb[3] = 0xA5;
  SetFour(verb + 4, code);
  SetFour(verb + 8, length);
}

// Gives the size of the next chunk: what is left of the document, but at most kPrefChunkMax. The
// first test keeps the unsigned subtraction from wrapping: with 250 bytes in all and 300
// acknowledged the difference would be a huge number, not a negative one.
uint32_t prefChunkLength(uint32_t documentLength, uint32_t acknowledged) {
  if (acknowledged >= documentLength) return 0;
  uint32_t n = documentLength - acknowledged;
  return n > kPrefChunkMax ? kPrefChunkMax : n;
}

// Copies one chunk behind the bytes already collected and moves received forward. The count stands
// at offset 12 and the data starts at 20, so a shorter verb is refused first; that also keeps
// verbLength - 20 from wrapping. On a refusal neither document nor received has changed.
int prefTakeChunk(const unsigned char* verb, uint32_t verbLength, std::vector<char>& document, uint32_t& received) {
  if (verbLength < 20) return RC_PROTOCOL;
  uint32_t n = GetFour(verb + 12);
  // Comparing with differences avoids an overflow that a sum with n could have. It relies on
  // received never exceeding the document's size, which this check itself maintains. With 250
  // bytes announced and 200 received, a verb of 80 bytes may carry up to 60, but a count of 60 is
  // refused because only 50 are open.
  if (n > verbLength - 20 || n > document.size() - received) return RC_PROTOCOL;
  memcpy(document.data() + received, verb + 20, n);
  received += n;
  return 0;
}

// Works on the raw bytes, before the parser sees them, and answers true in doubt. An empty
// document, or one whose first character after blanks is not '<', counts as refused too. The
// search is plain text, so the two words also match inside a comment.
bool prefMayDeclareEntities(const char* data, uint32_t length) {
  std::string_view text(data, length);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);  // a terminator the GUI added
  // A NUL inside the text points to an encoding such as UTF-16, in which the searches below would
  // not find the declarations, as zero bytes stand between the letters.
  if (text.find('\0') != std::string_view::npos) return true;
  // A UTF-8 byte order mark takes three bytes and is skipped, so the first character is looked for
  // behind it.
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  at = text.find_first_not_of(" \t\r\n", at);
  if (at == std::string_view::npos || text[at] != '<') return true;
  return text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos;
}

// Takes the document by value and changes only that copy, so the caller's text keeps its
// passwords. An element that is already empty stays empty, which lets the trace show whether a
// value was set.
std::string prefMaskSecrets(std::string document) {
  for (const char* name : {"Password", "VmCPw"}) {
    // The opening tag is searched without its '>' so that a tag with attributes is found as well;
    // the character after the name then decides.
    const std::string open = std::string("<") + name;
    const std::string close = std::string("</") + name + ">";
    for (size_t at = document.find(open); at != std::string::npos; at = document.find(open, at + 1)) {
      const char after = at + open.size() < document.size() ? document[at + open.size()] : '\0';
      if (after != ' ' && after != '>') continue;  // another element whose name begins so
      // For <Password>abc</Password> at position 0, text is 9 and end is 13, so the 3 characters
      // from position 10 are replaced. A tag that closes itself with "/>" has no value and is
      // passed over; without that test the range could reach into a later element.
      const size_t text = document.find('>', at);
      const size_t end = document.find(close, at);
      if (text == std::string::npos || end == std::string::npos || end < text || document[text - 1] == '/') continue;
      document.replace(text + 1, end - text - 1, end > text + 1 ? "(not traced)" : "");
    }
  }
  return document;
}

void TraceXMLDocument(std::string document) {
  // Leaves before the document is split, so the work is done only when the trace class is on. The
  // text goes out line by line, each as its own trace entry.
  if (!TR_CONFIG) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing XML-Document:\n");
  std::istringstream in(document);
  for (std::string line; std::getline(in, line);) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%s\n", line.c_str());
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing XML-Document ended!\n");
}

// Reads the options under the files' lock and turns them into the XML text. The result is valid
// only if *rc is 0; on an error the text is empty. The record from getCommonGuiData belongs to
// this function and is freed after the try block, which catches the exceptions so that this point
// is reached.
std::string prefBuildDocument(clientOptions* options, int* rc) {
  *rc = 0;
  std::unique_ptr<optError, void (*)(optError*)> err(new_optError(), delete_optError);
  if (!err) {
    *rc = RC_NO_MEMORY;
    return {};
  }
  std::lock_guard<std::mutex> lock(gSoup.optionFilesLock());
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getting options from optionCommonClass!\n");
  // Declared after the lock and so destroyed before it is released: the object's whole life lies
  // inside the locked section.
  optionCommonClass common(1, options, 0);
  optCommonGuiData* record = common.getCommonGuiData(err.get());
  if (!record) {
    errorLine("ERROR creating DOM tree \"%s\"\n", "the options files could not be read");
    *rc = RC_PROTOCOL;
    return {};
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getting filespace list fsLOCAL\n");
  record->localFileSpaceList = common.getFileSpaceList(1);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getting filespace list fsNETWORK\n");
  record->networkFileSpaceList = common.getFileSpaceList(2);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getting filespace list fsREMOVABVLE\n");
  record->removableFileSpaceList = common.getFileSpaceList(4);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "adding domain entries from zor.opt not found at this time\n");
  // The array ends at its first null: the kinds without file spaces are left out.
  osListElement_t* lists[4] = {};
  // Packs the lists that exist to the front. With no network list, for instance, the local one is
  // at 0 and the removable one at 1. Three kinds in four slots leave at least one null as the end
  // mark.
  size_t kinds = 0;
  for (osListElement_t* l : {record->localFileSpaceList, record->networkFileSpaceList, record->removableFileSpaceList})
    if (l) lists[kinds++] = l;
  record->domainNotFoundList = common.getDomainNotFoundList(record->domainList, lists);
  std::string text;
  try {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "creating DOptCommonGuiData from guiOptionsP\n");
    DOptCommonGuiData panels(*record);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "creating cXML_Utility class\n");
    cXML_Utility document(1);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Writing options in DOM Tree\n");
    panels.WriteToXML(document);
    try {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Saving DOM tree to stream\n");
      std::ostringstream out;
      document.SaveToStream(out);
      if (!out) throw std::runtime_error("the document could not be written");
      // bad_alloc is also a std::exception, so without this inner handler the one around it would
      // report a lack of memory as RC_PROTOCOL.
      try {
        text = out.str();
      } catch (const std::bad_alloc&) {
        errorLine("%s", "ERROR allocating XML data buffer\n");
        *rc = RC_NO_MEMORY;
      }
    } catch (const std::exception& e) {
      errorLine("ERROR creating stream from DOM \"%s\"\n", e.what());
      *rc = RC_PROTOCOL;
    }
  } catch (const std::exception& e) {
    errorLine("ERROR creating DOM tree \"%s\"\n", e.what());
    *rc = RC_PROTOCOL;
  }
  optGuiDataFree(record);
  return text;
}

// Reads the current options, lays the document over them, saves, calls confirm, and then writes
// the parsed document to *parsed. The steps up to the save run under the lock. A non-zero code
// after a successful confirm means that only the last step failed: the options are already saved
// by then.
int prefApplyDocument(clientOptions* options, const char* data, uint32_t length, const std::function<int()>& confirm,
                      std::string* parsed, std::vector<std::string>* refusals) {
  std::unique_ptr<optError, void (*)(optError*)> err(new_optError(), delete_optError);
  if (!err) return RC_NO_MEMORY;
  std::unique_lock<std::mutex> lock(gSoup.optionFilesLock());
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Creating cXML_Utility object\n");
  // Stands outside the try block because it is needed twice: for the parsed input and, after the
  // save, for the text handed back in parsed.
  cXML_Utility document(0);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getting options from optionCommonClass!\n");
  optionCommonClass common(1, options, 0);
  optCommonGuiData* record = common.getCommonGuiData(err.get());
  if (!record) {
    errorLine("ERROR reading option from verb \"%s\"\n", "the options files could not be read");
    return RC_PROTOCOL;
  }
  int rc = 0;
  try {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Parsing verbdata to an DOM tree\n");
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "iStreamSize = %d\n", static_cast<int>(length));
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "StrLen(pDataBuff) = %d\n", static_cast<int>(strnlen(data, length)));
    // Entities would let the document change its own values unseen (an external one reads
    // as empty and clears the option); nothing of such a document is written.
    if (prefMayDeclareEntities(data, length))
      throw std::runtime_error("the document declares a document type or entities, or is not ASCII-compatible");
    if (!document.Parse(data, length, false)) throw std::runtime_error("the document could not be parsed");
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Creating DOptCommonGuiData from old options and DOM tree\n");
    // A choice outside its list is refused (named in the error log) and its field kept;
    // the document's other values are read over the current ones.
    { DOptCommonGuiData panels(*record, document); }
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Saving changed options!\n");
    // A document not saved gets no final acknowledgement.
    if (!common.setCommonGuiData(record, 0)) {
      if (common.filesLeftChanged())
        trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                     "The changed options were not saved; an options file could not be put back as it was\n");
      else
        trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The changed options were not saved; the options files are unchanged\n");
      rc = RC_WRITE_FAILED;
    }
    // Filled also when the save failed, but not when the document was refused or could not be
    // parsed, since the exception skips this line. The caller's vector is then left as it was.
    if (refusals) *refusals = common.errors();
  } catch (const std::exception& e) {
    errorLine("ERROR reading option from verb \"%s\"\n", e.what());
    rc = RC_PROTOCOL;
  }
  optGuiDataFree(record);
  // Released before confirm is called, because that sends to the GUI and a slow connection would
  // otherwise hold up the other users of the options files.
  lock.unlock();
  if (rc != 0) return rc;
  // The GUI learns that the options are saved before the document is written out.
  if (confirm && (rc = confirm()) != 0) return rc;
  try {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "XML received from applet\n");
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Saving DOM tree to stream\n");
    std::ostringstream out;
    document.SaveToStream(out);
    if (!out) throw std::runtime_error("the document could not be written");
    // After confirm neither data nor length may be read in this function: the callback of
    // diSetPreferences frees the buffer that data points to.
    if (parsed) *parsed = out.str();
  } catch (const std::exception& e) {
    errorLine("ERROR creating stream from DOM \"%s\"\n", e.what());
    return RC_PROTOCOL;
  }
  return 0;
}

int diGetPreferences(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diGetPreferences()\n");
  // The destructor writes the exit line on each return path, so a return added later needs no
  // trace of its own.
  struct Exit {
    ~Exit() { TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exeting diGetPreferences()\n"); }
  } exitLine;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Getting buffer from session\n");
  unsigned char* v = gui->sessGetBufferP();
  if (!v) return RC_NO_MEMORY;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Parsing verb\n");
  if (diVerbCode(v) != diverb::GetPref) {
    errorLine("%s", "Verbtype is not diGetPref!\n");
    return RC_PROTOCOL;
  }
  useServerSession(server);
  int rc = 0;
  std::string text = prefBuildDocument(optionsP, &rc);
  // Nothing has been sent up to here, so a failed build returns its code without the GUI having
  // been told a document length.
  if (rc != 0) return rc;
  if (TR_CONFIG) TraceXMLDocument(text);
  return prefSendDocument(gui, text);
}

int diSetPreferences(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSetPreferences()\n");
  struct Exit {
    ~Exit() { TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diSetPreferences()\n"); }
  } exitLine;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Getting buffer from session\n");
  unsigned char* v = gui->sessGetBufferP();
  if (!v) return RC_NO_MEMORY;
  useServerSession(server);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Parsing verb\n");
  if (diVerbCode(v) != diverb::SetPref || diVerbLength(v) < 16) {
    errorLine("%s", "Verbtype is not diSetPref!\n");
    return RC_PROTOCOL;
  }
  // The length test above guarantees that the four bytes at offset 12 belong to the verb.
  const uint32_t length = GetFour(v + 12);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Received verbsize is %d byte\n", static_cast<int>(length));
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Creating cXML_Utility object\n");
  if (length > kPrefDocumentMax) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                 "The GUI announced an options document of %u bytes; at most %u are taken\n", length,
                 kPrefDocumentMax);
    return RC_PROTOCOL;
  }
  std::vector<char> document;
  try {
    // The buffer gets its full size at once, because prefTakeChunk measures the room left by the
    // vector's size, not by its capacity.
    document.assign(length, '\0');
  } catch (const std::bad_alloc&) {
    errorLine("%s", "ERROR allocating data verb buffer\n");
    return RC_NO_MEMORY;
  }
  // Repeats the announced length to the GUI. It is sent only after the limit was checked and the
  // buffer allocated, so an answer means that the document can be taken.
  int rc = sendCount(gui, kSetPrefResp, length);
  if (rc == RC_NO_MEMORY) {
    errorLine("%s", "ERROR allocating diSetPrefResp verb buffer\n");
    return rc;
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while sending diSetPrefResp verb\n", rc);
    return rc;
  }
  uint32_t received = 0;
  // A length of 0 skips the loop, and prefMayDeclareEntities then refuses the empty document, so
  // no options are written.
  while (received < length) {
    if (!gui->sessGetBufferP()) {
      errorLine("%s", "ERROR allocating diPrefChunk verb buffer\n");
      return RC_NO_MEMORY;
    }
    unsigned char* in = nullptr;
    rc = diRecv(gui, &in);
    if (rc != 0 || !in) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20430, rc);
      return rc ? rc : static_cast<int>(DI_RC_LOST);
    }
    if (diVerbCode(in) != kPrefChunk) {
      errorLine("%s", "Verbtype is not diPrefChunk!\n");
      return RC_PROTOCOL;
    }
    if (prefTakeChunk(in, diVerbLength(in), document, received) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                   "A diPrefChunk reaches past its verb or past the announced %u bytes; nothing is written\n",
                   length);
      return RC_PROTOCOL;
    }
    // The last chunk is not acknowledged here; its answer waits until the options are saved. With
    // 250 bytes in chunks of 100, the GUI gets 100 and 200 in this loop, and 250 from the callback
    // below.
    if (received == length) break;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Recieved %d bytes from agent\n", static_cast<int>(received));
    rc = sendCount(gui, kPrefChunkResp, received);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while sending pChunkVerbResp verb\n", rc);
      return rc;
    }
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Recieved the whole XML document (%d bytes) from agent\n",
           static_cast<int>(length));
  std::string parsed;
  rc = prefApplyDocument(optionsP, document.data(), length, [&]() {
    // Swapping with an empty vector really gives the memory back, which clear() would not promise.
    // The count sent is the running total, which now equals the announced length.
    std::vector<char>().swap(document);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Confirm to the agent that we recieved %d bytes\n",
             static_cast<int>(received));
    const int sent = sendCount(gui, kPrefChunkResp, received);
    if (sent != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while sending pChunkVerbResp verb\n", sent);
    return sent;
  }, &parsed, nullptr);
  if (rc != 0) return rc;
  // Masking runs only when the trace is on; the text traced is the parsed document, not the bytes
  // received.
  if (TR_CONFIG) TraceXMLDocument(prefMaskSecrets(parsed));
  return 0;
}

// Announces the length and then lets the GUI set the pace: each chunk is sent only in reply to a
// verb from it. Even an empty document needs one such verb, with the count 0, before the function
// ends.
int prefSendDocument(Sess_o* gui, const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  int rc = sendCount(gui, kGetPrefResp, length);
  if (rc == RC_NO_MEMORY) {
    errorLine("%s", "ERROR allocating diGetPrefResp verb buffer\n");
    return rc;
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while sending diGetPrefResp verb\n", rc);
    return rc;
  }
  uint32_t acknowledged = 0;
  for (;;) {
    if (!gui->sessGetBufferP()) {
      errorLine("%s", "ERROR allocating diPrefChunk verb buffer\n");
      return RC_NO_MEMORY;
    }
    unsigned char* in = nullptr;
    rc = diRecv(gui, &in);
    if (rc != 0 || !in) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while recieving diPrefChunk verb\n", rc);
      return rc ? rc : static_cast<int>(DI_RC_LOST);
    }
    if (diVerbCode(in) != kPrefChunk || diVerbLength(in) < 16) {
      errorLine("%s", "Verbtype is not diPrefChunk!\n");
      return RC_PROTOCOL;
    }
    // The GUI's counts are added up, so each one is the number of bytes newly taken, unlike the
    // running total diSetPreferences sends. A first count of 0 starts the transfer at offset 0;
    // after a count of 100 the next chunk starts at 100.
    acknowledged += GetFour(in + 12);
    if (acknowledged == length) break;
    if (acknowledged > length) continue;
    uint32_t n = prefChunkLength(length, acknowledged);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Sent %d bytes to agent\n", static_cast<int>(acknowledged));
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Senting chunk of %d bytes to agent\n", static_cast<int>(n));
    // Allocated for the largest chunk plus the 17 bytes around it, and zeroed, so that the byte
    // after the data is 0.
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kPrefChunkMax + kPrefAnswerLength]());
    if (!out) {
      errorLine("%s", "ERROR allocating diPrefChunkResp verb buffer\n");
      return RC_NO_MEMORY;
    }
    // The 17 are the 12-byte header, the 4-byte count and the closing zero byte; a chunk of 100
    // bytes makes a verb of 117.
    prefHeader(out.get(), kPrefChunkResp, n + 17);
    SetFour(out.get() + 12, n);
    memcpy(out.get() + 16, text.data() + acknowledged, n);
    rc = diSendFlush(gui, out.get());
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error %d while sending pChunkVerbResp verb\n", rc);
      return rc;
    }
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Sent the whole XML document (%d bytes) to agent\n",
           static_cast<int>(length));
  return 0;
}
