/*
 * Keeps records of typed fields in a data file and finds them through a position file holding one
 * 4-byte offset for each record id. Insert appends the serialized record, then its offset, then
 * raises the stored count; remove only zeroes the offset, so the bytes and the index entries stay
 * until compact copies the live records into a fresh table. Hash indexes lead from a key's bucket
 * to record ids, and a separate list file names them for open. The methods do not take the mutex
 * themselves, so callers that share a table bracket their work with lock and unlock.
 */
#include "scanner/fsscan/fscommon/FsTable.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/fsscan/fscommon/Encoding.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/probe/vt/vt.h"

namespace {

// Tied to the 32-byte null bitmap in parse, which has one bit for each of 256 fields. Raising one
// means raising the other.
const unsigned kMaxFields = 256;
const uint32_t kMaxText = 65535;  // an uncompressed text length has two bytes

// Words are copied in the host's byte order, and readWord and Cursor::take copy them back the same
// way.
void putWord(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Uncompressed values go out low byte first: 0x1234 with width 2 becomes 34 12. One-byte values
// are never compressed, and parse makes the same choice by width, so the two must change together.
void putInt(std::string& out, uint64_t v, unsigned width, bool compressed) {
  if (compressed && width > 1) {
    unsigned char buf[FS_VARINT_MAX];
    int first = compressInt(v, buf, sizeof buf);
    // The encoding sits at the end of buf, from index first to the last byte.
    out.append(reinterpret_cast<const char*>(buf + first), sizeof buf - static_cast<size_t>(first));
    return;
  }
  for (unsigned i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads bytes of a mapped file through one bounded cursor.
class Cursor {
 public:
  // The range runs from at up to, but not including, end. Reads seek to at_ first, so the cursor
  // does not depend on where other code left the file position.
  Cursor(AbstractFile* f, uint32_t at, uint32_t end) : f_(f), at_(at), end_(end) {}
  bool take(void* out, uint32_t n) {
    // n is compared with the room left instead of being added to at_, so a huge length cannot wrap
    // round and pass.
    if (n > end_ - at_ || at_ > end_) return false;
    if (n == 0) return true;
    if (!f_->seek(static_cast<long>(at_), FS_SEEK_SET) || f_->read(out, n) != n) return false;
    at_ += n;
    return true;
  }
  // The length of a varint is unknown until it is decoded, so this reads as many bytes as the
  // longest form may take, or fewer near the end, and moves on only by those used. The surplus is
  // read again as part of the next value.
  bool varint(uint64_t* v) {
    unsigned char b[FS_VARINT_MAX];
    const uint32_t most = FS_VARINT_MAX;
    uint32_t avail = end_ - at_ < most ? end_ - at_ : most;
    if (avail == 0 || !f_->seek(static_cast<long>(at_), FS_SEEK_SET) || f_->read(b, avail) != avail) return false;
    unsigned used = 0;
    if (!decompressInt(b, avail, v, &used)) return false;
    at_ += used;
    return true;
  }
  // The buffer limits width to 8. Bytes are joined low first, as putInt wrote them.
  bool fixed(uint64_t* v, unsigned width) {
    unsigned char b[8];
    if (!take(b, width)) return false;
    *v = 0;
    for (unsigned i = 0; i < width; ++i) *v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return true;
  }
  uint32_t at() const { return at_; }

 private:
  AbstractFile* f_;
  uint32_t at_, end_;
};

// 0 means that the type is not an integer; serialize, parse, sameValue and keyText branch on it.
unsigned widthOf(unsigned type) {
  switch (type) {
    case FT_INT8: return 1;
    case FT_INT16: return 2;
    case FT_INT32: return 4;
    case FT_INT64: return 8;
    default: return 0;
  }
}

uint64_t intValue(const Field& f) {
  switch (f.getType()) {
    case FT_INT8: return static_cast<const Int8Field&>(f).value();
    case FT_INT16: return static_cast<const Int16Field&>(f).value();
    case FT_INT32: return static_cast<const Int32Field&>(f).value();
    case FT_INT64: return static_cast<const Int64Field&>(f).value();
    default: return 0;
  }
}

void setInt(Field& f, uint64_t v) {
  switch (f.getType()) {
    case FT_INT8: static_cast<Int8Field&>(f).value(static_cast<uint8_t>(v)); break;
    case FT_INT16: static_cast<Int16Field&>(f).value(static_cast<uint16_t>(v)); break;
    case FT_INT32: static_cast<Int32Field&>(f).value(static_cast<uint32_t>(v)); break;
    case FT_INT64: static_cast<Int64Field&>(f).value(v); break;
    default: break;
  }
}

std::string utf8Of(const wchar_t* text) {
  DynamicBuffer<unsigned char> b;
  stringToUTF8(b, text ? text : L"");
  return b.data() ? std::string(reinterpret_cast<const char*>(b.data())) : std::string();
}

// A null text counts as 0, the same as an empty one, because serialize stores both with length 0.
size_t storedTextLength(const Field& f) {
  return f.isNull() ? 0 : utf8Of(static_cast<const TextField&>(f).value()).size();
}

// Whether every text field keeps the length of its UTF-8 form.
bool sameTextLengths(const Fields& before, const Fields& after) {
  // before needs at least as many fields as after. update meets this by running serialize first,
  // which refuses a field count other than the table's.
  for (size_t i = 0; i < after.count(); ++i)
    if (after.at(i)->getType() == FT_TEXT && storedTextLength(*before.at(i)) != storedTextLength(*after.at(i)))
      return false;
  return true;
}

// Two nulls of one type are equal, and a null never equals a value.
bool sameValue(const Field& a, const Field& b) {
  if (a.getType() != b.getType() || a.isNull() != b.isNull()) return false;
  if (a.isNull()) return true;
  if (widthOf(a.getType())) return intValue(a) == intValue(b);
  if (a.getType() == FT_TEXT)
    return wcscmp(static_cast<const TextField&>(a).value(), static_cast<const TextField&>(b).value()) == 0;
  const unsigned char* x = static_cast<const HexField&>(a).value();
  const unsigned char* y = static_cast<const HexField&>(b).value();
  // Byte 0 is the length. It is compared first, so memcmp, which spans that byte and the data,
  // stays inside both buffers.
  return x && y ? x[0] == y[0] && memcmp(x, y, x[0] + 1u) == 0 : x == y;
}

}  // namespace

// valid_ turns true only after the directory has been resolved and the mutex made. Every path is
// built here from the resolved directory, which gets a closing slash if it has none.
FS_Table::FS_Table(const wchar_t* name, const wchar_t* directory, bool compressed) : compressed_(compressed) {
  if (!name || !*name || !directory) return;
  wchar_t* real = PathHelper::realPath(directory, true);
  if (!real) return;
  directory_ = real;
  free(real);
  if (directory_.back() != L'/') directory_ += L'/';
  name_ = name;
  dataPath_ = directory_ + name_ + L".dat";
  positionPath_ = directory_ + name_ + L".pxx";
  indexListPath_ = directory_ + name_ + L"_idx.dat";
  mutex_.reset(SysFactory::createMutex((name_ + L"_t_mutex").c_str()));
  valid_ = mutex_ != nullptr;
}

FS_Table::~FS_Table() { close(); }

int FS_Table::addField(const wchar_t* name, unsigned type) {
  // The field list is fixed once the table is open, because the header size and the layout of each
  // record follow from it.
  if (!valid_ || open_ || fields_.count() >= kMaxFields) return 0;
  return fields_.add(name, type) ? 1 : 0;
}

// One bit for each field: 8 fields take 1 byte and 9 take 2. A table without fields still stores
// one byte.
unsigned FS_Table::bitmapLength() const {
  size_t n = fields_.count();
  return n == 0 ? 1 : static_cast<unsigned>((n - 1) / 8 + 1);
}

// Must match what create writes: three words, then for each field its type, its name length and 4
// bytes for each character. A single field named ID gives 12 + 8 + 8 = 28, the lowest offset at
// which a record can start.
unsigned FS_Table::headerSize() const {
  unsigned size = 12;
  for (size_t i = 0; i < fields_.count(); ++i) size += 8 + 4 * static_cast<unsigned>(wcslen(fields_.at(i)->getName()));
  return size;
}

// Leaves the file position at the end, so a caller has to seek again before it reads or writes. A
// failed seek gives 0, which looks like an empty file.
uint32_t FS_Table::fileLength(AbstractFile* f) {
  if (!f->seek(0, FS_SEEK_END)) return 0;
  return static_cast<uint32_t>(f->tell());
}

bool FS_Table::readWord(AbstractFile* f, uint32_t offset, uint32_t* value) {
  // The second seek is needed because fileLength has moved the position to the end.
  return f->seek(static_cast<long>(offset), FS_SEEK_SET) && offset <= fileLength(f) &&
         f->seek(static_cast<long>(offset), FS_SEEK_SET) && f->read(value, 4) == 4;
}

bool FS_Table::writeWord(AbstractFile* f, uint32_t offset, uint32_t value) {
  return f->seek(static_cast<long>(offset), FS_SEEK_SET) && f->write(&value, 4) == 4;
}

bool FS_Table::create() {
  if (!valid_ || open_) return false;
  data_.reset(SysFactory::createMmFile(dataPath_.c_str()));
  position_.reset(SysFactory::createMmFile(positionPath_.c_str()));
  if (!data_ || !position_ || !data_->create() || !position_->create()) {
    data_.reset();
    position_.reset();
    return false;
  }
  std::string header;
  // The first two words are the stored and the removed count, at offsets 0 and 4, where count,
  // incCount and decCount find them; the third is the number of fields.
  putWord(header, 0);
  putWord(header, 0);
  putWord(header, static_cast<uint32_t>(fields_.count()));
  for (size_t i = 0; i < fields_.count(); ++i) {
    const Field* f = fields_.at(i);
    size_t len = wcslen(f->getName());
    putWord(header, f->getType());
    putWord(header, static_cast<uint32_t>(4 * len));
    for (size_t k = 0; k < len; ++k) putWord(header, static_cast<uint32_t>(f->getName()[k]));
  }
  // Set before the write because close does nothing for a table that is not open, and a failed
  // write relies on it to release both files.
  open_ = true;
  if (data_->write(header.data(), static_cast<unsigned>(header.size())) != header.size()) {
    close();
    return false;
  }
  // A new table has no indexes, so a list left under the same name must not be picked up by a
  // later open.
  removeFile(indexListPath_.c_str());
  return true;
}

bool FS_Table::readHeader() {
  uint32_t len = fileLength(data_.get());
  Cursor c(data_.get(), 0, len);
  uint32_t counts[3];
  if (!c.take(counts, sizeof counts) || counts[2] > kMaxFields) return false;
  // Fields are gathered apart and assigned only when the whole header has been read. They replace
  // those given earlier through addField.
  Fields read;
  for (uint32_t i = 0; i < counts[2]; ++i) {
    uint32_t type, bytes;
    // A field may have the empty name: addField takes it, so the table must open with it.
    if (!c.take(&type, 4) || !c.take(&bytes, 4) || bytes % 4 || bytes > len) return false;
    // bytes has been checked against the file length, which bounds this allocation.
    std::wstring name(bytes / 4, L'\0');
    for (size_t k = 0; k < name.size(); ++k) {
      uint32_t ch;
      if (!c.take(&ch, 4)) return false;
      name[k] = static_cast<wchar_t>(ch);
    }
    if (!read.add(name.c_str(), type)) return false;
  }
  fields_ = read;
  return true;
}

// Each entry is a tag followed by the index name and the field name, both with a byte length in
// front. A damaged entry ends the reading but keeps those before it, so false means only that the
// list could not be opened.
bool FS_Table::readIndexList(std::vector<std::pair<std::wstring, std::wstring>>& out) {
  std::unique_ptr<AbstractMmFile> f(SysFactory::createMmFile(indexListPath_.c_str()));
  if (!f || !f->open()) return false;
  uint32_t len = fileLength(f.get());
  Cursor c(f.get(), 0, len);
  while (c.at() < len) {
    uint32_t tag, bytes;
    std::wstring names[2];
    if (!c.take(&tag, 4)) break;
    bool ok = true;
    for (std::wstring& n : names) {
      if (!c.take(&bytes, 4) || bytes % 4 || bytes > len - c.at()) {
        ok = false;
        break;
      }
      n.resize(bytes / 4);
      for (size_t k = 0; k < n.size() && ok; ++k) {
        uint32_t ch;
        ok = c.take(&ch, 4);
        n[k] = static_cast<wchar_t>(ch);
      }
    }
    if (!ok) break;
    // An entry with another tag is read through and skipped, which keeps the cursor in step for
    // the next one.
    if (tag == FS_TABLE_INDEX_TAG && !names[0].empty()) out.emplace_back(names[0], names[1]);
  }
  f->close();
  return true;
}

bool FS_Table::writeIndexList() {
  std::string bytes;
  for (const auto& idx : indexes_) {
    putWord(bytes, FS_TABLE_INDEX_TAG);
    for (const wchar_t* n : {idx->getIndexName(), idx->getFieldName()}) {
      size_t len = wcslen(n);
      putWord(bytes, static_cast<uint32_t>(4 * len));
      for (size_t k = 0; k < len; ++k) putWord(bytes, static_cast<uint32_t>(n[k]));
    }
  }
  // Written whole under a new name, then renamed over the old list.
  std::wstring tmp = indexListPath_ + L".new";
  std::unique_ptr<AbstractMmFile> f(SysFactory::createMmFile(tmp.c_str()));
  bool ok = f && f->create();
  if (ok) {
    ok = bytes.empty() || f->write(bytes.data(), static_cast<unsigned>(bytes.size())) == bytes.size();
    // close stands first in the condition so that it also runs after a failed write, and its own
    // failure counts.
    ok = f->close() && ok;
  }
  if (ok && renameFile(tmp.c_str(), indexListPath_.c_str()) == 0) return true;
  // A list not written leaves no part of itself (a full disk gets nothing back otherwise).
  f.reset();
  removeFile(tmp.c_str());
  return false;
}

bool FS_Table::open() {
  if (!valid_ || open_) return false;
  data_.reset(SysFactory::createMmFile(dataPath_.c_str()));
  position_.reset(SysFactory::createMmFile(positionPath_.c_str()));
  if (!data_ || !position_ || !data_->open() || !position_->open()) {
    data_.reset();
    position_.reset();
    return false;
  }
  // As in create, this comes before the header is read so that close can clean up after a bad one.
  open_ = true;
  if (!readHeader()) {
    close();
    return false;
  }
  std::vector<std::pair<std::wstring, std::wstring>> list;
  // The result is ignored because a table without a list simply has no indexes.
  readIndexList(list);
  for (const auto& e : list) {
    auto idx = std::make_unique<Index>(e.first.c_str(), e.second.c_str(), directory_.c_str());
    // An index whose file does not open is left out, and the table opens without it.
    if (idx->open()) indexes_.push_back(std::move(idx));
  }
  return true;
}

RecordSet FS_Table::openRecordSet() {
  if (!open_) return RecordSet();
  // The table keeps each set in recordSets_ so that close can detach it.
  recordSets_.push_back(std::make_shared<__recordSet>(this));
  return RecordSet(recordSets_.back());
}

// set is emptied even when it is not one of this table's sets.
void FS_Table::closeRecordSet(RecordSet& set) {
  std::vector<std::shared_ptr<__recordSet>> kept;
  for (auto& s : recordSets_)
    if (!set.sameAs(s)) kept.push_back(s);
  recordSets_.swap(kept);
  set = RecordSet();
}

bool FS_Table::close() {
  if (!open_) return false;
  // Sets were made with a pointer to this table, so they are detached before anything they could
  // use goes away.
  for (auto& s : recordSets_) s->detach();
  recordSets_.clear();
  indexes_.clear();
  // The fields go as well: open reads them back from the header, but a new create needs them added
  // again.
  fields_.removeAll();
  bool ok = data_->close();
  // The position file is closed even when closing the data file failed.
  ok = position_->close() && ok;
  data_.reset();
  position_.reset();
  open_ = false;
  return ok;
}

bool FS_Table::erase() {
  if (!valid_ || open_) return false;
  removeFile(dataPath_.c_str());
  removeFile(positionPath_.c_str());
  // The list is read before it is removed, since it alone names the index files of a closed table.
  std::vector<std::pair<std::wstring, std::wstring>> list;
  readIndexList(list);
  for (const auto& e : list) Index(e.first.c_str(), e.second.c_str(), directory_.c_str()).erase();
  removeFile(indexListPath_.c_str());
  return true;
}

// A record is the null bitmap followed by the values in field order. Uncompressed, a 16-bit 5 and
// the text ab give 00, 05 00, 02 00 61 62, seven bytes. out is assigned only on success.
bool FS_Table::serialize(const Fields& fields, std::string& out) {
  if (fields.count() != fields_.count()) return false;
  std::string bitmap(bitmapLength(), '\0');
  std::string values;
  for (size_t i = 0; i < fields.count(); ++i) {
    const Field* f = fields.at(i);
    if (f->getType() != fields_.at(i)->getType()) return false;
    if (f->isNull()) setBit(static_cast<unsigned>(i), reinterpret_cast<unsigned char*>(&bitmap[0]));
    unsigned width = widthOf(f->getType());
    if (width) {
      // A null integer still takes its place as 0, so in an uncompressed table setting it to null
      // does not change the record size, and update can rewrite it in place.
      putInt(values, f->isNull() ? 0 : intValue(*f), width, compressed_);
    } else if (f->getType() == FT_TEXT) {
      std::string u = f->isNull() ? std::string() : utf8Of(static_cast<const TextField*>(f)->value());
      if (!compressed_ && u.size() > kMaxText) return false;  // never a wrapped length
      putInt(values, u.size(), 2, compressed_);
      values += u;
    } else {
      // Hex bytes are stored too, with their length byte: a record holding such a field that
      // stored nothing for it could not be read back.
      const unsigned char* h = f->isNull() ? nullptr : static_cast<const HexField*>(f)->value();
      unsigned char none = 0;
      if (!h) h = &none;
      values.append(reinterpret_cast<const char*>(h), h[0] + 1u);
    }
  }
  out = bitmap + values;
  return true;
}

// Fills fields in place, so they must already carry the table's types, as a copy of fields_ does.
// After a failure some of them may hold new values and the others their old ones.
bool FS_Table::parse(uint32_t offset, Fields& fields, uint32_t* length) {
  uint32_t end = fileLength(data_.get());
  // Offsets inside the header are refused, among them 0, the mark of a removed record.
  if (offset < headerSize() || offset >= end || fields.count() != fields_.count()) return false;
  Cursor c(data_.get(), offset, end);
  unsigned char bitmap[32] = {};
  if (!c.take(bitmap, bitmapLength())) return false;
  for (size_t i = 0; i < fields.count(); ++i) {
    Field* f = fields.at(i);
    if (f->getType() != fields_.at(i)->getType()) return false;
    unsigned width = widthOf(f->getType());
    uint64_t v = 0;
    if (width) {
      if (!(compressed_ && width > 1 ? c.varint(&v) : c.fixed(&v, width))) return false;
      setInt(*f, v);
    } else if (f->getType() == FT_TEXT) {
      // A length beyond the file size is refused before the string is allocated, and the bound
      // also makes the cast to 32 bits exact.
      if (!(compressed_ ? c.varint(&v) : c.fixed(&v, 2)) || v > end) return false;
      std::string u(static_cast<size_t>(v), '\0');
      if (!c.take(&u[0], static_cast<uint32_t>(v))) return false;
      std::vector<wchar_t> w(u.size() + 1);
      utf8ToWideChar(w.data(), static_cast<unsigned>(w.size()), reinterpret_cast<const unsigned char*>(u.c_str()));
      static_cast<TextField*>(f)->value(w.data());
    } else if (f->getType() == FT_HEX) {
      // Room for the length byte and the 255 data bytes it can announce.
      unsigned char h[256];
      if (!c.take(h, 1) || !c.take(h + 1, h[0])) return false;
      static_cast<HexField*>(f)->value(h);
    } else {
      return false;
    }
    // The bitmap alone decides what is null; the 0 or empty value stored in that place is a
    // filler.
    f->setNull(checkBit(static_cast<unsigned>(i), bitmap));
  }
  // update uses this length to see whether a new record fits exactly over the old one.
  if (length) *length = c.at() - offset;
  return true;
}

// True with an offset of 0 means that the id exists but its record was removed, so callers test
// both results.
bool FS_Table::positionOf(uint32_t id, uint32_t* offset) {
  if (!open_ || id >= recordCount()) return false;
  return readWord(position_.get(), 4 * id, offset);
}

// Counts slots, those of removed records included: a position file of 12 bytes means ids 0 to 2.
// The next insert takes this number as its id.
uint32_t FS_Table::recordCount() { return open_ ? fileLength(position_.get()) / 4 : 0; }

bool FS_Table::writeHeaderCounts(uint32_t stored, uint32_t removed) {
  return writeWord(data_.get(), 0, stored) && writeWord(data_.get(), 4, removed);
}

// which is 0 for stored records and 1 for removed ones.
bool FS_Table::count(int which, uint32_t* number) {
  if (!open_ || !number || (which != 0 && which != 1)) return false;
  return readWord(data_.get(), static_cast<uint32_t>(4 * which), number);
}

// Reads the count and then writes it back in two steps, so users of the same files need the lock
// around it.
bool FS_Table::incCount(int which) {
  uint32_t n;
  return count(which, &n) && writeWord(data_.get(), static_cast<uint32_t>(4 * which), n + 1);
}

bool FS_Table::decCount(int which) {
  uint32_t n;
  return count(which, &n) && writeWord(data_.get(), static_cast<uint32_t>(4 * which), n - 1);
}

// Gives the text that is hashed into a bucket. Text is upper-cased, so Ab and AB share a bucket,
// and a key passed to hashIndex_moveFirst must already be in this form because it is hashed as
// given. False means that the field has no key.
bool FS_Table::keyText(const Field& field, std::wstring& key) {
  if (field.isNull()) return false;
  if (widthOf(field.getType())) {
    wchar_t buf[24];
    key = wcs_itoa64(intValue(field), buf);
    return true;
  }
  if (field.getType() == FT_TEXT) {
    key = static_cast<const TextField&>(field).value();
    for (wchar_t& ch : key) ch = static_cast<wchar_t>(towupper(static_cast<wint_t>(ch)));
    return true;
  }
  return false;
}

// before is null for an insert. For an update, only indexes whose field changed get a new entry;
// the entry under the old value stays in its bucket.
bool FS_Table::hashIndexesUpdate(const Fields& fields, uint32_t id, const Fields* before) {
  for (const auto& idx : indexes_) {
    const Field* f = fields.name(idx->getFieldName());
    if (!f) return false;
    if (before) {
      const Field* old = before->name(idx->getFieldName());
      if (old && sameValue(*old, *f)) continue;
    }
    // Only integer and text values are keyed here; hex values only when an index is built.
    if (f->isNull() || f->getType() == FT_HEX) continue;
    std::wstring key;
    if (keyText(*f, key) && !idx->write(static_cast<uint32_t>(::hash(key.c_str(), FS_INDEX_BUCKETS)), id))
      return false;
  }
  return true;
}

bool FS_Table::insert(const Fields& fields, uint32_t* id) {
  if (!open_) return false;
  // Checked before anything is written, because hashIndexesUpdate would fail on such a record only
  // after it had been stored.
  for (const auto& idx : indexes_)
    if (!fields.name(idx->getFieldName())) return false;
  std::string record;
  if (!serialize(fields, record)) return false;
  // The record goes in first and its offset second: if the second write fails, the bytes are left
  // without an id, but no id points to bytes that are absent.
  uint32_t offset = fileLength(data_.get());
  uint32_t newId = recordCount();
  if (!data_->seek(static_cast<long>(offset), FS_SEEK_SET) ||
      data_->write(&record[0], static_cast<unsigned>(record.size())) != record.size())
    return false;
  if (!writeWord(position_.get(), 4 * newId, offset) || !incCount(0)) return false;
  if (id) *id = newId;
  // A false result from here comes after the record has been stored, counted and given its id.
  return hashIndexesUpdate(fields, newId, nullptr);
}

bool FS_Table::read(uint32_t id, Fields& fields) {
  uint32_t offset;
  // No record can start at 0, where the header lies, so that offset is free to mark removal.
  if (!positionOf(id, &offset) || offset == 0) return false;
  return parse(offset, fields, nullptr);
}

bool FS_Table::remove(uint32_t id) {
  uint32_t offset;
  if (!positionOf(id, &offset) || offset == 0) return false;
  // One record moves between the counts: 5 stored and 1 removed become 4 and 2. compact weighs
  // these two numbers against each other.
  return writeWord(position_.get(), 4 * id, 0) && decCount(0) && incCount(1);
}

// Rewrites the record in place when its layout is unchanged; otherwise it removes the record and
// inserts it again under a new id. Callers must go on with newId, as the old id may no longer be
// readable.
bool FS_Table::update(uint32_t id, const Fields& fields, uint32_t* newId) {
  if (compressed_) return remove(id) && insert(fields, newId);
  uint32_t offset, oldLength = 0;
  if (!positionOf(id, &offset) || offset == 0) return false;
  // The copy supplies fields of the right types for parse to fill, and later the old values for
  // the index comparison.
  Fields before = fields_;
  std::string record;
  if (!parse(offset, before, &oldLength) || !serialize(fields, record)) return false;
  // Total size alone does not show that the layout is unchanged: texts of 2 and 3 bytes that
  // become 3 and 2 keep the total but fail the length test.
  if (sameTextLengths(before, fields) && record.size() == oldLength) {
    if (!data_->seek(static_cast<long>(offset), FS_SEEK_SET) ||
        data_->write(&record[0], static_cast<unsigned>(record.size())) != record.size())
      return false;
    if (newId) *newId = id;
    return hashIndexesUpdate(fields, id, &before);
  }
  // serialize has already accepted the new values, so a wrong type or an overlong text was refused
  // while the old record was still there.
  return remove(id) && insert(fields, newId);
}

// Finds the lowest id with a non-zero offset; false means that there is no live record.
bool FS_Table::moveFirst(uint32_t* id) {
  if (!open_ || !id) return false;
  for (uint32_t i = 0, n = recordCount(); i < n; ++i) {
    uint32_t off;
    if (readWord(position_.get(), 4 * i, &off) && off) {
      *id = i;
      return true;
    }
  }
  return false;
}

bool FS_Table::moveNext(uint32_t* id) {
  if (!open_ || !id) return false;
  // i != 0 stops the walk when *id is the largest 32-bit value and adding 1 wraps to 0. *id itself
  // need not be a live record.
  for (uint32_t i = *id + 1, n = recordCount(); i < n && i != 0; ++i) {
    uint32_t off;
    if (readWord(position_.get(), 4 * i, &off) && off) {
      *id = i;
      return true;
    }
  }
  return false;
}

// Walks all live records. position counts them from 0 and skips the gaps: with ids 0, 2 and 5
// live, id is 5 and position is 2.
bool FS_Table::moveLast(uint32_t* id, uint32_t* position) {
  uint32_t at, live = 0, last = 0;
  if (!moveFirst(&at)) return false;
  do {
    last = at;
    ++live;
  } while (moveNext(&at));
  if (id) *id = last;
  if (position) *position = live - 1;
  return true;
}

bool FS_Table::movePrevious(uint32_t* id) {
  if (!open_ || !id) return false;
  // The test lowers i before the body runs, so the search starts just below *id. An id beyond the
  // end is cut to the record count: with 4 slots and id 9 it tries 3, 2, 1, 0.
  for (uint32_t i = *id < recordCount() ? *id : recordCount(); i-- > 0;) {
    uint32_t off;
    if (readWord(position_.get(), 4 * i, &off) && off) {
      *id = i;
      return true;
    }
  }
  return false;
}

bool FS_Table::eof() { return !open_ || static_cast<uint32_t>(data_->tell()) >= fileLength(data_.get()); }

// Without a mutex both forms answer FS_SYNC_FAILED, so the result has to be checked before relying
// on the lock.
long FS_Table::lock() { return mutex_ ? mutex_->wait() : static_cast<long>(FS_SYNC_FAILED); }
long FS_Table::lock(long timeout) { return mutex_ ? mutex_->wait(timeout) : static_cast<long>(FS_SYNC_FAILED); }
void FS_Table::unlock() {
  if (mutex_) mutex_->release();
}

// Walks the live records of an open table and adds one entry for each value that is not null.
// Records that cannot be read are passed over.
bool FS_Table::buildHashIndex(Index& index) {
  if (!index.create()) return false;
  Fields rec = fields_;
  uint32_t id;
  for (bool more = moveFirst(&id); more; more = moveNext(&id)) {
    if (!read(id, rec)) continue;
    const Field* f = rec.name(index.getFieldName());
    if (!f || f->isNull()) continue;
    std::wstring key;
    if (f->getType() == FT_HEX) {
      const unsigned char* h = static_cast<const HexField*>(f)->value();
      // A hex value is not hashed: its first data byte, after the length byte, is the bucket
      // number. An empty one gets no entry.
      if (h && h[0] >= 1) index.write(h[1], id);
    } else if (keyText(*f, key)) {
      index.write(static_cast<uint32_t>(::hash(key.c_str(), FS_INDEX_BUCKETS)), id);
    }
  }
  return true;
}

bool FS_Table::addHashIndex(const wchar_t* indexName, const wchar_t* fieldName) {
  // An index of a field the table lacks is refused: every later insert would fail on it.
  if (!open_ || !indexName || !fieldName || searchHashIndexForIndexName(indexName, false) || !fields_.name(fieldName))
    return false;
  auto idx = std::make_unique<Index>(indexName, fieldName, directory_.c_str());
  if (!idx->valid()) return false;
  if (!buildHashIndex(*idx)) {
    // A half-written index file (no room for its buckets) is no index.
    idx->close();
    idx->erase();
    return false;
  }
  // The index has to be in indexes_ before writeIndexList runs, since the list is written from
  // there.
  indexes_.push_back(std::move(idx));
  if (writeIndexList()) return true;
  // An index the list does not name would be found by nothing, erase included: it goes.
  std::unique_ptr<Index> unlisted = std::move(indexes_.back());
  indexes_.pop_back();
  unlisted->close();
  unlisted->erase();
  return false;
}

int FS_Table::removeHashIndex(const wchar_t* indexName) {
  // Taking the index out passes ownership here, hence the delete, and keeps it out of the list
  // rewritten below.
  Index* idx = searchHashIndexForIndexName(indexName, true);
  if (idx) {
    idx->close();
    idx->erase();
    delete idx;
    writeIndexList();
  }
  // The result is 0 whether or not an index of that name was found.
  return 0;
}

// key selects which of the two names is compared. With takeOut the caller owns the result and must
// delete it; without it the pointer stays the table's and dies with close. A null value matches
// nothing.
Index* FS_Table::takeIndex(const wchar_t* (Index::*key)() const, const wchar_t* value, bool takeOut) {
  for (auto it = indexes_.begin(); value && it != indexes_.end(); ++it) {
    if (wcscmp(((*it).get()->*key)(), value) != 0) continue;
    if (!takeOut) return it->get();
    // Released before the erase, which would otherwise destroy the index about to be returned.
    Index* out = it->release();
    indexes_.erase(it);
    return out;
  }
  return nullptr;
}

// When several indexes cover the field, the one added first is found.
Index* FS_Table::searchHashIndexForFieldName(const wchar_t* fieldName, bool takeOut) {
  return takeIndex(&Index::getFieldName, fieldName, takeOut);
}

Index* FS_Table::searchHashIndexForIndexName(const wchar_t* indexName, bool takeOut) {
  return takeIndex(&Index::getIndexName, indexName, takeOut);
}

// Starts a lookup at the bucket of key. A hit is only a candidate: other keys can share the
// bucket, and entries of changed values stay in it, so the caller must compare the record's field.
bool FS_Table::hashIndex_moveFirst(Index* index, const wchar_t* key, uint32_t* id, uint32_t* next) {
  if (!open_ || !index || !key || !id || !next) return false;
  uint32_t bucket = static_cast<uint32_t>(::hash(key, FS_INDEX_BUCKETS));
  uint32_t rid, nx;
  // The first entry of a bucket has the bucket's own number; FS_INDEX_NONE in it means that the
  // bucket is empty.
  if (!index->read(bucket, &rid, &nx) || rid == FS_INDEX_NONE) return false;
  uint32_t off;
  if (positionOf(rid, &off) && off) {
    *id = rid;
    *next = nx;
    return true;
  }
  *next = nx;
  // The first entry's record is gone, so the search goes on along the chain.
  return hashIndex_moveNext(index, id, next);
}

bool FS_Table::hashIndex_moveNext(Index* index, uint32_t* id, uint32_t* next) {
  if (!open_ || !index || !id || !next) return false;
  // Overflow entries are appended, so a sound chain runs to ever smaller entry numbers; a
  // link that does not ends the chain, and so does a loop.
  while (*next != FS_INDEX_NONE) {
    uint32_t rid, nx, at = *next;
    // Overflow entries are numbered from FS_INDEX_BUCKETS upwards, so a smaller link does not
    // belong to a chain.
    if (at < FS_INDEX_BUCKETS || !index->read(at, &rid, &nx)) return false;
    *next = nx != FS_INDEX_NONE && nx >= at ? FS_INDEX_NONE : nx;
    // *next already holds the following entry at this point, so a call after a hit resumes behind
    // it instead of returning the same record.
    uint32_t off;
    if (rid != FS_INDEX_NONE && positionOf(rid, &off) && off) {
      *id = rid;
      return true;
    }
  }
  return false;
}

// Needs a closed table and leaves it closed on every path. True also covers the case where there
// was too little to gain.
bool FS_Table::compact(int percent) {
  if (!valid_ || open_ || !open()) return false;
  uint32_t stored = 0, removed = 0;
  count(0, &stored);
  count(1, &removed);
  FS_TRACE_MAX("FS_Table::compact", "FS_Table::compact - [%d] [stored: %d] [deleted: %d]\n", percent,
               static_cast<int>(stored), static_cast<int>(removed));
  // Skips the work while removed records are at most percent of the stored ones: with 20 and 1000
  // stored, 200 removed are left alone and 201 start a compaction. The product is taken in 64 bits
  // so that it cannot overflow. With 0 or less, a single removed record is enough.
  if (static_cast<uint64_t>(percent > 0 ? percent : 0) * stored / 100 >= removed) {
    close();
    FS_TRACE_MAX("FS_Table::compact", "FS_Table::compact - [%ls] table compact skipped!\n", name_.c_str());
    return true;
  }
  FS_TRACE_MAX("FS_Table::compact", "FS_Table::compact - performing [%ls] table compact...\n", name_.c_str());
  // The copy is built in the same directory under a suffixed name, so the old table stays whole
  // while records are copied.
  FS_Table fresh((name_ + L"_cpt").c_str(), directory_.c_str(), compressed_);
  for (size_t i = 0; i < fields_.count(); ++i) fresh.addField(fields_.at(i)->getName(), fields_.at(i)->getType());
  bool ok = fresh.create();
  // Indexes are created while the copy is still empty, and each insert below then adds to them.
  // They follow the order of indexes_, which the pairing of paths further down depends on.
  for (const auto& idx : indexes_)
    ok = ok && fresh.addHashIndex((std::wstring(idx->getIndexName()) + L"_cpt").c_str(), idx->getFieldName());
  if (!ok || fresh.indexes_.size() != indexes_.size()) {
    fresh.close();
    removeFile(fresh.indexListPath_.c_str());
    close();
    return false;
  }
  Fields rec = fields_;
  uint32_t id;
  // Records get new ids in their old order: live ids 0, 2 and 5 become 0, 1 and 2. Ids remembered
  // from before a compaction are no longer valid.
  for (bool more = moveFirst(&id); more && ok; more = moveNext(&id)) ok = read(id, rec) && fresh.insert(rec);
  // Paths are collected now because close empties both index lists.
  std::vector<std::pair<std::wstring, std::wstring>> renames;
  for (size_t i = 0; i < indexes_.size(); ++i)
    renames.emplace_back(fresh.indexes_[i]->getIndexFullPathName(), indexes_[i]->getIndexFullPathName());
  fresh.close();
  close();
  // Only the copy has been written so far, so dropping it returns to the old table unchanged.
  if (!ok) {
    for (const auto& r : renames) removeFile(r.first.c_str());
    fresh.erase();
    return false;
  }
  // Each file is renamed over its old one, so no step leaves the table without its files.
  for (const auto& r : renames) ok = renameFile(r.first.c_str(), r.second.c_str()) == 0 && ok;
  // The table's own list stays valid, since the index files take over the old names; only the
  // copy's list is left over.
  removeFile(fresh.indexListPath_.c_str());
  ok = renameFile(fresh.dataPath_.c_str(), dataPath_.c_str()) == 0 && ok;
  ok = renameFile(fresh.positionPath_.c_str(), positionPath_.c_str()) == 0 && ok;
  return ok;
}
