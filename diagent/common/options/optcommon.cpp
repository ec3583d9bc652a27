// The GUI option record from a fresh reading of the options files: the working store,
// the conversions into the record's fields and units, the masks of where each option may
// be written, and the lists shown beside the options.
#include "diagent/common/options/optcommon.h"

#include <langinfo.h>

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <variant>

#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/optcb.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pssmall.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "client/comgui/zcgstate.h"
#include "common/com/sess.h"
#include "common/ba/plugin/image.h"
#include "common/ut/svc/plugin.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/options/optbounds.h"
#include "diagent/common/options/optcommonrow.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optradio.h"

namespace {

// Cuts the text to what the array holds and always ends it with a NUL: with N = 4 the source
// "abcdef" gives "abc". At most N - 1 bytes of the source are read, so a fixed-width source
// without a terminator in that span is fine too. A null source gives the empty text. N is taken
// from the array itself, so a plain char pointer does not match this template.
template <size_t N>
void copyField(char (&dest)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  // Skipped for a length of zero because src may be null then, and memcpy must not be given a null
  // pointer even for no bytes.
  if (n) memcpy(dest, src, n);
  dest[n] = '\0';
}

// The copy comes from malloc, so its owner releases it with free, as storeText does. A null result
// stands for a null text as well as for memory that ran out.
char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// Makes a list of its own with the names in the same order, leaving out entries with an empty
// name. When an append fails the loop stops and the names copied so far are returned, so a caller
// cannot tell a short copy from a full one.
DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (e->name[0] && !optAppendName(&out, e->name)) break;
  return out;
}

// The entries the DOMAIN statements named: the list up to its explicit part's last node.
DomainEntryList* explicitDomain(const clientOptions* o) {
  DomainEntryList* out = nullptr;
  // Without a tail mark there is no explicit part, whatever else the list holds; the entries that
  // are there came in another way and must not be shown as named by a DOMAIN statement.
  if (!o->domainTail) return nullptr;
  for (const DomainEntryList* e = o->domain; e; e = e->next) {
    if (e->name[0] && !optAppendName(&out, e->name)) break;
    // Tested after the append so that the tail node itself is taken. For a list A, B, C with the
    // mark on B the result is A, B. The test stands outside the name check, so an unnamed tail
    // node still ends the walk.
    if (e == o->domainTail) break;
  }
  return out;
}

// Puts n at the end of the list head..tail; false for a null n (an element not made).
template <class Element>
bool appendLine(Element*& head, Element*& tail, Element* n) {
  // The list is left as it was when the element could not be made, so the caller can still use or
  // free what it has. The element's own next pointer is not touched: it must come in as null, or
  // the list would run on into whatever it points at.
  if (!n) return false;
  if (tail) tail->next = n;
  else head = n;
  tail = n;
  return true;
}

// Turns a name list into the line elements the GUI lists use. Empty names are passed over, and a
// failed element ends the work with the lines made so far. The way back is the replaceNames
// overload that takes lines.
osListElement_t* namesToLines(const DomainEntryList* list) {
  osListElement_t *head = nullptr, *tail = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next) {
    if (!e->name[0]) continue;
    if (!appendLine(head, tail, newElement(e->name))) break;
  }
  return head;
}

// The include-exclude statements as read, as line elements, in reading order.
listElement_t* rawStatements(const clientOptions* o) {
  // A store in which no include-exclude data was set up has no raw list to walk, so the result is
  // the empty list.
  if (!o->includeExclude) return nullptr;
  listElement_t *head = nullptr, *tail = nullptr;
  for (const ieRawStmt* s = o->includeExclude->rawList; s; s = s->next) {
    if (!s->text) continue;
    // The cast gives the null a list element type, which a bare nullptr would not carry into the
    // choice of the newElement form; the result has to be a listElement_t, not the osListElement_t
    // that namesToLines builds.
    if (!appendLine(head, tail, newElement(static_cast<listElement_t*>(nullptr), s->text, 0))) break;
  }
  return head;
}

// Kilobytes, rounded up.
int32_t kbUp(uint64_t bytes) { return static_cast<int32_t>((bytes + 1023) / 1024); }

// A log frame's name width, retention days and size in megabytes the GUI is given; a
// retention of kLogKeptForever keeps every entry.
constexpr int32_t kLogNameWidth = 1280;
// One above kLogRetentionMax, so a number of days within the range the GUI is given can never be
// mistaken for this mark.
constexpr uint16_t kLogKeptForever = 10000;
constexpr uint16_t kLogRetentionMax = 9999;
// The largest size that still fits a signed 32-bit count of bytes: 2047 << 20 is 2146435072.
// updateLogFrame shifts the GUI's number by 20 bits, so a higher limit here has to be checked
// against the type of the store's maximum.
constexpr int32_t kLogSizeMax = 2047;

// Splits the store's packed log values into the separate fields of a frame; updateLogFrame is its
// inverse. A retention of 30, mode 'S' and a maximum of 10485760 give pruned 1, 30 days, save 1,
// wrap 1 and 10 megabytes. The frame's three masks are not set here; they are filled later through
// the mask table.
void deriveLogFrame(optLogFrame& f, const char* name, uint16_t retention, char mode, uint32_t max) {
  copyField(f.pathFileName, name);
  f.pathFileNameSize = kLogNameWidth;
  f.pruned = retention != kLogKeptForever;
  // The mark for keeping everything must not reach the GUI as a number of days, since 10000 lies
  // outside the range given below; zero stands in, and the pruned flag tells it from a real
  // retention of zero.
  f.retentionDays = f.pruned ? retention : 0;
  f.retentionDaysMin = 0;
  f.retentionDaysMax = kLogRetentionMax;
  f.save = mode == 'S';
  // Any maximum other than zero counts as wrapping, also one below a megabyte: 500000 gives wrap 1
  // with a size of 0, because the shift in the next line rounds down. updateLogFrame compares in
  // the same rounded form and so leaves such a value alone.
  f.enableWrap = max != 0;
  f.maxLogSize = static_cast<int32_t>(max >> 20);
  f.maxLogSizeMin = 0;
  f.maxLogSizeMax = kLogSizeMax;
}

}  // namespace

// ---- The option table: each option's field, dump, writing, bounds and mask -------------

namespace {

using namespace optRows;

// Makes a plain function out of a member pointer, so that a table row can carry its address as a
// ValueOf. Each member named yields its own function, and members of different integer types all
// come out as long long for the dump.
template <auto M>
long long num(const Rec& r) {
  return static_cast<long long>(r.*M);
}
// The text counterpart of num. It serves character arrays and char pointers alike; a pointer
// member may be null, which printField turns into an empty text.
template <auto M>
const char* txt(const Rec& r) {
  return r.*M;
}
// For rows that show a name and a mask but have no number of their own in the record, such as
// fileInExList and includeFs2.
long long zero(const Rec&) { return 0; }

// A text back into the store: into its array, or as its own copy.
template <size_t N>
void storeText(char (&dest)[N], const char* src) {
  // An array in the store takes as much of the text as it holds; the rest is cut off, as copyField
  // does it.
  copyField(dest, src);
}
// The form for texts the store owns through a pointer. Null and the empty text count as equal, so
// an option that was never set does not become a set but empty one. Since equal texts return
// early, passing the store's own pointer as src does not free it before it is copied.
void storeText(char*& dest, const char* src) {
  if (strcmp(dest ? dest : "", src ? src : "") == 0) return;
  // The old text must be one that free may release; the new one is a separate copy, so the record
  // and the store never share a text.
  free(dest);
  dest = copyText(src);
}

// The record's field R from the store's field O: as it is, copied as text, 1 when set, 1
// when not set, 1 when 1; and each way back.  A flag goes back only when it changed, so
// that a set value other than 1 stays.
template <auto R, auto O>
void sameTo(optionCommonClass&, Opts& o, Rec& r) {
  // The cast is to the field's own type, so the two members may differ in type. The value has to
  // fit the narrower of the two, as nothing is checked here.
  r.*R = static_cast<std::remove_reference_t<decltype(r.*R)>>(o.*O);
}
template <auto R, auto O>
void sameBack(Opts& o, const Rec& r) {
  o.*O = static_cast<std::remove_reference_t<decltype(o.*O)>>(r.*R);
}
template <auto R, auto O>
void copiedTo(optionCommonClass&, Opts& o, Rec& r) {
  copyField(r.*R, o.*O);
}
// Which storeText is used depends on the store's member: an array is filled in place, an owned
// pointer is replaced by a fresh copy. A row with a copied conversion therefore needs no thought
// about which of the two the store has.
template <auto R, auto O>
void copiedBack(Opts& o, const Rec& r) {
  storeText(o.*O, r.*R);
}
template <auto R, auto O>
void setIfTo(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O ? 1 : 0;
}
// Both sides are compared as yes or no. A store value of 2 is shown as 1; if the GUI leaves the 1,
// both are set and the 2 stays. Only a turn to 0 writes 0, and a turn from 0 writes 1.
template <auto R, auto O>
void setIfBack(Opts& o, const Rec& r) {
  if ((o.*O != 0) != (r.*R != 0)) o.*O = r.*R ? 1 : 0;
}
template <auto R, auto O>
void unsetIfTo(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O ? 0 : 1;
}
// The record's flag is the opposite of the store's, so the two agree when exactly one of them is
// set. Equal truth therefore means a change: store 1 (skip) and record 1 (use) gives a store value
// of 0.
template <auto R, auto O>
void unsetIfBack(Opts& o, const Rec& r) {
  if ((o.*O != 0) == (r.*R != 0)) o.*O = r.*R ? 0 : 1;
}
template <auto R, auto O>
void isOneTo(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O == 1;
}
// Here only the value 1 counts as on. A store value of 2 is shown as 0 and stays 2 while the GUI
// leaves the flag off; switching it on writes 1, and switching a 1 off writes 0.
template <auto R, auto O>
void isOneBack(Opts& o, const Rec& r) {
  if ((o.*O == 1) != (r.*R != 0)) o.*O = r.*R ? 1 : 0;
}
// Pairs the two directions of a conversion, so that a row cannot take one way of reading a field
// and another of putting it back. A row that hands over a single function instead, like
// serverStanza, has no way back and is passed over by updateClientData.
template <auto R, auto O>
constexpr Conv same{&sameTo<R, O>, &sameBack<R, O>};
template <auto R, auto O>
constexpr Conv copied{&copiedTo<R, O>, &copiedBack<R, O>};
template <auto R, auto O>
constexpr Conv setIf{&setIfTo<R, O>, &setIfBack<R, O>};
template <auto R, auto O>
constexpr Conv unsetIf{&unsetIfTo<R, O>, &unsetIfBack<R, O>};
template <auto R, auto O>
constexpr Conv isOne{&isOneTo<R, O>, &isOneBack<R, O>};

// A log frame back into the store's name, retention, mode and maximum size; each value
// only when the frame's differs from what the store gives.
template <class Name>
void updateLogFrame(const optLogFrame& f, Name& name, uint16_t& retention, char& mode, uint32_t& max) {
  // The name type is left open because a store may hold the name as an array or as an owned text;
  // the overload of storeText decides how it is put back.
  storeText(name, f.pathFileName);
  const bool pruned = retention != kLogKeptForever;
  // Writes when the kind of retention changed or, for a pruned log, the number of days. If both
  // sides say that everything is kept, the days in the frame are ignored. Going from forever to 30
  // days turns 10000 into 30; switching pruning off puts 10000 back.
  if (pruned != (f.pruned != 0) || (pruned && retention != f.retentionDays))
    retention = f.pruned ? static_cast<uint16_t>(f.retentionDays) : kLogKeptForever;
  // A mode other than 'S' is shown as not saved and keeps its letter as long as the flag stays
  // off; 'D' is written only when saving is switched off.
  if ((mode == 'S') != (f.save != 0)) mode = f.save ? 'S' : 'D';
  // Compared in megabytes, the unit the GUI saw, so a maximum that is not a whole number of
  // megabytes survives an unchanged panel: 10486000 is shown as 10 and stays. A change from 10 to
  // 20 writes 20971520. The cast before the shift keeps it in unsigned arithmetic.
  if ((max != 0) != (f.enableWrap != 0) || static_cast<int32_t>(max >> 20) != f.maxLogSize)
    max = f.enableWrap ? static_cast<uint32_t>(f.maxLogSize) << 20 : 0;
}

// The explicit DOMAIN entries replaced by the list's names; the entries after the explicit
// part stay behind them.
void replaceExplicitDomain(clientOptions* o, const DomainEntryList* list) {
  // With no tail mark nothing in the list is explicit, so all of it counts as the rest that is
  // kept behind the new names.
  DomainEntryList* rest = o->domain;
  if (o->domainTail) {
    rest = o->domainTail->next;
    // The list is cut after the explicit part before it is freed; otherwise freeing from the head
    // would take the kept entries along, and rest would point at released memory.
    o->domainTail->next = nullptr;
    optFreeNameList(&o->domain);
  }
  // A copy, because the record keeps its own list and releases it itself.
  DomainEntryList* fresh = copyNames(list);
  DomainEntryList* tail = fresh;
  while (tail && tail->next) tail = tail->next;
  // An empty new list gives a null tail, which is the mark for no explicit part that
  // explicitDomain looks for. With A, B as the explicit part, C behind it and X as the new list,
  // the result is X, C with the mark on X; with an empty list it is C without a mark.
  o->domainTail = tail;
  if (tail) tail->next = rest;
  else fresh = rest;
  o->domain = fresh;
}

// The old list goes before the new one is copied, so src must not be the list that dest holds. The
// record's lists are made by copyNames and its kin, which keeps the two apart.
void replaceNames(DomainEntryList*& dest, const DomainEntryList* src) {
  optFreeNameList(&dest);
  dest = copyNames(src);
}
// The new names are appended to dest as optFreeNameList leaves it, which has to be null. Lines
// without text are passed over, and a failed append ends the list early.
void replaceNames(DomainEntryList*& dest, const osListElement_t* lines) {
  optFreeNameList(&dest);
  for (const osListElement_t* e = lines; e; e = e->next)
    if (e->text && e->text[0] && !optAppendName(&dest, e->text)) break;
}

// REPLACE from its radio (0 PROMPT, 1 NO, 2 YES) and the read-only flag (YES ALL).
void updateReplace(Opts& o, const Rec& r) {
  // The store's values 1, 2, 3 and 4 stand for PROMPT, YES, NO and ALL. A store value of 4 gives
  // radio 2 with the read-only flag set; a value outside 2 to 4 gives radio 0. The row's derive
  // lambda has the same mapping and has to change along with it.
  const int radio = o.replace == 2 ? 2 : o.replace == 3 ? 1 : o.replace == 4 ? 2 : 0;
  // Two rows of the table call this method, one for the radio and one for the flag. Both fields
  // are looked at on each call, so the second call finds the store already in step or writes the
  // same value again.
  if (radio == r.replace && (o.replace == 4) == (r.replaceReadOnly != 0)) return;
  // The read-only flag counts only together with YES: radio 2 gives 4 with the flag and 2 without,
  // radio 1 gives 3 whatever the flag says, and any other radio gives 1.
  o.replace = r.replace == 1 ? 3 : r.replace == 2 ? (r.replaceReadOnly ? 4 : 2) : 1;
}

// The snapshot providers have two fields each, the radio and the value, and go back from
// the radio's row: a changed value, else a changed radio.
void updateSnapshotProviderFs(Opts& o, const Rec& r) {
  // Indexed by the radio and the inverse of the mapping in the next line: radio 1 is stored as 4,
  // radio 2 as 1 and radio 3 as 2. The row's derive lambda holds the forward mapping once more, so
  // a change has to be made in all three places.
  static const int value[] = {0, 4, 1, 2};
  const int radio = o.snapshotProviderFs == 1 ? 2 : o.snapshotProviderFs == 2 ? 3 : o.snapshotProviderFs == 4 ? 1 : 0;
  // The value field is looked at first and wins when it differs from the store. Only when it is
  // unchanged does the radio count: with a store of 1, radio 3 and the value still 1, the store
  // becomes 2. The value's own row has no update, since it would write the old value back over the
  // radio's choice.
  if (r.snapProviderFs != o.snapshotProviderFs) o.snapshotProviderFs = r.snapProviderFs;
  else if (radio != r.snapProviderFsRadio && r.snapProviderFsRadio >= 0 && r.snapProviderFsRadio <= 3)
    o.snapshotProviderFs = value[r.snapProviderFsRadio];
}
void updateSnapshotProviderImage(Opts& o, const Rec& r) {
  // radioOf goes from the store's value to the radio and value goes back, so value[radioOf[v]] is
  // v for 0 to 4: 1 becomes radio 3, and radio 3 becomes 1 again. The table imageRadio in the
  // option's row repeats radioOf and must stay equal to it.
  static const int radioOf[] = {0, 3, 4, 2, 1};
  static const int value[] = {0, 4, 3, 1, 2};
  const int v = o.snapshotProviderImage;
  const int radio = v >= 0 && v <= 4 ? radioOf[v] : 0;
  // The same precedence as for the file system provider: a changed value first, then a changed
  // radio. A radio outside 0 to 4 is ignored rather than used as an index.
  if (r.snapProviderImage != v) o.snapshotProviderImage = r.snapProviderImage;
  else if (radio != r.snapProviderImageRadio && r.snapProviderImageRadio >= 0 && r.snapProviderImageRadio <= 4)
    o.snapshotProviderImage = value[r.snapProviderImageRadio];
}

using Field = optionCommonClass::GuiField;
using C = optionCommonClass;

// The fields as the dump shows them.
constexpr Field withConv(Field f, Conv d) {
  // Both functions are set, also when the conversion is empty, so a field without one ends up with
  // null pointers, which deriveGuiData and updateClientData test before they call.
  f.derive = d.derive;
  f.update = d.update;
  return f;
}
constexpr Field heading(const char* title) { return {title, Show::Heading}; }
// A step that prints nothing and only takes part in the derivation. It is a row of its own because
// its place among the rows decides which record fields are already filled when it runs.
constexpr Field derived(Conv d) { return withConv({nullptr, Show::None}, d); }
// The width is read from the record at the time of the dump, through the member given as size, so
// the dump shows what the GUI was really given by setBounds.
constexpr Field text(const char* name, TextOf v, int32_t Rec::*size, Conv d = {}) {
  Field f{name, Show::Text, nullptr, nullptr, v};
  f.size = size;
  return withConv(f, d);
}
// A text whose width the record does not hold.
constexpr Field textOfWidth(const char* name, size_t width, TextOf v) {
  Field f{name, Show::Text, nullptr, nullptr, v};
  f.width = static_cast<int32_t>(width);
  return f;
}
constexpr Field plain(const char* name, TextOf v, Conv d = {}) {
  return withConv({name, Show::Plain, nullptr, nullptr, v}, d);
}
// Keeps the text at hand so that printField can see whether it is empty; the dump prints only that
// it is set or not set.
constexpr Field secret(const char* name, TextOf v, Conv d) {
  return withConv({name, Show::Secret, nullptr, nullptr, v}, d);
}
constexpr Field range(const char* name, ValueOf v, ValueOf min, ValueOf max, Conv d) {
  Field f{name, Show::Range, nullptr, v};
  f.min = min;
  f.max = max;
  return withConv(f, d);
}
// A number whose range the record does not hold.
constexpr Field rangeOf(const char* name, const optRange& fixed, ValueOf v, Conv d) {
  Field f{name, Show::Range, nullptr, v};
  // The row keeps a pointer to the range, not a copy, so the argument must live as long as the
  // table. The constants of optbounds.h do; a range written out in the call would not.
  f.fixed = &fixed;
  return withConv(f, d);
}
constexpr Field number(const char* name, ValueOf v, Conv d = {}) {
  return withConv({name, Show::Number, nullptr, v}, d);
}
constexpr Field flag(const char* name, ValueOf v, Conv d = {}) { return withConv({name, Show::Flag, nullptr, v}, d); }
// The position of a word in words is the radio's value, which is what printField relies on when it
// looks up the text to show.
constexpr Field radio(const char* name, ValueOf v, std::span<const optRadioWord> words, Conv d) {
  Field f{name, Show::Radio, nullptr, v};
  f.words = words;
  return withConv(f, d);
}
// The list member can be one of three element types, held as alternatives of ListAt; printLines
// finds out which one a row has.
constexpr Field lines(const char* name, ListAt list, Conv d = {}) {
  Field f{name, Show::Lines};
  f.list = list;
  return withConv(f, d);
}
constexpr Field logFrame(optLogFrame Rec::*frame, Conv d) {
  Field f{nullptr, Show::LogFrame};
  f.frame = frame;
  return withConv(f, d);
}
// Takes a plain function pointer, so the lambdas in the table must not capture anything; what they
// need comes in through the option object and the record.
constexpr Field custom(void (*fn)(const optionCommonClass&, const Rec&)) {
  Field f{nullptr, Show::Custom};
  f.custom = fn;
  return f;
}

// How a change is written (the row's keyword and mask are the statement's).
namespace W {

using Row = optionCommonClass::WriteRow;

constexpr Row flag(int32_t Rec::*m) { return {m, RowKind::Flag}; }
constexpr Row inverseFlag(int32_t Rec::*m) { return {m, RowKind::InverseFlag}; }
template <typename T, typename Panel>
constexpr Row number(T Panel::*m) {
  // A record field inherited from a panel has a member pointer of the panel's type, from which
  // Panel is deduced. The cast turns it into a pointer to a member of the whole record, so that
  // one row type can hold fields of every panel.
  return {static_cast<T Rec::*>(m), RowKind::Number};
}
// The third member of a write row holds the last radio value here, while for text rows the same
// member holds the width.
constexpr Row radio(int32_t Rec::*m, int last) { return {m, RowKind::Radio, static_cast<size_t>(last)}; }
template <typename T, typename Panel>
constexpr Row choice(T Panel::*m, std::span<const optRadioWord> words, const char* fallback,
                     RowKind kind = RowKind::Choice) {
  // The words translate a value to what is written in the statement. The fallback may be null, as
  // AUTOFSRENAME and VMFULLTYPE pass it. The kind is a parameter only so that switchChoice can
  // share this.
  return {static_cast<T Rec::*>(m), kind, 0, 0, words, fallback};
}
constexpr Row switchChoice(int32_t Rec::*m, std::span<const optRadioWord> words, const char* fallback) {
  return choice(m, words, fallback, RowKind::SwitchChoice);
}
// The quoted argument travels with the row: names and ports are given 0, and paths, which may hold
// blanks, are given 1. textIfSet and textOrRemove differ from this form in the row kind alone.
constexpr Row text(TextAt at, size_t width, int quoted, RowKind kind = RowKind::Text) {
  return {at, kind, width, quoted};
}
constexpr Row textIfSet(TextAt at, size_t width, int quoted) { return text(at, width, quoted, RowKind::TextIfSet); }
constexpr Row textOrRemove(TextAt at, size_t width, int quoted) {
  return text(at, width, quoted, RowKind::TextOrRemove);
}
constexpr Row wordList(char* Rec::*m) { return {m, RowKind::WordList}; }
constexpr Row remember(int32_t Rec::*m) { return {m, RowKind::Remember}; }
// The method finds its record fields itself, so the row names no member and the variant stays at
// monostate. This is how one method can write several statements, as the log and schedule command
// rows do for options whose own rows have no place in the write order.
constexpr Row special(bool (optionCommonClass::*fn)(Rec&, int)) {
  return {std::monostate{}, RowKind::Special, 0, 0, {}, nullptr, fn};
}

// The width or range the GUI is given.
template <typename Panel>
constexpr Bounds width(int32_t Panel::*at, size_t n) {
  // Pairs the record's width member with the number to be put into it. The number is given
  // separately from the width in the write row, and the two can differ: NAMEDPIPENAME gives the
  // GUI one less than the row writes with.
  return {static_cast<int32_t Rec::*>(at), static_cast<int32_t>(n)};
}
// Both limits must be members of the same type, because T is deduced from the two of them. The
// limits are kept as long long, which has room for the UINT32_MAX that some rows pass.
template <typename T, typename Panel>
constexpr Bounds range(T Panel::*minAt, T Panel::*maxAt, long long min, long long max) {
  return {nullptr, 0, static_cast<T Rec::*>(minAt), static_cast<T Rec::*>(maxAt), min, max};
}
template <typename T, typename Panel>
constexpr Bounds upTo(T Panel::*maxAt, long long max) {
  // Sets a maximum alone; the empty minimum member says that there is no field for one.
  return {nullptr, 0, {}, static_cast<T Rec::*>(maxAt), 0, max};
}

}  // namespace W

}  // namespace

