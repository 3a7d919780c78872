// The tables of the results store. Types are those both databases know: TEXT, BIGINT and
// DOUBLE PRECISION; bytes are kept as compressed text (compressed_text.h). Each migration is a
// list of statements that takes the schema from one version to the next; they run under a
// lock (SQLite's write lock, a PostgreSQL advisory lock) so that concurrent writers migrate once.
#include "store/store_schema.h"

#include <string>
#include <vector>

#include "store/store_database.h"

namespace {

// One step of the schema; its statements and its version row are written in the same transaction.
struct Migration {
    int version;  // the version the schema has after it
    std::vector<std::string> statements;
};

// Versions must rise along the list: prepareSchema applies the entries in order, skipping each one
// the store already has, and the last entry's version is the current one.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> all{
        {1,
         {"CREATE TABLE jobs ("
          " job_id TEXT PRIMARY KEY,"
          " stored_at TEXT NOT NULL,"
          " program TEXT,"
          " series_id TEXT,"
          " series_run TEXT,"
          " folder TEXT NOT NULL,"
          " source TEXT NOT NULL,"
          " started TEXT,"
          " ended TEXT,"
          " exit_status BIGINT,"
          " ranks BIGINT,"
          " hosts TEXT NOT NULL,"
          " renderers TEXT NOT NULL,"
          " work TEXT NOT NULL,"
          " workload_digest TEXT,"
          " rate DOUBLE PRECISION,"
          " frames BIGINT NOT NULL,"
          " program_sha256 TEXT,"
          " launcher_path TEXT,"
          " facts TEXT NOT NULL)",
          "CREATE INDEX jobs_by_program ON jobs (program, started)",
          "CREATE TABLE labels ("
          " job_id TEXT NOT NULL REFERENCES jobs (job_id),"
          " name TEXT NOT NULL,"
          " value TEXT NOT NULL,"
          " PRIMARY KEY (job_id, name))",
          "CREATE INDEX labels_by_name ON labels (name, value)",
          "CREATE TABLE ranks ("
          " job_id TEXT NOT NULL REFERENCES jobs (job_id),"
          " rank BIGINT NOT NULL,"
          " host TEXT NOT NULL,"
          " gl_vendor TEXT,"
          " gl_renderer TEXT,"
          " gl_version TEXT,"
          " provenance TEXT,"
          " machine_state TEXT,"
          " image_sha256 TEXT,"
          " frames BIGINT NOT NULL,"
          " total_time DOUBLE PRECISION,"
          " rate DOUBLE PRECISION,"
          " median_frame_time DOUBLE PRECISION,"
          " PRIMARY KEY (job_id, rank))",
          "CREATE TABLE frames ("
          " job_id TEXT NOT NULL REFERENCES jobs (job_id),"
          " rank BIGINT NOT NULL,"
          " frame BIGINT NOT NULL,"
          " seconds DOUBLE PRECISION NOT NULL,"
          " rate DOUBLE PRECISION NOT NULL,"
          " PRIMARY KEY (job_id, rank, frame))",
          "CREATE TABLE files ("
          " job_id TEXT NOT NULL REFERENCES jobs (job_id),"
          " name TEXT NOT NULL,"
          " size BIGINT NOT NULL,"
          " content TEXT NOT NULL,"
          " PRIMARY KEY (job_id, name))"}},
    };
    return all;
}

// The schema version this program writes and reads.
int currentSchemaVersion() { return migrations().back().version; }

// A number no other program's advisory lock is likely to use.
constexpr long long migrationLock = 0x62656e6368646200LL;

// Asks each database's catalog rather than querying the table, so a store without the table does
// not fail: sqlite_master for SQLite, information_schema for the session's current PostgreSQL
// schema.
bool hasVersionTable(Store& store) {
    long long count = 0;
    if (store.kind == StoreKind::Sqlite) {
        *store.session << "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                          " AND name = 'schema_version'",
            soci::into(count);
    } else {
        *store.session << "SELECT count(*) FROM information_schema.tables"
                          " WHERE table_schema = current_schema() AND table_name = 'schema_version'",
            soci::into(count);
    }
    return count > 0;
}

// 0 means no schema: either there is no version table, or its max() over no rows is NULL and the
// indicator is not i_ok. After version 1 is stored, this returns 1.
int versionOf(Store& store) {
    if (!hasVersionTable(store)) return 0;
    long long version = 0;
    soci::indicator present = soci::i_null;
    *store.session << "SELECT max(version) FROM schema_version", soci::into(version, present);
    return present == soci::i_ok ? static_cast<int>(version) : 0;
}

// Called both before and after the lock is taken, so a store that a newer program migrated in the
// meantime is refused as well.
void refuseNewer(const Store& store, int version) {
    if (version > currentSchemaVersion())
        throw StoreError(store.name + ": the store's schema is version " + std::to_string(version) +
                         ", newer than this benchreport knows (version " +
                         std::to_string(currentSchemaVersion()) +
                         "); refused: use a newer benchreport");
}

}  // namespace

void prepareSchema(Store& store, StoreAccess access) {
    try {
        // This first check takes no lock, so a store that is already current costs no write lock.
        int version = versionOf(store);
        refuseNewer(store, version);
        if (version == currentSchemaVersion()) return;
        // Reading never changes the store: an empty store and an older one are refused with
        // different messages.
        if (access == StoreAccess::Read) {
            throw StoreError(store.name + (version == 0
                                               ? std::string(": holds no results store")
                                               : ": the store's schema is version " +
                                                     std::to_string(version) +
                                                     "; store a job into it to bring it up to date"));
        }
        for (const Migration& migration : migrations()) {
            // One transaction per migration, so a failing statement rolls back that step alone and
            // leaves the store at the previous version.
            WriteTransaction transaction(store);
            // PostgreSQL's transaction-scoped advisory lock is released at commit or rollback; for
            // SQLite, BEGIN IMMEDIATE already holds the write lock.
            if (store.kind == StoreKind::Postgresql)
                *store.session << "SELECT pg_advisory_xact_lock(" << migrationLock << ")";
            *store.session << "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)";
            // Read again under the lock, because another writer may have migrated the store since
            // the first check.
            version = versionOf(store);
            refuseNewer(store, version);
            // continue leaves the transaction uncommitted, so the destructor rolls it back and the
            // lock is released.
            if (version >= migration.version) continue;
            for (const std::string& statement : migration.statements) *store.session << statement;
            *store.session << "INSERT INTO schema_version (version) VALUES (" << migration.version
                           << ")";
            transaction.commit();
        }
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& error) {
        throw StoreError(store.name + ": " + databaseMessage(error));
    }
}
