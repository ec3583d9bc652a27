// The mail-server plug-in's progress records through VrnCallback: the input is a series
// of records, each a control byte (bit 0: a database name follows, bit 1: a message
// text follows, bit 2: the callbacks answer 101 instead of 140), 148 record bytes, and
// for each text asked for a length byte and that many bytes.  Checked: the answer's
// version is always 1, the abort flag 0 or 1, and never 1 while the callbacks go on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/ba/plugin/vrnobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"

namespace {

int gAnswer = 140;

int backup(int, TxnBlock*, void*) { return gAnswer; }
int restore(int, rCallBackData*, void*, int, uint64_t, double, int) { return gAnswer; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrnObject_t obj{};
  TxnBlock item{};
  item.objName = fmNewFileSpec("/mail", "/", "db");
  obj.txnObject = &item;
  rCallBackData r{};
  Attrib a{};
  r.objAttrib = &a;
  vrnSetCallback(&obj, backup);
  vrnSetRCallback(&obj, restore, nullptr, &r);
  size_t at = 0;
  while (at + 1 + sizeof(piVrnCallBackIn) <= size) {
    const uint8_t control = data[at++];
    piVrnCallBackIn in;
    memcpy(&in, data + at, sizeof in);
    at += sizeof in;
    std::string name, text;
    auto take = [&](std::string* s) {
      if (at >= size) return;
      const size_t n = data[at++];
      const size_t k = n < size - at ? n : size - at;
      s->assign(reinterpret_cast<const char*>(data + at), k);
      at += k;
    };
    if (control & 1) take(&name);
    if (control & 2) take(&text);
    in.vrnObj = &obj;
    in.dbName = control & 1 ? const_cast<char*>(name.c_str()) : nullptr;
    in.msgText = control & 2 ? const_cast<char*>(text.c_str()) : nullptr;
    gAnswer = control & 4 ? 101 : 140;
    piVrnCallBackOut out;
    memset(&out, 0xA5, sizeof out);
    VrnCallback(&in, &out);
    if (out.structVersion != 1 || (out.abort != 0 && out.abort != 1)) __builtin_trap();
    if (gAnswer == 140 && out.abort != 0) __builtin_trap();
  }
  fmDeleteFileSpec(item.objName);
  return 0;
}
