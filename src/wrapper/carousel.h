// The carousel of the installing card: up to four pictures from the install configuration's
// URLs, downloaded on a thread of their own, and the skin's four until every one is on disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/common/http_response.h"
#include "src/guarded_value.h"
#include "src/install_config.h"

inline constexpr int kCarouselPlaces = 4;

// A download of a URL into a file (Windows path).
using PictureDownload = std::function<HttpResponse(const std::string& url, const std::u16string& file)>;

// Empties the folder (made anew), then downloads each record's picture into
// "carousel_<i>.png" there, over libcurl and, when that fails, over WinHTTP. A record's file is
// set before its downloaded flag, and the flag only when a download succeeded and left a file
// with something in it. Blocking; touches no control.
void DownloadCarouselImages(GuardedValue<std::vector<CarouselImage>>& images, const std::u16string& folder,
                            const PictureDownload& curl, const PictureDownload& winhttp);

// What place (0 to 3) shows: record's file when the place has a record and every record is
// downloaded, otherwise the skin's own "img/carousel_<place>.png".
std::u16string CarouselPicture(int place, const std::vector<CarouselImage>& images);