// The options in the order of the dump; each field derived in that order.  writeAt places
// a row in the write order (which decides where a new statement lands in a file), maskAt
// in optOffsetTable (a mask named by several rows keeps the value of the last).
constexpr optionCommonClass::OptionRow optionCommonClass::kOptionRows[] = {
    {.field = heading("General Panel:")},
    {.keyword = "NODENAME", .mask = &Rec::nodeNameBitMask, .writeAt = 1, .maskAt = 0,
     .field = text("nodeName", txt<&Rec::nodeName>, &Rec::nodeNameSize, copied<&Rec::nodeName, &Opts::nodeName>),
     .write = W::text(textAt<&Rec::nodeName>, kNameWidth, 0), .bounds = W::width(&Rec::nodeNameSize, kNameWidth)},
    {.keyword = "ASNODENAME", .mask = &Rec::asNodeNameBitMask, .writeAt = 2, .maskAt = 1,
     .field =
         text("asNodeName", txt<&Rec::asNodeName>, &Rec::asNodeNameSize, copied<&Rec::asNodeName, &Opts::asNodeName>),
     .write = W::text(textAt<&Rec::asNodeName>, kNameWidth, 0), .bounds = W::width(&Rec::asNodeNameSize, kNameWidth)},
    // The stanza follows the server name; only serverName goes back.
    {.field = plain("serverStanza", txt<&Rec::serverStanza>, &copiedTo<&Rec::serverStanza, &Opts::serverName>)},
    {.mask = &Rec::serverNameBitMask, .writeAt = 0,
     .field = plain("serverName", txt<&Rec::serverName>, copied<&Rec::serverName, &Opts::serverName>),
     .write = W::special(&C::writeServerName)},
    {.field = number("serverNameForceToWrite", num<&Rec::serverNameForceToWrite>)},
    {.mask = &Rec::defaultServerBitMask,
     .field = plain("defaultServer", txt<&Rec::defaultServer>, copied<&Rec::defaultServer, &Opts::defaultServer>)},
    {.mask = &Rec::migrateServerBitMask,
     .field = plain("migrateServer", txt<&Rec::migrateServer>, copied<&Rec::migrateServer, &Opts::migrateServer>)},
    {.keyword = "GUITREEVIEWAFTERBACKUP", .mask = &Rec::treeViewAfterBackupBitMask, .writeAt = 9, .maskAt = 2,
     .field = flag("treeViewAfterBackup", num<&Rec::treeViewAfterBackup>,
                   same<&Rec::treeViewAfterBackup, &Opts::guiTreeViewAfterBackup>),
     .write = W::flag(&Rec::treeViewAfterBackup)},
    {.keyword = "SKIPNTPERMISSIONS", .mask = &Rec::skipNtPermissionsBitMask, .writeAt = 8, .maskAt = 6,
     .field = flag("useNtPermissions", num<&Rec::useNtPermissions>,
                   unsetIf<&Rec::useNtPermissions, &Opts::skipNtPermissions>),
     .write = W::inverseFlag(&Rec::useNtPermissions)},
    {.keyword = "SKIPNTSECURITYCRC", .mask = &Rec::skipNtSecurityCrcBitMask, .writeAt = 7, .maskAt = 7,
     .field = flag("useNtSecurityCrc", num<&Rec::useNtSecurityCrc>,
                   unsetIf<&Rec::useNtSecurityCrc, &Opts::skipNtSecurityCrc>),
     .write = W::special(&C::writeSecurityCrcSkip)},
    {.keyword = "TAPEPROMPT", .mask = &Rec::tapePromptBitMask, .writeAt = 3, .maskAt = 3,
     .field = flag("tapePrompt", num<&Rec::tapePrompt>, setIf<&Rec::tapePrompt, &Opts::tapePrompt>),
     .write = W::flag(&Rec::tapePrompt)},
    {.keyword = "TXNBYTELIMIT", .mask = &Rec::txnByteLimitBitMask, .writeAt = 11, .maskAt = 8,
     .field = range("txnByteLimit", num<&Rec::txnByteLimit>, num<&Rec::txnByteLimitMin>, num<&Rec::txnByteLimitMax>,
                    {[](C&, Opts& o, Rec& r) { r.txnByteLimit = static_cast<int32_t>(o.txnByteLimit >> 10); },
     [](Opts& o, const Rec& r) {
       // The store counts bytes and the record kilobytes. A store of 26214500 is shown as 25600
       // and stays exact if the GUI leaves it; a new 300 becomes 307200. The upper limit of
       // 33554432 kilobytes is 34359738368 bytes, so the value is widened to 64 bits before the
       // shift, and the step through uint32_t keeps the sign from spreading.
       if (static_cast<int32_t>(o.txnByteLimit >> 10) != r.txnByteLimit)
         o.txnByteLimit = static_cast<uint64_t>(static_cast<uint32_t>(r.txnByteLimit)) << 10;
     }}),
     .write = W::special(&C::writeTxnByteLimit),
     .bounds = W::range(&Rec::txnByteLimitMin, &Rec::txnByteLimitMax, 300, 33554432)},
    {.mask = &Rec::txnByteLimitBitMask,
     .field = number("txnByteLimitExtra", num<&Rec::txnByteLimitExtra>,
                     same<&Rec::txnByteLimitExtra, &Opts::txnByteLimitUnit>)},
    {.keyword = "AUTOFSRENAME", .mask = &Rec::autoFsRenameBitMask, .writeAt = 4, .maskAt = 4,
     .field = radio("autoFsRename", num<&Rec::autoFsRename>, kAutoFsRenameRadio,
                    same<&Rec::autoFsRename, &Opts::autoFsRename>),
     .write = W::choice(&Rec::autoFsRename, kAutoFsRenameRadio, nullptr)},
    {.keyword = "ENABLELANFREE", .mask = &Rec::enableLanFreeBitMask, .writeAt = 5, .maskAt = 5,
     .field = flag("enableLanFree", num<&Rec::enableLanFree>, setIf<&Rec::enableLanFree, &Opts::enableLanFree>),
     .write = W::flag(&Rec::enableLanFree)},
    {.keyword = "RESOURCEUTILIZATION", .mask = &Rec::resourceUtilizationBitMask, .writeAt = 6, .maskAt = 13,
     .field = number("resourceUtilization", num<&Rec::resourceUtilization>,
                     same<&Rec::resourceUtilization, &Opts::resourceUtilization>),
     .write = W::number(&Rec::resourceUtilization)},
    {.keyword = "CLIENTVIEW", .mask = &Rec::clientViewBitMask, .writeAt = 10, .maskAt = 14,
     .field = radio("clientView", num<&Rec::clientView>, kClientViewRadio, isOne<&Rec::clientView, &Opts::clientView>),
     .write = W::choice(&Rec::clientView, kClientViewRadio, "STANDARD")},
    {.keyword = "STAGINGDIRECTORY", .mask = &Rec::stagingDirectoryBitMask, .writeAt = 12, .maskAt = 9,
     .field = text("stagingDirectory", txt<&Rec::stagingDirectory>, &Rec::stagingDirectorySize,
                   copied<&Rec::stagingDirectory, &Opts::stagingDirectory>),
     .write = W::textIfSet(textAt<&Rec::stagingDirectory>, kLongPathWidth, 1),
     .bounds = W::width(&Rec::stagingDirectorySize, kLongPathWidth)},
    {.keyword = "ERRORLOGNAME", .frame = &Rec::errorLog, .frameMask = &optLogFrame::pathFileNameBitMask,
     .writeAt = 13, .maskAt = 10, .write = W::special(&C::writeErrorLog)},
    {.keyword = "ERRORLOGRETENTION", .frame = &Rec::errorLog, .frameMask = &optLogFrame::retentionBitMask,
     .maskAt = 11},
    {.keyword = "ERRORLOGMAX", .frame = &Rec::errorLog, .frameMask = &optLogFrame::maxLogSizeBitMask, .maskAt = 12},
    {.keyword = "AUTODEPLOY", .mask = &Rec::autodeployBitMask, .writeAt = 14, .maskAt = 15,
     .field = radio(
         "autodeploy",
         [](const Rec& r) -> long long { return r.autodeploy == 0 || r.autodeploy == 1 ? r.autodeploy : 2; },
         kAutodeployRadio, same<&Rec::autodeploy, &Opts::autoDeploy>),
     .write = W::choice(&Rec::autodeploy, kAutodeployRadio, "NO")},
    {.keyword = "HTTPPORT", .mask = &Rec::httpPortBitMask, .writeAt = 17, .maskAt = 19,
     .field = range("httpPort", num<&Rec::httpPort>, num<&Rec::httpPortMin>, num<&Rec::httpPortMax>,
                    same<&Rec::httpPort, &Opts::httpPort>),
     .write = W::number(&Rec::httpPort), .bounds = W::range(&Rec::httpPortMin, &Rec::httpPortMax, kPortMin, kPortMax)},
    {.keyword = "WEBPORTS", .mask = &Rec::webPortsBitMask, .writeAt = 18, .maskAt = 20,
     .field = range("zirPort", num<&Rec::zirPort>, num<&Rec::zirPortMin>, num<&Rec::zirPortMax>,
                    {[](C&, Opts& o, Rec& r) { r.zirPort = o.webPorts[0]; },
     [](Opts& o, const Rec& r) { o.webPorts[0] = r.zirPort; }}),
     .write = W::special(&C::writeWebPorts),
     .bounds = W::range(&Rec::zirPortMin, &Rec::zirPortMax, kPortMin, kPortMax)},
    {.mask = &Rec::webPortsBitMask,
     .field = range("agentPort", num<&Rec::agentPort>, num<&Rec::agentPortMin>, num<&Rec::agentPortMax>,
                    {[](C&, Opts& o, Rec& r) { r.agentPort = o.webPorts[1]; },
     [](Opts& o, const Rec& r) { o.webPorts[1] = r.agentPort; }}),
     .bounds = W::range(&Rec::agentPortMin, &Rec::agentPortMax, kPortMin, kPortMax)},
    {.keyword = "REVOKEREMOTEACCESS", .mask = &Rec::revokeRemoteAccessBitMask, .writeAt = 19, .maskAt = 21,
     .field = flag("remoteAccess", num<&Rec::revokeRemoteAccess>,
                   unsetIf<&Rec::revokeRemoteAccess, &Opts::revokeRemoteAccess>),
     .write = W::switchChoice(&Rec::revokeRemoteAccess, kRemoteAccessRadio, "NONE")},
    {.keyword = "MANAGEDSERVICES", .mask = &Rec::zirModeBitMask, .writeAt = 20, .maskAt = 22,
     .field = radio("zirMode", num<&Rec::zirMode>, kZirModeRadio, same<&Rec::zirMode, &Opts::managedServices>),
     .write = W::special(&C::writeManagedServices)},
    {.keyword = "PASSWORDACCESS", .mask = &Rec::passwordAccessBitMask, .writeAt = 21, .maskAt = 23,
     .field = radio("passwordAccess", num<&Rec::passwordAccess>, kPasswordAccessRadio,
                    same<&Rec::passwordAccess, &Opts::passwordAccess>),
     .write = W::choice(&Rec::passwordAccess, kPasswordAccessRadio, "PROMPT")},
    // The record only tells whether a password is set.
    {.keyword = "PASSWORD", .mask = &Rec::passwordBitMask, .writeAt = 22, .maskAt = 24,
     .field = secret("password", txt<&Rec::password>,
                     {[](C&, Opts& o, Rec& r) { copyField(r.password, o.password[0] ? kGuiSecretMark : ""); },
     [](Opts& o, const Rec& r) {
                       // The record carries the mark in place of the password, so finding the mark
                       // again means the user did not touch it, and storing it would replace the
                       // real password by the mark. Any other text goes into the store, the empty
                       // one included, which clears the password.
                       if (strcmp(r.password, kGuiSecretMark) != 0) storeText(o.password, r.password);
                     }}),
     .write = W::special(&C::writePassword), .bounds = W::width(&Rec::passwordSize, kPasswordWidth)},
    {.keyword = "PASSWORDDIR", .mask = &Rec::passwordDirBitMask, .writeAt = 23, .maskAt = 25,
     .field = text("passwordDir", txt<&Rec::passwordDir>, &Rec::passwordDirSize,
                   copied<&Rec::passwordDir, &Opts::passwordDir>),
     .write = W::text(textAt<&Rec::passwordDir>, kPathWidth, 1), .bounds = W::width(&Rec::passwordDirSize, kPathWidth)},
    {.keyword = "USERS", .mask = &Rec::usersBitMask, .writeAt = 24, .maskAt = 26,
     .field = plain("users", txt<&Rec::users>, {[](C&, Opts& o, Rec& r) { r.users = copyText(o.users); },
     [](Opts& o, const Rec& r) { storeText(o.users, r.users); }}),
     .write = W::wordList(&Rec::users)},
    {.keyword = "GROUPS", .mask = &Rec::groupsBitMask, .writeAt = 25, .maskAt = 27,
     .field = plain("groups", txt<&Rec::groups>, {[](C&, Opts& o, Rec& r) { r.groups = copyText(o.groups); },
     [](Opts& o, const Rec& r) { storeText(o.groups, r.groups); }}),
     .write = W::wordList(&Rec::groups)},
    {.keyword = "ENCRYPTKEY", .mask = &Rec::encryptKeyBitMask, .writeAt = 26, .maskAt = 28,
     .field = radio("encryptKey", num<&Rec::encryptKey>, kEncryptKeyRadio, {[](C&, Opts& o, Rec& r) {
       // Store values other than 0 and 1 all share the last radio, so the record's value is always
       // an index into the three radio words.
       r.encryptKey = o.encryptKey == 0 ? 0 : o.encryptKey == 1 ? 1 : 2;
     },
     [](Opts& o, const Rec& r) {
       // The store is reduced in the same way before the comparison; a store value above 2 is
       // shown as 2 and is not flattened to 2 by a panel that was left alone.
       if ((o.encryptKey == 0 ? 0 : o.encryptKey == 1 ? 1 : 2) != r.encryptKey) o.encryptKey = r.encryptKey;
     }}),
     .write = W::choice(&Rec::encryptKey, kEncryptKeyRadio, "GENERATE")},
    {.keyword = "ENCRYPTIONTYPE", .mask = &Rec::encryptionTypeBitMask, .writeAt = 27, .maskAt = 29,
     .field = radio("encryptionType", num<&Rec::encryptionType>, kEncryptionTypeRadio, {[](C&, Opts& o, Rec& r) {
       r.encryptionType = o.encryptionType == 1 ? 1 : o.encryptionType == 2 ? 2 : 0;
     },
     [](Opts& o, const Rec& r) {
       // A store value that is neither 1 nor 2 is shown as 0 and stays as it is until another
       // radio is chosen.
       if ((o.encryptionType == 1 ? 1 : o.encryptionType == 2 ? 2 : 0) != r.encryptionType)
         o.encryptionType = r.encryptionType;
     }}),
     .write = W::choice(&Rec::encryptionType, kEncryptionTypeRadio, "DES56")},
    {.field = logFrame(&Rec::errorLog, {[](C&, Opts& o, Rec& r) {
       deriveLogFrame(r.errorLog, o.errorLogName, o.errorLogRetention, o.errorLogMode, o.errorLogMax);
     },
     [](Opts& o, const Rec& r) {
       updateLogFrame(r.errorLog, o.errorLogName, o.errorLogRetention, o.errorLogMode, o.errorLogMax);
     }})},
    {.field = heading("Command Line Panel:")},
    {.keyword = "VERBOSE", .mask = &Rec::verboseBitMask, .writeAt = 15, .maskAt = 16,
     .field = radio("verbose", num<&Rec::verbose>, kVerboseRadio, setIf<&Rec::verbose, &Opts::verbosity>),
     .write = W::special(&C::writeVerbose)},
    {.keyword = "SCROLLPROMPT", .mask = &Rec::scrollToEndBitMask, .writeAt = 16, .maskAt = 17,
     .field = flag("scrollPrompt", num<&Rec::scrollPrompt>, same<&Rec::scrollPrompt, &Opts::scrollPrompt>),
     .write = W::special(&C::writeScroll), .bounds = W::range(&Rec::scrollLinesMin, &Rec::scrollLinesMax, 1, 80)},
    {.keyword = "SCROLLLINES", .mask = &Rec::scrollLinesBitMask, .maskAt = 18,
     .field = range("scrollLines", num<&Rec::scrollLines>, num<&Rec::scrollLinesMin>, num<&Rec::scrollLinesMax>,
                    same<&Rec::scrollLines, &Opts::scrollLines>)},
    {.field = heading("Include Exclude Panel:")},
    {.keyword = "INCLEXCL", .mask = &Rec::inclExclBitMask, .writeAt = 29, .maskAt = 77,
     .field = textOfWidth("inclExcl", kIeFileWidth, txt<&Rec::inclExcl>), .write = W::special(&C::writeInclExcl),
     .bounds = W::width(&Rec::includeFsSize, kPathWidth)},
    {.keyword = "DFSINCLEXCL", .mask = &Rec::inclExclDfsBitMask, .maskAt = 78,
     .field = textOfWidth("inclExclDfs", kIeFileWidth, txt<&Rec::inclExclDfs>)},
    {.field = custom([](const C& c, const Rec&) {
       // The dump takes these values from the working store and not from the record it is
       // printing, so for a record derived from the refresh options this part still shows the
       // working store.
       if (c.workingOptions && c.workingOptions->includeExclude)
         TraceIEOptValues(TR_CONFIG, c.workingOptions->includeExclude->fileInExList);
     })},
    {.keyword = "INCLUDE", .mask = &Rec::fileInExListBitMask, .maskAt = 53, .field = number("fileInExList", zero)},
    {.keyword = "INCLUDE.ARCHIVE", .mask = &Rec::fileInExListBitMask, .maskAt = 54},
    {.keyword = "INCLUDE.BACKUP", .mask = &Rec::fileInExListBitMask, .maskAt = 55},
    {.keyword = "INCLUDE.FILE", .mask = &Rec::fileInExListBitMask, .maskAt = 56},
    {.keyword = "INCLUDE.IMAGE", .mask = &Rec::fileInExListBitMask, .maskAt = 57},
    {.keyword = "INCLUDE.FS", .mask = &Rec::fileInExListBitMask, .maskAt = 58},
    {.keyword = "EXCLUDE", .mask = &Rec::fileInExListBitMask, .maskAt = 59},
    {.keyword = "EXCLUDE.ARCHIVE", .mask = &Rec::fileInExListBitMask, .maskAt = 60},
    {.keyword = "EXCLUDE.BACKUP", .mask = &Rec::fileInExListBitMask, .maskAt = 61},
    {.keyword = "EXCLUDE.DIR", .mask = &Rec::fileInExListBitMask, .maskAt = 62},
    {.keyword = "EXCLUDE.FILE", .mask = &Rec::fileInExListBitMask, .maskAt = 63},
    {.keyword = "EXCLUDE.FILE.BACKUP", .mask = &Rec::fileInExListBitMask, .maskAt = 64},
    {.keyword = "EXCLUDE.FILE.SPACEMGMT", .mask = &Rec::fileInExListBitMask, .maskAt = 65},
    {.keyword = "EXCLUDE.FS", .mask = &Rec::fileInExListBitMask, .maskAt = 66},
    {.keyword = "EXCLUDE.IMAGE", .mask = &Rec::fileInExListBitMask, .maskAt = 67},
    {.keyword = "EXCLUDE.SPACEMGMT", .mask = &Rec::fileInExListBitMask, .maskAt = 68},
    {.keyword = "INCLUDE.ENCRYPTION", .mask = &Rec::fileInExListBitMask, .maskAt = 69},
    {.keyword = "EXCLUDE.ENCRYPTION", .mask = &Rec::fileInExListBitMask, .maskAt = 70},
    {.keyword = "INCLUDE.COMPRESSION", .mask = &Rec::fileInExListBitMask, .maskAt = 71},
    {.keyword = "EXCLUDE.COMPRESSION", .mask = &Rec::fileInExListBitMask, .maskAt = 72},
    {.keyword = "INCLUDE.SUBFILE", .mask = &Rec::fileInExListBitMask, .maskAt = 73},
    {.keyword = "EXCLUDE.SUBFILE", .mask = &Rec::fileInExListBitMask, .maskAt = 74},
    {.keyword = "INCLUDE.SYSTEMOBJECT", .mask = &Rec::fileInExListBitMask, .maskAt = 75},
    {.keyword = "INCLUDE.SYSTEMSTATE", .mask = &Rec::fileInExListBitMask, .maskAt = 76},
    {.field = lines("inclExclInList", &Rec::inclExclInList,
                    [](C&, Opts& o, Rec& r) { r.inclExclInList = rawStatements(&o); })},
    {.field = lines("inclExclOutList", &Rec::inclExclOutList)},
    {.field = flag("inclExclListChanged", num<&Rec::inclExclListChanged>)},
    {.field = lines("mcList", &Rec::mcList, [](C& c, Opts&, Rec& r) {
       // Cleared memory, so the field is an empty text when getMCInfo returns early for want of a
       // session. The size has to be kGuiDefaultMcSize because getMCInfo uses that as the limit of
       // the buffer. If the allocation fails, getMCInfo sees the null pointer and leaves the name
       // out.
       r.defaultMC = static_cast<char*>(calloc(1, kGuiDefaultMcSize));
       c.getMCInfo(&r.mcList, &r.defaultMC);
     })},
    {.field = plain("defaultMC", txt<&Rec::defaultMC>)},
    {.field = heading("Backup Panel:")},
    {.keyword = "COMPRESSION", .mask = &Rec::compressionBitMask, .writeAt = 30, .maskAt = 30,
     .field = flag("compression", num<&Rec::compression>, same<&Rec::compression, &Opts::compression>),
     .write = W::special(&C::writeCompression)},
    {.keyword = "COMPRESSALWAYS", .mask = &Rec::compressAlwaysBitMask, .writeAt = 31, .maskAt = 31,
     .field = flag("compressAlways", num<&Rec::compressAlways>, same<&Rec::compressAlways, &Opts::compressAlways>),
     .write = W::flag(&Rec::compressAlways)},
    {.keyword = "DOMAIN", .mask = &Rec::domainBitMask, .writeAt = 40, .maskAt = 40,
     .field = flag("domainAllLocal", num<&Rec::domainAllLocal>,
                   {[](C&, Opts& o, Rec& r) { r.domainAllLocal = (o.allLocal || (o.domainKeywords & 0x01)) ? 1 : 0; },
     [](Opts& o, const Rec& r) {
                     // The option counts as on through either the flag or the lowest keyword bit,
                     // and both sides are reduced to yes or no first. If nothing changed, the
                     // store keeps whichever of the two it had.
                     if ((o.allLocal || (o.domainKeywords & 0x01)) == (r.domainAllLocal != 0)) return;
                     o.allLocal = r.domainAllLocal ? 1 : 0;
                     // Clearing the flag is not enough to switch the option off: with the keyword
                     // bit still set, the next derivation would show it as on again. Switching on
                     // needs the flag only.
                     if (!r.domainAllLocal) o.domainKeywords &= ~0x01u;
                   }}),
     .write = W::special(&C::writeDomain)},
    {.keyword = "DOMAIN.IMAGE", .mask = &Rec::imageDomainBitMask, .writeAt = 41, .maskAt = 41,
     .write = W::special(&C::writeImageDomain)},
    {.mask = &Rec::domainBitMask,
     .field = flag("domainAllLofs", num<&Rec::domainAllLofs>, setIf<&Rec::domainAllLofs, &Opts::allLofs>)},
    {.mask = &Rec::domainBitMask,
     .field =
         flag("domainAllAutoLofs", num<&Rec::domainAllAutoLofs>, setIf<&Rec::domainAllAutoLofs, &Opts::allAutoLofs>)},
    {.mask = &Rec::domainBitMask,
     .field = flag("domainAllAutoNfs", num<&Rec::domainAllAutoNfs>, setIf<&Rec::domainAllAutoNfs, &Opts::allAutoNfs>)},
    {.mask = &Rec::domainBitMask,
     .field = flag("domainAllNfs", num<&Rec::domainAllNfs>, setIf<&Rec::domainAllNfs, &Opts::allNfs>)},
    {.field = lines("domainList", &Rec::domainList, {[](C&, Opts& o, Rec& r) { r.domainList = explicitDomain(&o); },
     [](Opts& o, const Rec& r) { replaceExplicitDomain(&o, r.domainList); }})},
    {.field = lines("domainRemoveList", &Rec::domainRemoveList,
                    {[](C&, Opts& o, Rec& r) { r.domainRemoveList = copyNames(o.domainRemoved); },
     [](Opts& o, const Rec& r) { replaceNames(o.domainRemoved, r.domainRemoveList); }})},
    {.field = lines("domainNotFoundList", &Rec::domainNotFoundList)},
    {.field = lines("imageDomainList", &Rec::imageDomainList,
                    {[](C&, Opts& o, Rec& r) { r.imageDomainList = copyNames(o.domainImage); },
     [](Opts& o, const Rec& r) { replaceNames(o.domainImage, r.imageDomainList); }})},
    {.field = lines("localFileSpaceList", &Rec::localFileSpaceList)},
    {.field = lines("networkFileSpaceList", &Rec::networkFileSpaceList)},
    {.field = lines("removableFileSpaceList", &Rec::removableFileSpaceList)},
    {.field = lines("rawVolumeList", &Rec::rawVolumeList,
                    [](C& c, Opts&, Rec& r) { r.rawVolumeList = c.getRawVolumeList(); })},
    {.keyword = "MEMORYEFFICIENTBACKUP", .mask = &Rec::memoryEfficientBackupBitMask, .writeAt = 32, .maskAt = 32,
     .field = flag("memoryEfficientBackup", num<&Rec::memoryEfficientBackup>,
                   same<&Rec::memoryEfficientBackup, &Opts::memoryEfficientBackup>),
     .write = W::flag(&Rec::memoryEfficientBackup)},
    {.keyword = "BACKUPREGISTRY", .mask = &Rec::backupRegistryBitMask, .writeAt = 33, .maskAt = 36,
     .field = flag("backupRegistry", num<&Rec::backupRegistry>, same<&Rec::backupRegistry, &Opts::backupRegistry>),
     .write = W::flag(&Rec::backupRegistry)},
    {.keyword = "PRESERVELASTACCESSDATE", .mask = &Rec::preserveLastAccessDateBitMask, .writeAt = 34, .maskAt = 37,
     .field = flag("preserveLastAccessDate", num<&Rec::preserveLastAccessDate>,
                   same<&Rec::preserveLastAccessDate, &Opts::preserveLastAccessDate>),
     .write = W::flag(&Rec::preserveLastAccessDate)},
    {.keyword = "RESETARCHIVEATTRIBUTE", .mask = &Rec::resetArchiveAttributeBitMask, .writeAt = 35, .maskAt = 38,
     .field = flag("resetArchiveAttribute", num<&Rec::resetArchiveAttribute>,
                   same<&Rec::resetArchiveAttribute, &Opts::resetArchiveAttribute>),
     .write = W::flag(&Rec::resetArchiveAttribute)},
    {.keyword = "EFSDECRYPT", .mask = &Rec::efsDecryptBitMask, .writeAt = 36, .maskAt = 39,
     .field = flag("efsDecrypt", num<&Rec::efsDecrypt>, same<&Rec::efsDecrypt, &Opts::efsDecrypt>),
     .write = W::flag(&Rec::efsDecrypt)},
    {.keyword = "CHANGINGRETRIES", .mask = &Rec::changingRetriesBitMask, .writeAt = 37, .maskAt = 33,
     .field = range("changingRetries", num<&Rec::changingRetries>, num<&Rec::changingRetriesMin>,
                    num<&Rec::changingRetriesMax>, same<&Rec::changingRetries, &Opts::changingRetries>),
     .write = W::number(&Rec::changingRetries),
     .bounds = W::range(&Rec::changingRetriesMin, &Rec::changingRetriesMax, 0, 4)},
    {.field = derived([](C& c, Opts&, Rec& r) { c.getDirMCList(&r.dirMCList); })},
    {.keyword = "DIRMC", .mask = &Rec::dirMCBitMask, .writeAt = 39, .maskAt = 35,
     .field = plain("dirMC", txt<&Rec::dirMC>, {[](C&, Opts& o, Rec& r) { r.dirMC = copyText(o.dirMc); },
     [](Opts& o, const Rec& r) { storeText(o.dirMc, r.dirMC); }}),
     .write = W::special(&C::writeDirMC)},
    {.keyword = "SUBFILEBACKUP", .mask = &Rec::subfileBackupBitMask, .writeAt = 47, .maskAt = 46,
     .field = flag("subfileBackup", num<&Rec::subfileBackup>, same<&Rec::subfileBackup, &Opts::subfileBackup>),
     .write = W::flag(&Rec::subfileBackup)},
    {.keyword = "SUBFILECACHEPATH", .mask = &Rec::subfileCachePathBitMask, .writeAt = 48, .maskAt = 47,
     .field = plain("subfileCachePath", txt<&Rec::subfileCachePath>,
                    copied<&Rec::subfileCachePath, &Opts::subfileCachePath>),
     .write = W::special(&C::writeSubfileCache),
     .bounds = W::range(&Rec::subfileCacheSizeMin, &Rec::subfileCacheSizeMax, 1, 1024)},
    {.keyword = "SUBFILECACHESIZE", .mask = &Rec::subfileCacheSizeBitMask, .maskAt = 48,
     .field = range("subfileCacheSize", num<&Rec::subfileCacheSize>, num<&Rec::subfileCacheSizeMin>,
                    num<&Rec::subfileCacheSizeMax>, {[](C&, Opts& o, Rec& r) {
                      // Bytes to whole megabytes, rounded down: 10485760 becomes 10, and so does
                      // 11000000. The way back compares in the same rounded form, so the second
                      // value is kept unless the GUI changes the number.
                      r.subfileCacheSize = static_cast<int32_t>(o.subfileCacheSize / 1048576);
                    },
     [](Opts& o, const Rec& r) {
                       if (static_cast<int32_t>(o.subfileCacheSize / 1048576) != r.subfileCacheSize)
                         o.subfileCacheSize = static_cast<decltype(o.subfileCacheSize)>(r.subfileCacheSize) * 1048576;
                     }})},
    {.keyword = "AFSBACKUPMNTPNT", .mask = &Rec::afsBackupMntPntBitMask, .writeAt = 42, .maskAt = 42,
     .field =
         flag("afsBackupMntPnt", num<&Rec::afsBackupMntPnt>, isOne<&Rec::afsBackupMntPnt, &Opts::afsBackupMntPnt>),
     .write = W::flag(&Rec::afsBackupMntPnt)},
    {.keyword = "DFSBACKUPMNTPNT", .mask = &Rec::dfsBackupMntPntBitMask, .writeAt = 43, .maskAt = 43,
     .field =
         flag("dfsBackupMntPnt", num<&Rec::dfsBackupMntPnt>, isOne<&Rec::dfsBackupMntPnt, &Opts::dfsBackupMntPnt>),
     .write = W::flag(&Rec::dfsBackupMntPnt)},
    {.mask = &Rec::backupSymlinkedFilesBitMask, .writeAt = 45,
     .field = flag("backupSymlinkedFiles", num<&Rec::backupSymlinkedFiles>),
     .write = W::remember(&Rec::backupSymlinkedFiles)},
    {.keyword = "ARCHSYMLINKASFILE", .mask = &Rec::archSymlinkAsFileBitMask, .writeAt = 44, .maskAt = 44,
     .field = flag("archSymlinkAsFile", num<&Rec::archSymlinkAsFile>,
                   isOne<&Rec::archSymlinkAsFile, &Opts::archSymlinkAsFile>),
     .write = W::flag(&Rec::archSymlinkAsFile)},
    {.field = lines("virtualMountPointList", &Rec::virtualMountPointList,
                    {[](C&, Opts& o, Rec& r) { r.virtualMountPointList = namesToLines(o.fileSpaceList); },
     [](Opts& o, const Rec& r) { replaceNames(o.fileSpaceList, r.virtualMountPointList); }})},
    {.keyword = "VIRTUALMOUNTPOINT", .mask = &Rec::virtualMountPointListBitMask, .writeAt = 46, .maskAt = 45,
     .field = flag("virtualMountPointListChanged", num<&Rec::virtualMountPointListChanged>),
     .write = W::special(&C::writeVirtualMountPoints)},
    {.keyword = "INCRTHRESHOLD", .mask = &Rec::incrThresholdBitMask, .writeAt = 38, .maskAt = 34,
     .field = range("incrThreshold", num<&Rec::incrThreshold>, num<&Rec::incrThresholdMin>,
                    num<&Rec::incrThresholdMax>, same<&Rec::incrThreshold, &Opts::incrThreshold>),
     .write = W::number(&Rec::incrThreshold),
     .bounds = W::range(&Rec::incrThresholdMin, &Rec::incrThresholdMax, 0, 2000000000)},
    {.keyword = "CLUSTERNODE", .mask = &Rec::clusterNodeBitMask, .writeAt = 49, .maskAt = 49,
     .field = flag("clusterNode", num<&Rec::clusterNode>, same<&Rec::clusterNode, &Opts::clusterNode>),
     .write = W::flag(&Rec::clusterNode)},
    {.mask = &Rec::optionsFilePathBitMask,
     .field = text("optionsFilePath", txt<&Rec::optionsFilePath>, &Rec::optionsFilePathSize)},
    {.keyword = "CHECKTHRESHOLDS", .mask = &Rec::checkThresholdsBitMask, .writeAt = 100, .maskAt = 137,
     .field = rangeOf("checkThresholds", kCheckThresholdsRange, num<&Rec::checkThresholds>,
                      same<&Rec::checkThresholds, &Opts::checkThresholds>),
     .write = W::number(&Rec::checkThresholds)},
    {.keyword = "RECONCILEINTERVAL", .mask = &Rec::reconcileIntervalBitMask, .writeAt = 101, .maskAt = 138,
     .field = rangeOf("reconcileInterval", kReconcileIntervalRange, num<&Rec::reconcileInterval>,
                      same<&Rec::reconcileInterval, &Opts::reconcileInterval>),
     .write = W::number(&Rec::reconcileInterval)},
    {.keyword = "MAXRECALLDAEMONS", .mask = &Rec::maxRecallDaemonsBitMask, .writeAt = 102, .maskAt = 139,
     .field = rangeOf("maxRecallDaemons", kMaxRecallDaemonsRange, num<&Rec::maxRecallDaemons>,
                      same<&Rec::maxRecallDaemons, &Opts::maxRecallDaemons>),
     .write = W::number(&Rec::maxRecallDaemons)},
    {.keyword = "MINRECALLDAEMONS", .mask = &Rec::minRecallDaemonsBitMask, .writeAt = 103, .maskAt = 140,
     .field = rangeOf("minRecallDaemons", kMinRecallDaemonsRange, num<&Rec::minRecallDaemons>,
                      same<&Rec::minRecallDaemons, &Opts::minRecallDaemons>),
     .write = W::number(&Rec::minRecallDaemons)},
    {.keyword = "MAXRECONCILEPROC", .mask = &Rec::maxReconcileProcBitMask, .writeAt = 104, .maskAt = 141,
     .field = rangeOf("maxReconcileProc", kMaxReconcileProcRange, num<&Rec::maxReconcileProc>,
                      same<&Rec::maxReconcileProc, &Opts::maxReconcileProc>),
     .write = W::number(&Rec::maxReconcileProc)},
    {.keyword = "MAXTHRESHOLDPROC", .mask = &Rec::maxThresholdProcBitMask, .writeAt = 105, .maskAt = 142,
     .field = rangeOf("maxThresholdProc", kMaxThresholdProcRange, num<&Rec::maxThresholdProc>,
                      same<&Rec::maxThresholdProc, &Opts::maxThresholdProc>),
     .write = W::number(&Rec::maxThresholdProc)},
    {.keyword = "MIGFILEEXPIRATION", .mask = &Rec::migFileExpirationBitMask, .writeAt = 106, .maskAt = 143,
     .field = rangeOf("migFileExpiration", kMigFileExpirationRange, num<&Rec::migFileExpiration>,
                      same<&Rec::migFileExpiration, &Opts::migFileExpiration>),
     .write = W::number(&Rec::migFileExpiration)},
    {.keyword = "OPTIONFORMAT", .mask = &Rec::optionFormatBitMask, .writeAt = 107, .maskAt = 144,
     .field = radio("optionFormat", num<&Rec::optionFormatStandard>, kOptionFormatRadio,
                    {[](C&, Opts& o, Rec& r) { r.optionFormatStandard = o.optionFormat == 0 ? 1 : 0; },
     [](Opts& o, const Rec& r) {
                       // The store's 0 is the record's 1, so agreement means that one of the two
                       // is zero and the other is not. A store value other than 0 or 1 is shown as
                       // not standard and is only overwritten when the choice changes.
                       if ((o.optionFormat == 0) != (r.optionFormatStandard != 0)) o.optionFormat = r.optionFormatStandard ? 0 : 1;
                     }}),
     .write = W::switchChoice(&Rec::optionFormatStandard, kOptionFormatRadio, "SHORT")},
    {.keyword = "KERNELMESSAGES", .mask = &Rec::kernelMessagesBitMask, .writeAt = 108, .maskAt = 145,
     .field = flag("kernelMessages", num<&Rec::kernelMessages>, isOne<&Rec::kernelMessages, &Opts::kernelMessages>),
     .write = W::flag(&Rec::kernelMessages)},
    {.keyword = "RESTOREMIGSTATE", .mask = &Rec::restoreMigStateBitMask, .writeAt = 109, .maskAt = 146,
     .field =
         flag("restoreMigState", num<&Rec::restoreMigState>, isOne<&Rec::restoreMigState, &Opts::restoreMigState>),
     .write = W::flag(&Rec::restoreMigState)},
    {.keyword = "SKIPMIGRATED", .mask = &Rec::skipMigratedBitMask, .writeAt = 110, .maskAt = 147,
     .field = flag("skipMigrated", num<&Rec::skipMigrated>, isOne<&Rec::skipMigrated, &Opts::skipMigrated>),
     .write = W::flag(&Rec::skipMigrated)},
    {.keyword = "RESTOREMIGSTATE", .mask = &Rec::restoreMigState2BitMask, .writeAt = 111, .maskAt = 148,
     .field =
         flag("restoreMigState2", num<&Rec::restoreMigState2>, isOne<&Rec::restoreMigState2, &Opts::restoreMigState>),
     .write = W::flag(&Rec::restoreMigState2)},
    {.keyword = "RESTORECHECKSTUBACCESS", .mask = &Rec::restoreCheckStubAccessBitMask, .writeAt = 112, .maskAt = 149,
     .field = flag("restoreCheckStubAccess", num<&Rec::restoreCheckStubAccess>,
                   isOne<&Rec::restoreCheckStubAccess, &Opts::restoreCheckStubAccess>),
     .write = W::flag(&Rec::restoreCheckStubAccess)},
    {.keyword = "CHECKREPARSECONTENT", .mask = &Rec::checkReparseContentBitMask, .writeAt = 113, .maskAt = 150,
     .field = flag("checkReparseContent", num<&Rec::checkReparseContent>,
                   isOne<&Rec::checkReparseContent, &Opts::checkReparseContent>),
     .write = W::flag(&Rec::checkReparseContent)},
    {.field = heading("Restore Panel:")},
    {.keyword = "REPLACE", .mask = &Rec::replaceBitMask, .writeAt = 50, .maskAt = 50,
     .field = radio("replace", num<&Rec::replace>, kReplaceRadio, {[](C&, Opts& o, Rec& r) {
       // YES and ALL share radio 2; the replaceReadOnly row tells them apart. updateReplace
       // repeats this mapping to find out whether anything changed, so the two must agree.
       r.replace = o.replace == 2 ? 2 : o.replace == 3 ? 1 : o.replace == 4 ? 2 : 0;
     },
     [](Opts& o, const Rec& r) { updateReplace(o, r); }}),
     .write = W::special(&C::writeReplace)},
    {.keyword = "REPLACE", .mask = &Rec::replaceReadOnlyBitMask, .maskAt = 51,
     .field = flag("replaceReadOnly", num<&Rec::replaceReadOnly>,
                   {[](C&, Opts& o, Rec& r) { r.replaceReadOnly = o.replace == 4; },
     [](Opts& o, const Rec& r) { updateReplace(o, r); }})},
    {.keyword = "MAKESPARSEFILE", .mask = &Rec::makeSparseFileBitMask, .writeAt = 51, .maskAt = 52,
     .field = flag("makeSparseFile", num<&Rec::makeSparseFile>, same<&Rec::makeSparseFile, &Opts::makeSparseFile>),
     .write = W::flag(&Rec::makeSparseFile)},
    {.field = heading("Schedule Panel:")},
    {.keyword = "SCHEDMODE", .mask = &Rec::schedModeBitMask, .writeAt = 56, .maskAt = 79,
     .field = radio("schedMode", num<&Rec::schedMode>, kSchedModeRadio,
                    {[](C&, Opts& o, Rec& r) { r.schedMode = o.schedMode == 2 ? 1 : 0; },
     [](Opts& o, const Rec& r) {
                       // The store uses 1 and 2 and the radio 0 and 1. A store value that is
                       // neither is shown as radio 0 and stays until the choice changes, when 1 or
                       // 2 is written.
                       if ((o.schedMode == 2) != (r.schedMode != 0)) o.schedMode = r.schedMode ? 2 : 1;
                     }}),
     .write = W::choice(&Rec::schedMode, kSchedModeRadio, "POLLING")},
    {.keyword = "SESSIONINITIATION", .mask = &Rec::sessionInitiationBitMask, .writeAt = 54, .maskAt = 83,
     .field = radio("sessionInitiation", num<&Rec::sessionInitiationServerOnly>, kSessionInitiationRadio,
                    {[](C&, Opts& o, Rec& r) { r.sessionInitiationServerOnly = o.sessionInitiation != 1 ? 1 : 0; },
     [](Opts& o, const Rec& r) {
                       // Any store value but 1 is shown as server only, zero included. Comparing
                       // in that form keeps such a value; a changed choice writes 2 for server
                       // only and 1 for either side.
                       if ((o.sessionInitiation != 1) != (r.sessionInitiationServerOnly != 0))
                         o.sessionInitiation = r.sessionInitiationServerOnly ? 2 : 1;
                     }}),
     .write = W::choice(&Rec::sessionInitiationServerOnly, kSessionInitiationRadio, "CLIENT")},
    {.keyword = "QUERYSCHEDPERIOD", .mask = &Rec::querySchedPeriodBitMask, .writeAt = 55, .maskAt = 80,
     .field = range("querySchedPeriod", num<&Rec::querySchedPeriod>, num<&Rec::querySchedPeriodMin>,
                    num<&Rec::querySchedPeriodMax>, same<&Rec::querySchedPeriod, &Opts::querySchedPeriod>),
     .write = W::number(&Rec::querySchedPeriod),
     .bounds = W::range(&Rec::querySchedPeriodMin, &Rec::querySchedPeriodMax, 1, 9999)},
    {.keyword = "TCPCLIENTADDRESS", .mask = &Rec::tcpClientAddressBitMask, .writeAt = 52, .maskAt = 81,
     .field =
         text("tcpClientAddress", txt<&Rec::tcpClientAddress>, &Rec::tcpClientAddressSize, {[](C&, Opts& o, Rec& r) {
           copyField(r.tcpClientAddress, o.tcpClientAddress[0] ? o.tcpClientAddress : "localhost");
         },
     [](Opts& o, const Rec& r) {
            if (!o.tcpClientAddress[0] && strcmp(r.tcpClientAddress, "localhost") == 0) return;
            storeText(o.tcpClientAddress, r.tcpClientAddress);
          }}),
     .write = W::special(&C::writeClientAddress), .bounds = W::width(&Rec::tcpClientAddressSize, kNameWidth)},
    {.keyword = "TCPCLIENTPORT", .mask = &Rec::tcpClientPortBitMask, .writeAt = 53, .maskAt = 82,
     .field = range("tcpClientPort", num<&Rec::tcpClientPort>, num<&Rec::tcpClientPortMin>,
                    num<&Rec::tcpClientPortMax>, same<&Rec::tcpClientPort, &Opts::tcpClientPort>),
     .write = W::number(&Rec::tcpClientPort),
     .bounds = W::range(&Rec::tcpClientPortMin, &Rec::tcpClientPortMax, kPortMin, kPortMax)},
    {.keyword = "RETRYPERIOD", .mask = &Rec::retryPeriodBitMask, .writeAt = 57, .maskAt = 84,
     .field = range("retryPeriod", num<&Rec::retryPeriod>, num<&Rec::retryPeriodMin>, num<&Rec::retryPeriodMax>,
                    same<&Rec::retryPeriod, &Opts::retryPeriod>),
     .write = W::number(&Rec::retryPeriod), .bounds = W::range(&Rec::retryPeriodMin, &Rec::retryPeriodMax, 1, 9999)},
    {.keyword = "MAXCMDRETRIES", .mask = &Rec::maxCmdRetriesBitMask, .writeAt = 58, .maskAt = 85,
     .field = range("maxCmdRetries", num<&Rec::maxCmdRetries>, num<&Rec::maxCmdRetriesMin>,
                    num<&Rec::maxCmdRetriesMax>, same<&Rec::maxCmdRetries, &Opts::maxCmdRetries>),
     .write = W::number(&Rec::maxCmdRetries),
     .bounds = W::range(&Rec::maxCmdRetriesMin, &Rec::maxCmdRetriesMax, 0, 9999)},
    // A schedule command is the waiting one when the command waits, else the other.
    {.keyword = "POSTSCHEDULECMD", .mask = &Rec::postSchedCmdBitMask, .writeAt = 59, .maskAt = 86,
     .field = text("postSchedCmd", txt<&Rec::postSchedCmd>, &Rec::postSchedCmdSize, {[](C&, Opts& o, Rec& r) {
       // The store has two texts, one for a command that is waited for and one for a command that
       // is not; the record has one text and a flag, so the store's flag picks the text to show.
       copyField(r.postSchedCmd, o.postCmdWaits ? o.postScheduleCmd : o.postNScheduleCmd);
     },
     [](Opts& o, const Rec& r) {
       // The record's flag picks the target, not the store's: the row that puts the flag back
       // comes later in the table, so postCmdWaits still has its old value here. With the flag
       // switched on in the GUI, the text must land in postScheduleCmd.
       storeText(r.postSchedCmdWait ? o.postScheduleCmd : o.postNScheduleCmd, r.postSchedCmd);
     }}),
     .write = W::special(&C::writeScheduleCommands), .bounds = W::width(&Rec::postSchedCmdSize, kIeFileWidth)},
    {.keyword = "POSTNSCHEDULECMD", .mask = &Rec::postNSchedCmdBitMask, .maskAt = 88,
     .field =
         flag("postSchedCmdWait", num<&Rec::postSchedCmdWait>, setIf<&Rec::postSchedCmdWait, &Opts::postCmdWaits>)},
    {.field = flag("postSchedCmdBlocked", num<&Rec::postSchedCmdBlocked>,
                   setIf<&Rec::postSchedCmdBlocked, &Opts::serverClearedPostCmd>)},
    {.keyword = "PRESCHEDULECMD", .mask = &Rec::preSchedCmdBitMask, .maskAt = 87,
     .field = text("preSchedCmd", txt<&Rec::preSchedCmd>, &Rec::preSchedCmdSize, {[](C&, Opts& o, Rec& r) {
       copyField(r.preSchedCmd, o.preCmdWaits ? o.preScheduleCmd : o.preNScheduleCmd);
     },
     [](Opts& o, const Rec& r) {
       // As for the command after the schedule, the record's flag is asked because the store's own
       // flag is brought up to date by a later row.
       storeText(r.preSchedCmdWait ? o.preScheduleCmd : o.preNScheduleCmd, r.preSchedCmd);
     }}),
     .bounds = W::width(&Rec::preSchedCmdSize, kIeFileWidth)},
    {.keyword = "PRENSCHEDULECMD", .mask = &Rec::preNSchedCmdBitMask, .maskAt = 89,
     .field = flag("preSchedCmdWait", num<&Rec::preSchedCmdWait>, setIf<&Rec::preSchedCmdWait, &Opts::preCmdWaits>)},
    {.field = flag("preSchedCmdBlocked", num<&Rec::preSchedCmdBlocked>,
                   setIf<&Rec::preSchedCmdBlocked, &Opts::serverClearedPreCmd>)},
    {.keyword = "RUNASSERVICE", .mask = &Rec::runAsServiceBitMask, .writeAt = 60, .maskAt = 93,
     .field = flag("runAsService", num<&Rec::runAsService>, same<&Rec::runAsService, &Opts::runAsService>),
     .write = W::flag(&Rec::runAsService)},
    {.keyword = "SCHEDCMDDISABLED", .mask = &Rec::schedCmdDisabledBitMask, .writeAt = 62, .maskAt = 94,
     .field =
         flag("schedCmdDisabled", num<&Rec::schedCmdDisabled>, same<&Rec::schedCmdDisabled, &Opts::schedCmdDisabled>),
     .write = W::flag(&Rec::schedCmdDisabled)},
    {.keyword = "SCHEDRESTRETRDISABLED", .mask = &Rec::schedRestRetrDisabledBitMask, .writeAt = 63, .maskAt = 95,
     .field = flag("schedRestRetrDisabled", num<&Rec::schedRestRetrDisabled>,
                   same<&Rec::schedRestRetrDisabled, &Opts::schedRestRetrDisabled>),
     .write = W::flag(&Rec::schedRestRetrDisabled)},
    {.keyword = "SCHEDLOGNAME", .frame = &Rec::schedLog, .frameMask = &optLogFrame::pathFileNameBitMask,
     .writeAt = 64, .maskAt = 90, .write = W::special(&C::writeSchedLog)},
    {.keyword = "SCHEDLOGRETENTION", .frame = &Rec::schedLog, .frameMask = &optLogFrame::retentionBitMask,
     .maskAt = 91},
    {.keyword = "SCHEDLOGMAX", .frame = &Rec::schedLog, .frameMask = &optLogFrame::maxLogSizeBitMask, .maskAt = 92},
    {.keyword = "SRVPREPOSTSCHEDDISABLED", .mask = &Rec::srvPrePostSchedDisabledBitMask, .writeAt = 61, .maskAt = 96,
     .field = flag("srvPrePostSchedDisabled", num<&Rec::srvPrePostSchedDisabled>,
                   same<&Rec::srvPrePostSchedDisabled, &Opts::srvPrePostSchedDisabled>),
     .write = W::flag(&Rec::srvPrePostSchedDisabled)},
    {.field = logFrame(&Rec::schedLog, {[](C&, Opts& o, Rec& r) {
       deriveLogFrame(r.schedLog, o.schedLogName, o.schedLogRetention, o.schedLogMode, o.schedLogMax);
     },
     [](Opts& o, const Rec& r) {
       updateLogFrame(r.schedLog, o.schedLogName, o.schedLogRetention, o.schedLogMode, o.schedLogMax);
     }})},
    {.field = heading("Image Snapshot Panel:")},
    {.keyword = "IMAGEGAPSIZE", .mask = &Rec::imageGapSizeBitMask, .writeAt = 65, .maskAt = 97,
     .field = range("imageGapSize", num<&Rec::imageGapSize>, num<&Rec::imageGapSizeMin>, num<&Rec::imageGapSizeMax>,
                    same<&Rec::imageGapSize, &Opts::imageGapSize>),
     .write = W::special(&C::writeImageGapSize),
     .bounds = W::range(&Rec::imageGapSizeMin, &Rec::imageGapSizeMax, 0, UINT32_MAX)},
    {.mask = &Rec::imageGapSizeBitMask,
     .field = number("imageGapSizeUnit", num<&Rec::imageGapSizeUnit>,
                     same<&Rec::imageGapSizeUnit, &Opts::imageGapSizeUnit>)},
    {.keyword = "SNAPSHOTFSIDLERETRIES", .mask = &Rec::fsIdleRetriesBitMask, .writeAt = 68, .maskAt = 100,
     .field = range("fsIdleRetries", num<&Rec::fsIdleRetries>, num<&Rec::fsIdleRetriesMin>,
                    num<&Rec::fsIdleRetriesMax>, same<&Rec::fsIdleRetries, &Opts::snapshotFsIdleRetries>),
     .write = W::number(&Rec::fsIdleRetries),
     .bounds = W::range(&Rec::fsIdleRetriesMin, &Rec::fsIdleRetriesMax, 0, 99)},
    {.keyword = "SNAPSHOTFSIDLEWAIT", .mask = &Rec::fsIdleWaitBitMask, .writeAt = 69, .maskAt = 101,
     .field = range("fsIdleWait", num<&Rec::fsIdleWait>, num<&Rec::fsIdleWaitMin>, num<&Rec::fsIdleWaitMax>,
                    same<&Rec::fsIdleWait, &Opts::snapshotFsIdleWait>),
     .write = W::special(&C::writeFsIdleWait), .bounds = W::range(&Rec::fsIdleWaitMin, &Rec::fsIdleWaitMax, 0, 999)},
    {.mask = &Rec::fsIdleWaitBitMask,
     .field = number("fsIdleWaitUnit", num<&Rec::fsIdleWaitUnit>, same<&Rec::fsIdleWaitUnit, &Opts::fsIdleWaitUnit>)},
    {.mask = &Rec::fsIdleWaitBitMask,
     .field = number("fsIdleWaitMinValue", num<&Rec::fsIdleWaitMinValue>,
                     same<&Rec::fsIdleWaitMinValue, &Opts::fsIdleWaitMin>)},
    {.mask = &Rec::fsIdleWaitBitMask,
     .field = number("fsIdleWaitMinUnit", num<&Rec::fsIdleWaitMinUnit>,
                     same<&Rec::fsIdleWaitMinUnit, &Opts::fsIdleWaitMinUnit>)},
    {.mask = &Rec::fsIdleWaitBitMask,
     .field = flag("fsIdleWaitMinSet", num<&Rec::fsIdleWaitMinSet>,
                   setIf<&Rec::fsIdleWaitMinSet, &Opts::fsIdleWaitMinGiven>)},
    {.keyword = "SNAPSHOTCACHESIZE", .mask = &Rec::snapshotCacheSizeBitMask, .writeAt = 70, .maskAt = 102,
     .field = range("snapshotCacheSize", num<&Rec::snapshotCacheSize>, num<&Rec::snapshotCacheSizeMin>,
                    num<&Rec::snapshotCacheSizeMax>, same<&Rec::snapshotCacheSize, &Opts::snapshotCacheSize>),
     .write = W::number(&Rec::snapshotCacheSize),
     .bounds = W::range(&Rec::snapshotCacheSizeMin, &Rec::snapshotCacheSizeMax, 1, 100)},
    {.keyword = "SNAPSHOTCACHELOCATION", .mask = &Rec::snapshotCacheLocationBitMask, .writeAt = 71, .maskAt = 103,
     .field = text("snapshotCacheLocation", txt<&Rec::snapshotCacheLocation>, &Rec::snapshotCacheLocationSize,
                   copied<&Rec::snapshotCacheLocation, &Opts::snapshotCacheLocation>),
     .write = W::text(textAt<&Rec::snapshotCacheLocation>, kLongPathWidth, 1),
     .bounds = W::width(&Rec::snapshotCacheLocationSize, kLongPathWidth)},
    {.keyword = "PRESNAPSHOTCMD", .mask = &Rec::preSnapCmdBitMask, .writeAt = 72, .maskAt = 104,
     .field = text("preSnapCmd", txt<&Rec::preSnapCmd>, &Rec::preSnapCmdSize,
                   copied<&Rec::preSnapCmd, &Opts::preSnapshotCmd>),
     .write = W::special(&C::writeSnapshotCommands), .bounds = W::width(&Rec::preSnapCmdSize, kIeFileWidth)},
    {.field = flag("preSnapCmdBlocked", num<&Rec::preSnapCmdBlocked>,
                   setIf<&Rec::preSnapCmdBlocked, &Opts::srvClearedPreSnap>)},
    {.keyword = "POSTSNAPSHOTCMD", .mask = &Rec::postSnapCmdBitMask, .maskAt = 105,
     .field = text("postSnapCmd", txt<&Rec::postSnapCmd>, &Rec::postSnapCmdSize,
                   copied<&Rec::postSnapCmd, &Opts::postSnapshotCmd>),
     .bounds = W::width(&Rec::postSnapCmdSize, kIeFileWidth)},
    {.field = flag("postSnapCmdBlocked", num<&Rec::postSnapCmdBlocked>,
                   setIf<&Rec::postSnapCmdBlocked, &Opts::srvClearedPostSnap>)},
    {.keyword = "SRVPREPOSTSNAPDISABLED", .mask = &Rec::srvPrePostSnapDisabledBitMask, .writeAt = 73, .maskAt = 106,
     .field = flag("srvPrePostSnapDisabled", num<&Rec::srvPrePostSnapDisabled>,
                   same<&Rec::srvPrePostSnapDisabled, &Opts::srvPrePostSnapDisabled>),
     .write = W::flag(&Rec::srvPrePostSnapDisabled)},
    {.keyword = "SNAPSHOTPROVIDERFS", .mask = &Rec::snapProviderFsBitMask, .writeAt = 66, .maskAt = 99,
     .field = radio("snapProviderFsRadio", num<&Rec::snapProviderFsRadio>, kSnapFsRadio, {[](C&, Opts& o, Rec& r) {
       // The forward mapping that updateSnapshotProviderFs compares against. Store values outside
       // 1, 2 and 4 are shown as radio 0, yet the raw value is still in the record through the
       // snapProviderFs row.
       r.snapProviderFsRadio = o.snapshotProviderFs == 1   ? 2
                               : o.snapshotProviderFs == 2 ? 3
                               : o.snapshotProviderFs == 4 ? 1
                                                           : 0;
     },
     &updateSnapshotProviderFs}),
     .write = W::choice(&Rec::snapProviderFsRadio, kSnapFsRadio, "NONE")},
    {.keyword = "SNAPSHOTPROVIDERIMAGE", .mask = &Rec::snapProviderImageBitMask, .writeAt = 67, .maskAt = 98,
     .field =
         radio("snapProviderImageRadio", num<&Rec::snapProviderImageRadio>, kSnapImageRadio, {[](C&, Opts& o, Rec& r) {
           static const int imageRadio[] = {0, 3, 4, 2, 1};
           // The range is tested before the table is used as there is no entry beyond 4; a store
           // value outside it is shown as radio 0.
           r.snapProviderImageRadio =
               o.snapshotProviderImage >= 0 && o.snapshotProviderImage <= 4 ? imageRadio[o.snapshotProviderImage] : 0;
         },
     &updateSnapshotProviderImage}),
     .write = W::choice(&Rec::snapProviderImageRadio, kSnapImageRadio, "NONE")},
    {.keyword = "SNAPSHOTPROVIDERFS", .mask = &Rec::snapProviderFsValueBitMask, .writeAt = 74, .maskAt = 107,
     .field =
         number("snapProviderFs", num<&Rec::snapProviderFs>, &sameTo<&Rec::snapProviderFs, &Opts::snapshotProviderFs>),
     .write = W::choice(&Rec::snapProviderFs, kSnapProviderRadio, "NONE")},
    {.keyword = "SNAPSHOTPROVIDERIMAGE", .mask = &Rec::snapProviderImageValueBitMask, .writeAt = 75, .maskAt = 108,
     .field = number("snapProviderImage", num<&Rec::snapProviderImage>,
                     &sameTo<&Rec::snapProviderImage, &Opts::snapshotProviderImage>),
     .write = W::choice(&Rec::snapProviderImage, kSnapProviderRadio, "NONE")},
    {.field = heading("Communication Panel:")},
    // The radio is the first method of the table with the store's value.
    {.keyword = "COMMMETHOD", .mask = &Rec::commMethodBitMask, .writeAt = 76, .maskAt = 109,
     .field = radio("commMethod", num<&Rec::commMethod>, kCommMethodRadio, {[](C&, Opts& o, Rec& r) {
       r.commMethod = 0;
       // Runs from the end so that, of several matching entries, the one with the lowest index is
       // written last and stays. No match leaves the 0 set before the loop. The same pass notes
       // for each method whether its platform mask shares a bit with the platform of the store.
       for (int i = 4; i >= 0; --i) {
         r.commMethodAvailable[i] = (optCommMethodTable[i].platformMask & o.platformBits) != 0;
         if (optCommMethodTable[i].value == o.commMethod) r.commMethod = optCommMethodTable[i].number;
       }
     },
     [](Opts& o, const Rec& r) {
       int now = 0;
       // Works out again what the GUI was shown, in the same direction and with the same default,
       // so that an unchanged radio can be recognized.
       for (int i = 4; i >= 0; --i)
         if (optCommMethodTable[i].value == o.commMethod) now = optCommMethodTable[i].number;
       // Needed for store values that the table does not list: they are shown as 0, and without
       // this return an untouched panel would replace them by the first method numbered 0.
       if (now == r.commMethod) return;
       // Forward this time, stopping at the first entry with the chosen number. A number that no
       // entry has leaves the store as it was.
       for (int i = 0; i <= 4; ++i)
         if (optCommMethodTable[i].number == r.commMethod) {
           o.commMethod = optCommMethodTable[i].value;
           break;
         }
     }}),
     .write = W::choice(&Rec::commMethod, kCommMethodRadio, "TCPIP")},
    {.field = custom([](const C&, const Rec& r) {
       // Availability was filled by the index of optCommMethodTable and is named here by the index
       // of kCommMethodRadio, so the two tables need their five methods in the same order.
       for (int i = 0; i < 5; ++i)
         TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      %s available %s\n", kCommMethodRadio[i].shown,
                  r.commMethodAvailable[i] ? "yes" : "no");
     })},
    {.keyword = "COMMRESTARTDURATION", .mask = &Rec::commRestartDurationBitMask, .writeAt = 78, .maskAt = 110,
     .field = range("commRestartDuration", num<&Rec::commRestartDuration>, num<&Rec::commRestartDurationMin>,
                    num<&Rec::commRestartDurationMax>, same<&Rec::commRestartDuration, &Opts::commRestartDuration>),
     .write = W::number(&Rec::commRestartDuration),
     .bounds = W::range(&Rec::commRestartDurationMin, &Rec::commRestartDurationMax, 0, 9999)},
    {.keyword = "COMMRESTARTINTERVAL", .mask = &Rec::commRestartIntervalBitMask, .writeAt = 79, .maskAt = 111,
     .field = range("commRestartInterval", num<&Rec::commRestartInterval>, num<&Rec::commRestartIntervalMin>,
                    num<&Rec::commRestartIntervalMax>, same<&Rec::commRestartInterval, &Opts::commRestartInterval>),
     .write = W::number(&Rec::commRestartInterval),
     .bounds = W::range(&Rec::commRestartIntervalMin, &Rec::commRestartIntervalMax, 0, 65535)},
    {.keyword = "LARGECOMMBUFFERS", .mask = &Rec::largeCommBuffersBitMask, .writeAt = 80, .maskAt = 112,
     .field =
         flag("largeCommBuffers", num<&Rec::largeCommBuffers>, same<&Rec::largeCommBuffers, &Opts::largeCommBuffers>),
     .write = W::flag(&Rec::largeCommBuffers)},
    {.keyword = "NAMEDPIPENAME", .mask = &Rec::namedPipeNameBitMask, .writeAt = 81, .maskAt = 113,
     .field = text("namedPipeName", txt<&Rec::namedPipeName>, &Rec::namedPipeNameSize,
                   copied<&Rec::namedPipeName, &Opts::namedPipeName>),
     .write = W::textIfSet(textAt<&Rec::namedPipeName>, kPipeNameWidth, 0),
     .bounds = W::width(&Rec::namedPipeNameSize, kPipeNameWidth - 1)},
    {.keyword = "SHMPORT", .mask = &Rec::shmPortBitMask, .writeAt = 82, .maskAt = 114,
     .field = range("shmPort", num<&Rec::shmPort>, num<&Rec::shmPortMin>, num<&Rec::shmPortMax>,
                    same<&Rec::shmPort, &Opts::shmPort>),
     .write = W::number(&Rec::shmPort), .bounds = W::range(&Rec::shmPortMin, &Rec::shmPortMax, kPortMin, kPortMax)},
    {.keyword = "TCPADMINPORT", .mask = &Rec::tcpAdminPortBitMask, .writeAt = 84, .maskAt = 115,
     .field = range("tcpAdminPort", num<&Rec::tcpAdminPort>, num<&Rec::tcpAdminPortMin>, num<&Rec::tcpAdminPortMax>,
                    same<&Rec::tcpAdminPort, &Opts::tcpAdminPort>),
     .write = W::number(&Rec::tcpAdminPort),
     .bounds = W::range(&Rec::tcpAdminPortMin, &Rec::tcpAdminPortMax, 1, kPortMax)},
    {.keyword = "SHMQUEUENAME", .mask = &Rec::shmQueueNameBitMask, .writeAt = 83, .maskAt = 116,
     .field = text("shmQueueName", txt<&Rec::shmQueueName>, &Rec::shmQueueNameSize,
                   copied<&Rec::shmQueueName, &Opts::shmQueueName>),
     .write = W::textIfSet(textAt<&Rec::shmQueueName>, kQueueNameWidth, 0),
     .bounds = W::width(&Rec::shmQueueNameSize, kQueueNameWidth - 1)},
    {.keyword = "USEDIRECTORY", .mask = &Rec::useDirectoryBitMask, .writeAt = 77, .maskAt = 117,
     .field = flag("useDirectory", num<&Rec::useDirectory>, same<&Rec::useDirectory, &Opts::useDirectory>),
     .write = W::flag(&Rec::useDirectory)},
    {.field = heading("Tcpip Panel:")},
    {.keyword = "TCPBUFFSIZE", .mask = &Rec::tcpBuffSizeBitMask, .writeAt = 85, .maskAt = 118,
     .field = range("tcpBuffSize", num<&Rec::tcpBuffSize>, num<&Rec::tcpBuffSizeMin>, num<&Rec::tcpBuffSizeMax>,
                    {[](C&, Opts& o, Rec& r) { r.tcpBuffSize = kbUp(o.tcpBuffSize); },
     [](Opts& o, const Rec& r) {
                       // Bytes are rounded up to kilobytes for the comparison, as they were for
                       // the GUI: 32767 is shown as 32 and kept while the 32 stands. A change to
                       // 64 stores 65536. The value is cast to the store's type before it is
                       // multiplied, so the product is formed in that type.
                       if (kbUp(o.tcpBuffSize) != r.tcpBuffSize)
                         o.tcpBuffSize = static_cast<decltype(o.tcpBuffSize)>(r.tcpBuffSize) * 1024;
                     }}),
     .write = W::number(&Rec::tcpBuffSize), .bounds = W::range(&Rec::tcpBuffSizeMin, &Rec::tcpBuffSizeMax, 1, 512)},
    {.bounds = W::upTo(&Rec::tcpBuffSizeClioMax, 512)},
    {.keyword = "TCPNODELAY", .mask = &Rec::tcpNoDelayBitMask, .writeAt = 86, .maskAt = 119,
     .field = flag("tcpNoDelay", num<&Rec::tcpNoDelay>, same<&Rec::tcpNoDelay, &Opts::tcpNoDelay>),
     .write = W::flag(&Rec::tcpNoDelay)},
    {.keyword = "SSL", .mask = &Rec::sslBitMask, .writeAt = 87, .maskAt = 120,
     .field = flag("ssl", num<&Rec::ssl>, same<&Rec::ssl, &Opts::ssl>), .write = W::flag(&Rec::ssl)},
    {.keyword = "SSLDISABLELEGACYTLS", .mask = &Rec::sslDisableLegacyTlsBitMask, .writeAt = 88, .maskAt = 121,
     .field = flag("sslDisableLegacyTls", num<&Rec::sslDisableLegacyTls>,
                   same<&Rec::sslDisableLegacyTls, &Opts::sslDisableLegacyTls>),
     .write = W::flag(&Rec::sslDisableLegacyTls)},
    {.keyword = "SSLREQUIRED", .mask = &Rec::sslRequiredBitMask, .writeAt = 89, .maskAt = 122,
     .field = radio("sslRequired", num<&Rec::sslRequired>, kSslRequiredRadio, {[](C&, Opts& o, Rec& r) {
       // The store's 2, 3 and 4 are radios 1, 2 and 3; everything else is radio 0.
       r.sslRequired = o.sslRequired == 2 ? 1 : o.sslRequired == 3 ? 2 : o.sslRequired == 4 ? 3 : 0;
     },
     [](Opts& o, const Rec& r) {
       // Going back adds one to a radio from 1 to 3, and any other radio is stored as 1. Since the
       // comparison comes first, a store value of 0, also shown as radio 0, is not turned into 1
       // by an untouched panel.
       if ((o.sslRequired == 2 ? 1 : o.sslRequired == 3 ? 2 : o.sslRequired == 4 ? 3 : 0) != r.sslRequired)
         o.sslRequired = r.sslRequired >= 1 && r.sslRequired <= 3 ? r.sslRequired + 1 : 1;
     }}),
     .write = W::choice(&Rec::sslRequired, kSslRequiredRadio, "DEFAULT")},
    {.keyword = "TCPPORT", .mask = &Rec::tcpPortBitMask, .writeAt = 90, .maskAt = 123,
     .field = range("tcpPort", num<&Rec::tcpPort>, num<&Rec::tcpPortMin>, num<&Rec::tcpPortMax>,
                    same<&Rec::tcpPort, &Opts::tcpPort>),
     .write = W::number(&Rec::tcpPort), .bounds = W::range(&Rec::tcpPortMin, &Rec::tcpPortMax, 1, kPortMax)},
    {.keyword = "TCPSERVERADDRESS", .mask = &Rec::tcpServerAddressBitMask, .writeAt = 91, .maskAt = 124,
     .field = text("tcpServerAddress", txt<&Rec::tcpServerAddress>, &Rec::tcpServerAddressSize,
                   copied<&Rec::tcpServerAddress, &Opts::tcpServerAddress>),
     .write = W::textIfSet(textAt<&Rec::tcpServerAddress>, kServerAddressWidth, 0),
     .bounds = W::width(&Rec::tcpServerAddressSize, kServerAddressWidth)},
    {.keyword = "TCPWINDOWSIZE", .mask = &Rec::tcpWindowSizeBitMask, .writeAt = 92, .maskAt = 125,
     .field = range("tcpWindowSize", num<&Rec::tcpWindowSize>, num<&Rec::tcpWindowSizeMin>,
                    num<&Rec::tcpWindowSizeMax>, {[](C&, Opts& o, Rec& r) {
                      // The size is signed in the store while kbUp takes an unsigned count, in
                      // which a negative size would become an enormous one; it is shown as 0
                      // instead.
                      r.tcpWindowSize = kbUp(static_cast<uint64_t>(o.tcpWindowSize < 0 ? 0 : o.tcpWindowSize));
                    },
     [](Opts& o, const Rec& r) {
                       // The same clamp as in the derivation, so a negative size shown as 0 stays
                       // in the store until the GUI gives another number.
                       if (kbUp(static_cast<uint64_t>(o.tcpWindowSize < 0 ? 0 : o.tcpWindowSize)) != r.tcpWindowSize)
                         o.tcpWindowSize = static_cast<decltype(o.tcpWindowSize)>(r.tcpWindowSize) * 1024;
                     }}),
     .write = W::number(&Rec::tcpWindowSize),
     .bounds = W::range(&Rec::tcpWindowSizeMin, &Rec::tcpWindowSizeMax, 0, 1024)},
    {.keyword = "TCPSENDDELAY", .mask = &Rec::tcpSendDelayBitMask, .writeAt = 93, .maskAt = 126,
     .field = number("tcpSendDelay", num<&Rec::tcpSendDelay>, same<&Rec::tcpSendDelay, &Opts::tcpSendDelay>),
     .write = W::number(&Rec::tcpSendDelay)},
    {.keyword = "TCPRECVDELAY", .mask = &Rec::tcpRecvDelayBitMask, .writeAt = 94, .maskAt = 127,
     .field = number("tcpRecvDelay", num<&Rec::tcpRecvDelay>, same<&Rec::tcpRecvDelay, &Opts::tcpRecvDelay>),
     .write = W::number(&Rec::tcpRecvDelay)},
    {.field = heading("Nls Panel:")},
    {.keyword = "LANGUAGE", .mask = &Rec::languageAbbrevBitMask, .writeAt = 95, .maskAt = 128,
     .field = plain("languageAbbrev", txt<&Rec::languageAbbrev>, {[](C&, Opts& o, Rec& r) {
       // Called for what it does to the abbreviation, as its result is dropped. It has to come
       // before the copy, so that the record takes langAbbrev the way this call leaves it.
       optLangAbbrev2Radio(o.langAbbrev, 1);
       copyField(r.languageAbbrev, o.langAbbrev);
     },
     [](Opts& o, const Rec& r) { storeText(o.langAbbrev, r.languageAbbrev); }}),
     .write = W::special(&C::writeLanguage), .bounds = W::width(&Rec::languageSize, kPathWidth)},
    {.keyword = "LANGUAGE", .mask = &Rec::languageBitMask, .maskAt = 129,
     .field = text("language", txt<&Rec::language>, &Rec::languageSize, copied<&Rec::language, &Opts::language>)},
    {.keyword = "DATEFORMAT", .mask = &Rec::dateFormatBitMask, .writeAt = 96, .maskAt = 130,
     .field = number("dateFormat", num<&Rec::dateFormat>,
                     {[](C&, Opts& o, Rec& r) { r.dateFormat = optDateFormatRadio(o.dateFormat, nl_langinfo(D_FMT)); },
     [](Opts& o, const Rec& r) {
                       // With no format stored, the radio follows the locale, and comparing
                       // against the same result keeps it that way. In a locale with %d/%m/%Y a
                       // store of 0 is shown as 6 and stays 0 when left alone; choosing 2 stores
                       // 3, which optDateFormatRadio reads back as 2.
                       if (optDateFormatRadio(o.dateFormat, nl_langinfo(D_FMT)) != r.dateFormat) o.dateFormat = r.dateFormat + 1;
                     }}),
     .write = W::radio(&Rec::dateFormat, kLastDateFormat)},
    {.keyword = "TIMEFORMAT", .mask = &Rec::timeFormatBitMask, .writeAt = 97, .maskAt = 131,
     .field = number("timeFormat", num<&Rec::timeFormat>,
                     {[](C&, Opts& o, Rec& r) { r.timeFormat = optTimeFormatRadio(o.timeFormat, nl_langinfo(T_FMT)); },
     [](Opts& o, const Rec& r) {
                       // A format taken from the locale is not made a fixed one unless the user
                       // picks another. The stored number is one above the radio because the
                       // store's range for set formats begins at 1.
                       if (optTimeFormatRadio(o.timeFormat, nl_langinfo(T_FMT)) != r.timeFormat) o.timeFormat = r.timeFormat + 1;
                     }}),
     .write = W::radio(&Rec::timeFormat, kLastTimeFormat)},
    {.keyword = "NUMBERFORMAT", .mask = &Rec::numberFormatBitMask, .writeAt = 98, .maskAt = 132,
     .field = number("numberFormat", num<&Rec::numberFormat>, {[](C&, Opts& o, Rec& r) {
       r.numberFormat = optNumberFormatRadio(o.numberFormat, nl_langinfo(THOUSEP), nl_langinfo(RADIXCHAR));
     },
     [](Opts& o, const Rec& r) {
       // Asks the locale again, just as the derivation does. If the process locale were changed
       // between the two, an untouched radio could look like a changed one, so both must run under
       // the same locale.
       if (optNumberFormatRadio(o.numberFormat, nl_langinfo(THOUSEP), nl_langinfo(RADIXCHAR)) != r.numberFormat)
         o.numberFormat = r.numberFormat + 1;
     }}),
     .write = W::radio(&Rec::numberFormat, kLastNumberFormat)},
    {.field = heading("Diagnostics Panel:")},
    {.field = flag("traceEnabled", num<&Rec::traceEnabled>)},
    {.keyword = "TRACEFILE", .mask = &Rec::traceFileBitMask, .writeAt = 99, .maskAt = 133,
     .field = text("traceFile", txt<&Rec::traceFile>, &Rec::traceFileSize, copied<&Rec::traceFile, &Opts::traceFile>),
     .write = W::special(&C::writeTrace), .bounds = W::width(&Rec::traceFileSize, kTraceWidth)},
    {.keyword = "TRACEFLAGS", .mask = &Rec::traceFlagsBitMask, .maskAt = 134,
     .field =
         text("traceFlags", txt<&Rec::traceFlags>, &Rec::traceFlagsSize, copied<&Rec::traceFlags, &Opts::traceFlags>),
     .bounds = W::width(&Rec::traceFlagsSize, kTraceWidth)},
    {.keyword = "TRACEMAX", .mask = &Rec::traceMaxBitMask, .maskAt = 135,
     .field = range("traceMax", num<&Rec::traceMax>, num<&Rec::traceMaxMin>, num<&Rec::traceMaxMax>,
                    same<&Rec::traceMax, &Opts::traceMax>),
     .bounds = W::range(&Rec::traceMaxMin, &Rec::traceMaxMax, 0, UINT32_MAX)},
    {.mask = &Rec::traceMaxBitMask,
     .field = flag("traceMaxSet", num<&Rec::traceMaxSet>, [](C&, Opts&, Rec& r) { r.traceMaxSet = r.traceMax != 0; })},
    {.keyword = "TRACESEGSIZE", .mask = &Rec::traceSegSizeBitMask, .maskAt = 136,
     .field = range("traceSegSize", num<&Rec::traceSegSize>, num<&Rec::traceSegSizeMin>, num<&Rec::traceSegSizeMax>,
                    same<&Rec::traceSegSize, &Opts::traceSegSize>),
     .bounds = W::range(&Rec::traceSegSizeMin, &Rec::traceSegSizeMax, 0, 1000)},
    {.mask = &Rec::traceSegSizeBitMask,
     .field = flag("traceSegSizeSet", num<&Rec::traceSegSizeSet>,
                   [](C&, Opts&, Rec& r) { r.traceSegSizeSet = r.traceSegSize != 0; })},
    {.field = derived([](C&, Opts&, Rec& r) { r.traceEnabled = r.traceFile[0] && r.traceFlags[0]; })},
    {.field = heading("Performance Tuning Panel:")},
    {.keyword = "MEMORYEFFICIENTBACKUP", .mask = &Rec::memoryEfficientModeBitMask, .writeAt = 28, .maskAt = 151,
     .field =
         radio("memoryEfficientMode", num<&Rec::memoryEfficientMode>, kMemoryEfficientRadio, {[](C&, Opts& o, Rec& r) {
           // Three states out of two store fields: a disk cache method forces 2 even when the
           // backup value is 0 or 1, any other set value gives 1, and 0 remains for neither.
           r.memoryEfficientMode = o.memoryEfficientBackup == 2 || o.diskCacheMethod ? 2
                                   : o.memoryEfficientBackup                         ? 1
                                                                                     : 0;
         },
     [](Opts& o, const Rec& r) {
           // The memoryEfficientBackup flag row stands earlier in the table and has already
           // written the same store field, so this looks at the store as that row left it, and
           // this row has the last word on the option.
           const int now = o.memoryEfficientBackup == 2 || o.diskCacheMethod ? 2 : o.memoryEfficientBackup ? 1 : 0;
           if (now == r.memoryEfficientMode) return;
           o.memoryEfficientBackup = r.memoryEfficientMode;
           // A method left in the store would make the next derivation show 2 again, so leaving
           // the disk cache mode has to clear it.
           if (r.memoryEfficientMode != 2) o.diskCacheMethod = 0;
         }}),
     .write = W::special(&C::writeMemoryEfficientMode), .bounds = W::width(&Rec::diskCacheLocationSize, kTraceWidth)},
    {.keyword = "DISKCACHELOCATION", .mask = &Rec::diskCacheLocationBitMask, .maskAt = 152,
     .field = text("diskCacheLocation", txt<&Rec::diskCacheLocation>, &Rec::diskCacheLocationSize,
                   copied<&Rec::diskCacheLocation, &Opts::diskCacheLocation>)},
    {.field = number("diskCacheLocationChanged", num<&Rec::diskCacheLocationChanged>)},
    {.keyword = "INCLUDE.FS", .mask = &Rec::includeFsBitMask, .maskAt = 153,
     .field = text("includeFs", txt<&Rec::includeFs>, &Rec::includeFsSize)},
    {.keyword = "INCLUDE.FS", .mask = &Rec::includeFs2BitMask, .maskAt = 154, .field = number("includeFs2", zero)},
    // The same include-exclude list as inclExclInList.
    {.field = lines("includeFsList", &Rec::includeFsList, [](C&, Opts&, Rec& r) {
       // Takes the list that an earlier row has put into the record, so this row must stay behind
       // inclExclInList. It is a duplicate and not a second pointer to the same nodes, because
       // each of the two record fields is released on its own.
       r.includeFsList = r.inclExclInList ? listElementListDuplicate(r.inclExclInList) : nullptr;
     })},
    {.field = lines("includeFsOutList", &Rec::includeFsOutList)},
    {.field = flag("includeFsListChanged", num<&Rec::includeFsListChanged>)},
    {.field = heading("VM Backup Panel:")},
    {.keyword = "VMLIST", .mask = &Rec::vmListBitMask, .writeAt = 114, .maskAt = 155,
     .field = text("vmList", txt<&Rec::vmList>, &Rec::vmListSize, copied<&Rec::vmList, &Opts::vmList>),
     .write = W::textOrRemove(textAt<&Rec::vmList>, kVmListWidth, 1),
     .bounds = W::width(&Rec::vmListSize, kVmListWidth)},
    {.keyword = "DOMAIN.VMFILE", .mask = &Rec::vmFileDomainListBitMask, .writeAt = 115, .maskAt = 156,
     .field = text("vmFileDomainList", txt<&Rec::vmFileDomainList>, &Rec::vmFileDomainListSize,
                   copied<&Rec::vmFileDomainList, &Opts::domainVmFile>),
     .write = W::textOrRemove(textAt<&Rec::vmFileDomainList>, kVmListWidth, 1),
     .bounds = W::width(&Rec::vmFileDomainListSize, kVmListWidth)},
    {.keyword = "DOMAIN.VMFULL", .mask = &Rec::vmFullDomainListBitMask, .writeAt = 116, .maskAt = 157,
     .field = text("vmFullDomainList", txt<&Rec::vmFullDomainList>, &Rec::vmFullDomainListSize,
                   copied<&Rec::vmFullDomainList, &Opts::domainVmFull>),
     .write = W::textOrRemove(textAt<&Rec::vmFullDomainList>, kVmListWidth, 1),
     .bounds = W::width(&Rec::vmFullDomainListSize, kVmListWidth)},
    {.keyword = "VMBACKDIR", .mask = &Rec::vmBackDirBitMask, .writeAt = 117, .maskAt = 158,
     .field = text("vmBackDir", txt<&Rec::vmBackDir>, &Rec::vmBackDirSize, copied<&Rec::vmBackDir, &Opts::vmBackDir>),
     .write = W::textOrRemove(textAt<&Rec::vmBackDir>, kPathWidth, 1),
     .bounds = W::width(&Rec::vmBackDirSize, kPathWidth)},
    {.keyword = "VMMC", .mask = &Rec::vmMCBitMask, .writeAt = 118, .maskAt = 164,
     .field = text("vmMC", txt<&Rec::vmMC>, &Rec::vmMCSize, copied<&Rec::vmMC, &Opts::vmMc>),
     .write = W::textOrRemove(textAt<&Rec::vmMC>, kPathWidth, 1), .bounds = W::width(&Rec::vmMCSize, kPathWidth)},
    {.keyword = "VMCTLMC", .mask = &Rec::vmCtlMCBitMask, .writeAt = 119, .maskAt = 165,
     .field = text("vmCtlMC", txt<&Rec::vmCtlMC>, &Rec::vmCtlMCSize, copied<&Rec::vmCtlMC, &Opts::vmCtlMc>),
     .write = W::textOrRemove(textAt<&Rec::vmCtlMC>, kPathWidth, 1), .bounds = W::width(&Rec::vmCtlMCSize, kPathWidth)},
    {.keyword = "VMVSTORTRANSPORT", .mask = &Rec::vmVStorTransportBitMask, .writeAt = 120, .maskAt = 166,
     .field = text("vmVStorTransport", txt<&Rec::vmVStorTransport>, &Rec::vmVStorTransportSize,
                   copied<&Rec::vmVStorTransport, &Opts::vmVstorTransport>),
     .write = W::textOrRemove(textAt<&Rec::vmVStorTransport>, kPathWidth, 1),
     .bounds = W::width(&Rec::vmVStorTransportSize, kPathWidth)},
    {.keyword = "VMFULLTYPE", .mask = &Rec::vmFullTypeBitMask, .writeAt = 122, .maskAt = 167,
     .field = radio("vmFullType", num<&Rec::vmFullType>, kVmFullTypeRadio, same<&Rec::vmFullType, &Opts::vmFullType>),
     .write = W::choice(&Rec::vmFullType, kVmFullTypeRadio, nullptr)},
    {.keyword = "VMBACKUPTYPE", .mask = &Rec::vmBackupTypeBitMask, .writeAt = 121, .maskAt = 159,
     .field = radio("vmBackupType", num<&Rec::vmBackupType>, kVmBackupTypeRadio,
                    same<&Rec::vmBackupType, &Opts::vmBackupType>),
     .write = W::choice(&Rec::vmBackupType, kVmBackupTypeRadio, "NONE")},
    {.keyword = "VMCHOST", .mask = &Rec::vmcHostBitMask, .writeAt = 123, .maskAt = 160,
     .field = text("vmcHost", txt<&Rec::vmcHost>, &Rec::vmcHostSize, copied<&Rec::vmcHost, &Opts::vmcHost>),
     .write = W::textOrRemove(textAt<&Rec::vmcHost>, kVmLoginWidth, 0),
     .bounds = W::width(&Rec::vmcHostSize, kVmLoginWidth)},
    {.keyword = "VMCUSER", .mask = &Rec::vmcUserBitMask, .writeAt = 124, .maskAt = 161,
     .field = text("vmcUser", txt<&Rec::vmcUser>, &Rec::vmcUserSize, copied<&Rec::vmcUser, &Opts::vmcUser>),
     .write = W::textOrRemove(textAt<&Rec::vmcUser>, kVmLoginWidth, 0),
     .bounds = W::width(&Rec::vmcUserSize, kVmLoginWidth)},
    {.keyword = "VMCPW", .mask = &Rec::vmcPwBitMask, .writeAt = 125, .maskAt = 162,
     .field = secret("vmcPw", txt<&Rec::vmcPw>,
                     {[](C&, Opts& o, Rec& r) { copyField(r.vmcPw, o.vmcPw[0] ? kGuiSecretMark : ""); },
     [](Opts& o, const Rec& r) {
                       // The mark coming back means the stored password is to stay; only another
                       // text, or an empty one, replaces it.
                       if (strcmp(r.vmcPw, kGuiSecretMark) != 0) storeText(o.vmcPw, r.vmcPw);
                     }}),
     .write = W::special(&C::writeVmcPassword), .bounds = W::width(&Rec::vmcPwSize, kVmLoginWidth)},
    {.keyword = "VMBACKNODELETE", .mask = &Rec::vmBackNoDeleteBitMask, .writeAt = 126, .maskAt = 163,
     .field = flag("vmBackNoDelete", num<&Rec::vmBackNoDelete>, same<&Rec::vmBackNoDelete, &Opts::vmBackNoDelete>),
     .write = W::flag(&Rec::vmBackNoDelete)},
    {.keyword = "VMPROCESSVMWITHPRDM", .mask = &Rec::vmProcessVmWithPrdmBitMask, .writeAt = 127, .maskAt = 168,
     .field = flag("vmProcessVmWithPrdm", num<&Rec::vmProcessVmWithPrdm>,
                   same<&Rec::vmProcessVmWithPrdm, &Opts::vmProcessVmWithPrdm>),
     .write = W::flag(&Rec::vmProcessVmWithPrdm)},
    {.keyword = "VMPROCESSVMWITHINDEPENDENT", .mask = &Rec::vmProcessVmWithIndependentBitMask,
     .writeAt = 128, .maskAt = 169,
     .field = flag("vmProcessVmWithIndependent", num<&Rec::vmProcessVmWithIndependent>,
                   same<&Rec::vmProcessVmWithIndependent, &Opts::vmProcessVmWithIndependent>),
     .write = W::flag(&Rec::vmProcessVmWithIndependent)},
    {.keyword = "VMENABLETEMPLATEBACKUPS", .mask = &Rec::vmEnableTemplateBackupsBitMask,
     .writeAt = 129, .maskAt = 170,
     .field = flag("vmEnableTemplateBackups", num<&Rec::vmEnableTemplateBackups>,
                   same<&Rec::vmEnableTemplateBackups, &Opts::vmEnableTemplateBackups>),
     .write = W::flag(&Rec::vmEnableTemplateBackups)},
    {.field = heading("Dedup Panel:")},
    // With no path of its own the cache is in the store's default folder.
    {.keyword = "DEDUPCACHEPATH", .mask = &Rec::dedupCachePathBitMask, .writeAt = 132, .maskAt = 171,
     .field = text("dedupCachePath", txt<&Rec::dedupCachePath>, &Rec::dedupCachePathSize, {[](C&, Opts& o, Rec& r) {
       // The default folder is shown but not stored: the call writes into the record's own buffer
       // and o.dedupCachePath stays empty, which the way back depends on.
       if (o.dedupCachePath[0])
         copyField(r.dedupCachePath, o.dedupCachePath);
       else
         o.optGetCachePath(r.dedupCachePath, sizeof r.dedupCachePath);
     },
     [](Opts& o, const Rec& r) {
       // The default is asked for again to tell a path the user typed from one that was merely
       // displayed. The buffer has the record field's size, so a long default is handed the same
       // room both times and the comparison holds.
       char dflt[sizeof r.dedupCachePath] = "";
       if (!o.dedupCachePath[0]) o.optGetCachePath(dflt, sizeof dflt);
       // If an untouched default were stored, it would turn into an explicit path and, through the
       // write row, into a statement of its own.
       if (!o.dedupCachePath[0] && strcmp(dflt, r.dedupCachePath) == 0) return;
       storeText(o.dedupCachePath, r.dedupCachePath);
     }}),
     .write = W::textOrRemove(textAt<&Rec::dedupCachePath>, kLongPathWidth, 1),
     .bounds = W::width(&Rec::dedupCachePathSize, kPathWidth)},
    {.keyword = "DEDUPCACHESIZE", .mask = &Rec::dedupCacheSizeBitMask, .writeAt = 133, .maskAt = 172,
     .field = range("dedupCacheSize", num<&Rec::dedupCacheSize>, num<&Rec::dedupCacheSizeMin>,
                    num<&Rec::dedupCacheSizeMax>, same<&Rec::dedupCacheSize, &Opts::dedupCacheSize>),
     .write = W::number(&Rec::dedupCacheSize),
     .bounds = W::range(&Rec::dedupCacheSizeMin, &Rec::dedupCacheSizeMax, 1, 2048)},
    {.keyword = "DEDUPLICATION", .mask = &Rec::dedupEnableBitMask, .writeAt = 130, .maskAt = 173,
     .field = flag("deduplication", num<&Rec::deduplication>, same<&Rec::deduplication, &Opts::deduplication>),
     .write = W::flag(&Rec::deduplication)},
    {.keyword = "ENABLEDEDUPCACHE", .mask = &Rec::dedupCacheEnableBitMask, .writeAt = 131, .maskAt = 174,
     .field =
         flag("dedupCacheEnable", num<&Rec::dedupCacheEnable>, same<&Rec::dedupCacheEnable, &Opts::enableDedupCache>),
     .write = W::flag(&Rec::dedupCacheEnable)},
};

