/*
 * Checks content_type_for by the key's ending. Known extensions map to fixed types, matching
 * ignores case (".PNG"), and html and txt carry charset=utf-8. Unknown endings, a dotfile name, a
 * dot that sits only in a directory name, and ".bin" all fall back to application/octet-stream.
 */
#include "shell/bridge/content_type.hpp"

#include <gtest/gtest.h>

namespace {
TEST(ContentType, ByEnding) {
  const struct {
    const char* key;
    const char* type;
  } cases[] = {
      {"/launcher/index.html", "text/html; charset=utf-8"},
      {"/_next/static/chunks/0.js", "text/javascript"},
      {"/game/engine.wasm", "application/wasm"},
      {"/game-assets.json", "application/json"},
      {"/a.css", "text/css"},
      {"/flags/se.svg", "image/svg+xml"},
      {"/a.PNG", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.webp", "image/webp"},
      {"/a.gif", "image/gif"},
      {"/favicon.ico", "image/x-icon"},
      {"/f.woff", "font/woff"},
      {"/f.woff2", "font/woff2"},
      {"/f.ttf", "font/ttf"},
      {"/f.otf", "font/otf"},
      {"/s.mp3", "audio/mpeg"},
      {"/s.ogg", "audio/ogg"},
      {"/s.wav", "audio/wav"},
      {"/s.m4a", "audio/mp4"},
      {"/v.mp4", "video/mp4"},
      {"/v.webm", "video/webm"},
      {"/m.glb", "model/gltf-binary"},
      {"/m.gltf", "model/gltf+json"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/.well-known/security", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/model.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
}
}  // namespace
