/*
 * Wraps one SQLite connection and reports its errors as Failure values. Both query and execute go
 * through Impl::run, which takes a prepared statement from the cache, binds the parameters, steps
 * through the rows and resets the statement. Row reads the current row with strict type checks,
 * without SQLite's silent conversions. Only execute_batch bypasses the cache, handing its whole
 * text to sqlite3_exec. A Database without an Impl answers these calls with the closed-connection
 * failure.
 */
#include "store/database.h"

#include <sqlite3.h>

#include <limits>
#include <map>

namespace zarnix::store {
namespace {

std::string column_text_for(int column) { return "column " + std::to_string(column); }

std::string type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Float: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Unknown";
}

}  // namespace

struct Database::Impl {
  sqlite3* db = nullptr;
  // Statements stay prepared for the life of the connection, by their text.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements;

  ~Impl() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close(db);
  }

  // Must be called right after the failing call, since later calls on the connection replace the
  // message.
  std::unexpected<Failure> failure() const { return fail(sqlite3_errmsg(db)); }

  // The returned statement belongs to the cache, so callers must not finalize it. A text that
  // fails to compile is not stored and is compiled again next time. Only the first statement of
  // the text is compiled; a script of several belongs in execute_batch.
  Result<sqlite3_stmt*> prepare(std::string_view sql) {
    if (auto it = statements.find(sql); it != statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
      return failure();
    statements.emplace(std::string(sql), stmt);
    return stmt;
  }

  Result<void> bind(sqlite3_stmt* stmt, std::initializer_list<Param> params) {
    // SQLite counts parameters from 1, so the first value in the list becomes ?1.
    int index = 1;
    for (const Param& param : params) {
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(param)) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (auto* i = std::get_if<std::int64_t>(&param)) {
        rc = sqlite3_bind_int64(stmt, index, *i);
      } else if (auto* u = std::get_if<std::uint64_t>(&param)) {
        // 9223372036854775807 is the largest value accepted; one more would turn negative in the
        // cast, so it is refused instead.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return fail("integer " + std::to_string(*u) + " does not fit SQLite's 64-bit integer");
        rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(*u));
      } else if (auto* s = std::get_if<std::string_view>(&param)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view need not outlive the
        // bind.
        rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
      } else if (auto* b = std::get_if<std::span<const std::byte>>(&param)) {
        rc = sqlite3_bind_blob64(stmt, index, b->data(), b->size(), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) return failure();
      ++index;
    }
    return {};
  }

  // Rows are stepped through even without a callback, so a writing statement runs to its end. A
  // callback must not run the same SQL text on this connection: it would get this very statement
  // from the cache and reset it in the middle of the loop.
  Result<void> run(std::string_view sql, std::initializer_list<Param> params, const RowFn* on_row) {
    ZX_TRY(sqlite3_stmt * stmt, prepare(sql));
    // Leave the statement reset and unbound whatever happens, so the next use
    // starts clean and no read lock lingers.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    // Comes after the guard is set up, so a bind that fails halfway also has its earlier values
    // cleared.
    ZX_TRY_VOID(bind(stmt, params));
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return failure();
      // The Row only points at the statement, so it is valid just for this callback; anything kept
      // must be copied out. A failure from the callback ends the loop at once.
      if (on_row) ZX_TRY_VOID((*on_row)(Row(stmt)));
    }
  }
};

int Row::columns() const { return sqlite3_column_count(stmt_); }

ColumnType Row::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

Result<std::int64_t> Row::int64(int column) const {
  // Without this check SQLite would convert quietly, reading the text "abc" as 0.
  if (auto t = type(column); t != ColumnType::Integer)
    return fail("invalid column type " + type_name(t) + " at " + column_text_for(column) +
                ", expected Integer");
  return sqlite3_column_int64(stmt_, column);
}

Result<std::uint64_t> Row::uint64(int column) const {
  ZX_TRY(std::int64_t value, int64(column));
  // Mirrors the limit in bind: unsigned values are stored as signed ones, so a negative number
  // such as -1 has no unsigned reading.
  if (value < 0)
    return fail("integer " + std::to_string(value) + " at " + column_text_for(column) +
                " is out of range for an unsigned value");
  return static_cast<std::uint64_t>(value);
}

Result<std::string> Row::text(int column) const {
  if (auto t = type(column); t != ColumnType::Text)
    return fail("invalid column type " + type_name(t) + " at " + column_text_for(column) +
                ", expected Text");
  // The text is fetched before its length, so the byte count is that of the UTF-8 form. Using the
  // count rather than the terminator keeps embedded zero bytes.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::vector<std::byte>> Row::blob(int column) const {
  if (auto t = type(column); t != ColumnType::Blob)
    return fail("invalid column type " + type_name(t) + " at " + column_text_for(column) +
                ", expected Blob");
  // An empty blob comes back as a null pointer with size 0, which still makes a valid empty range.
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  return std::vector<std::byte>(data, data + size);
}

constexpr const char* kClosed = "database connection is closed";

// These members are defined here because destroying or moving the unique_ptr needs the complete
// Impl. A default-built or moved-from Database holds none and counts as closed.
Database::Database() = default;
Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it at the same
  // time. With the URI flag, a path starting with "file:" is read as a URI.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
    // A handle comes back even on failure (except out of memory); it carries the reason.
    std::string reason = impl->db ? sqlite3_errmsg(impl->db) : sqlite3_errstr(SQLITE_NOMEM);
    return fail(std::move(reason));
  }
  return Database(std::move(impl));
}

Result<void> Database::execute_batch(std::string_view sql) {
  if (!impl_) return fail(kClosed);
  // sqlite3_exec needs a terminated text.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is allocated by SQLite, so it is copied before being freed; freeing null does
    // nothing.
    std::string reason = message ? message : sqlite3_errmsg(impl_->db);
    sqlite3_free(message);
    return fail(std::move(reason));
  }
  return {};
}

Result<void> Database::query(std::string_view sql, std::initializer_list<Param> params,
                             const RowFn& on_row) {
  if (!impl_) return fail(kClosed);
  return impl_->run(sql, params, &on_row);
}

Result<std::int64_t> Database::execute(std::string_view sql, std::initializer_list<Param> params) {
  if (!impl_) return fail(kClosed);
  ZX_TRY_VOID(impl_->run(sql, params, nullptr));
  // Counts the rows of the latest INSERT, UPDATE or DELETE. A replaced row counts once, and a
  // statement of another kind, such as CREATE TABLE, leaves the earlier count standing.
  return static_cast<std::int64_t>(sqlite3_changes64(impl_->db));
}

}  // namespace zarnix::store