namespace {

using Row = optionCommonClass::OptionRow;

// How many rows have a place in the order Place (writeAt or maskAt).
template <typename Place>
constexpr size_t countPlaced(Place place) {
  // A negative place means that the row takes no part in that order. The result gives the size of
  // the arrays below, so adding a row with a place needs no other number to be changed.
  size_t n = 0;
  for (const Row& row : optionCommonClass::kOptionRows) n += row.*place >= 0;
  return n;
}
// Whether each place 0..N-1 is taken by exactly one row.
template <size_t N, typename Place>
constexpr bool placesTakenOnce(Place place) {
  // N is the number of placed rows, so any error leaves a gap: the places 0, 1 and 3 with N = 3
  // leave place 2 at zero, and a place used twice leaves another empty. Places beyond the end need
  // no check of their own for this reason.
  std::array<int, N> taken{};
  for (const Row& row : optionCommonClass::kOptionRows)
    if (row.*place >= 0 && static_cast<size_t>(row.*place) < N) ++taken[static_cast<size_t>(row.*place)];
  for (int n : taken)
    if (n != 1) return false;
  return true;
}
// The rows with a place, in the order of their places.
template <size_t N, typename Place>
constexpr std::array<const Row*, N> inOrder(Place place) {
  // Relies on placesTakenOnce having held: each slot is then filled and no index runs past the
  // end. The pointers go to the static rows of the table, so they are valid for the life of the
  // program.
  std::array<const Row*, N> out{};
  for (const Row& row : optionCommonClass::kOptionRows)
    if (row.*place >= 0) out[static_cast<size_t>(row.*place)] = &row;
  return out;
}
// Whether every row the mask table takes names its option and its mask, and every row
// that writes says how (a statement of its own needs the keyword).
constexpr bool rowsComplete() {
  for (const Row& row : optionCommonClass::kOptionRows) {
    // The loops over the mask table stop at the first row without a keyword, so such a row in the
    // middle would cut off all rows behind it. The mask is either a member of the record or a
    // member of a log frame within it, and the second form needs both pointers.
    if (row.maskAt >= 0 && (!row.keyword || (!row.mask && !(row.frame && row.frameMask)))) return false;
    const RowKind kind = row.write.kind;
    // A place in the write order and a way of writing go together: a row with only one of them
    // would either be a step that does nothing or a statement that is never reached.
    if ((row.writeAt >= 0) != (kind != RowKind::None)) return false;
    // The special methods name their statements themselves, and a remembered field writes none, so
    // these two kinds may do without a keyword. serverName and backupSymlinkedFiles are such rows.
    if (kind != RowKind::None && kind != RowKind::Special && kind != RowKind::Remember && !row.keyword) return false;
  }
  return true;
}
static_assert(rowsComplete(), "a mask row names its option and mask; a writing row has its place and keyword");

constexpr size_t kWriteCount = countPlaced(&Row::writeAt);
// Checked before inOrder is used, so a doubled or missing writeAt is reported in words when the
// table is edited. A new row put in the middle of the order needs the later numbers moved up.
static_assert(placesTakenOnce<kWriteCount>(&Row::writeAt), "every place of the write order is taken once");
constexpr auto kWriteOrder = inOrder<kWriteCount>(&Row::writeAt);
constexpr size_t kMaskCount = countPlaced(&Row::maskAt);
static_assert(placesTakenOnce<kMaskCount>(&Row::maskAt), "every row of the mask table is taken once");
constexpr auto kMaskOrder = inOrder<kMaskCount>(&Row::maskAt);

// Has one row more than there are masks: the closing row with a null keyword is what ends the
// loops in getCommonGuiData and getBitMasks.
constexpr std::array<optOffsetRow, kMaskCount + 1> offsetRows() {
  std::array<optOffsetRow, kMaskCount + 1> out{};
  for (size_t i = 0; i < kMaskCount; ++i) {
    const Row& row = *kMaskOrder[i];
    // For options within a log frame the mask member is null and the frame pair is set;
    // optOffsetMask finds the mask in the record from whichever form the row has.
    out[i] = {row.mask, row.keyword, row.frame, row.frameMask};
  }
  out[kMaskCount] = {nullptr, nullptr};
  return out;
}
constexpr auto kOffsetRows = offsetRows();

}  // namespace

