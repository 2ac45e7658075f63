/*
 * Changes the process-wide environment for the object's lifetime: the constructor saves the old
 * values before setting new ones, and the destructor restores them. A null value means unset.
 */
#pragma once
// Sets LC_ALL, LC_TIME and LANG for one test and puts the old values back.
#include <cstdlib>
#include <optional>
#include <string>

namespace vrk::test {

class ScopedLocaleEnv {
 public:
  ScopedLocaleEnv(const char* lcAll, const char* lcTime, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      // Copied, because a later setenv or unsetenv may invalidate the pointer getenv returned. An
      // unset variable stays nullopt, distinct from one set to an empty string.
      if (old != nullptr) saved_[i] = old;
    }
    Set(kNames[0], lcAll);
    Set(kNames[1], lcTime);
    Set(kNames[2], lang);
  }
  ~ScopedLocaleEnv() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  ScopedLocaleEnv(const ScopedLocaleEnv&) = delete;
  ScopedLocaleEnv& operator=(const ScopedLocaleEnv&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
  std::optional<std::string> saved_[3];
};

}  // namespace vrk::test
