// Draws the pictures the local service hands out in tests and the demo, as the maker's image host
// would: three carousel pictures (664 x 355) and an app icon (128 x 128), plus an empty file for
// the broken download. Usage: velmora_draw_pictures OUT_FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>

#include "resources/skin_painter/drawing.h"

namespace {

using drawing::Hex;
using drawing::Source;
using drawing::Vertical;

// Paints three scenes and an icon with cairo, then adds an empty file beside them. Each painter is
// a plain function on a cairo context, passed to the picture folder with a file name and size.
// Later paint covers earlier paint, so the scenes go from background to foreground with the
// caption last. No clock or outside random source is used, so the shapes are the same on every
// run.
void Caption(cairo_t* cr, const std::string& title, const std::string& line) {
  drawing::Text(cr, title, "Noto Sans CJK SC Bold 30px", 48, 250, Hex(0xFFFFFF));
  drawing::Text(cr, line, "Noto Sans CJK SC 15px", 48, 292, Hex(0xFFFFFF, 0.8));
}

// A sunrise over rolling hills.
void Hills(cairo_t* cr) {
  Vertical(cr, 0, 355, Hex(0xFF9A5C), Hex(0xFFD9A0));
  cairo_paint(cr);
  Source(cr, Hex(0xFFF4D6));
  cairo_arc(cr, 470, 190, 62, 0, 2 * M_PI);
  cairo_fill(cr);
  const unsigned colours[] = {0x6C9A5B, 0x4E7D45, 0x335F33};
  // Back to front: the base line drops from 235 to 273 to 311 while the divisor shrinks from 90 to
  // 72 to 54, so nearer hills sit lower and roll more tightly. The 1.7 shift keeps their crests
  // from lining up.
  for (int layer = 0; layer < 3; ++layer) {
    Source(cr, Hex(colours[layer]));
    // The outline starts and ends at the bottom corners, so closing it fills everything below the
    // curve.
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
  Vertical(cr, 0, 355, Hex(0x2E7BD6), Hex(0x9ED8F5));
  cairo_paint(cr);
  for (int band = 0; band < 6; ++band) {
    // Opacity rises from 0.25 to 0.75, and each band reaches the bottom edge over the ones before,
    // so the water darkens downwards.
    Source(cr, Hex(0x0F4C8A, 0.25 + band * 0.1));
    cairo_move_to(cr, 0, 355);
    for (int x = 0; x <= 664; x += 6) cairo_line_to(cr, x, 200 + band * 26 + 8 * std::sin(x / 28.0 + band));
    cairo_line_to(cr, 664, 355);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  Source(cr, Hex(0xFFFFFF, 0.9));
  // Centres 36 apart with a radius of 22 overlap, so the three discs read as one cloud.
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 120 + i * 36, 80 + (i % 2) * 10, 22, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  Caption(cr, "海风与浪花", "键鼠操控，手游也能更顺手");
}

// A city skyline at night with lit windows.
void City(cairo_t* cr) {
  Vertical(cr, 0, 355, Hex(0x0B1026), Hex(0x283A6B));
  cairo_paint(cr);
  // A fixed seed gives the same skyline each time. The generator relies on unsigned wrap-around,
  // and the shift drops the low bits, which repeat soonest.
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int x = 0; x < 664;) {
    // Widths run from 36 to 75 and heights from 90 to 239. The order of the next() calls shapes
    // the picture: adding or moving one changes everything drawn after it.
    const int w = 36 + static_cast<int>(next() % 40), h = 90 + static_cast<int>(next() % 150);
    // Drawn 4 pixels narrower than its step, which leaves a strip of sky between neighbours.
    Source(cr, Hex(0x141B38));
    cairo_rectangle(cr, x, 355 - h, w - 4, h);
    cairo_fill(cr);
    for (int wy = 355 - h + 10; wy < 340; wy += 14)
      for (int wx = x + 6; wx < x + w - 10; wx += 10)
        if (next() % 3 == 0) {
          Source(cr, Hex(0xFFD66B, 0.85));
          cairo_rectangle(cr, wx, wy, 4, 6);
          cairo_fill(cr);
        }
    x += w;
  }
  Caption(cr, "不夜之城", "多开应用，同时在线");
}

// The app's icon: a rounded square with a game pad.
void Icon(cairo_t* cr) {
  // Sets only the gradient source; filling the rounded shape instead of painting the whole surface
  // leaves the corners untouched.
  Vertical(cr, 0, 128, Hex(0x38D39F), Hex(0x1F8F8A));
  drawing::RoundRect(cr, 0, 0, 128, 128, 28);
  cairo_fill(cr);
  Source(cr, Hex(0xFFFFFF));
  cairo_set_line_width(cr, 10);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 30, 70);
  cairo_line_to(cr, 98, 70);
  cairo_stroke(cr);
  // The discs overlap between x 62 and 66; both run the same way round, so the shared part is
  // filled as well.
  cairo_arc(cr, 46, 70, 20, 0, 2 * M_PI);
  cairo_arc(cr, 82, 70, 20, 0, 2 * M_PI);
  cairo_fill(cr);
  Source(cr, Hex(0x1F8F8A));
  // Both bars are centred on (46, 70), the middle of the left disc, and together form a cross.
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
  drawing::PictureFolder pictures(argv[1]);
  pictures.Paint("carousel_hills.png", 664, 355, Hills);
  pictures.Paint("carousel_sea.png", 664, 355, Sea);
  pictures.Paint("carousel_city.png", 664, 355, City);
  pictures.Paint("app_icon.png", 128, 128, Icon);
  // The temporary stream creates or empties the file and closes it at once, leaving zero bytes.
  std::ofstream(pictures.folder() / "empty.png", std::ios::trunc);
  return pictures.failures() == 0 ? 0 : 1;
}
