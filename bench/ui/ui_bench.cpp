// The normal window's cost: from Create to its first painted frame (layout read from the skin zip
// and built, pictures decoded or already decoded, laid out, rendered, shown), and a full repaint.
// The first window of a process is timed once before the benchmarks, from main: it pays for the
// fonts (fontconfig, pango) as an installer's first window does. Headless by default; under a display (VELMORA_UI_BACKEND=x11, e.g. in xvfb-run) the frame also
// goes to the X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "platform/duilib/image_cache.h"
#include "platform/duilib/message_loop.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/duilib/window_registry.h"
#include "platform/resources.h"

namespace {

class MainWindow : public DuiLib::WindowImplBase {
 public:
  std::u16string GetWindowClassName() const override { return u"velmora_install"; }
  std::u16string GetSkinFile() override { return u"velmor_install_ui.xml"; }
};

void UseSkin() {
  static const bool done = [] {
    const auto skin = platform::FindResource(platform::OwnModule(), u"ZIPRES", 102);
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
    if (skin) DuiLib::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
    return true;
  }();
  (void)done;
}

DuiLib::HWND Open(MainWindow& window) {
  return window.Create(nullptr, u"沃岚星匣", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0);
}

// Runs the window's loop until its first frame is shown.
void RunUntilPainted(DuiLib::HWND hwnd) {
  auto& registry = DuiLib::detail::WindowRegistry::Get();
  DuiLib::detail::RunMessageLoop([&] {
    const auto r = registry.Find(hwnd);
    return r && r->alive && !r->painted;
  });
}

bool OpenAndPaint(MainWindow& window, benchmark::State& state) {
  const DuiLib::HWND hwnd = Open(window);
  if (!hwnd) {
    state.SkipWithError(window.GetCreateError().c_str());
    return false;
  }
  RunUntilPainted(hwnd);
  return true;
}

// cold = 1: the pictures are decoded again each time, as at a process's start.
void BM_CreateToFirstPaintedFrame(benchmark::State& state) {
  UseSkin();
  for (auto _ : state) {
    if (state.range(0)) {
      state.PauseTiming();
      DuiLib::ForgetSkinImages();
      state.ResumeTiming();
    }
    MainWindow window;
    if (!OpenAndPaint(window, state)) return;
    state.PauseTiming();
    window.DestroyWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateToFirstPaintedFrame)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
  UseSkin();
  MainWindow window;
  if (!OpenAndPaint(window, state)) return;
  for (auto _ : state) {
    window.GetPaintManager().Invalidate();
    DuiLib::detail::PaintChangedWindows();
  }
  window.DestroyWindow();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// Create to first painted frame of the process's first window, in milliseconds.
double FirstWindowOfTheProcess() {
  const auto start = std::chrono::steady_clock::now();
  UseSkin();
  MainWindow window;
  const DuiLib::HWND hwnd = Open(window);
  if (!hwnd) return -1;
  RunUntilPainted(hwnd);
  const auto took = std::chrono::steady_clock::now() - start;
  window.DestroyWindow();
  return std::chrono::duration<double, std::milli>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("first window of the process, create to first painted frame: %.1f ms\n", FirstWindowOfTheProcess());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
