// The conditions that the values of C-FIND keys add to a statement. Every value is a
// bound parameter; the SQL text holds only our column names and operators.
#include <string>

#include "studydb/find_keys.h"
#include "studydb/find_query.h"

namespace vrk {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasWildcard(std::string_view value) { return value.find_first_of("*?") != std::string_view::npos; }

// A LIKE pattern (escape character "\") in which "*" and "?" are the wildcards and
// every other character, "%" and "_" included, stands for itself.
std::string LikePattern(std::string_view value) {
  std::string pattern;
  pattern.reserve(value.size() + 2);
  for (char c : value) {
    if (c == '*') {
      pattern.push_back('%');
    } else if (c == '?') {
      pattern.push_back('_');
    } else {
      if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
      pattern.push_back(c);
    }
  }
  return pattern;
}

// A GLOB pattern: "*" and "?" keep their meaning, "[" (GLOB's only other special
// character) stands for itself.
std::string GlobPattern(std::string_view value) {
  std::string pattern;
  for (char c : value) {
    if (c == '[')
      pattern += "[[]";
    else
      pattern.push_back(c);
  }
  return pattern;
}

void AddComparison(std::string& condition, SqlParams& params, std::string_view column,
                   const char* comparison, std::string_view value) {
  condition.append(column).append(comparison);
  params.emplace_back(value);
}

// A range value taken apart: "a" is one value; "a-" from a on; "-b" up to b (all
// behind the dash); "a-b" between both (what a second dash starts is ignored).
struct RangeBounds {
  bool range = false;
  std::string_view lower;  // the single value when not a range
  std::string_view upper;
};

RangeBounds SplitRange(std::string_view value) {
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) return {false, value, {}};
  if (dash == 0) return {true, {}, WithoutLeadingBlanks(value.substr(1))};
  const std::string_view rest = value.substr(dash + 1);
  return {true, WithoutTrailingBlanks(value.substr(0, dash)),
          WithoutLeadingBlanks(rest.substr(0, rest.find('-')))};
}

bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

int TwoDigits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// yyyymmdd naming a day of the calendar.
bool IsDate(std::string_view text) {
  if (text.size() != 8 || !IsDigits(text)) return false;
  const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  const int month = TwoDigits(text, 4);
  const int day = TwoDigits(text, 6);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// hh, hhmm, hhmmss or hhmmss.f to hhmmss.ffffff (a leap second allowed).
bool IsTime(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if ((whole.size() != 2 && whole.size() != 4 && whole.size() != 6) || !IsDigits(whole)) return false;
  if (TwoDigits(whole, 0) > 23) return false;
  if (whole.size() >= 4 && TwoDigits(whole, 2) > 59) return false;
  if (whole.size() == 6 && TwoDigits(whole, 4) > 60) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  return whole.size() == 6 && fraction.size() <= 6 && IsDigits(fraction);
}

bool IsValueOfVR(std::string_view text, std::string_view vr) {
  return vr == "TM" ? IsTime(text) : IsDate(text);
}

}  // namespace

bool BuildRangeCondition(std::string_view value, std::string_view column, std::string& condition,
                         SqlParams& params) {
  if (value.empty()) return false;
  const RangeBounds bounds = SplitRange(value);
  if (!bounds.range) {
    AddComparison(condition, params, column, " = ?", bounds.lower);
  } else if (bounds.lower.empty()) {
    AddComparison(condition, params, column, " <= ?", bounds.upper);
  } else if (bounds.upper.empty()) {
    AddComparison(condition, params, column, " >= ?", bounds.lower);
  } else {
    condition.push_back('(');
    AddComparison(condition, params, column, " >= ?", bounds.lower);
    condition.append(") AND (");
    AddComparison(condition, params, column, " <= ?", bounds.upper);
    condition.push_back(')');
  }
  return true;
}

bool IsMatchableValue(const FindKey& key, std::string_view value) {
  if (key.matching != Matching::Range || value.empty() || value == "*") return true;
  const RangeBounds bounds = SplitRange(value);
  if (bounds.lower.empty() && bounds.upper.empty()) return false;
  for (const std::string_view bound : {bounds.lower, bounds.upper})
    if (!bound.empty() && !IsValueOfVR(bound, key.vr)) return false;
  return true;
}

bool BuildKeyCondition(const FindKey& key, std::string_view value, std::string& condition,
                       SqlParams& params) {
  if (value.empty() || value == "*" || key.matching == Matching::ReturnOnly) return false;
  const std::string stored = StoredText(value);
  switch (key.matching) {
    case Matching::Equal:
      AddComparison(condition, params, key.column, " = ?", stored);
      return true;
    case Matching::Exact:
      if (HasWildcard(stored))
        AddComparison(condition, params, key.column, " GLOB ?", GlobPattern(stored));
      else
        AddComparison(condition, params, key.column, " = ?", stored);
      return true;
    case Matching::Prefix:
      AddComparison(condition, params, key.column, " LIKE ? ESCAPE '\\'", LikePattern(stored) + "%");
      return true;
    case Matching::Contains:
      AddComparison(condition, params, key.column, " LIKE ? ESCAPE '\\'",
                    "%" + LikePattern(stored) + "%");
      return true;
    case Matching::Range:
      return BuildRangeCondition(stored, key.column, condition, params);
    case Matching::ReturnOnly:
      break;
  }
  return false;
}

}  // namespace vrk
