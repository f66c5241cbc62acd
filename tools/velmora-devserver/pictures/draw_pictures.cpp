// Draws the pictures the local service hands out in tests and the demo, as the maker's image host
// would: three carousel pictures (664 x 355) and an app icon (128 x 128), plus an empty file for
// the broken download. Usage: velmora_draw_pictures OUT_FOLDER
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;
fs::path g_out;
int g_failures = 0;

void Rgb(cairo_t* cr, unsigned rgb, double a = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a);
}

void Gradient(cairo_t* cr, double y0, double y1, unsigned top, unsigned bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(p, 0, ((top >> 16) & 0xFF) / 255.0, ((top >> 8) & 0xFF) / 255.0, (top & 0xFF) / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 1, ((bottom >> 16) & 0xFF) / 255.0, ((bottom >> 8) & 0xFF) / 255.0,
                                   (bottom & 0xFF) / 255.0);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void Caption(cairo_t* cr, const std::string& title, const std::string& line) {
  for (const auto& [text, font, y, alpha] :
       {std::tuple{title, "Noto Sans CJK SC Bold 30px", 250.0, 1.0}, std::tuple{line, "Noto Sans CJK SC 15px", 292.0, 0.8}}) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_move_to(cr, 48, y - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
}

void Paint(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  draw(cr);
  cairo_destroy(cr);
  if (cairo_surface_write_to_png(s, (g_out / name).c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    ++g_failures;
  }
  cairo_surface_destroy(s);
}

// A sunrise over rolling hills.
void Hills(cairo_t* cr) {
  Gradient(cr, 0, 355, 0xFF9A5C, 0xFFD9A0);
  cairo_paint(cr);
  Rgb(cr, 0xFFF4D6);
  cairo_arc(cr, 470, 190, 62, 0, 2 * M_PI);
  cairo_fill(cr);
  const unsigned colours[] = {0x6C9A5B, 0x4E7D45, 0x335F33};
  for (int layer = 0; layer < 3; ++layer) {
    Rgb(cr, colours[layer]);
    cairo_move_to(cr, 0, 355);
    for (int x = 0; x <= 664; x += 8)
      cairo_line_to(cr, x, 235 + layer * 38 + 22 * std::sin(x / (90.0 - layer * 18) + layer * 1.7));
    cairo_line_to(cr, 664, 355);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  Caption(cr, "清晨的山谷", "在大屏上打开你的每一天");
}

// Waves under a clear sky.
void Sea(cairo_t* cr) {
  Gradient(cr, 0, 355, 0x2E7BD6, 0x9ED8F5);
  cairo_paint(cr);
  for (int band = 0; band < 6; ++band) {
    Rgb(cr, 0x0F4C8A, 0.25 + band * 0.1);
    cairo_move_to(cr, 0, 355);
    for (int x = 0; x <= 664; x += 6) cairo_line_to(cr, x, 200 + band * 26 + 8 * std::sin(x / 28.0 + band));
    cairo_line_to(cr, 664, 355);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  Rgb(cr, 0xFFFFFF, 0.9);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 120 + i * 36, 80 + (i % 2) * 10, 22, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  Caption(cr, "海风与浪花", "键鼠操控，手游也能更顺手");
}

// A city skyline at night with lit windows.
void City(cairo_t* cr) {
  Gradient(cr, 0, 355, 0x0B1026, 0x283A6B);
  cairo_paint(cr);
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int x = 0; x < 664;) {
    const int w = 36 + static_cast<int>(next() % 40), h = 90 + static_cast<int>(next() % 150);
    Rgb(cr, 0x141B38);
    cairo_rectangle(cr, x, 355 - h, w - 4, h);
    cairo_fill(cr);
    for (int wy = 355 - h + 10; wy < 340; wy += 14)
      for (int wx = x + 6; wx < x + w - 10; wx += 10)
        if (next() % 3 == 0) {
          Rgb(cr, 0xFFD66B, 0.85);
          cairo_rectangle(cr, wx, wy, 4, 6);
          cairo_fill(cr);
        }
    x += w;
  }
  Caption(cr, "不夜之城", "多开应用，同时在线");
}

// The app's icon: a rounded square with a game pad.
void Icon(cairo_t* cr) {
  Gradient(cr, 0, 128, 0x38D39F, 0x1F8F8A);
  const double r = 28;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 128 - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, 128 - r, 128 - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, 128 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  Rgb(cr, 0xFFFFFF);
  cairo_set_line_width(cr, 10);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 30, 70);
  cairo_line_to(cr, 98, 70);
  cairo_stroke(cr);
  cairo_arc(cr, 46, 70, 20, 0, 2 * M_PI);
  cairo_arc(cr, 82, 70, 20, 0, 2 * M_PI);
  cairo_fill(cr);
  Rgb(cr, 0x1F8F8A);
  cairo_rectangle(cr, 38, 67, 16, 6);
  cairo_rectangle(cr, 43, 62, 6, 16);
  cairo_fill(cr);
  cairo_arc(cr, 82, 64, 4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, 88, 74, 4, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora_draw_pictures OUT_FOLDER\n");
    return 2;
  }
  g_out = argv[1];
  fs::create_directories(g_out);
  Paint("carousel_hills.png", 664, 355, Hills);
  Paint("carousel_sea.png", 664, 355, Sea);
  Paint("carousel_city.png", 664, 355, City);
  Paint("app_icon.png", 128, 128, Icon);
  std::ofstream(g_out / "empty.png", std::ios::trunc);
  return g_failures == 0 ? 0 : 1;
}
