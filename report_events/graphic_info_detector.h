// The graphics facts that reports, the client environment record and the diagnosis log carry:
// the OpenGL vendor, renderer and version of a plain context, the highest core profile, a vendor
// class, and (in the store client) the driver and second card from the dxdiag report. Cached in
// the registry; the OpenGL probe runs again at most once in 7 days per program file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report_events/dxdiag_report.h"

struct GraphicFacts {
  int32_t major_version = 0;
  int32_t minor_version = 0;
  std::string vendor;
  std::string renderer;
  std::string version;
  std::string vendor_class;
  std::string driver_version;
  std::string driver_publish_date;
  std::string second_vendor;
  std::string second_renderer;
  std::string second_driver_version;
  std::string second_driver_publish_date;
  int32_t card_count = 0;
};

class GraphicInfoDetector {
 public:
  // The process's detector, made on first use with the facts of an earlier run loaded; never
  // destroyed (detached threads may read it while the process exits).
  static GraphicInfoDetector& GetInstance();

  // store_process: the dxdiag paths run (the program is the store client).
  explicit GraphicInfoDetector(bool store_process);
  // Stops the delayed dxdiag task and waits for it and for a dxdiag run in progress.
  ~GraphicInfoDetector();
  GraphicInfoDetector(const GraphicInfoDetector&) = delete;
  GraphicInfoDetector& operator=(const GraphicInfoDetector&) = delete;

  // Probes afresh when the cache is older than 7 days (and then starts the dxdiag probe in the
  // store client), else may start the delayed one; then marks the facts ready.
  void FetchOpenglInfo();
  // FetchOpenglInfo, then waits until the facts are ready.
  void WaitForOpenglInfo();
  GraphicFacts GetFacts();
  // Starts the dxdiag probe once per detector, about 60 seconds from now.
  void DelayGetSecondGraphicCardInfo();
  // Waits for the dxdiag probe that a stale cache started, if one runs (velmora-facts shows
  // its outcome).
  void WaitForDisplayDeviceProbe();

 private:
  void LoadOpenglInfo();
  void LoadDriverInfo();
  bool SaveOpenglInfo();
  void SaveDriverInfo();
  bool HasDriverInfo();
  void ProbeOpengl();
  void ProbeDisplayDevices();
  void ProbeDisplayDevicesDelayed();
  void ApplyDisplayDevices(const std::vector<DisplayDevice>& devices);

  const bool store_process_;
  bool ready_ = false;
  GraphicFacts facts_;
  std::mutex device_list_mutex_;
  std::vector<DisplayDevice> pending_devices_;
  std::mutex mutex_;  // the detector lock: facts, ready and the cache's writes
  std::condition_variable ready_cv_;
  std::future<void> second_card_task_;
  std::thread second_card_thread_;
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  std::mutex start_mutex_;  // the second-card start flag
  bool second_card_started_ = false;
  std::once_flag match_flag_;
};

// "NVIDIA", "AMD", "Intel", "Qualcomm", "Microsoft" or "UNKNOWN" for the vendor and renderer.
std::string ClassifyGraphicsVendor(const std::string& vendor, const std::string& renderer);

// Whether needle occurs in text, both lower-cased by C-locale rules.
bool ContainsNoCaseA(std::string_view text, std::string_view needle);

// What a dxdiag list changes in the facts: the driver of the card that matches the OpenGL
// vendor, and the other card as the second one. False (nothing to save) for an empty list or a
// vendor that names none of the known makers.
bool MatchDisplayDevices(GraphicFacts& facts, const std::vector<DisplayDevice>& devices);
