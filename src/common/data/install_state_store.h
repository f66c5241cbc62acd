// The install-state store: the installer's latest canonical state per package, kept in
// "install_states.db" for the product's other processes. Opened afresh for every notice.
#pragma once

#include "src/common/data/package_install_state.h"
#include "src/common/data/sqlite_database.h"

// The store in the local-database folder; closed when it could not be opened.
SqliteDatabase OpenInstallStatesDb();

// Writes (or replaces) the row of the notice's pkgname. False when closed or SQLite failed.
bool SaveInstallState(const SqliteDatabase& database, const PackageInstallState& state);
