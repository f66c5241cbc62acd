// Draws every picture of the installer's skin (buttons, backgrounds, the logo, the carousel) with
// cairo and pango into a folder, at build time. Usage: velmora_skin_painter OUT_FOLDER
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "resources/skin_painter/drawing.h"

namespace {

using drawing::Hex;
using drawing::Horizontal;
using drawing::Rgba;
using drawing::RoundRect;
using drawing::Source;
using drawing::Text;
using drawing::Vertical;

// Turns cairo drawing code into PNG files, one Paint call for each picture. Paint forwards to the
// PictureFolder behind g_pictures, which makes the surface, runs the given lambda and writes the
// file. The helpers from Glow to Emblem draw into a context that is already open, whereas Carousel
// and the helpers that take a file name open a picture of their own. main must set g_pictures
// before the first picture, and it turns the folder's count of failed writes into the exit code.
drawing::PictureFolder* g_pictures = nullptr;

void Paint(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
  g_pictures->Paint(name, w, h, draw);
}

// The palette: a deep night sky with violet light, and the brand's violet for what is pressed.
constexpr Rgba kNightTop = Hex(0x16133A);
constexpr Rgba kNightBottom = Hex(0x2E2378);
constexpr Rgba kBrand = Hex(0x6A5CFF);
constexpr Rgba kBrandLight = Hex(0x8B7BFF);
constexpr Rgba kBrandDeep = Hex(0x5443E8);
constexpr Rgba kInk = Hex(0x1D2130);
constexpr Rgba kMuted = Hex(0x8A90A2);
constexpr Rgba kLine = Hex(0xD5D9E2);

void Glow(cairo_t* cr, double x, double y, double radius, Rgba c) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, radius);
  cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, c.a);
  // The outer stop keeps the colour and drops only the alpha, so the light fades out without
  // shifting its hue.
  cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
  cairo_set_source(cr, p);
  // cairo_arc draws a line from the current point if there is one, so callers must not leave an
  // unfinished path behind.
  cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
  cairo_fill(cr);
  // The context holds its own reference to the source, so this drops only the local one.
  cairo_pattern_destroy(p);
}

