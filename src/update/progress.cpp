/*
 * Turns byte counts into a JSON event for the page and posts each emit onto the main thread, so
 * download threads can report.
 */
#include "update/progress.hpp"

namespace update {
nlohmann::json progress_json(const Progress& progress) {
  return {{"part", progress.part}, {"received", progress.received}, {"total", progress.total}};
}

void send_progress(shell::App& app, const Progress& progress) {
  // The payload is built now and held by value in the posted task, so `progress` may be gone when
  // it runs; `app` must outlive it.
  app.run_on_main([&app, payload = progress_json(progress)] {
    common::ignore(app.emit_to("main", kProgressEvent, payload),
                   "progress is fire and forget: nothing waits for the page, and no window "
                   "\"main\" is no error");
  });
}

ProgressSink progress_to_page(shell::App& app, std::string part) {
  return [&app, part = std::move(part)](uint64_t received, uint64_t total) {
    send_progress(app, Progress{part, received, total});
  };
}
}  // namespace update
