// Drawing for the controls over cairo, and text through pango (fonts found by fontconfig; the
// default family covers Chinese as well as Latin text).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duilib/ui_defs.h"

namespace DuiLib {

// The family every font of the skin falls back on.
inline constexpr char kDefaultFontFamily[] = "Noto Sans CJK SC";

// One font of a layout: a pixel size, weight and family.
struct FontSpec {
  std::string family = kDefaultFontFamily;
  int size = 13;
  bool bold = false;
  bool underline = false;
};

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

struct TextStyle {
  FontSpec font;
  ARGB color = 0xFF000000u;
  HAlign align = HAlign::kLeft;
  VAlign valign = VAlign::kCenter;
  // Wraps at word (or, for Chinese, character) boundaries; otherwise one line cut with "…".
  bool wordbreak = false;
};

class Painter {
 public:
  explicit Painter(cairo_t* cr) : cr_(cr) {}
  cairo_t* cr() const { return cr_; }

  void FillRect(const RECT& r, ARGB color, int radius = 0);
  void StrokeRect(const RECT& r, ARGB color, int width, int radius = 0);
  // Scales the picture into the rectangle; false when it is missing (nothing is drawn then).
  bool DrawImage(std::u16string_view name, const RECT& dest, double alpha = 1.0);
  void DrawText(std::u16string_view text, const RECT& r, const TextStyle& style);

  void PushClip(const RECT& r);
  void PopClip();

 private:
  cairo_t* cr_;
};

// The rounded-rectangle path that FillRect and the window shapes use.
void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius);

// How many glyphs of the text the font cannot show (drawn as boxes), laid out as DrawText would.
int CountUnknownGlyphs(std::u16string_view text, const FontSpec& font);

}  // namespace DuiLib