// The table is exposed as a bare pointer without a length; users have to go by the null keyword at
// its end.
const optOffsetRow* const optOffsetTable = kOffsetRows.data();

// The rows in the order in which they are written above, which is the order of derivation, of
// putting back and of the dump alike.
std::span<const optionCommonClass::OptionRow> optionCommonClass::guiFields() { return kOptionRows; }
// The same rows picked and sorted by writeAt, as pointers; rows that have no place of their own
// are not among them.
std::span<const optionCommonClass::OptionRow* const> optionCommonClass::writeRows() { return kWriteOrder; }

// A stored format from 1 to 7 is the radio plus one. Anything else means that the locale's date
// layout decides: %Y-%m-%d is found at index 1 and gives radio 2. The results begin at 1 because
// radio 0 is kept for a layout that is null or not in the list.
int optDateFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 7) return stored - 1;
  static const char* const layouts[] = {"%d-%m-%Y", "%Y-%m-%d", "%d.%m.%Y", "%Y.%m.%d", "%Y/%m/%d", "%d/%m/%Y"};
  for (int i = 0; i < 6; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i + 1;
  return 0;
}

// Like the date form, but the layouts begin at radio 0, so the index is returned as it is.
// %H.%M.%S gives 2; a null or unknown layout gives 0, the same radio as %H:%M:%S.
int optTimeFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 5) return stored - 1;
  static const char* const layouts[] = {"%H:%M:%S", "%H,%M,%S", "%H.%M.%S", "%I:%M:%S%p", "%p%I:%M:%S"};
  for (int i = 0; i < 5; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i;
  return 0;
}

