// A GInputStream over an asset stream: a reader thread reads ahead of the web view, so the
// main thread only copies bytes that are ready.
#pragma once
#include <gio/gio.h>

#include <memory>

#include "shell/assets.hpp"

namespace shell::gtk {
// Starts reading at once; a read error ends the stream with that error.
GInputStream* asset_input_stream_new(std::unique_ptr<AssetStream> source);
}  // namespace shell::gtk
