// The store's schema, one for SQLite and PostgreSQL: its tables by version, the migrations that
// bring an older store up to date, and the refusal of a store newer than this program.
#pragma once

struct Store;
enum class StoreAccess;

// Reading: the store must hold the current schema. Writing: an empty store gets it, an older one
// is migrated, one migration a transaction. A newer schema is refused either way (StoreError).
void prepareSchema(Store& store, StoreAccess access);
