// Rows of a query of a stand-in server's inventory (DATA/inventory.db), the fields of
// each row joined by '|'.  The server holds the inventory locked while it runs: stop it
// first.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace standintest {

inline std::vector<std::string> InventoryRows(const std::string& dataDir, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dataDir + "/inventory.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); i++) {
        const unsigned char* t = sqlite3_column_text(st, i);
        if (i) row += "|";
        row += t ? reinterpret_cast<const char*>(t) : "";
      }
      out.push_back(row);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace standintest