// A fixed scatter of small stars: the same pixels on every build.
void Stars(cairo_t* cr, int w, int h, int count, uint32_t seed) {
  uint32_t s = seed;
  const auto next = [&s] {
    // One linear congruential step; unsigned overflow supplies the modulus 2^32. The top 24 bits
    // divided by 2^24 give a value from 0 up to, but not including, 1.
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / static_cast<double>(1 << 24);
  };
  for (int i = 0; i < count; ++i) {
    // The declarators run left to right, so each star takes four steps: x, y, a radius from 0.4 to
    // 1.5 and an alpha from 0.25 to 0.8. One more or one fewer step would move the stars that
    // follow.
    const double x = next() * w, y = next() * h, r = 0.4 + next() * 1.1, a = 0.25 + next() * 0.55;
    cairo_set_source_rgba(cr, 1, 1, 1, a);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// A four-pointed sparkle, the family's sign.
void Sparkle(cairo_t* cr, double cx, double cy, double r) {
  // Only builds the path; the caller sets the source and fills. From the top tip the curves run
  // clockwise over the right, bottom and left tips.
  cairo_move_to(cr, cx, cy - r);
  // Both control points coincide near the centre, which pulls the side inwards. With r = 10 around
  // (0, 0) the curve from (0, -10) to (10, 0) bends towards (1.2, -1.2); a larger factor would
  // make the star fuller.
  cairo_curve_to(cr, cx + r * 0.12, cy - r * 0.12, cx + r * 0.12, cy - r * 0.12, cx + r, cy);
  cairo_curve_to(cr, cx + r * 0.12, cy + r * 0.12, cx + r * 0.12, cy + r * 0.12, cx, cy + r);
  cairo_curve_to(cr, cx - r * 0.12, cy + r * 0.12, cx - r * 0.12, cy + r * 0.12, cx - r, cy);
  cairo_curve_to(cr, cx - r * 0.12, cy - r * 0.12, cx - r * 0.12, cy - r * 0.12, cx, cy - r);
  cairo_close_path(cr);
}

// The night sky of the windows' upper part.
void Sky(cairo_t* cr, int w, int h, uint32_t seed, double hue_shift = 0) {
  Vertical(cr, 0, h, kNightTop, kNightBottom);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  // hue_shift moves this glow right and the blue one left and strengthens the pink. At 0.75 their
  // centres lie at 0.405 and 0.71 of the width, and the pink alpha is 0.255.
  Glow(cr, w * (0.18 + hue_shift * 0.3), h * 0.85, h * 0.9, Hex(0x7B5CFF, 0.45));
  Glow(cr, w * (0.86 - hue_shift * 0.2), h * 0.2, h * 0.75, Hex(0x2FB5FF, 0.28));
  // The centre lies just below the lower edge, so the sky shows only the upper part of this disc.
  Glow(cr, w * 0.55, h * 1.05, h * 0.6, Hex(0xFF6FD8, 0.18 + hue_shift * 0.1));
  Stars(cr, w, h, 90, seed);
}

// The emblem: a rounded box with the sparkle inside.
void Emblem(cairo_t* cr, double x, double y, double size) {
  Vertical(cr, y, y + size, kBrandLight, kBrandDeep);
  RoundRect(cr, x, y, size, size, size * 0.26);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
  // A faint white veil over the upper half, one pixel inside the box, reads as gloss.
  RoundRect(cr, x + 1, y + 1, size - 2, size * 0.5, size * 0.25);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  // Measures are fractions of size, so the emblem scales as a whole: at 64 this sparkle has a
  // radius of 19.2 and the small one 5.76.
  Sparkle(cr, x + size / 2, y + size / 2, size * 0.3);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  Sparkle(cr, x + size * 0.74, y + size * 0.28, size * 0.09);
  cairo_fill(cr);
}

void PillButton(const std::string& name, int w, int h, double radius, Rgba a, Rgba b, double shine) {
  // Capturing by reference holds because Paint runs the lambda before it returns; kept for later,
  // the references would dangle.
  Paint(name, w, h, [&](cairo_t* cr) {
    // Equal colours, as the disabled buttons pass them, make this a flat fill.
    Horizontal(cr, 0, w, a, b);
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    cairo_fill(cr);
    // shine is the highlight's alpha at the top edge, falling to nothing at half height; 0 leaves
    // the button flat.
    if (shine > 0) {
      Vertical(cr, 0, h / 2.0, Hex(0xFFFFFF, shine), Hex(0xFFFFFF, 0));
      RoundRect(cr, 0.5, 0.5, w - 1, h / 2.0, radius);
      cairo_fill(cr);
    }
  });
}

void OutlineButton(const std::string& name, int w, int h, double radius, Rgba fill, Rgba line) {
  Paint(name, w, h, [&](cairo_t* cr) {
    Source(cr, fill);
    // The half-pixel inset puts the one-pixel outline on whole pixels; on whole coordinates its
    // straight edges would blur over two.
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    // Keeps the path for the stroke below; a plain fill would clear it and no outline would
    // appear.
    cairo_fill_preserve(cr);
    Source(cr, line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
}

// A title-bar glyph (drawn by `glyph` around the centre) on an optional hover disc.
void TitleGlyph(const std::string& name, int size, Rgba colour, Rgba hover_disc,
                const std::function<void(cairo_t*, double centre)>& glyph) {
  Paint(name, size, size, [&](cairo_t* cr) {
    // An alpha of 0 means no disc, which is how the normal-state pictures are asked for.
    if (hover_disc.a > 0) {
      Source(cr, hover_disc);
      cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 1, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    Source(cr, colour);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The callback only adds lines to the path; the stroke after it draws them with the colour,
    // width and caps set here.
    glyph(cr, size / 2.0);
    cairo_stroke(cr);
  });
}

void Cross(const std::string& name, int size, Rgba colour, Rgba hover_disc) {
  TitleGlyph(name, size, colour, hover_disc, [size](cairo_t* cr, double c) {
    // Half the cross's extent on each axis: at size 28 it is 4.76 around the centre 14, so the
    // arms run from 9.24 to 18.76.
    const double d = size * 0.17;
    cairo_move_to(cr, c - d, c - d);
    cairo_line_to(cr, c + d, c + d);
    cairo_move_to(cr, c + d, c - d);
    cairo_line_to(cr, c - d, c + d);
  });
}

void Minus(const std::string& name, int size, Rgba colour, Rgba hover_disc) {
  TitleGlyph(name, size, colour, hover_disc, [size](cairo_t* cr, double c) {
    const double d = size * 0.2;
    // With an even size the centre falls between two pixel rows; the added half puts the bar on
    // the middle of one row, 14.5 at size 28.
    cairo_move_to(cr, c - d, c + 0.5);
    cairo_line_to(cr, c + d, c + 0.5);
  });
}

void Chevron(const std::string& name, bool up, Rgba glyph) {
  Paint(name, 16, 16, [&](cairo_t* cr) {
    Source(cr, glyph);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // y grows downwards in cairo, so the upward chevron has its ends at 10 and its tip at 6.
    const double y0 = up ? 10 : 6, y1 = up ? 6 : 10;
    cairo_move_to(cr, 4, y0);
    cairo_line_to(cr, 8, y1);
    cairo_line_to(cr, 12, y0);
    cairo_stroke(cr);
  });
}

void CheckBox(const std::string& name, int size, bool ticked, Rgba border) {
  Paint(name, size, size, [&](cairo_t* cr) {
    if (ticked) {
      Vertical(cr, 0, size, kBrandLight, kBrand);
      RoundRect(cr, 0.5, 0.5, size - 1, size - 1, 3.5);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 1.7);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // The tick's corners are fractions of the size: at 16 it runs from (4.16, 8.32) through
      // (7.04, 11.2) to (12.16, 5.28).
      cairo_move_to(cr, size * 0.26, size * 0.52);
      cairo_line_to(cr, size * 0.44, size * 0.7);
      cairo_line_to(cr, size * 0.76, size * 0.33);
      cairo_stroke(cr);
    } else {
      cairo_set_source_rgb(cr, 1, 1, 1);
      RoundRect(cr, 0.5, 0.5, size - 1, size - 1, 3.5);
      cairo_fill_preserve(cr);
      Source(cr, border);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  });
}

// A box's white ground: a violet haze fading down from the top, over a thin brand stripe.
void BoxBackground(const std::string& name, int w, int h, int haze, double strength) {
  Paint(name, w, h, [=](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The haze reaches alpha 0 exactly where its rectangle ends, so no seam shows against the
    // white. The colour is kBrand's value written out, so a palette change must be repeated here.
    Vertical(cr, 0, haze, Hex(0x6A5CFF, strength), Hex(0x6A5CFF, 0));
    cairo_rectangle(cr, 0, 0, w, haze);
    cairo_fill(cr);
    // Drawn after the haze, so the violet does not tint the three-pixel stripe.
    Horizontal(cr, 0, w, kBrand, Hex(0x2FB5FF));
    cairo_rectangle(cr, 0, 0, w, 3);
    cairo_fill(cr);
  });
}

// The lower, light part of the main window below the sky.
void MainBackground(const std::string& name, int h) {
  Paint(name, 664, h, [&](cairo_t* cr) {
    // Sky height and seed do not depend on h, so the 480 and 588 pixel backgrounds have the same
    // upper part.
    Sky(cr, 664, 355, 7);
    // Must follow the sky, whose glows reach below 355: the violet one, centred at 0.85 of that
    // height with a radius of 0.9, ends near 621. The white covers the spill.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 355, 664, h - 355);
    cairo_fill(cr);
    // Softens the edge below the sky: 6% violet at 355 fades to nothing at 375.
    Vertical(cr, 355, 375, Hex(0x6A5CFF, 0.06), Hex(0x6A5CFF, 0));
    cairo_rectangle(cr, 0, 355, 664, 20);
    cairo_fill(cr);
  });
}

void Carousel(int index) {
  // One accent for each picture. The index is not checked, so it must stay from 0 to 3, and the
  // loop in main must change together with this table.
  static const uint32_t accents[] = {0x7B5CFF, 0x2FB5FF, 0xFF6FD8, 0x3DDC97};
  Paint("img/carousel_" + std::to_string(index) + ".png", 664, 355, [&](cairo_t* cr) {
    // Each picture gets its own stars and glow positions: index 2 uses seed 21 and a shift of 0.5.
    Sky(cr, 664, 355, 11 + index * 5, index * 0.25);
    const Rgba accent = Hex(accents[index]);
    // A stylised phone standing on a desk-like horizon: apps on the computer.
    Glow(cr, 332, 230, 170, Rgba{accent.r, accent.g, accent.b, 0.35});
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    // The frame spans x from 196 to 468, centred on 332, the middle of the 664-pixel picture; the
    // short line below it shares that centre.
    RoundRect(cr, 196, 96, 272, 170, 14);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_set_line_width(cr, 2);
    // The fill above cleared the path, so the outline has to build it again.
    RoundRect(cr, 196, 96, 272, 170, 14);
    cairo_stroke(cr);
    cairo_move_to(cr, 300, 290);
    cairo_line_to(cr, 364, 290);
    cairo_stroke(cr);
    for (int i = 0; i < 6; ++i) {
      // Integer remainder and quotient give three columns and two rows: i = 4 is column 1, row 1,
      // so x = 302 and y = 190.
      const double x = 226 + (i % 3) * 76, y = 120 + (i / 3) * 70;
      Vertical(cr, y, y + 48, Rgba{accent.r, accent.g, accent.b, 0.95}, Hex(0xFFFFFF, 0.55));
      RoundRect(cr, x, y, 56, 48, 12);
      cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    Sparkle(cr, 500, 90, 14);
    cairo_fill(cr);
    Sparkle(cr, 160, 250, 8);
    cairo_fill(cr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora_skin_painter OUT_FOLDER\n");
    // A wrong call exits with 2, apart from the 1 that stands for pictures that could not be
    // written.
    return 2;
  }
  drawing::PictureFolder pictures(argv[1]);
  // The folder object lives until main returns, so the global pointer stays valid for every
  // picture below.
  g_pictures = &pictures;

  // Main window.
  MainBackground("img/bkg_main.png", 480);
  MainBackground("img/bkg_custom_install.png", 588);
  for (int i = 0; i < 4; ++i) Carousel(i);
  Paint("img/carousel_enable_btn.png", 12, 12, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_arc(cr, 6, 6, 4, 0, 2 * M_PI);
    cairo_fill(cr);
  });
  Paint("img/carousel_disable_btn.png", 12, 12, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.38);
    // Smaller and fainter than the enabled dot but centred at the same point of an equal canvas,
    // so swapping the two pictures does not shift the dot.
    cairo_arc(cr, 6, 6, 3, 0, 2 * M_PI);
    cairo_fill(cr);
  });
  Paint("img/main_logo.png", 240, 132, [](cairo_t* cr) {
    // The glow's centre is the emblem's: 88 + 32 = 120 across and 6 + 32 = 38 down.
    Glow(cr, 120, 38, 38, Hex(0x8B7BFF, 0.45));
    Emblem(cr, 88, 6, 64);
    // Pango replaces a missing font without an error, so the building machine needs Noto Sans CJK
    // SC for the text to look as intended.
    Text(cr, "沃岚星匣", "Noto Sans CJK SC Bold 26px", 120, 98, Hex(0xFFFFFF), true);
    Text(cr, "在电脑上畅玩手机应用", "Noto Sans CJK SC 12px", 120, 123, Hex(0xFFFFFF, 0.62), true);
  });
  Paint("img/main_logo_tag.png", 60, 20, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    RoundRect(cr, 0, 0, 60, 20, 10);
    cairo_fill(cr);
  });
  Paint("img/title_tag.png", 38, 18, [](cairo_t* cr) {
    Horizontal(cr, 0, 38, kBrandLight, kBrand);
    RoundRect(cr, 0, 0, 38, 18, 9);
    cairo_fill(cr);
  });
  PillButton("img/main_btn_normal.png", 148, 42, 21, kBrand, kBrandLight, 0.18);
  PillButton("img/main_btn_hover.png", 148, 42, 21, kBrandLight, Hex(0xA193FF), 0.24);
  // Both ends are 14% white, so the background shows through the disabled button.
  PillButton("img/main_btn_disable.png", 148, 42, 21, Hex(0xFFFFFF, 0.14), Hex(0xFFFFFF, 0.14), 0);
  const auto app_button = [](const std::string& name, Rgba a, Rgba b, double glyph_alpha) {
    Paint(name, 148, 42, [&](cairo_t* cr) {
      Horizontal(cr, 0, 148, a, b);
      RoundRect(cr, 0.5, 0.5, 147, 41, 21);
      cairo_fill(cr);
      // A download arrow before the text.
      cairo_set_source_rgba(cr, 1, 1, 1, glyph_alpha);
      cairo_set_line_width(cr, 1.8);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // Shaft, head and base line go into one path and one stroke, so where they overlap the
      // translucent white of the disabled button does not add up to brighter spots.
      cairo_move_to(cr, 30, 13);
      cairo_line_to(cr, 30, 25);
      cairo_move_to(cr, 25, 21);
      cairo_line_to(cr, 30, 26);
      cairo_line_to(cr, 35, 21);
      cairo_move_to(cr, 24, 29);
      cairo_line_to(cr, 36, 29);
      cairo_stroke(cr);
    });
  };
  app_button("img/main_app_btn_normal.png", kBrand, kBrandLight, 1.0);
  app_button("img/main_app_btn_hover.png", kBrandLight, Hex(0xA193FF), 1.0);
  app_button("img/main_app_btn_disable.png", Hex(0xFFFFFF, 0.14), Hex(0xFFFFFF, 0.14), 0.45);
  Chevron("img/expand_down_btn_normal.png", false, kMuted);
  Chevron("img/expand_down_btn_hover.png", false, kBrand);
  Chevron("img/expand_up_btn_normal.png", true, kMuted);
  Chevron("img/expand_up_btn_hover.png", true, kBrand);
  Cross("img/close_btn_normal.png", 28, Hex(0xFFFFFF, 0.85), Rgba{0, 0, 0, 0});
  Cross("img/close_btn_hover.png", 28, Hex(0xFFFFFF), Hex(0xFF4D6A, 0.9));
  Minus("img/mini_btn_normal.png", 28, Hex(0xFFFFFF, 0.85), Rgba{0, 0, 0, 0});
  Minus("img/mini_btn_hover.png", 28, Hex(0xFFFFFF), Hex(0xFFFFFF, 0.16));
  Paint("img/progress_fore.png", 600, 6, [](cairo_t* cr) {
    Horizontal(cr, 0, 600, Hex(0x8B7BFF), Hex(0x2FB5FF));
    // A radius of half the height rounds the bar's ends fully.
    RoundRect(cr, 0, 0, 600, 6, 3);
    cairo_fill(cr);
  });
  OutlineButton("img/browse_btn_normal.png", 56, 24, 4, Hex(0xF3F1FF), Hex(0xD9D4FF));
  OutlineButton("img/browse_btn_hover.png", 56, 24, 4, Hex(0xE8E4FF), kBrandLight);

  // Check boxes and the feedback icon, shared by the windows and boxes.
  CheckBox("img/checkbox_normal.png", 16, false, kLine);
  CheckBox("img/checkbox_hover.png", 16, false, kBrandLight);
  CheckBox("img/checkbox_selected.png", 16, true, kBrand);
  Paint("img/feedback_icon.png", 16, 16, [](cairo_t* cr) {
    Source(cr, kBrand);
    RoundRect(cr, 1, 2, 14, 10, 4);
    cairo_fill(cr);
    // The tail starts at y = 11, inside the bubble that ends at 12, so no gap opens between the
    // two fills.
    cairo_move_to(cr, 4, 11);
    cairo_line_to(cr, 4, 15);
    cairo_line_to(cr, 8, 11);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = 0; i < 3; ++i) {
      // The dots sit at x = 5, 8 and 11, even about the bubble's centre (8, 7).
      cairo_arc(cr, 5 + i * 3, 7, 1, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  });

  // Message boxes.
  BoxBackground("img/bkg_message.png", 464, 220, 90, 0.07);
  Cross("img/box_close_normal.png", 32, kMuted, Rgba{0, 0, 0, 0});
  Cross("img/box_close_hover.png", 32, kInk, Hex(0x1D2130, 0.06));
  PillButton("img/box_confirm_btn_normal.png", 112, 40, 8, kBrand, kBrandLight, 0);
  PillButton("img/box_confirm_btn_hover.png", 112, 40, 8, kBrandLight, Hex(0xA193FF), 0);
  PillButton("img/box_confirm_btn_pushed.png", 112, 40, 8, kBrandDeep, kBrand, 0);
  OutlineButton("img/box_cancel_btn_normal.png", 112, 40, 8, Hex(0xFFFFFF), kLine);
  OutlineButton("img/box_cancel_btn_hover.png", 112, 40, 8, Hex(0xF6F5FF), kBrandLight);

  // SDK window.
  Paint("img/bkg_sdk_main.png", 606, 412, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The gradient ends in the ground's own white at 230, so the rectangle leaves no visible edge.
    Vertical(cr, 0, 230, Hex(0xEEEBFF), Hex(0xFFFFFF));
    cairo_rectangle(cr, 0, 0, 606, 230);
    cairo_fill(cr);
    Glow(cr, 90, 20, 180, Hex(0x8B7BFF, 0.18));
    Glow(cr, 540, 60, 160, Hex(0x2FB5FF, 0.12));
  });
  Paint("img/sdk_title.png", 120, 24, [](cairo_t* cr) {
    // The emblem spans y from 1 to 23, so its middle is 12, the same line the text is centred on.
    Emblem(cr, 0, 1, 22);
    Text(cr, "沃岚星匣", "Noto Sans CJK SC Bold 14px", 30, 12, kInk);
  });
  Paint("img/sdk_app_default.png", 104, 104, [](cairo_t* cr) {
    Vertical(cr, 0, 104, Hex(0xEDEBFF), Hex(0xDCD7FF));
    RoundRect(cr, 0.5, 0.5, 103, 103, 24);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.42, 0.36, 1, 0.9);
    for (int i = 0; i < 4; ++i) {
      // A two by two grid with a step of 26, tiles of 20 and gaps of 6: i = 3 lands at (54, 54).
      RoundRect(cr, 28 + (i % 2) * 26, 28 + (i / 2) * 26, 20, 20, 6);
      cairo_fill(cr);
    }
  });
  PillButton("img/sdk_confirm_btn_normal.png", 136, 48, 10, kBrand, kBrandLight, 0.12);
  PillButton("img/sdk_confirm_btn_hover.png", 136, 48, 10, kBrandLight, Hex(0xA193FF), 0.16);
  // Opaque grey, because the main window's 14% white would vanish on this window's light ground.
  PillButton("img/sdk_confirm_btn_disable.png", 136, 48, 10, Hex(0xE7E8EE), Hex(0xE7E8EE), 0);
  OutlineButton("img/sdk_cancel_btn_normal.png", 136, 48, 10, Hex(0xFFFFFF), kLine);
  OutlineButton("img/sdk_cancel_btn_hover.png", 136, 48, 10, Hex(0xF6F5FF), kBrandLight);
  Cross("img/sdk_close_normal.png", 28, kMuted, Rgba{0, 0, 0, 0});
  Cross("img/sdk_close_hover.png", 28, kInk, Hex(0x1D2130, 0.06));

  // The shell's folder dialog.
  BoxBackground("img/bkg_folder_dialog.png", 480, 460, 110, 0.06);
  PillButton("img/box_confirm_btn_disable.png", 112, 40, 8, Hex(0xC9C4F5), Hex(0xC9C4F5), 0);
  Paint("img/folder_icon.png", 20, 20, [](cairo_t* cr) {
    Vertical(cr, 3, 17, Hex(0xFFD36B), Hex(0xF5B83D));
    // The folder's tab comes first; the body starts at y = 5.5 and covers the tab's lower part,
    // which ends at 7.5.
    RoundRect(cr, 1.5, 3.5, 8, 4, 1.5);
    cairo_fill(cr);
    Vertical(cr, 5, 17, Hex(0xFFDC82), Hex(0xF7BE45));
    RoundRect(cr, 1.5, 5.5, 17, 11, 2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_rectangle(cr, 2.5, 7, 15, 1);
    cairo_fill(cr);
  });
  const auto drive_icon = [](const std::string& name, Rgba body, bool usb) {
    Paint(name, 20, 20, [=](cairo_t* cr) {
      Vertical(cr, 5, 16, body, Hex(0x8A90A2));
      RoundRect(cr, 1.5, 5.5, 17, 10, 2.5);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
      RoundRect(cr, 4, 11, 7, 2, 1);
      cairo_fill(cr);
      // The lamp helps tell the two kinds apart: amber for a USB drive, green otherwise.
      Source(cr, usb ? Hex(0xFFB020) : Hex(0x3DDC97));
      cairo_arc(cr, 15, 12, 1.4, 0, 2 * M_PI);
      cairo_fill(cr);
      if (usb) {
        Source(cr, Hex(0x8A90A2));
        // The plug is centred on the body at x = 10 and ends at y = 5.5, exactly where the body
        // begins.
        RoundRect(cr, 6.5, 1.5, 7, 4, 1);
        cairo_fill(cr);
      }
    });
  };
  drive_icon("img/drive_icon.png", Hex(0xB7BCCB), false);
  drive_icon("img/usb_drive_icon.png", Hex(0xC9CDD8), true);
  const auto up_button = [](const std::string& name, Rgba fill, Rgba line, Rgba arrow) {
    Paint(name, 32, 32, [=](cairo_t* cr) {
      Source(cr, fill);
      RoundRect(cr, 0.5, 0.5, 31, 31, 6);
      cairo_fill_preserve(cr);
      Source(cr, line);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      Source(cr, arrow);
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // The shaft ends at (16, 10), the point where the two sides of the head meet, so a moved tip
      // needs both changed.
      cairo_move_to(cr, 16, 23);
      cairo_line_to(cr, 16, 10);
      cairo_move_to(cr, 11, 15);
      cairo_line_to(cr, 16, 10);
      cairo_line_to(cr, 21, 15);
      cairo_stroke(cr);
    });
  };
  up_button("img/folder_up_btn_normal.png", Hex(0xFFFFFF), kLine, Hex(0x3A3F52));
  up_button("img/folder_up_btn_hover.png", Hex(0xF3F1FF), kBrandLight, kBrand);
  up_button("img/folder_up_btn_disable.png", Hex(0xF7F8FA), Hex(0xE3E6ED), Hex(0xC4C8D4));

  // The windows' icon (resource 101).
  Paint("icons/101.png", 64, 64, [](cairo_t* cr) { Emblem(cr, 2, 2, 60); });
  // A failed write does not end the run: the remaining pictures are still drawn, and the exit code
  // 1 then tells the build.
  return pictures.failures() == 0 ? 0 : 1;
}
