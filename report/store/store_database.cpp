// Connecting to SQLite or PostgreSQL through SOCI, and the write transactions of both.
#include "store/store_database.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "store/store_schema.h"

namespace fs = std::filesystem;

namespace {

// Either prefix selects PostgreSQL; every other name, relative paths included, is taken as an
// SQLite file path.
bool isPostgresqlUri(const std::string& name) {
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

// SQLite waits this long for another writer's lock before it gives up.
constexpr int sqliteWaitSeconds = 60;

// Wraps the path in double quotes and doubles each quote inside it, so SOCI reads spaces and
// quotes as part of the path: a"b gives db="a""b" timeout=60.
std::string sqliteConnection(const std::string& path) {
    std::string quoted;
    for (char c : path) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return "db=\"" + quoted + "\" timeout=" + std::to_string(sqliteWaitSeconds);
}

// SOCI reads its own options out of the connection text, which mangles a URI: libpq parses the
// URI into keyword='value' pairs, which SOCI passes on as they are.
std::string postgresqlConnection(const std::string& uri, const std::string& shown) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        const std::string text = error ? error : "cannot be parsed";
        PQfreemem(error);
        // Thrown under the display name rather than the URI, so the name in the message carries no
        // password.
        throw StoreError(shown + ": " + text);
    }
    std::string out;
    // libpq lists every keyword it knows, ending at a null keyword, and only those the URI set
    // have a value; backslashes and single quotes are escaped, so a password it's becomes
    // password='it\'s'.
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val) continue;
        std::string value;
        for (const char* c = option->val; *c; ++c) {
            if (*c == '\\' || *c == '\'') value += '\\';
            value += *c;
        }
        out += std::string(out.empty() ? "" : " ") + option->keyword + "='" + value + "'";
    }
    PQconninfoFree(options);
    return out;
}

// A name for messages: a URI without its passwords.
std::string storeDisplayName(const std::string& name) {
    if (!isPostgresqlUri(name)) return name;
    static const std::regex password(R"(^(postgres(?:ql)?://[^:@/]*):[^@/]*@)");
    static const std::regex passwordParameter(R"(([?&]password=)[^&]*)");
    return std::regex_replace(std::regex_replace(name, password, "$1:***@"), passwordParameter,
                              "$1***");
}

}  // namespace

std::optional<std::string> storeNameFrom(const std::optional<std::string>& option) {
    if (option) return option;
    // An empty BENCH_DB counts as unset, while a --db that was given wins over the environment
    // even when it is empty.
    const char* fromEnvironment = std::getenv("BENCH_DB");
    if (fromEnvironment && *fromEnvironment) return std::string(fromEnvironment);
    return std::nullopt;
}

std::string databaseMessage(const std::exception& error) {
    std::string text = error.what();
    // Each marker cuts the text at its first occurrence, dropping the statement SOCI appends; the
    // known SOCI prefixes are then removed from the start.
    for (const char* tail : {" while executing \"", " while preparing \"", " while fetching"}) {
        const std::size_t at = text.find(tail);
        if (at != std::string::npos) text.erase(at);
    }
    for (const char* head : {"sqlite3_statement_backend::loadOne: ", "sqlite3_statement_backend::prepare: ",
                             "sqlite3_statement_backend::loadRS: ",
                             "Cannot establish connection to the database.\n"}) {
        if (text.starts_with(head)) text.erase(0, std::string(head).size());
    }
    // libpq's messages run over several lines (the failure, then a hint): one line here.
    std::string line;
    std::istringstream lines(text);
    // Each line loses its leading blanks and trailing dots and spaces, blank lines are dropped,
    // and the rest are joined with "; ": "a.\n\tb\n" gives "a; b".
    for (std::string part; std::getline(lines, part);) {
        const std::size_t start = part.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        part.erase(0, start);
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        line += (line.empty() ? "" : "; ") + part;
    }
    return line;
}

Store openStore(const std::string& name, StoreAccess access) {
    Store store;
    // Set before anything can fail, so every message below, SOCI's wrapped ones too, shows the URI
    // without its password.
    store.name = storeDisplayName(name);
    try {
        if (isPostgresqlUri(name)) {
            store.kind = StoreKind::Postgresql;
            store.session = std::make_unique<soci::session>(soci::postgresql,
                                                            postgresqlConnection(name, store.name));
        } else {
            // The error_code overloads keep filesystem errors from throwing; when reading, a path
            // whose existence cannot be checked counts as missing.
            std::error_code ec;
            if (access == StoreAccess::Read && !fs::exists(name, ec))
                throw StoreError(store.name + ": no such store");
            if (fs::is_directory(name, ec))
                throw StoreError(store.name + ": is a folder, not a store file");
            store.session = std::make_unique<soci::session>(soci::sqlite3, sqliteConnection(name));
        }
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& error) {
        throw StoreError(store.name + ": cannot open the store: " + databaseMessage(error));
    }
    // Kept outside the try because prepareSchema turns its own database errors into StoreError.
    prepareSchema(store, access);
    return store;
}

WriteTransaction::WriteTransaction(Store& store) : session_(*store.session) {
    session_ << (store.kind == StoreKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

WriteTransaction::~WriteTransaction() {
    if (!open_) return;
    // Errors are swallowed because a destructor that throws during stack unwinding ends the
    // program.
    try {
        session_ << "ROLLBACK";
    } catch (const std::exception&) {
        // The connection is gone; the server has dropped the transaction with it.
    }
}

void WriteTransaction::commit() {
    // open_ is cleared only after COMMIT returns, so a COMMIT that throws still leaves the
    // destructor to roll back.
    session_ << "COMMIT";
    open_ = false;
}
