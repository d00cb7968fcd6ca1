// Draws the tray and window icons into icons/ and the tray popup's icon into src/tray/page/: an
// orange fish with a white stripe, facing right, on a blue rounded square. Run by hand (target
// draw_icons); the PNGs are committed.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {
void rounded_square(cairo_t* cr, double size) {
  double r = size * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void draw(cairo_t* cr, double size) {
  cairo_save(cr);
  rounded_square(cr, size);
  cairo_set_source_rgb(cr, 0.13, 0.42, 0.78);
  cairo_fill(cr);

  // Everything below is drawn on a 100-unit square.
  cairo_scale(cr, size / 100.0, size / 100.0);
  // Tail, on the left since the fish faces right.
  cairo_move_to(cr, 34, 50);
  cairo_line_to(cr, 14, 32);
  cairo_line_to(cr, 18, 50);
  cairo_line_to(cr, 14, 68);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.98, 0.55, 0.12);
  cairo_fill(cr);
  // Body.
  cairo_save(cr);
  cairo_translate(cr, 55, 50);
  cairo_scale(cr, 30, 19);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill_preserve(cr);
  // White stripe, clipped to the body.
  cairo_save(cr);
  cairo_clip(cr);
  cairo_rectangle(cr, 52, 25, 8, 50);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_restore(cr);
  // Eye.
  cairo_arc(cr, 72, 46, 3.2, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.08, 0.1, 0.16);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool write_png(const std::string& dir, const std::string& name, int size, bool raw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  draw(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::string path = dir + "/" + name + ".png";
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  if (ok && raw) {
    // Straight (not premultiplied) RGBA rows for the window icon.
    FILE* f = std::fopen((dir + "/" + name + ".rgba").c_str(), "wb");
    ok = f != nullptr;
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; ok && y < size; ++y)
      for (int x = 0; x < size; ++x) {
        uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        unsigned a = px >> 24;
        auto un = [a](unsigned c) { return a ? (c * 255 + a / 2) / a : 0; };
        unsigned char out[4] = {static_cast<unsigned char>(un((px >> 16) & 255)),
                                static_cast<unsigned char>(un((px >> 8) & 255)),
                                static_cast<unsigned char>(un(px & 255)),
                                static_cast<unsigned char>(a)};
        std::fwrite(out, 1, 4, f);
      }
    if (f) ok = std::fclose(f) == 0 && ok;
  }
  cairo_surface_destroy(s);
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_icons <icons directory> <tray page directory>\n");
    return 2;
  }
  for (int size : {16, 20, 24, 32, 40, 48})
    if (!write_png(argv[1], "tray-" + std::to_string(size), size, false)) return 1;
  if (!write_png(argv[1], "window-32", 32, true)) return 1;
  if (!write_png(argv[2], "icon", 128, false)) return 1;
  return 0;
}
