// Opening the results store: an SQLite file, or a PostgreSQL server named by a
// postgresql:// (or postgres://) URI; the BENCH_DB environment variable when no --db is given.
// Every failure is a StoreError whose text names the store and says what went wrong.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <soci/soci.h>

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class StoreKind { Sqlite, Postgresql };

// What the store is opened for: reading needs an existing store with the current schema;
// writing creates the file and brings an older schema up to date.
enum class StoreAccess { Read, Write };

struct Store {
    std::string name;  // as given, for messages (a URI's password is not kept)
    StoreKind kind = StoreKind::Sqlite;
    std::unique_ptr<soci::session> session;
};

// The --db value, else BENCH_DB; absent when neither is set.
std::optional<std::string> storeNameFrom(const std::optional<std::string>& option);

Store openStore(const std::string& name, StoreAccess access);

// A transaction that writes: SQLite takes the write lock at its start (BEGIN IMMEDIATE), so that
// concurrent writers wait for each other instead of failing half-way; PostgreSQL's rows are
// guarded by their keys. Rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Store& store);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    soci::session& session_;
    bool open_ = true;
};

// The database's own message in one line, without the statement SOCI appends to it.
std::string databaseMessage(const std::exception& error);
