#pragma once
// The state a scripted library keeps for one test run: its script (answers, stored callbacks and
// the log of the calls made) behind one lock.
#include <mutex>
#include <string>

namespace quorlane::test {

// Script: a default-constructible record with the fields calls and callsCopy (std::string).
template <class Script>
struct ScriptedState {
  static Script& script() {
    static Script instance;
    return instance;
  }
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static void record(const std::string& call) {
    std::lock_guard lock(mutex());
    script().calls += call + "\n";
  }
  // The calls so far, valid until the next call of calls().
  static const char* calls() {
    std::lock_guard lock(mutex());
    script().callsCopy = script().calls;
    return script().callsCopy.c_str();
  }
  static void reset() {
    std::lock_guard lock(mutex());
    script() = Script{};
  }
};

// A path argument as the call log shows it.
inline std::string loggedText(const char* value) { return value != nullptr ? value : "(none)"; }

}  // namespace quorlane::test