// A stored 1 to 6 becomes radio 0 to 5. From the locale only 0 or 1 can come: "," with "." gives
// 0, "." with "," gives 1, and a blank as separator gives 1 with either decimal sign. Null or
// other signs give 0.
int optNumberFormatRadio(int stored, const char* thousands, const char* decimal) {
  if (stored >= 1 && stored <= 6) return stored - 1;
  auto is = [](const char* text, const char* want) { return text && strcmp(text, want) == 0; };
  if (is(thousands, ",")) return is(decimal, ",") ? 1 : 0;
  if (is(thousands, " ")) return is(decimal, ",") || is(decimal, ".") ? 1 : 0;
  if (is(thousands, ".") || is(thousands, "'")) return is(decimal, ",") ? 1 : 0;
  return 0;
}

optionCommonClass::optionCommonClass(int editSystemFile, clientOptions* current, int keepCurrent)
    : editSystem(editSystemFile ? 1 : 0) {
  cliType_t type = ctCLBackup;
  if (current) {
    current->optGetClientType(&type);
    // The file in use is preferred to the one named by the option. The name is copied, so this
    // object does not depend on the current store for it afterwards.
    copyField(optFileName, current->optFileInUse[0] ? current->optFileInUse : current->optFile);
    // The name is taken over only if it was set ahead of reading the files; one that merely came
    // from an options file is left to be found again by the new reading.
    if (current->preServerName) copyField(serverName, current->serverName);
  }
  clientType = type;
  currentOptions = keepCurrent ? current : nullptr;
  // The object reads into a store of its own, so the store the program runs with is not touched by
  // showing or editing options. Allocation does not throw: a failure shows as a null pointer that
  // getClientOptions and getBitMasks test for.
  workingOptions = new (std::nothrow) clientOptions(static_cast<cliType_t>(0), optionTable, OPT_LAST_ID,
                                                    optSharedOptionTable);
  if (workingOptions && !workingOptions->usable()) {
    delete workingOptions;
    workingOptions = nullptr;
  }
  // userFile stays unset as well, and getClientOptions then returns null; a half-built object can
  // be destroyed and asked, but gives no record.
  if (!workingOptions) return;
  workingOptions->optSetClientType(type);
  userFile = new (std::nothrow) optionUserFileClass(workingOptions, optFileName);
  // The system file object exists only when that file is to be edited. The rest of the class takes
  // editSystem with a null systemFile as a failed construction.
  if (editSystem) systemFile = new (std::nothrow) optionSystemFileClass(workingOptions);
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
}

