// The carousel's pictures: which one each place shows, and their download from the local service
// over libcurl, then WinHTTP, into the carousel's folder.
#include "src/wrapper/carousel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/path_manager.h"
#include "foundation/text_convert.h"
#include "platform/win_path.h"
#include "src/common/http_request.h"
#include "src/wrapper/window_files.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the two halves of the carousel: CarouselPicture, which chooses between downloaded and
// built-in pictures, and DownloadCarouselImages, which fetches them. They meet in the
// CarouselImage records, where a download sets the flag and file path that the choice goes by. The
// choice is tested with hand-made records, which need no address. The downloads run against a
// local server, and the fixture's Download puts a new list into images_ for each call.
CarouselImage Record(int downloaded, const char16_t* file) { return CarouselImage{downloaded, "", file}; }

TEST(CarouselPicture, TheDownloadedOnesShowOnlyOnceEveryOneIsThere) {
  const std::vector<CarouselImage> two = {Record(1, u"C:\\p\\carousel_0.png"), Record(1, u"C:\\p\\carousel_1.png")};
  // One missing picture sends every place back to the built-in ones, even places 0 and 2, whose
  // own files are there.
  const std::vector<CarouselImage> one_missing = {Record(1, u"C:\\p\\carousel_0.png"), Record(0, u"C:\\p\\carousel_1.png"),
                                                  Record(1, u"C:\\p\\carousel_2.png")};
  // One more than there are places: the fifth picture is never shown.
  std::vector<CarouselImage> five;
  for (int i = 0; i < 5; ++i) five.push_back(Record(1, (u"C:\\p\\" + Utf8ToWide(std::to_string(i)) + u".png").c_str()));
  // A place beyond the end of a complete list takes its built-in picture, so two downloads fill
  // places 0 and 1 and leave 2 and 3 as they were.
  const struct {
    const char* name;
    std::vector<CarouselImage> images;
    std::vector<std::u16string> shown;  // places 0 to 3
  } cases[] = {
      {"none named", {}, {u"img/carousel_0.png", u"img/carousel_1.png", u"img/carousel_2.png", u"img/carousel_3.png"}},
      {"two, both there", two, {u"C:\\p\\carousel_0.png", u"C:\\p\\carousel_1.png", u"img/carousel_2.png", u"img/carousel_3.png"}},
      {"three, one missing", one_missing, {u"img/carousel_0.png", u"img/carousel_1.png", u"img/carousel_2.png", u"img/carousel_3.png"}},
      {"five: four places", five, {u"C:\\p\\0.png", u"C:\\p\\1.png", u"C:\\p\\2.png", u"C:\\p\\3.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int place = 0; place < 4; ++place) EXPECT_EQ(CarouselPicture(place, c.images), c.shown[place]) << place;
  }
}

class CarouselDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    testing_support::DevServerOptions options;
    options.files = testing_support::BuildDir() / "fixtures" / "pictures";
    server_ = std::make_unique<testing_support::DevServer>(options);
    folder_ = CarouselFolder(80000, "com.example.game");
  }

  // Downloads the pictures of the names (under /files/) and answers each record's flag.
  std::vector<int> Download(const std::vector<std::string>& names) {
    std::vector<CarouselImage> records;
    // Each record starts with flag 0 and no file; the download fills in both.
    for (const std::string& name : names) records.push_back(CarouselImage{0, server_->HttpsUrl("/files/" + name), u""});
    images_ = std::move(records);
    // The clients are passed in the order they are tried. The wrappers bring both to the same
    // form, an address and a target file.
    DownloadCarouselImages(
        images_, folder_, [](const std::string& url, const std::u16string& file) { return CurlDownload(url, file); },
        [](const std::string& url, const std::u16string& file) { return WinHttpDownload(url, file, nullptr); });
    std::vector<int> flags;
    for (const CarouselImage& i : images_.Get()) flags.push_back(i.downloaded);
    return flags;
  }


  std::unique_ptr<testing_support::DevServer> server_;
  std::u16string folder_;
  GuardedValue<std::vector<CarouselImage>> images_;
};

TEST_F(CarouselDownload, EachPictureCountsOnlyWhenADownloadLeftAFileWithSomethingInIt) {
  // The request counts follow from the fallback. With the middle picture of three missing, the two
  // good ones take one request each and the missing one takes two, 4 in all. An empty file counts
  // as failed, so it is asked for twice as well.
  const struct {
    const char* name;
    std::vector<std::string> files;
    json faults;
    std::vector<int> downloaded;
    size_t gets;  // a failed download is asked for again over WinHTTP
  } cases[] = {
      {"both there", {"carousel_hills.png", "carousel_sea.png"}, json::array(), {1, 1}, 2},
      {"one missing on both clients", {"carousel_hills.png", "missing.png", "carousel_city.png"}, json::array(), {1, 0, 1}, 4},
      {"libcurl refused, WinHTTP answered",
       {"carousel_sea.png"},
       json::array({{{"path", "/files/carousel_sea.png"}, {"method", "GET"}, {"status", 500}, {"times", 1}}}),
       {1}, 2},
      {"an empty file", {"empty.png"}, json::array(), {0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetFaults(c.faults);
    // Requests of the case before would otherwise add to this one's count.
    server_->ClearRequests();
    EXPECT_EQ(Download(c.files), c.downloaded);
    EXPECT_EQ(server_->WaitForRequests(c.gets).size(), c.gets);
    for (size_t i = 0; i < c.files.size(); ++i) {
      const CarouselImage record = images_.Get()[i];
      // The file is named after the place in the list, not after the name on the server, and the
      // path is recorded even when the download failed.
      EXPECT_EQ(record.file, platform::JoinWindowsPath(folder_, Utf8ToWide("carousel_" + std::to_string(i) + ".png")));
      if (record.downloaded) {
        // Equal sizes show that the whole picture arrived, not just something that is not empty.
        EXPECT_EQ(fs::file_size(*platform::ToHostPath(record.file)),
                  fs::file_size(testing_support::BuildDir() / "fixtures" / "pictures" / c.files[i]));
      }
    }
  }

}

TEST_F(CarouselDownload, TheFolderIsEmptiedFirstAndStaysInsideTheTemporaryFolder) {
  const fs::path host = *platform::ToHostPath(folder_);
  // Neither the folder nor carousel_5.png is a name that one download would write, so they can
  // vanish only if the folder is emptied first.
  fs::create_directories(host / "old");
  std::ofstream(host / "carousel_5.png") << "stale";
  EXPECT_EQ(Download({"carousel_hills.png"}), std::vector<int>{1});
  EXPECT_FALSE(fs::exists(host / "old"));
  EXPECT_FALSE(fs::exists(host / "carousel_5.png"));

  // An app id is one name in the folder's name, whatever it holds.
  const std::u16string resources = PathManager::Instance().GetProductTempDir(TempDir::kInstallResources);
  // Separators become %5C and %2F and a leading dot becomes %2E, so the id cannot lead out of the
  // resources folder. The later dots stay, being harmless inside one name.
  EXPECT_EQ(CarouselFolder(80000, "..\\..\\x/y"), resources + u"\\80000_%2E.%5C..%5Cx%2Fy");
  // An empty app id is replaced by the product's name.
  EXPECT_EQ(CarouselFolder(2000, ""), resources + u"\\2000_Velmora");
}

}  // namespace
