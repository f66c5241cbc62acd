// The display section of the diagnostic tool's report, and the tool's run through its stand-in.
#include "report_events/dxdiag_report.h"

#include <gtest/gtest.h>

#include "tests/report_events/facts_fixture.h"

namespace {

std::string Card(const std::string& name, const std::string& maker, const std::string& version, const std::string& date) {
  return "           Card name: " + name + "\r\n        Manufacturer: " + maker + "\r\n      Driver Version: " + version +
         "\r\n    Driver Date/Size: " + date + "\r\n";
}

TEST(DxdiagReport, ParsesTheDisplaySection) {
  // The board's own Manufacturer line stands before the display section, so that a parser which
  // starts too early would pick it up.
  const std::string head = "System Information\r\n        Manufacturer: Board maker\r\n---\r\nDisplay Devices\r\n---\r\n";
  const struct {
    const char* what;
    std::string report;
    std::vector<std::string> names;  // card_name of each record
  } cases[] = {
      {"two cards in report order",
       head + Card("NVIDIA GeForce RTX 3060", "NVIDIA", "31.0.15.3179", "5/11/2023 7:00:00 PM, 1234 bytes") +
           Card("Intel(R) UHD Graphics 770", "Intel Corporation", "31.0.101.4255", "3/1/2023, 99 bytes"),
       {" NVIDIA GeForce RTX 3060", " Intel(R) UHD Graphics 770"}},
      {"a block without its date line is not listed",
       head + "           Card name: Half\r\n        Manufacturer: X\r\n" + Card("Whole", "Y", "1", "d, 1"),
       {" Whole"}},
      {"nothing after the sound section is read",
       head + Card("First", "A", "1", "d, 1") + "Sound Devices\r\n" + Card("Sound card", "B", "2", "d, 2"),
       {" First"}},
      {"cards before the display section do not count", Card("Early", "A", "1", "d, 1"), {}},
      {"labels match without regard to case", "DISPLAY DEVICES\n  card NAME: lower\n  driver date/size: x\n",
       {" lower"}},
  };
  for (const auto& c : cases) {
    const std::vector<DisplayDevice> devices = ParseDxdiagReport(c.report);
    std::vector<std::string> names;
    // Only the names are compared, as they show which blocks were listed and in which order.
    // "Half" has no date line, so just " Whole" remains.
    for (const auto& d : devices) names.push_back(d.card_name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(DxdiagReport, FieldsKeepTheirBlankAndTheDateStopsAtItsComma) {
  // The first Manufacturer line is inside the section but before any card name; the first record
  // must still hold that card's own maker.
  const std::string report = "Display Devices\n        Manufacturer: too early\n" +
                             Card("NVIDIA GeForce RTX 3060", "NVIDIA", "31.0.15.3179", "5/11/2023 7:00:00 PM, 1234 bytes") +
                             Card("No comma", "M\xe9ka", "1.0", "whole value");
  const auto devices = ParseDxdiagReport(report);
  ASSERT_EQ(devices.size(), 2u);
  // The value is everything after the colon, including the blank that follows it.
  EXPECT_EQ(devices[0].manufacturer, " NVIDIA");
  EXPECT_EQ(devices[0].driver_version, " 31.0.15.3179");
  // The text is cut at its first comma, which drops ", 1234 bytes". Without a comma, as in the
  // second card, the whole value is kept.
  EXPECT_EQ(devices[0].driver_date, " 5/11/2023 7:00:00 PM");
  EXPECT_EQ(devices[1].driver_date, " whole value");
  // The byte E9 is read as the character U+00E9, which is C3 A9 in UTF-8.
  EXPECT_EQ(devices[1].manufacturer, " M\xc3\xa9ka");  // each byte is one character
}

TEST(DxdiagReport, LogNameReplacesEveryExe) {
  EXPECT_EQ(MakeDxdiagLogName(u"VelmoraStore.exe"), u"VelmoraStore_");
  // Each ".exe" becomes one underscore, so two of them leave two. The match is exact in case, and
  // "A.EXE" stays as it is.
  EXPECT_EQ(MakeDxdiagLogName(u"a.exe.exe"), u"a__");
  EXPECT_EQ(MakeDxdiagLogName(u"A.EXE"), u"A.EXE");
}

using DxdiagRun = testing_support::FactsTest;

TEST_F(DxdiagRun, TheSignedStandInReportsTheProfilesAdapters) {
  WriteProfile({{"display_adapters",
                 {{{"description", "NVIDIA GeForce RTX 3060"}, {"manufacturer", "NVIDIA"},
                   {"driver_version", "31.0.15.3179"}, {"driver_date", "5-11-2023"}},
                  {{"description", "Intel(R) UHD Graphics 770"}, {"manufacturer", "Intel Corporation"}}}}});
  // Unverified, the tool counts as missing.
  EXPECT_TRUE(QueryDisplayDevicesByDxdiag().empty());
  // Has to come after the first query, which shows that the same tool gives nothing while its
  // signer is not trusted.
  TrustBuildSigner();
  const auto devices = QueryDisplayDevicesByDxdiag();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].card_name, " NVIDIA GeForce RTX 3060");
  EXPECT_EQ(devices[0].driver_version, " 31.0.15.3179");
  EXPECT_EQ(devices[0].driver_date, " 5-11-2023");
  EXPECT_EQ(devices[1].manufacturer, " Intel Corporation");
  // The second adapter has no driver version in the profile; the report fills the gap with "n/a",
  // and the parser passes that on as text.
  EXPECT_EQ(devices[1].driver_version, " n/a");
}

}  // namespace
