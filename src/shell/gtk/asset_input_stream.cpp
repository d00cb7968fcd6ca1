#include "shell/gtk/asset_input_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/signal_stack.hpp"
#include "shell/fatal.hpp"

namespace shell::gtk {
namespace {
// The first piece is small so the response starts early; later ones are larger.
constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kChunk = 256 * 1024;
// How far the reader may run ahead of the web view: bounds the memory of a slow reader.
constexpr size_t kReadAhead = 4 * 1024 * 1024;

// What the reader thread hands to the web view's side.
struct Pipe {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;
  size_t front_offset = 0;
  size_t buffered = 0;
  bool finished = false;
  std::optional<std::string> error;
  bool closed = false;
  // A read that came when nothing was ready; the reader completes it.
  GTask* pending = nullptr;
  void* pending_buffer = nullptr;
  size_t pending_count = 0;

  bool ready() const { return buffered > 0 || finished || error; }

  // With the lock held and ready(): bytes copied, 0 at the end, or -1 for the error.
  gssize take(void* buffer, size_t count) {
    if (buffered == 0) return error ? -1 : 0;
    size_t copied = 0;
    auto* out = static_cast<char*>(buffer);
    while (copied < count && !chunks.empty()) {
      std::string& front = chunks.front();
      const size_t n = std::min(count - copied, front.size() - front_offset);
      std::memcpy(out + copied, front.data() + front_offset, n);
      copied += n;
      front_offset += n;
      if (front_offset == front.size()) {
        chunks.pop_front();
        front_offset = 0;
      }
    }
    buffered -= copied;
    return gssize(copied);
  }
};

// `error`: the pipe's error text, or none.
void return_read(GTask* task, gssize n, const char* error) noexcept {
  if (n < 0)
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                            error ? error : "read failed");
  else
    g_task_return_int(task, n);
  g_object_unref(task);
}

void read_ahead(std::shared_ptr<Pipe> pipe, std::unique_ptr<AssetStream> source) {
  common::ThreadSignalStack signal_stack;
  for (size_t size = kFirstChunk;; size = kChunk) {
    std::string chunk(size, '\0');
    common::Result<size_t> got = common::fail("read failed");
    try {
      got = source->read(chunk);
    } catch (...) {
      shell::report_escaped_exception("asset reader");
    }
    GTask* completed = nullptr;
    gssize completed_n = 0;
    const char* error = nullptr;  // set once, then kept as long as the pipe
    bool stop = false;
    {
      std::unique_lock lock(pipe->mutex);
      if (pipe->closed) return;
      if (!got) {
        pipe->error = got.error();
      } else if (*got == 0) {
        pipe->finished = true;
      } else {
        chunk.resize(*got);
        pipe->buffered += chunk.size();
        pipe->chunks.push_back(std::move(chunk));
      }
      if (pipe->pending) {
        completed = pipe->pending;
        completed_n = pipe->take(pipe->pending_buffer, pipe->pending_count);
        pipe->pending = nullptr;
      }
      if (pipe->error) error = pipe->error->c_str();
      stop = pipe->finished || pipe->error;
      pipe->changed.notify_all();
      if (!stop)
        pipe->changed.wait(lock, [&] { return pipe->closed || pipe->buffered < kReadAhead; });
      if (pipe->closed) stop = true;
    }
    if (completed) return_read(completed, completed_n, error);
    if (stop) return;
  }
}

struct Stream {
  GInputStream parent;
  std::shared_ptr<Pipe>* pipe;
};
struct StreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(Stream, pelmora_asset_stream, G_TYPE_INPUT_STREAM)

// The stream's functions are called by GIO, which nothing may unwind into; a mutex throws only
// when misused.
Pipe& pipe_of(GInputStream* stream) noexcept {
  return **reinterpret_cast<Stream*>(stream)->pipe;
}

void close_pipe(Pipe& pipe) noexcept {
  std::lock_guard lock(pipe.mutex);
  pipe.closed = true;
  pipe.changed.notify_all();
}

gssize stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                   GError** error) noexcept {
  Pipe& pipe = pipe_of(stream);
  std::unique_lock lock(pipe.mutex);
  pipe.changed.wait(lock, [&] { return pipe.ready(); });
  const gssize n = pipe.take(buffer, count);
  if (n < 0)
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                pipe.error ? pipe.error->c_str() : "read failed");
  pipe.changed.notify_all();
  return n;
}

void stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                       GCancellable* cancellable, GAsyncReadyCallback callback,
                       gpointer data) noexcept {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  Pipe& pipe = pipe_of(stream);
  gssize n = 0;
  const char* error = nullptr;
  {
    std::lock_guard lock(pipe.mutex);
    if (!pipe.ready()) {
      pipe.pending = task;
      pipe.pending_buffer = buffer;
      pipe.pending_count = count;
      return;
    }
    n = pipe.take(buffer, count);
    if (pipe.error) error = pipe.error->c_str();
    pipe.changed.notify_all();
  }
  return_read(task, n, error);
}

gssize stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) noexcept {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean stream_close(GInputStream* stream, GCancellable*, GError**) noexcept {
  close_pipe(pipe_of(stream));
  return TRUE;
}

void stream_finalize(GObject* object) noexcept {
  auto* self = reinterpret_cast<Stream*>(object);
  close_pipe(**self->pipe);
  delete self->pipe;
  G_OBJECT_CLASS(pelmora_asset_stream_parent_class)->finalize(object);
}

void pelmora_asset_stream_class_init(StreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = stream_read;
  input->read_async = stream_read_async;
  input->read_finish = stream_read_finish;
  input->close_fn = stream_close;
}

void pelmora_asset_stream_init(Stream* self) {
  try {
    self->pipe = new std::shared_ptr<Pipe>(std::make_shared<Pipe>());
  } catch (...) {
    // An object cannot fail to initialise: out of memory ends the process, as it does in GLib,
    // rather than unwinding into it.
    std::abort();
  }
}
}  // namespace

GInputStream* asset_input_stream_new(std::unique_ptr<AssetStream> source) {
  auto* stream = static_cast<Stream*>(g_object_new(pelmora_asset_stream_get_type(), nullptr));
  try {
    std::thread(read_ahead, *stream->pipe, std::move(source)).detach();
  } catch (...) {
    g_object_unref(stream);
    throw;
  }
  return G_INPUT_STREAM(stream);
}
}  // namespace shell::gtk