// The file objects were given the working store when they were made, so they go first and the
// store last. The current options are the caller's and are not released here.
optionCommonClass::~optionCommonClass() {
  optGuiDataClear(&fileData);
  delete userFile;
  delete systemFile;
  delete workingOptions;
}

clientOptions* optionCommonClass::getClientOptions(optError* error) {
  if (!workingOptions || !userFile || !error) return nullptr;
  userFile->unGetFile();
  if (systemFile) systemFile->unGetFile();
  // The order is that of a fresh start: the old values go, then come the environment and the
  // preset server name, and the files are read last. The server name and its mark are put in after
  // the reset so that they hold whatever the reset does to them.
  workingOptions->optReset();
  workingOptions->optEnvVarInit();
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
  // The reading is handed a writable copy, so optFileName is the same at the next call whatever
  // happens to the buffer.
  char name[1284];
  copyField(name, optFileName);
  // The record shows what both files hold, also when only the user file is edited; an
  // edited system file is read on its own, with a fresh error record.
  if (!editSystem) return workingOptions->optProcessOptions(OPT_STORE_ALL_FILES, name, SRC_EDITOR, error) == 0
                              ? workingOptions
                              : nullptr;
  if (workingOptions->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_EDITOR, error) != 0) return nullptr;
  // After a success the error record therefore tells about the system file only; problems noted
  // while the user file was read, but not serious enough to fail it, are gone at this point.
  optErrorReset(error);
  char none[1284] = "";
  if (workingOptions->optProcessOptions(OPT_STORE_SYS_FILE, none, SRC_EDITOR, error) != 0) return nullptr;
  // This is the object's own working store and not a copy: it must not be deleted by the caller,
  // and the next call reads into it anew.
  return workingOptions;
}

