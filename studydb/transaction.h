#pragma once
// All or nothing: the statements run between construction and Commit take effect
// together, or not at all when Commit is not reached.
#include "studydb/sqldb.h"

namespace vrk {

class ScopedTransaction {
 public:
  // Takes the write lock at once (BEGIN IMMEDIATE), so that a look-up followed by an
  // insert never has to upgrade a read lock under another writer. Inside a transaction
  // of the caller's it becomes a savepoint of that transaction.
  explicit ScopedTransaction(SQLdb& db);
  // Rolls back when Commit was not reached or failed.
  ~ScopedTransaction();
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;

  // True when the transaction began.
  bool active() const { return active_; }
  // True when everything since construction is stored.
  bool Commit();

 private:
  SQLdb& db_;
  bool nested_ = false;
  bool active_ = false;
};

}  // namespace vrk
