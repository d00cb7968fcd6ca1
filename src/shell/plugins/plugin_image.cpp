// The "image" and "resources" groups: decoded images held by id until the page closes them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <mutex>

#include "shell/bridge/command_args.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
// Pixels as tightly packed RGBA, four bytes per pixel, one row after another with no padding, so
// rgba.size() equals width * height * 4.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// A process-wide, mutex-guarded store of images keyed by ids counting up from 1. Ids are never
// handed out again, even after close.
class ResourceTable {
 public:
  uint64_t add(Image image) {
    std::lock_guard lock(mutex_);
    images_.emplace(next_, std::move(image));
    // The post-increment returns the id just stored and moves the counter on, all under the same
    // lock as the insertion.
    return next_++;
  }
  std::optional<Image> get(uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(id);
    if (it == images_.end()) return std::nullopt;
    // Returns a copy, so the caller's image stays valid even if another thread closes the id
    // meanwhile.
    return it->second;
  }
  bool close(uint64_t id) {
    std::lock_guard lock(mutex_);
    // Returns false for an unknown or already closed id, which the "close" command reports as an
    // error.
    return images_.erase(id) > 0;
  }

 private:
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, Image> images_;
};

// A function-local static built on first use; every image command and resources.close share it.
ResourceTable& resources_table() {
  static ResourceTable table;
  return table;
}

common::Result<Image> from_pixbuf(GdkPixbuf* decoded) {
  if (!decoded) return common::fail("the image could not be decoded");
  // Yields a new four-channel pixbuf, so each pixel below is four bytes whether or not the source
  // had alpha. The pixbuf passed in stays the caller's to release.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  if (!with_alpha) return common::fail("the image could not be decoded");
  Image image;
  image.width = uint32_t(gdk_pixbuf_get_width(with_alpha));
  image.height = uint32_t(gdk_pixbuf_get_height(with_alpha));
  // Rows may be padded past width * 4 bytes, so each row is found by the stride and only its first
  // width * 4 bytes are copied. For example, width 3 with stride 16 copies 12 bytes per row and
  // skips 4.
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.reserve(size_t(image.width) * image.height * 4);
  for (uint32_t row = 0; row < image.height; ++row) {
    const guint8* line = pixels + size_t(row) * size_t(stride);
    image.rgba.insert(image.rgba.end(), line, line + size_t(image.width) * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

// Bytes arrive as a JSON array of integers from 0 to 255, e.g. [255, 0, 0, 255]. A single 256, -1,
// 1.5 or string fails the whole argument.
common::Result<std::vector<uint8_t>> bytes_arg(const Invoke& call, const char* key) {
  auto value = PELMORA_TRY(required_arg<nlohmann::json>(call.args, key, call.command));
  std::vector<uint8_t> bytes;
  bool ok = value.is_array();
  if (ok) {
    bytes.reserve(value.size());
    for (const auto& item : value) {
      if (!item.is_number_integer() || item.get<int64_t>() < 0 || item.get<int64_t>() > 255) {
        ok = false;
        break;
      }
      bytes.push_back(uint8_t(item.get<int64_t>()));
    }
  }
  if (!ok) return common::fail(argument_error(call.command, key, "expected a list of bytes"));
  return bytes;
}

common::Result<Image> image_arg(const Invoke& call) {
  auto rid = PELMORA_TRY(required_arg<uint64_t>(call.args, "rid", call.command));
  auto image = resources_table().get(rid);
  // A closed or never-issued id ends here.
  if (!image) return common::fail("no image with id " + std::to_string(rid));
  return *image;
}

// Stores a decoded image and replies with its new id. A failed decode passes its error through and
// takes no id.
Reply added(common::Result<Image> image) {
  if (!image) return common::fail(image.error());
  return resources_table().add(std::move(*image));
}
}  // namespace

Plugin image() {
  Plugin plugin;
  plugin.name = "image";
  add_sync(plugin, "new", [](App&, const Invoke& call) -> Reply {
    auto rgba = PELMORA_TRY(bytes_arg(call, "rgba"));
    auto width = PELMORA_TRY(required_arg<uint64_t>(call.args, "width", call.command));
    auto height = PELMORA_TRY(required_arg<uint64_t>(call.args, "height", call.command));
    // Checks by division that the byte count is exactly width * height * 4, which avoids a product
    // that could overflow; width == 0 is tested before it is used as a divisor. Example: 24 bytes,
    // width 3, height 2 gives 24 % 4 == 0, 24/4/3 == 2 and 6 % 3 == 0.
    if (width > UINT32_MAX || height > UINT32_MAX || rgba.size() % 4 != 0 || width == 0 ||
        rgba.size() / 4 / width != height || rgba.size() / 4 % width != 0)
      return common::fail("the pixels do not match the width and height");
    return added(Image{uint32_t(width), uint32_t(height), std::move(rgba)});
  });
  add_sync(plugin, "from_bytes", [](App&, const Invoke& call) -> Reply {
    auto bytes = PELMORA_TRY(bytes_arg(call, "bytes"));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Close is called even after a failed write, and the image is used only if both the write and
    // the close succeeded.
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The loader owns the pixbuf it returns; from_pixbuf copies the pixels out before the loader
    // is released below.
    auto image = ok ? from_pixbuf(gdk_pixbuf_loader_get_pixbuf(loader))
                    : common::Result<Image>(common::fail("the image could not be decoded"));
    g_object_unref(loader);
    return added(std::move(image));
  });
  add_sync(plugin, "from_path", [](App&, const Invoke& call) -> Reply {
    auto path = PELMORA_TRY(required_arg<std::string>(call.args, "path", call.command));
    GError* error = nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!decoded) {
      // GLib's message is copied for the reply before the error is freed.
      std::string message = error ? error->message : "the image could not be read";
      g_clear_error(&error);
      return common::fail(message);
    }
    auto image = from_pixbuf(decoded);
    // The decoded pixbuf is released whether or not conversion succeeded, because from_pixbuf
    // worked on its own copy.
    g_object_unref(decoded);
    return added(std::move(image));
  });
  add_sync(plugin, "rgba", [](App&, const Invoke& call) -> Reply {
    auto image = PELMORA_TRY(image_arg(call));
    // The whole image goes back as a JSON array with one number per byte.
    return nlohmann::json(image.rgba);
  });
  add_sync(plugin, "size", [](App&, const Invoke& call) -> Reply {
    auto image = PELMORA_TRY(image_arg(call));
    return to_json(PhysicalSize{image.width, image.height});
  });
  return plugin;
}

Plugin resources() {
  Plugin plugin;
  plugin.name = "resources";
  add_sync(plugin, "close", [](App&, const Invoke& call) -> Reply {
    auto rid = PELMORA_TRY(required_arg<uint64_t>(call.args, "rid", call.command));
    if (!resources_table().close(rid))
      return common::fail("no resource with id " + std::to_string(rid));
    return nullptr;
  });
  return plugin;
}
}  // namespace shell::plugins
