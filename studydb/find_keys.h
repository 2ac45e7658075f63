#pragma once
// The keys that a Study Root C-FIND identifier may carry at each level, with the
// column each one selects and how a value of it matches. The statement makers and the
// response builder read the same tables, so a column always goes back out under the
// tag it came in with.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "studydb/sqldb.h"

namespace vrk {

enum class Matching {
  Equal,       // the column equals the value
  Exact,       // equals it, or matches it as a pattern when it holds "*" or "?"
  Prefix,      // the column begins with the value ("*" and "?" are wildcards)
  Contains,    // the column holds the value anywhere (likewise)
  Range,       // a date or time (by the key's VR), single or a range (BuildRangeCondition)
  ReturnOnly,  // selected, never a condition
};

struct FindKey {
  uint16_t group;
  uint16_t element;
  const char* column;
  Matching matching;
  const char* vr;  // the attribute's VR: "DA" or "TM" decides what a range value may hold
};

// The table of a level ("STUDY", "SERIES", "IMAGE", compared exactly); empty for any
// other text.
std::span<const FindKey> KeysOfLevel(std::string_view level);

// The SQL table of a level; empty for any other text.
std::string_view TableOfLevel(std::string_view level);

// The condition that a value of the key adds (see find_query.h for the matching
// rules), appended to `condition` with its bound values appended to `params`. False,
// with nothing appended, when the value adds none: an empty value, a lone "*", or a
// key that is only returned.
bool BuildKeyCondition(const FindKey& key, std::string_view value, std::string& condition,
                       SqlParams& params);

// True when the value may be matched as the key asks: always, except for a range key,
// whose value (not empty, not a lone "*") must be one date or time of the key's VR, or
// a range "a-", "-b" or "a-b" of such bounds (blanks around the dash allowed; what a
// second dash starts is ignored). A date is yyyymmdd, a real day; a time is hh, hhmm,
// hhmmss or hhmmss.f to hhmmss.ffffff. Texts such as "-", "2020-2021" or "today" are
// no date range: compared as texts they would match by accident, so the query fails.
bool IsMatchableValue(const FindKey& key, std::string_view value);

}  // namespace vrk
