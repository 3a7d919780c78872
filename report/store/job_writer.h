// Writing a captured job into the store: all of it in one transaction, or nothing.
#pragma once

#include "store/job_capture.h"
#include "store/store_database.h"

enum class StoreOutcome { Stored, AlreadyStored };

// A job whose id the store holds is left as it is. Throws StoreError.
StoreOutcome storeJob(Store& store, const StoredJob& job);
