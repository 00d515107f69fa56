#pragma once
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string_view>

namespace quorlane {

// Host hook that receives each message text (zero-terminated, valid during the call).
using DiagnosticHook = void (*)(intptr_t context, const char* text);

// The engine's one message sink. Every status, statistics, warning and error text of the
// stages goes here. Without a hook the texts are discarded (and not even formatted).
// Texts may come from several threads at once; the hook and its context change together, and
// once setHook returns the old hook is no longer running (so a hook must not call setHook).
class DiagnosticSink {
 public:
  DiagnosticSink() = default;
  DiagnosticSink(DiagnosticHook hook, intptr_t context) : hook_(hook), context_(context), hooked_(hook != nullptr) {}
  DiagnosticSink(const DiagnosticSink&) = delete;
  DiagnosticSink& operator=(const DiagnosticSink&) = delete;

  void setHook(DiagnosticHook hook, intptr_t context);
  bool wanted() const { return hooked_.load(std::memory_order_acquire); }

  void post(std::string_view text) const;
  void format(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  // A sink that discards everything, for code run outside a job.
  static const DiagnosticSink& discard();

 private:
  // Calls the hook, if any, with the text.
  void deliver(const char* text) const;

  mutable std::shared_mutex mutex_;
  DiagnosticHook hook_ = nullptr;  // with context_, guarded by mutex_
  intptr_t context_ = 0;
  std::atomic<bool> hooked_{false};  // spares the lock and the formatting while nobody listens
};

}  // namespace quorlane
