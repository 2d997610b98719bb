// The benchmark mode of the shell: with VELMORA_BENCH_MARKS=1 the web view writes its console
// messages out (WebKit's "enable-write-console-messages-to-stdout"; WebKitGTK 2.50 writes them to
// standard error, "<source>:<line>:<column>: CONSOLE LOG <text>"), and one more top-frame script
// logs the page's own performance marks, one line each: "velmora-mark <name> <epoch ms>", after
// one line "velmora-mark time-origin <epoch ms>" for the document's start, which splits a start-up
// figure into the shell's part and the page's. The benchmarks time a cold start against the page's
// marks this way; the page carries no benchmark code. Free of GTK so it can be tested anywhere.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace platform::gtk::bench_marks {

inline constexpr const char* kVariable = "VELMORA_BENCH_MARKS";

// Whether the variable's value asks for the marks: exactly "1", as VELMORA_AUTOMATION.
inline bool requested(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

// The shell's own steps of a start ("velmora-mark shell:<name> <epoch ms>", on standard error
// beside the page's), on the same clock as the page's marks. Off unless the mode was asked for.
inline std::atomic<bool> g_shell_marks{false};

inline void enable_shell_marks() {
  g_shell_marks.store(true);
}

inline void shell_mark(const char* name) {
  if (!g_shell_marks.load(std::memory_order_relaxed)) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  double ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
  std::fprintf(stderr, "velmora-mark shell:%s %.1f\n", name, ms);
  std::fflush(stderr);
}

// Injected at document start, so the observer sees every mark; `buffered` adds any made before it.
// The console functions are taken before the page can replace them.
inline constexpr const char* kScript = R"js((() => {
  const log = console.log.bind(console);
  log('velmora-mark time-origin ' + performance.timeOrigin.toFixed(1));
  const at = (time) => (performance.timeOrigin + time).toFixed(1);
  document.addEventListener('DOMContentLoaded', () => log('velmora-mark dom-ready ' + at(performance.now())));
  if (typeof PerformanceObserver !== 'function') return;
  const report = (list) => {
    for (const entry of list.getEntries()) {
      if (entry.entryType === 'paint' || entry.name.startsWith('velmora:')) {
        log('velmora-mark ' + entry.name + ' ' + at(entry.startTime));
      }
    }
  };
  for (const type of ['mark', 'paint']) {
    try {
      new PerformanceObserver(report).observe({ type, buffered: true });
    } catch (error) {
      log('velmora-mark-unavailable ' + type + ' ' + error);
    }
  }
})();
)js";

}  // namespace platform::gtk::bench_marks
