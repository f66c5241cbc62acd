// The carousel's downloads and its choice of pictures.
#include "src/wrapper/carousel.h"

#include <algorithm>

#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/win_path.h"
#include "src/wrapper/window_files.h"

// Fetches the pictures one by one into a freshly emptied folder and marks each in the shared list;
// CarouselPicture later reads those marks. The list is touched only inside With, never during a
// transfer, so a slow download does not hold it. The size is read once at the start, so the list
// must not shrink while the loop runs.
void DownloadCarouselImages(GuardedValue<std::vector<CarouselImage>>& images, const std::u16string& folder,
                            const PictureDownload& curl, const PictureDownload& winhttp) {
  if (const uint32_t error = platform::DeleteTree(folder))
    VLOG("carousel folder {} not emptied, error {}", WideToUtf8(folder), error);
  if (const uint32_t error = platform::CreateFolders(folder))
    VLOG("carousel folder {} not made, error {}", WideToUtf8(folder), error);
  const size_t count = images.With([](std::vector<CarouselImage>& list) { return list.size(); });
  for (size_t i = 0; i < count; ++i) {
    const std::u16string file = platform::JoinWindowsPath(folder, Utf8ToWide("carousel_" + std::to_string(i) + ".png"));
    const std::string url = images.With([&](std::vector<CarouselImage>& list) {
      list[i].file = file;
      return list[i].url;
    });
    // Emptying the folder may have failed with only a log line, so an old file is removed here
    // before it can pass for a new download.
    platform::DeleteTree(file);
    bool downloaded = DownloadLeftAFile(curl(url, file), file);
    if (!downloaded) downloaded = DownloadLeftAFile(winhttp(url, file), file);
    // The mark is set before the line is written, so whoever reads the line finds the mark too.
    images.With([&](std::vector<CarouselImage>& list) { list[i].downloaded = downloaded ? 1 : 0; });
    VLOG("carousel picture {}: {}", i, downloaded ? "downloaded" : "not downloaded");
  }
}

std::u16string CarouselPicture(int place, const std::vector<CarouselImage>& images) {
  // It is all or none: with three pictures and one failed, every place shows a built-in picture.
  // The empty test is needed because all_of is true for an empty list.
  const bool all = !images.empty() &&
                   std::all_of(images.begin(), images.end(), [](const CarouselImage& i) { return i.downloaded != 0; });
  // A place outside the list falls back too: place 3 of three pictures gives "img/carousel_3.png".
  if (all && place >= 0 && static_cast<size_t>(place) < images.size()) return images[static_cast<size_t>(place)].file;
  return Utf8ToWide("img/carousel_" + std::to_string(place) + ".png");
}
