// NTXSigAlgList: an environment's TLS 1.2 signature-algorithm policy, an ordered list
// of algorithm names, each one (hash, signature) pair of RFC 5246 7.4.1.4.1.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class NTXSigAlgList {
 public:
  typedef std::vector<std::string> NameList;
  typedef std::vector<std::pair<int32_t, int32_t>> PairList;  // (hash, signature)

  NTXSigAlgList();
  NTXSigAlgList(const NTXSigAlgList&) = delete;
  NTXSigAlgList& operator=(const NTXSigAlgList&) = delete;

  // Splits text at runs of delimiters; an empty text leaves out as it was; "NONE" in
  // any case gives an empty list.  Names are not checked.
  static void parse(const std::string& text, NameList& out, const std::string& delimiters = ", ");
  // The names joined by separator.
  static void unparse(std::string& out, const NameList& names, char separator);
  // The twelve allowed names, sorted.
  static void setAllowed(NameList& out);
  // Appends the eleven default names in default order.
  static void setDefault(NameList& out);
  // Not empty, every name allowed, no name twice.
  static bool isValid(const NameList& names);
  // Replaces the configured names (under the lock); an invalid list throws the int 13
  // and keeps the old names.
  void setSigAlgString(const NameList& names);
  // The pairs of the configured names, in order (under the lock).
  void getSigAlgListValues(PairList& out) const;
  static void getDefaultSigAlgListValues(PairList& out);
  // Every name of b (in b's order, duplicates kept) that occurs in a; the count.
  static int set_intersection(const NameList& a, const NameList& b, NameList& out);
  // Keeps the first occurrence of each name.
  static void removeDuplicates(NameList& names);
  // The configured names joined by ',' and one zero byte (counted in the size); kept
  // in the list until the next call.
  const std::string& getAPIBuffer();

  // The wire value (hash * 256 + signature) of a name; 0 when not allowed.
  static uint32_t valueOf(const std::string& name);

 private:
  mutable std::mutex d_lock;
  NameList d_names;
  std::string d_apiBuffer;
};
