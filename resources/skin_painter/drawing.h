// What the build-time painters share (the skin's pictures, the local service's pictures):
// colours, gradients, rounded shapes, a line of text, and a picture drawn into a PNG file.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/duilib/painter.h"

namespace drawing {

struct Rgba {
  double r, g, b, a = 1.0;
};

constexpr Rgba Hex(uint32_t rgb, double a = 1.0) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}

inline void Source(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

inline void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  DuiLib::RoundedRectPath(cr, x, y, w, h, r);
}

// A linear gradient from a to b between the two points, as the source.
inline void Gradient(cairo_t* cr, double x0, double y0, double x1, double y1, Rgba a, Rgba b) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, a.a);
  cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, b.a);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}
inline void Vertical(cairo_t* cr, double y0, double y1, Rgba a, Rgba b) { Gradient(cr, 0, y0, 0, y1, a, b); }
inline void Horizontal(cairo_t* cr, double x0, double x1, Rgba a, Rgba b) { Gradient(cr, x0, 0, x1, 0, a, b); }

// One line in a pango font ("Noto Sans CJK SC Bold 14px"), its left end (or centre) at x and its
// middle at y.
inline void Text(cairo_t* cr, const std::string& text, const char* font, double x, double y, Rgba c,
                 bool centre = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* d = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  Source(cr, c);
  cairo_move_to(cr, centre ? x - w / 2.0 : x, y - h / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Pictures drawn into files below one folder; a file that cannot be written is counted.
class PictureFolder {
 public:
  explicit PictureFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void Paint(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    const std::filesystem::path file = folder_ / name;
    std::filesystem::create_directories(file.parent_path());
    if (cairo_surface_write_to_png(s, file.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      ++failures_;
    }
    cairo_surface_destroy(s);
  }
  const std::filesystem::path& folder() const { return folder_; }
  int failures() const { return failures_; }

 private:
  std::filesystem::path folder_;
  int failures_ = 0;
};

}  // namespace drawing
