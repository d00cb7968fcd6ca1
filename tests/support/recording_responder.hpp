// A command responder that keeps its one reply; waitable for replies from worker threads.
#pragma once
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace shell::testing {
// Holds exactly one reply in a promise. A second resolve, reject or resolve_text is counted under
// the mutex and throws std::logic_error, so a test sees a plain double-reply error rather than the
// promise's own exception.
class RecordingResponder : public Responder {
 public:
  struct Reply {
    bool ok = false;
    nlohmann::json value;
    std::string error;
    std::string text;  // set when replied as JSON text
  };
  void resolve(nlohmann::json value) override { set({true, std::move(value), {}, {}}); }
  void reject(std::string error) override { set({false, nullptr, std::move(error), {}}); }
  // nlohmann::json::parse throws on text that is not valid JSON before set runs, so such text
  // records no reply. Valid text keeps both the parsed value and the raw string.
  void resolve_text(std::string text) override {
    set({true, nlohmann::json::parse(text), {}, text});
  }
  // Blocks until a reply is set. It can be called only once, since std::future::get leaves the
  // future invalid.
  Reply wait() { return future_.get(); }
  // Polls with a zero timeout, so it never blocks.
  bool replied() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  void set(Reply reply) {
    std::lock_guard lock(mutex_);
    if (++count_ > 1) throw std::logic_error("replied twice");
    promise_.set_value(std::move(reply));
  }
  std::mutex mutex_;
  int count_ = 0;
  std::promise<Reply> promise_;
  // Declared after promise_, so promise_ is already constructed when this initializer asks it for
  // its future.
  std::future<Reply> future_ = promise_.get_future();
};
}  // namespace shell::testing