// Reads the files, derives a record and keeps it in fileData as the state of the files, and
// returns a separate record for the GUI to change, which the caller owns. Null means that the
// object is incomplete, a file could not be processed or memory ran out.
optCommonGuiData* optionCommonClass::getCommonGuiData(optError* error) {
  if (!error || !userFile || (editSystem && !systemFile)) return nullptr;
  if (!getClientOptions(error)) return nullptr;
  optGuiDataClear(&fileData);
  if (!deriveGuiData(workingOptions, &fileData)) return nullptr;
  // With refresh options set, the returned record shows their values while fileData still shows
  // the files, so the two can differ from the start.
  optCommonGuiData* record = refreshOptions ? refreshedRecord() : optGuiDataCopy(&fileData);
  if (!record) return nullptr;

  // Mode r+ needs both reading and writing to be allowed but neither creates nor shortens the
  // file, so opening and closing it is a test of access that leaves the file as it was.
  FILE* f = userFile->openFile("r+", nullptr);
  userWritable = f != nullptr;
  if (f) fclose(f);
  systemWritable = false;
  if (editSystem) {
    FILE* s = systemFile->openFile("r+", nullptr);
    systemWritable = s != nullptr;
    if (s) fclose(s);
  }
  // Clears bits in every mask; which names the trace line (0 none, 1 user, 2 system file).
  auto clear = [&](uint16_t bits, int which) {
    for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
      for (optCommonGuiData* r : {record, &fileData}) {
        uint16_t& m = optOffsetMask(*r, *row);
        if ((m & bits) && r == record && which == 1)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no user opt file access\n", row->keyword);
        if ((m & bits) && r == record && which == 2)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no sys opt file access\n", row->keyword);
        // Done after the trace tests, which look at the old bits. Options that share a mask, as
        // all the INCLUDE and EXCLUDE rows do, are therefore traced for the first of them only.
        m &= static_cast<uint16_t>(~bits);
      }
    }
  };
  // When the system file is not edited there is only one place to write to. If that is closed, no
  // option can be changed, so both update bits go, without a trace line for each option.
  if (!editSystem) {
    if (!userWritable) clear(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM, 0);
    return record;
  }
  if (!systemWritable) {
    // The record is returned all the same, with the options of the system file marked as not
    // changeable; a caller has to look at the error's code as well as at the pointer.
    error->rc = 420;
    clear(SOURCE_UPDATE_SYSTEM, 2);
  }
  if (!userWritable) clear(SOURCE_UPDATE_USER, 1);
  return record;
}

