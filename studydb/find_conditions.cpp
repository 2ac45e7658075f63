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

}  // namespace

bool BuildRangeCondition(std::string_view value, std::string_view column, std::string& condition,
                         SqlParams& params) {
  if (value.empty()) return false;
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) {
    AddComparison(condition, params, column, " = ?", value);
    return true;
  }
  if (dash == 0) {
    AddComparison(condition, params, column, " <= ?", WithoutLeadingBlanks(value.substr(1)));
    return true;
  }
  const std::string_view lower = WithoutTrailingBlanks(value.substr(0, dash));
  const std::string_view rest = value.substr(dash + 1);
  const std::string_view upper = WithoutLeadingBlanks(rest.substr(0, rest.find('-')));
  if (upper.empty()) {
    AddComparison(condition, params, column, " >= ?", lower);
    return true;
  }
  condition.push_back('(');
  AddComparison(condition, params, column, " >= ?", lower);
  condition.append(") AND (");
  AddComparison(condition, params, column, " <= ?", upper);
  condition.push_back(')');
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
