#pragma once
#include <cstdint>
#include <string_view>

namespace quorlane {

// Host hook that receives each message text (zero-terminated, valid during the call).
using DiagnosticHook = void (*)(intptr_t context, const char* text);

// The engine's one message sink. Every status, statistics, warning and error text of the
// stages goes here. Without a hook the texts are discarded (and not even formatted).
class DiagnosticSink {
 public:
  DiagnosticSink() = default;
  DiagnosticSink(DiagnosticHook hook, intptr_t context) : hook_(hook), context_(context) {}

  void setHook(DiagnosticHook hook, intptr_t context) {
    hook_ = hook;
    context_ = context;
  }
  bool wanted() const { return hook_ != nullptr; }

  void post(std::string_view text) const;
  void format(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  // A sink that discards everything, for code run outside a job.
  static const DiagnosticSink& discard();

 private:
  DiagnosticHook hook_ = nullptr;
  intptr_t context_ = 0;
};

}  // namespace quorlane