// The record derived from the refresh options; it takes over the file data's
// include-exclude statements.
optCommonGuiData* optionCommonClass::refreshedRecord() {
  optCommonGuiData* record = optGuiDataNew();
  if (!record) return nullptr;
  // A failed derivation releases the new record here, since no one else knows it yet.
  if (!deriveGuiData(refreshOptions, record)) {
    optGuiDataFree(record);
    return nullptr;
  }
  // The statements derived from the refresh options are released before the pointer is replaced,
  // and fileData's pointer is then cleared, so each list has one owner. Without the clearing, both
  // records would release the same nodes. includeFsList is not replaced and still comes from the
  // refresh options.
  optFreeLines(record->inclExclInList);
  record->inclExclInList = fileData.inclExclInList;
  fileData.inclExclInList = nullptr;
  return record;
}

int optionCommonClass::deriveGuiData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  // Comes before the bounds are set because the clearing would wipe them, and it releases what an
  // earlier derivation left in the record.
  optGuiDataClear(r);
  // The widths and ranges the GUI is given, as the option rows carry them.
  setBounds(*r);
  // The order of the rows is part of the result, as some read record fields that earlier rows
  // filled: includeFsList needs inclExclInList, traceMaxSet needs traceMax, and traceEnabled needs
  // both trace texts.
  for (const OptionRow& row : guiFields())
    if (row.field.derive) row.field.derive(*this, *o, *r);
  // After the fields and before the dump, so that the printed lines show the masks as well.
  r->bitMasksValid = static_cast<uint16_t>(getBitMasks(r));
  if (TR_CONFIG) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing client options follows:\n");
    printCommonGuiData(r);
  }
  return 1;
}

// Fills each option's mask from where its value came from and where a new one may go. The working
// store is asked throughout, also when the record's values come from the refresh options, because
// the masks describe the files that were read.
int optionCommonClass::getBitMasks(optCommonGuiData* r) {
  if (!r || !workingOptions) return 0;
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
    uint16_t& mask = optOffsetMask(*r, *row);
    int id = workingOptions->optGetOptionId(row->keyword);
    uint16_t source = 0;
    workingOptions->optGetSourceEntry(id, &source);
    // The mask starts as the source bits; the update bits are added to them, and a caller can read
    // both from the one number. The source is preset to 0 in case the call does not set it.
    mask = source;
    const optionEntry* e = workingOptions->optGetOptEntry(id);
    // When only the user file is edited, every option is offered for that file. Otherwise the
    // option's own entry decides: one that is valid in the user file goes there, and all others,
    // unknown ones included, go to the system file.
    if (!editSystem || (e && (e->whereValid() & VM_USERFILE))) mask |= SOURCE_UPDATE_USER;
    else mask |= SOURCE_UPDATE_SYSTEM;
    int forced = 0;
    workingOptions->optIsOptServerForced(id, &forced);
    // Three reasons make an option unchangeable: its platform mask shares no bit with this
    // platform, the store says that the server forces it, or its source says so. A platform mask
    // with all bits set stands for every platform and is not compared. For example, mask 0x4 on a
    // platform with bits 0x1 is refused.
    if ((e && e->platformMask != 0xFFFFFFFFu && !(e->platformMask & workingOptions->platformBits)) || forced ||
        (source & SRC_SERVER_FORCED)) {
      // Only the update bits go; the source bits stay, so the record can still tell where the
      // value came from.
      mask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - not supported in this environment\n",
               row->keyword);
    }
  }
  return 1;
}

// Lists the mounted file systems of the kinds asked for, as line elements the caller owns. Null
// stands for none found as well as for a failure.
osListElement_t* optionCommonClass::getFileSpaceList(uint16_t kind) {
  enum : uint16_t { kLocal = 1, kNetwork = 2, kRemovable = 4, kThird = 0x10 };
  uint32_t sel = 0;
  // The selection makes the walk return roughly the right mounts; automounted ones are asked for
  // together with their kind. The flags of each file system are tested again below, since what it
  // reports decides which list it belongs in.
  if (kind & kLocal) sel |= ZMNT_LOCAL | ZMNT_LOFS | ZMNT_AUTO_LOCAL;
  if (kind & kNetwork) sel |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (kind & kRemovable) sel |= ZMNT_CDROM;
  if (!sel) return nullptr;  // this platform has no file systems of the third mark
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  FileSystemQuery_t* walk = objName ? new_FileSpaceList(sel) : nullptr;
  // One of the two objects could not be made, and the walk is null in both cases, so only the file
  // spec may need releasing.
  if (!walk) {
    if (objName) fmDeleteFileSpec(objName);
    return nullptr;
  }
  const clientOptions* o = workingOptions;
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  for (;;) {
    fioStatFSInfo info{};
    if (fsGetNextFileSpace(walk, &info, objName) != 0) break;
    const bool network = info.Remote != 0, removable = info.Removable != 0;
    // Local is what is neither network nor removable. With kind 3, a mounted disc is left out and
    // an NFS mount is taken; a file system that reports both flags is taken under either of the
    // two marks.
    const bool taken = ((kind & kNetwork) && network) || ((kind & kRemovable) && removable) ||
                       ((kind & kLocal) && !network && !removable);
    if (!taken) continue;
    // The name in the file spec comes first, and the one in the information block serves when the
    // spec has none.
    const char* name = objName->fs ? objName->fs : info.fsName;
    if (o && o->clusterDisksOnly) {
      const bool cluster = psIsClusterVolume(name) != 0;
      // Keeps a volume only when it is of the sort this node handles: a cluster node takes cluster
      // volumes alone, and any other node takes only the rest.
      if ((cluster && !o->clusterNode) || (!cluster && o->clusterNode)) continue;
    }
    if (!appendLine(head, tail, newElement(name))) {
      // Remembered instead of returned at once, so that the walk and the file spec are released on
      // the same path as after a full walk.
      noMemory = true;
      break;
    }
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getFileSpaceList() inserted <%s> into the list\n",
             name);
  }
  delete_FileSpaceList(walk);
  fmDeleteFileSpec(objName);
  // A list that broke off for want of memory is thrown away, because shown to the user it would
  // look complete.
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

// The host's raw volumes as the image plug-in lists them, asked on the connection's
// server session; null without either, or when the query cannot begin.
osListElement_t* optionCommonClass::getRawVolumeList() {
  if (!IsPluginAvailable(PI_TYPE_IMAGE)) return nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  if (!sess) return nullptr;
  int rc = 0;
  imageObject_t* img = new_ImageObject(sess, &rc, 0, nullptr, 0);
  if (!img || rc != 0) {
    // An object may exist even though the code says that making it failed, and it has to be
    // released all the same.
    if (img) delete_ImageObject(img);
    return nullptr;
  }
  img->queryType = 4;  // the host's raw volumes
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  // Kept in a variable because the close further down must match a successful open, also when the
  // query itself could not begin.
  const bool opened = imgOpen(img) == 0;
  if (opened && imgBeginQuery(img) == 0) {
    piImgGetQueryRespOut resp{};
    // Any answer other than the one for more ends the loop, be it the end of the volumes or an
    // error, and the volumes gathered until then are returned.
    while (imgGetNextResp(img, &resp) == PI_IMG_RC_MORE) {
      if (!appendLine(head, tail, newElement(resp.fsName))) {
        noMemory = true;
        break;
      }
      // The answer is emptied before it is used again, so that nothing of the last volume can show
      // through in the next one.
      resp = piImgGetQueryRespOut{};
    }
    // Reached only when the query began, also after the loop was left for want of memory; the
    // query is ended before the image object is closed and deleted.
    imgEndQuery(img);
  }
  if (opened) imgClose(img);
  // The plug-in is not terminated here: that would end the image backups and restores
  // other connections may be running.
  delete_ImageObject(img);
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

int optionCommonClass::getMCInfo(osListElement_t** list, char** defaultMC) {
  // Set before anything can fail, so the caller has a valid empty list on every early return. The
  // result is -1 without a session, policy or policy header.
  if (list) *list = nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  policyObject_t* policy = sess ? sess->sessGetPolicyObject() : nullptr;
  if (!policy || !policy->psqGetPolHdr || !policy->psqGetMCList) return -1;
  pmPolicyHdr* header = policy->psqGetPolHdr(policy, 0);
  if (!header) return -1;
  // The buffer is the caller's and must hold kGuiDefaultMcSize bytes; a longer name is cut. A null
  // buffer is accepted and leaves the default name out.
  if (defaultMC && *defaultMC && header->defMCName)
    snprintf(*defaultMC, kGuiDefaultMcSize, "%s", header->defMCName);
  // The names come as an array closed by a null pointer; the array itself may be null, which gives
  // an empty list and a result of 0.
  char** names = policy->psqGetMCList(policy, 0);
  osListElement_t* tail = nullptr;
  int rc = 0;
  for (char** n = names; n && *n; ++n) {
    osListElement_t* e = newElement(*n);
    if (!e) {
      // The elements made so far stay in the list, so on RC_NO_MEMORY the caller holds a short
      // list that it still has to release.
      rc = RC_NO_MEMORY;
      break;
    }
    if (tail) tail->next = e;
    else if (list) *list = e;
    tail = e;
  }
  // Releases the array in one call; the names in it are not freed one by one.
  free(names);
  return rc;
}

int optionCommonClass::getDirMCList(char*** list) {
  if (list) *list = nullptr;
  return 0;
}

// Returns the domain entries that none of the given lists mentions, as a new list the caller owns.
// The array of lists is closed by a null pointer, so a list that is empty, and hence null, also
// ends it: lists behind it are not searched.
DomainEntryList* optionCommonClass::getDomainNotFoundList(DomainEntryList* domain, osListElement_t** lists) {
  if (!domain || !lists || !lists[0]) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getDomainNotFoundList exit, nothing to search\n");
    return nullptr;
  }
  DomainEntryList* out = nullptr;
  for (DomainEntryList* d = domain; d; d = d->next) {
    if (!d->name[0]) continue;
    bool found = false;
    // A name counts as found when it occurs anywhere in an entry's text: /data is found in /data
    // as well as in /mnt/data. Both loops end as soon as there is a match.
    for (osListElement_t** l = lists; *l && !found; ++l)
      for (osListElement_t* e = *l; e && !found; e = e->next)
        if (e->text && strstr(e->text, d->name)) found = true;
    if (!found) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Adding %s into DomainNotFoundList\n", d->name);
      optAppendName(&out, d->name);
    }
  }
  return out;
}

// Prints the frame together with its three masks, which belong to the options for its name,
// retention and size; the row of the frame has no mask of its own.
void optionCommonClass::printLogFrame(optLogFrame* f) {
  if (!f) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   Log Frame:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pathFileName size %d mask 0x%x name >%s<\n", f->pathFileNameSize,
           f->pathFileNameBitMask, f->pathFileName);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pruned %s retention days %d min %d max %d\n", f->pruned ? "yes" : "no",
           f->retentionDays, f->retentionDaysMin, f->retentionDaysMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      mask 0x%x save %s\n", f->retentionBitMask, f->save ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      enable Wrap  %s\n", f->enableWrap ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      Max Log Size %d min %d max %d\n", f->maxLogSize, f->maxLogSizeMin,
           f->maxLogSizeMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   max LogSize Bit Mask 0x%x\n", f->maxLogSizeBitMask);
}

namespace {

// One line per entry of the list, or one NULL line for none.
void printLines(const ListAt& at, const Rec& r) {
  // Written once for the three list types, which have in common only their next pointer; the
  // second argument says how to get the text out of an element.
  auto each = [](const auto* list, auto line) {
    if (!list) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      NULL\n");
    for (const auto* e = list; e; e = e->next) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      >%s< \n", line(e));
  };
  auto textOf = [](const auto* e) { return e->text ? e->text : ""; };
  // Each get_if yields a pointer to the member pointer if the row holds that type and null
  // otherwise, so one branch at most is taken. The first star in r.**os belongs to the member
  // access and the second to the pointer get_if returned.
  if (const auto* os = std::get_if<osListElement_t* Rec::*>(&at)) each(r.**os, textOf);
  else if (const auto* le = std::get_if<listElement_t* Rec::*>(&at)) each(r.**le, textOf);
  else if (const auto* names = std::get_if<DomainEntryList* Rec::*>(&at))
    each(r.**names, [](const DomainEntryList* e) { return e->name; });
}

}  // namespace

void optionCommonClass::printField(const OptionRow& row, optCommonGuiData& r) {
#define T(...) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, __VA_ARGS__)
  const GuiField& f = row.field;
  // Rows without a mask member are shown with mask 0; that includes rows whose mask lies within a
  // log frame.
  const uint16_t mask = row.mask ? r.*row.mask : 0;
  // The getters are optional and asked once, before the cases, so each case finds a usable value
  // and a text that is not null.
  const long long value = f.value ? f.value(r) : 0;
  const char* text = f.text ? f.text(r) : nullptr;
  if (!text) text = "";
  switch (f.show) {
    case Show::None:
      break;
    case Show::Heading:
      T("%s\n", f.name);
      break;
    case Show::Text:
      T("   %s size %d mask 0x%x value >%s<\n", f.name, f.size ? r.*f.size : f.width, mask,
        text);
      break;
    case Show::Plain:
      T("   %s mask 0x%x value >%s<\n", f.name, mask, text);
      break;
    case Show::Range: {
      // A fixed range of the row is preferred to limits in the record. Where neither is given the
      // limit is shown as 0.
      const long long min = f.fixed ? f.fixed->min : f.min ? f.min(r) : 0;
      const long long max = f.fixed ? f.fixed->max : f.max ? f.max(r) : 0;
      T("   %s value %lld min %lld max %lld mask 0x%x\n", f.name, value, min, max, mask);
      break;
    }
    case Show::Number:
      T("   %s value %lld mask 0x%x\n", f.name, value, mask);
      break;
    case Show::Flag:
      T("   %s %s mask 0x%x\n", f.name, value ? "yes" : "no", mask);
      break;
    case Show::Radio:
      // The value comes from a record the GUI may have changed, so it is tested against the number
      // of words before it serves as an index; beyond them the dump says unknown.
      T("   %s %s mask 0x%x\n", f.name,
        value >= 0 && value < static_cast<long long>(f.words.size()) ? f.words[static_cast<size_t>(value)].shown
                                                                      : "unknown",
        mask);
      break;
    case Show::Secret:
      T("   %s mask 0x%x value %s\n", f.name, mask, text[0] ? "set" : "not set");
      break;
    case Show::Lines:
      T("   %s:\n", f.name);
      printLines(f.list, r);
      break;
    case Show::LogFrame:
      printLogFrame(&(r.*f.frame));
      break;
    case Show::Custom:
      f.custom(*this, r);
      break;
  }
#undef T
}

void optionCommonClass::printCommonGuiData(optCommonGuiData* r) {
  // Checked here once, so that with tracing off the getters of all the rows are not run for
  // nothing.
  if (!r || !TR_CONFIG) return;
  for (const OptionRow& row : guiFields()) printField(row, *r);
}

int optionCommonClass::compareStmtList(osListElement_t* a, osListElement_t* b) { return !a && !b; }
int optionCommonClass::compareStmtList(listElement_t*, listElement_t*) { return 1; }
void optionCommonClass::deleteStmtList(osListElement_t* list) { listElementListDelete(list); }

// Puts the record's values back into a store, the reverse of deriveGuiData. The record is only
// read, and texts and lists are copied, so both sides can be released independently. Rows without
// a way back are skipped, and most conversions write only what differs from what the store would
// show.
int optionCommonClass::updateClientData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  // The rows run in the order of the table; where two rows write the same store field, such as
  // memoryEfficientBackup, the later one decides.
  for (const OptionRow& row : guiFields())
    if (row.field.update) row.field.update(*o, *r);
  return 1;
}

// Takes a printf-style format and its arguments. The finished text is kept in refusals for whoever
// asks afterwards and is logged as an error at the same time.
void optionCommonClass::refuse(const char* format, ...) {
  char text[2400];
  va_list ap;
  va_start(ap, format);
  // A longer message is cut to the buffer, with its terminator in place.
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  refusals.emplace_back(text);
  // The text is passed as an argument and not as the format, so a percent sign in a quoted option
  // value is printed as it is.
  trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "%s\n", text);
}
