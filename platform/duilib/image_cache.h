// Pictures the controls draw: PNG entries of the skin ("img/bkg_main.png") or PNG files given by
// a Windows path ("C:\...\carousel_0.png"), decoded once and kept.
#pragma once

#include <cairo.h>

#include <string_view>

namespace DuiLib {

// A reference the caller releases with cairo_surface_destroy; null when the picture is missing
// or is no PNG. A file is read again when its size or time changes.
cairo_surface_t* LoadImage(std::u16string_view name);

// Drops every decoded picture (the skin was replaced).
void ForgetSkinImages();

}  // namespace DuiLib
