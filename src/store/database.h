// The one SQLite connection of the process, wrapped once: prepared statements
// with positional parameters (?1, ?2, ...), kept and reused by their text, and
// every failure turned into SQLite's own description here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarnix::store {

// One bound parameter. An unsigned value above the signed 64-bit range cannot
// be stored and fails the statement with a conversion text.
using Param = std::variant<std::nullptr_t, std::int64_t, std::uint64_t, std::string_view,
                           std::span<const std::byte>>;

enum class ColumnType { Integer, Float, Text, Blob, Null };

// One result row, valid only inside the row callback. The readers convert
// strictly: an integer column is not text, a negative integer is not unsigned.
class Row {
 public:
  int columns() const;
  ColumnType type(int column) const;
  Result<std::int64_t> int64(int column) const;
  Result<std::uint64_t> uint64(int column) const;
  Result<std::string> text(int column) const;
  Result<std::vector<std::byte>> blob(int column) const;

 private:
  friend class Database;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

using RowFn = std::function<Result<void>(const Row&)>;

class Database {
 public:
  // Read-write, created when missing, URI file names understood, and the
  // connection's own mutex off: the caller serialises every use.
  static Result<Database> open(const std::filesystem::path& path);

  // No connection: every statement fails. Only a placeholder until a real one
  // is moved in.
  Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Runs a batch of statements in order; the first failure stops it (the
  // statements before it stay applied).
  Result<void> execute_batch(std::string_view sql);

  // Runs one statement with its parameters, calling on_row for each result
  // row; a failure of on_row stops the statement and is returned.
  Result<void> query(std::string_view sql, std::initializer_list<Param> params,
                     const RowFn& on_row);

  // Runs one statement that answers no rows; the result is the number of rows
  // it changed.
  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<Param> params);

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarnix::store
