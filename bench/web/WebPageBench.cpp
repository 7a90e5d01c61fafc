// The login window while the web page is made. The game's executable runs on the sample installation
// with a start script of the benchmark's own: the sample's window at its size, the frame loop at the
// sample's frame limit, and, a second after the first frame, the sample's news page at the sample's
// place beside the login window. The script times every update step, which is where the frame loop looks
// at the keyboard, and keeps the longest gap between two of them over the six seconds from the page's
// request on. The reference is the same run without the page. The two run in turns, so both see the same
// machine; each repetition reports their ratio, and the median of the repetitions is the figure.
//
// The sample's client at the login window holds about 250 MB, 85-120 MB of it memory of its own; the
// start script takes what the window-only start lacks of it (the process then holds about 200 MB, 110 MB
// of its own), because a process that the page's engine starts from the game copies the tables of that
// memory. Needs a display (DISPLAY, for example under xvfb-run).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Repeated.h"
#include "tests/TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The start script; PAGE is replaced by 1 or 0.
const char* kScript = R"(import app
import os
import pack
import time

PAGE = %PAGE%
WIDTH, HEIGHT = 1024, 768
# The login window's own memory, which the window-only start does not have.
ballast = bytearray(b"\x01") * (48 << 20)


class Watch:
    def __init__(self):
        self.frames = 0
        self.last = None
        self.start = None
        self.gap = 0.0

    def Update(self, x, y):
        now = time.perf_counter()
        self.frames += 1
        if self.start is not None:
            self.gap = max(self.gap, now - self.last)
            if now - self.start > 6.0:
                with open("gap.txt", "w") as out:
                    out.write("%f %d %d\n" % (self.gap * 1000.0, self.frames, app.IsWebPageMode()))
                app.Exit()
        elif self.frames == 60:
            self.start = now
            if PAGE:
                path = os.path.join(os.getcwd(), "web", "news.html")
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(pack.Get("sample/news_html.txt"))
                app.ShowWebPage("file://" + path, (WIDTH - 320, 24, WIDTH - 16, (HEIGHT + 260) // 2))
        self.last = now

    def Render(self):
        pass


app.Create("bench", WIDTH, HEIGHT, 1)
app.SetFPS(60)
watch = Watch()
app.SetMouseHandler(watch)
app.Loop()
app.SetMouseHandler(None)
if app.IsWebPageMode():
    app.HideWebPage()
)";

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A copy of the sample installation whose start script is the one above.
fs::path MakeInstallation(bool page) {
  const fs::path out =
      fs::temp_directory_path() / ("qv-bench-web-" + std::string(page ? "page-" : "none-") + std::to_string(getpid()));
  std::error_code ignored;
  fs::remove_all(out, ignored);
  fs::copy(QV_SAMPLE_INSTALLATION, out, fs::copy_options::recursive, ignored);
  if (ignored) return {};
  std::ofstream(out / "configs" / "keys", std::ios::app) << "update_skip 1\n";
  std::string script = kScript;
  script.replace(script.find("%PAGE%"), 6, page ? "1" : "0");
  fs::create_directories(out / "root");
  std::ofstream(out / "root" / "system.py") << script;
  if (!Run(std::string(QV_PACKWRITER) + " create --keys " + (out / "configs" / "keys").string() + " " +
           (out / "pack" / "root.qvp").string() + " " + (out / "root").string() + " >/dev/null"))
    return {};
  return out;
}

// Runs the installation's executable to its end and reads the longest gap (milliseconds) its script
// saw; negative when it failed or the page was asked for and did not open.
double RunTrial(const fs::path& installation, bool page) {
  fs::remove(installation / "gap.txt");
  const std::string exe = (installation / "app.bin").string();
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, installation.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(installation / "gap.txt");
  double gap = -1;
  int frames = 0, open = 0;
  if (!(in >> gap >> frames >> open) || open != int(page)) return -1;
  return gap;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_LoginWindowInputGapWithPage(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  // As the sample's run starts the client: the X server has no GPU buffers, the page draws in software.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("ALSOFT_DRIVERS", "null", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  const fs::path withPage = MakeInstallation(true);
  const fs::path without = MakeInstallation(false);
  struct Cleanup {
    const fs::path& a;
    const fs::path& b;
    ~Cleanup() {
      std::error_code ignored;
      if (!a.empty()) fs::remove_all(a, ignored);
      if (!b.empty()) fs::remove_all(b, ignored);
    }
  } cleanup{withPage, without};
  if (withPage.empty() || without.empty()) {
    state.SkipWithError("the installations could not be made");
    return;
  }
  std::vector<double> pageGaps, referenceGaps, ratios;
  for (auto _ : state) {
    const double page = RunTrial(withPage, true);
    const double reference = RunTrial(without, false);
    if (page < 0 || reference < 0) {
      state.SkipWithError("the client failed or the page did not open");
      return;
    }
    state.SetIterationTime(page / 1000.0);
    pageGaps.push_back(page);
    referenceGaps.push_back(reference);
    ratios.push_back(page / reference);
  }
  state.counters["page_gap_ms"] = Median(pageGaps);
  state.counters["reference_gap_ms"] = Median(referenceGaps);
  state.counters["ratio"] = Median(ratios);
}
// A repetition is five turns of each side and reports the medians of their gaps and ratios; the longest
// gap of a few seconds on a loaded machine is a noisy figure, hence the many turns.
BENCHMARK(BM_LoginWindowInputGapWithPage)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->Apply(Repeated<7>);

}  // namespace
