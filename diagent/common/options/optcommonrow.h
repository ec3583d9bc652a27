// The one table of the GUI record's options: per row the option's keyword and mask, how
// its field is derived from the store and shown in the trace dump, how a change of it is
// written, the width or range the GUI is given, and its places in the write order and in
// the mask table.  The table is in the order of the dump; optcommon.cpp holds it and
// derives the write order and optOffsetTable from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

#include "common/opt/optstore.h"
#include "diagent/common/options/optbounds.h"
#include "diagent/common/options/optcommon.h"
#include "diagent/common/options/optgui.h"
#include "diagent/common/options/optradio.h"

namespace optRows {

using Rec = optCommonGuiData;
using Opts = clientOptions;

// How much of a written text the file record keeps.
inline constexpr size_t kNameWidth = 65;         // NODENAME, ASNODENAME
inline constexpr size_t kPathWidth = 1024;       // PASSWORDDIR and the VM directory, classes and transport
inline constexpr size_t kLongPathWidth = 1025;   // staging, snapshot cache and deduplication cache directories
inline constexpr size_t kTraceWidth = 1279;      // trace file and flags, disk cache location
inline constexpr size_t kVmListWidth = 6000;     // VMLIST and the VM domains
inline constexpr size_t kVmLoginWidth = 255;     // VMCHOST, VMCUSER
inline constexpr size_t kPipeNameWidth = 256;
inline constexpr size_t kQueueNameWidth = 32;
inline constexpr size_t kServerAddressWidth = sizeof(optTcpipPanel::tcpServerAddress);
inline constexpr size_t kPasswordWidth = 64;     // the width the GUI is given; the password is never shown
// The ports the GUI may choose.
inline constexpr long long kPortMin = 1000;
inline constexpr long long kPortMax = 32767;
// The last radio of the format options.
inline constexpr int kLastDateFormat = 6;
inline constexpr int kLastTimeFormat = 4;
inline constexpr int kLastNumberFormat = 5;

// ---- The dump and the deriving of a field ----

using ValueOf = long long (*)(const Rec&);
using TextOf = const char* (*)(const Rec&);
using Derive = void (*)(optionCommonClass&, clientOptions&, Rec&);
// The way back: the record's field into the store, converted back the way the derive
// converted it.
using Update = void (*)(clientOptions&, const Rec&);

// A field's derive and the way back.  A derive alone (a lambda or function) has none.
struct Conv {
  Derive derive = nullptr;
  Update update = nullptr;
  constexpr Conv() = default;
  constexpr Conv(std::nullptr_t) {}
  template <class F>
    requires std::is_convertible_v<F, Derive>
  constexpr Conv(F d) : derive(d) {}
  template <class F, class G>
    requires std::is_convertible_v<F, Derive> && std::is_convertible_v<G, Update>
  constexpr Conv(F d, G u) : derive(d), update(u) {}
};
using ListAt = std::variant<std::monostate, osListElement_t* Rec::*, listElement_t* Rec::*, DomainEntryList* Rec::*>;

// How a field is shown.
enum class Show : uint8_t {
  None,      // derived only, or not in the dump
  Heading,   // the title of a page
  Text,      // name size mask value
  Plain,     // name mask value
  Range,     // name value min max mask
  Number,    // name value mask
  Flag,      // name yes/no mask
  Radio,     // name word mask
  Secret,    // name mask set/not set
  Lines,     // name and one line per list entry
  LogFrame,  // a log frame's settings
  Custom,    // a function of its own
};

// ---- The writing of a change ----

// How a row's value becomes its statement.
enum class RowKind : uint8_t {
  None,          // the row writes nothing
  Flag,          // KEYWORD YES or NO, on a change between on and off
  InverseFlag,   // KEYWORD NO or YES: the record holds the option's inverse
  Number,        // KEYWORD value
  Radio,         // KEYWORD radio+1 for a radio 0..last, else 1
  Choice,        // KEYWORD word of the value; with no word the change is not written
  SwitchChoice,  // as Choice, on a change between on and off only
  Text,          // KEYWORD text (quoted when the row says so)
  TextIfSet,     // as Text, for a non-empty text only
  TextOrRemove,  // as Text; an emptied text takes the statement out
  WordList,      // the old statements out, one per blank-separated word in
  Remember,      // no statement: the file record takes the value
  Special,       // a function of its own
};

template <auto M>
char* textAt(Rec& record) {
  return record.*M;
}
using TextAt = char* (*)(Rec&);
using Member = std::variant<std::monostate, int32_t Rec::*, int16_t Rec::*, uint16_t Rec::*, uint8_t Rec::*,
                            char* Rec::*, TextAt>;

// A bound's field in the record.
using BoundAt = std::variant<std::monostate, int32_t Rec::*, int16_t Rec::*, uint16_t Rec::*, uint32_t Rec::*>;

// The width of a text and the range of a number the GUI is given, and the record's fields
// that take them.
struct Bounds {
  int32_t Rec::*sizeAt = nullptr;
  int32_t size = 0;
  BoundAt minAt{}, maxAt{};
  long long min = 0, max = 0;
};

}  // namespace optRows

// One field of the record as the dump shows it and the deriving fills it.
struct optionCommonClass::GuiField {
  const char* name = nullptr;
  optRows::Show show = optRows::Show::None;
  optRows::Derive derive = nullptr;
  optRows::ValueOf value = nullptr;
  optRows::TextOf text = nullptr;
  int32_t optRows::Rec::*size = nullptr;
  optRows::ValueOf min = nullptr, max = nullptr;
  int32_t width = 0;               // a width the record has no field for
  const optRange* fixed = nullptr;  // a range the record has no fields for
  std::span<const optRadioWord> words{};
  optRows::ListAt list{};
  optLogFrame optRows::Rec::*frame = nullptr;
  void (*custom)(const optionCommonClass&, const optRows::Rec&) = nullptr;
  optRows::Update update = nullptr;
};

// How a change of the row's value becomes its statement.
struct optionCommonClass::WriteRow {
  optRows::Member member{};
  optRows::RowKind kind = optRows::RowKind::None;
  size_t width = 0;  // texts: how much the file record keeps; radios: the last radio
  int quoted = 0;
  std::span<const optRadioWord> words{};
  const char* fallback = nullptr;  // the word of a value outside the words
  bool (optionCommonClass::*special)(optRows::Rec& r, int flag) = nullptr;
};

struct optionCommonClass::OptionRow {
  const char* keyword = nullptr;  // the option: the statement written and the source of the mask
  uint16_t optRows::Rec::*mask = nullptr;
  // A log frame's mask: the frame and its field.
  optLogFrame optRows::Rec::*frame = nullptr;
  uint16_t optLogFrame::*frameMask = nullptr;
  int16_t writeAt = -1;  // the place in the write order, -1 for none
  int16_t maskAt = -1;   // the row of optOffsetTable, -1 for none
  GuiField field{};
  WriteRow write{};
  optRows::Bounds bounds{};
};
