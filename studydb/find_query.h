#pragma once
// C-FIND identifiers to one SELECT over the study database. Every recognised key of
// the identifier's top level is selected, in the identifier's order; every one that
// carries a value adds a condition. Values always go in as bound parameters, compared
// with the texts as the database stores them (StoredText).
//
// Matching, per key (find_keys.h): a lone "*" matches everything, like an empty value.
// Otherwise Equal compares exactly; Exact (Patient ID) compares exactly unless the
// value holds "*" or "?", which then match any run of characters and any one character
// (case-sensitive); Prefix and Contains match case-blind for ASCII letters, with "*"
// and "?" as wildcards and "%" and "_" as plain characters; Range is a date or time
// range (BuildRangeCondition), and a value that is none fails the query.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dcm_obj.h"
#include "studydb/sqldb.h"

namespace vrk {

// The statement of one identifier: its SQL text with "?" placeholders, the values for
// them, the field list (the selected columns joined by ", ", followed by one blank)
// and the number of columns in it; and why no statement can be made, when none can.
struct FindStatement {
  std::string sql;
  SqlParams params;
  std::string fields;
  int32_t count = 0;
  std::string error;
};

// Makes the statement of an identifier at a level ("STUDY", "SERIES" or "IMAGE",
// exact). False for any other level, and for an identifier holding a value that its
// key cannot match (IsMatchableValue: a date or time range that is none), with the
// reason in `error`; the fields and count are set all the same. An identifier without
// any key of the level gives a statement without columns, which the database refuses.
bool MakeFindStatement(std::string_view level, const DcmObj& identifier, FindStatement& statement);

// Opens a read-only connection, runs the level's statement and appends its rows to
// `rows` (never cleared). True when the statement ran to its end; false when it failed
// or could not be made (a date or time range key that is no range), the rows read
// before a failure staying, and `fields` and `count` set unless the database could not
// be opened or the level is unknown.
bool QuerySQL(const DcmObj& identifier, RowList& rows, std::string& fields, int32_t& count,
              const std::string& level);

// The same on the caller's open connection to the study database: an association
// answering many queries keeps one connection (and its prepared statements) for all.
bool QuerySQL(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields, int32_t& count,
              const std::string& level);

// The per-level statement makers on an open connection; they set `fields` and `count`
// before running. True when the query ran without error.
bool QueryStudyDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                  int32_t& count);
bool QuerySeriesDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                   int32_t& count);
bool QueryObjectsDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                    int32_t& count);

// The condition of a date or time value for a column, appended to `condition` with
// its bound values appended to `params`: "a" equality, "a-" from a on, "-b" up to b,
// "a-b" between both (inclusive; blanks around the dash ignored; anything after a
// second dash ignored). False, with nothing appended, for an empty value.
bool BuildRangeCondition(std::string_view value, std::string_view column, std::string& condition,
                         SqlParams& params);

}  // namespace vrk
