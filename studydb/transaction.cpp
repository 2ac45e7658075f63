#include "studydb/transaction.h"

namespace vrk {

namespace {

constexpr const char* kSavepoint = "SAVEPOINT vrk_step";
constexpr const char* kRelease = "RELEASE vrk_step";
constexpr const char* kRollbackToSavepoint = "ROLLBACK TO vrk_step; RELEASE vrk_step";

}  // namespace

ScopedTransaction::ScopedTransaction(SQLdb& db) : db_(db) {
  if (!db_.isOpen) return;
  nested_ = db_.InTransaction();
  active_ = db_.Exec(nested_ ? kSavepoint : "BEGIN IMMEDIATE") == 0;
}

ScopedTransaction::~ScopedTransaction() {
  // SQLite may already have rolled back on its own (a failed COMMIT after an I/O error).
  if (!active_ || !db_.InTransaction()) return;
  // Keeps the caller's message: the rollback is the consequence, not the failure.
  const std::string errorText = db_.errorText;
  const int32_t result = db_.result;
  db_.Exec(nested_ ? kRollbackToSavepoint : "ROLLBACK");
  db_.errorText = errorText;
  db_.result = result;
}

bool ScopedTransaction::Commit() {
  if (!active_) return false;
  if (db_.Exec(nested_ ? kRelease : "COMMIT") != 0) return false;
  active_ = false;
  return true;
}

}  // namespace vrk
