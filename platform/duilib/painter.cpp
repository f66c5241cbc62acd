// Cairo drawing and pango text for the controls.
#include "platform/duilib/painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/duilib/image_cache.h"
#include "platform/unicode.h"

namespace DuiLib {
namespace {

// Draws rectangles, skin pictures and text on a cairo context that the painter borrows and does
// not destroy. The drawing methods save the context and restore it before they return, so colour,
// line width and clip do not leak into the next call. PushClip leaves its save open until PopClip,
// so the two must be paired and nested. DrawText and CountUnknownGlyphs build their text through
// the same MakeLayout. Colours carry alpha in the top byte: 0x66000000 gives 0x66 / 255 = 0.4.
void SetColor(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
}

PangoFontDescription* Describe(const FontSpec& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.c_str());
  // The absolute size is in pixels, not points, counted in units of 1/1024: a size of 13 is passed
  // as 13312.
  pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

// The caller owns the layout and must release it with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, std::u16string_view text, const RECT& r, const TextStyle& style) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  const std::string utf8 = platform::Utf16ToUtf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoFontDescription* d = Describe(style.font);
  pango_layout_set_font_description(layout, d);
  // The layout has taken its own copy, so this one can go.
  pango_font_description_free(d);
  if (style.font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  // Clamped at 0 because pango takes -1 as "no width", which would switch off both wrapping and
  // the ellipsis.
  pango_layout_set_width(layout, std::max(0, r.width()) * PANGO_SCALE);
  if (style.wordbreak) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout, style.align == HAlign::kCenter  ? PANGO_ALIGN_CENTER
                                     : style.align == HAlign::kRight ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
  return layout;
}

}  // namespace

void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // Keeps opposite corners from overlapping: a 40 x 20 box asked for radius 15 gets 10, which
  // makes its short ends half circles.
  radius = std::min({radius, w / 2, h / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Starts afresh, or the first arc would be joined to the current point by a line. The arcs run
  // clockwise from the top right, and cairo adds the straight edges between them.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void Painter::FillRect(const RECT& r, ARGB color, int radius) {
  if ((color >> 24) == 0 || r.width() <= 0 || r.height() <= 0) return;
  cairo_save(cr_);
  SetColor(cr_, color);
  RoundedRectPath(cr_, r.left, r.top, r.width(), r.height(), radius);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::StrokeRect(const RECT& r, ARGB color, int width, int radius) {
  if ((color >> 24) == 0 || width <= 0) return;
  cairo_save(cr_);
  SetColor(cr_, color);
  cairo_set_line_width(cr_, width);
  // Cairo centres a stroke on its path, so the path moves in by half the width to keep the line
  // inside the rectangle. For a 100 pixel box and width 1 it runs from 0.5 to 99.5, covering the
  // outermost pixels exactly.
  const double inset = width / 2.0;
  RoundedRectPath(cr_, r.left + inset, r.top + inset, r.width() - width, r.height() - width, radius);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

bool Painter::DrawImage(std::u16string_view name, const RECT& dest, double alpha) {
  cairo_surface_t* image = LoadImage(name);
  if (!image) return false;
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  // A scale of 0 would put the context into an error state that stops all later drawing. An empty
  // destination still returns true, as false stands for a missing picture.
  if (w > 0 && h > 0 && dest.width() > 0 && dest.height() > 0) {
    cairo_save(cr_);
    cairo_rectangle(cr_, dest.left, dest.top, dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_translate(cr_, dest.left, dest.top);
    // Follows the translation, so the destination's corner is not scaled. A picture 50 wide in a
    // destination 100 wide gets a factor of 2.
    cairo_scale(cr_, static_cast<double>(dest.width()) / w, static_cast<double>(dest.height()) / h);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
  }
  cairo_surface_destroy(image);
  return true;
}

void Painter::DrawText(std::u16string_view text, const RECT& r, const TextStyle& style) {
  if (text.empty() || r.width() <= 0 || r.height() <= 0) return;
  PangoLayout* layout = MakeLayout(cr_, text, r, style);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  double y = r.top;
  // Text of height 17 in a box of height 30 at top 10 starts at 16.5, which is rounded to 17
  // below. Text taller than the box starts above it and is clipped at both ends.
  if (style.valign == VAlign::kCenter) y = r.top + (r.height() - height) / 2.0;
  if (style.valign == VAlign::kBottom) y = r.bottom - height;
  cairo_save(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_clip(cr_);
  SetColor(cr_, style.color);
  cairo_move_to(cr_, r.left, std::round(y));
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
}

void Painter::PushClip(const RECT& r) {
  cairo_save(cr_);
  // Cairo accepts a negative width and draws leftwards, so a turned-around rectangle is clamped to
  // an empty clip.
  cairo_rectangle(cr_, r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
  cairo_clip(cr_);
}

void Painter::PopClip() { cairo_restore(cr_); }

int CountUnknownGlyphs(std::u16string_view text, const FontSpec& font) {
  // One pixel is enough, as the text is laid out but not drawn.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  TextStyle style;
  style.font = font;
  // Wrapping keeps an ellipsis from replacing glyphs that should be counted.
  style.wordbreak = true;
  PangoLayout* layout = MakeLayout(cr, text, RECT{0, 0, 10000, 10000}, style);
  const int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return unknown;
}

}  // namespace DuiLib
