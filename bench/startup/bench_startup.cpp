// kelt-bench-startup: the local game's start-up and idle cost on a real X display, against a
// bare Qt window started and measured the same way in the same run. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" kelt-bench-startup [--trials N] [--idle-s S]
//                                                              [--settle-s S] [--by-thread]
// Each trial starts kelt-local in a fresh data folder and times, from the moment it is
// started, the client process (its start time in /proc) and the first paint of the table
// (a mark the client writes when asked through KELT_STARTUP_MARKS). After the last trial the
// table is left to settle (20 s by default: the client loads its page, carets blink for ten
// seconds after the last input, and the browser's page process has one burst of housekeeping
// about 13 s after the start) and then idle (the computer players sit ready, nobody presses
// start); the wake-ups per second of the client, of the browser's helper processes below it and
// of kelt-local are counted from their threads' context switches. Baselines, started and
// measured the same way: a bare Qt window, and a bare browser view showing the client's advert
// page, settled as long as the table. --by-thread also prints each thread that woke. Prints
// "name: value" lines.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/startup_marks.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

// Seconds on the clock /proc's process start times count from.
double BootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of /proc/<pid>/stat after the command (field 3 on).
std::vector<std::string> StatFields(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream in(stat.substr(close + 2));
    for (std::string f; in >> f;) {
        fields.push_back(f);
    }
    return fields;
}

// When the process started, in BootSeconds.
std::optional<double> StartSeconds(pid_t pid) {
    const std::vector<std::string> f = StatFields(pid);
    if (f.size() < 20) {
        return std::nullopt;
    }
    return std::stod(f[19]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every process below root (not root itself).
std::vector<pid_t> Descendants(pid_t root) {
    std::map<pid_t, pid_t> parentOf;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto f = StatFields(std::stoi(name));
        if (f.size() > 1) {
            parentOf[std::stoi(name)] = std::stoi(f[1]);
        }
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parentOf) {
        for (pid_t p = parent; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
            if (p == root) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

std::string Command(pid_t pid) {
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return comm;
}

std::optional<pid_t> FindDescendant(pid_t root, const std::string& command) {
    for (pid_t pid : Descendants(root)) {
        if (Command(pid) == command) {
            return pid;
        }
    }
    return std::nullopt;
}

// Context switches by thread of a process: each voluntary one is a sleep that some wake-up
// ended, each other one a wake-up that pre-empted.
std::map<std::string, long long> ContextSwitches(pid_t pid) {
    std::map<std::string, long long> byThread;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadFile(task.path() / "status"));
        long long& total = byThread[task.path().filename().string()];
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
    }
    return byThread;
}

std::string ThreadName(pid_t pid, const std::string& thread) {
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/task/" + thread + "/comm");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// A group of processes whose wake-ups count together, e.g. the browser's helpers.
using ProcessGroup = std::vector<pid_t>;

struct GroupWakeups {
    double perSecond = 0;
    // Per woken thread ("pid/thread name"), for --by-thread.
    std::map<std::string, double> byThread;
};

// Wake-ups per second of each group over the given time: the growth of every thread's count
// (a thread that started meanwhile counts from zero).
std::vector<GroupWakeups> WakeupsPerSecond(const std::vector<ProcessGroup>& groups,
                                           double seconds) {
    using Counts = std::map<std::string, long long>;
    std::vector<std::vector<Counts>> before;
    for (const ProcessGroup& g : groups) {
        before.emplace_back();
        for (pid_t p : g) before.back().push_back(ContextSwitches(p));
    }
    const double start = MonotonicSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = MonotonicSeconds() - start;
    std::vector<GroupWakeups> rates;
    for (size_t i = 0; i < groups.size(); ++i) {
        GroupWakeups group;
        for (size_t j = 0; j < groups[i].size(); ++j) {
            const pid_t pid = groups[i][j];
            for (const auto& [thread, count] : ContextSwitches(pid)) {
                const auto was = before[i][j].find(thread);
                const long long woken = count - (was == before[i][j].end() ? 0 : was->second);
                if (woken > 0) {
                    const double rate = static_cast<double>(woken) / elapsed;
                    group.perSecond += rate;
                    group.byThread[std::to_string(pid) + "/" + ThreadName(pid, thread)] += rate;
                }
            }
        }
        rates.push_back(std::move(group));
    }
    return rates;
}

// The first mark of that name in the marks file, in MonotonicSeconds.
std::optional<double> FindMark(const fs::path& marks, const std::string& name) {
    std::istringstream in(ReadFile(marks));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string mark;
        double at = 0;
        if (fields >> mark >> at && mark == name) {
            return at;
        }
    }
    return std::nullopt;
}

std::optional<double> WaitForMark(const fs::path& marks, const std::string& name,
                                  kelt::platform::CProcess& process) {
    const auto end = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < end && process.IsRunning()) {
        if (auto at = FindMark(marks, name)) {
            return at;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

void Stop(kelt::platform::CProcess& process) {
    if (process.IsStarted() && process.IsRunning()) {
        process.Kill(SIGTERM);
        if (!process.Wait(10000)) {
            process.Kill(SIGKILL);
            process.Wait(5000);
        }
    }
}

// A started program's figures: seconds from its start to its process, to its first paint and,
// where a second mark was asked for, to that one.
struct Trial {
    double process = 0;
    double painted = 0;
    double later = 0;
    bool ok = false;
};

struct Started {
    kelt::platform::CProcess process;
    Trial trial;
    pid_t watched = -1;  // the process whose wake-ups count (the client, or the bare window)
};

// Starts program and waits until the process named command below it (or the program itself
// when command is empty) exists and has written the paint mark.
void StartAndTime(Started& s, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, const fs::path& marks,
                  const std::string& command, const std::string& paintMark,
                  const std::string& laterMark = {}) {
    fs::remove(marks);
    kelt::platform::ProcessOptions options;
    options.environment = environment;
    options.environment.push_back("KELT_STARTUP_MARKS=" + marks.string());
    options.quietOutput = true;
    std::string error;
    const double bootStart = BootSeconds();
    const double monoStart = MonotonicSeconds();
    if (!s.process.Start(program, args, options, &error)) {
        std::fprintf(stderr, "kelt-bench-startup: cannot start %s: %s\n", program.c_str(),
                     error.c_str());
        return;
    }
    const std::optional<double> painted = WaitForMark(marks, paintMark, s.process);
    std::optional<pid_t> watched = command.empty() ? std::optional<pid_t>(s.process.Pid())
                                                   : FindDescendant(s.process.Pid(), command);
    const std::optional<double> started = watched ? StartSeconds(*watched) : std::nullopt;
    if (!painted || !started) {
        std::fprintf(stderr, "kelt-bench-startup: %s did not paint within %lld s\n",
                     program.c_str(), static_cast<long long>(kStartTimeout.count()));
        return;
    }
    s.watched = *watched;
    // /proc counts start times in clock ticks: at worst one tick early.
    s.trial.process = std::max(0.0, *started - bootStart);
    s.trial.painted = *painted - monoStart;
    if (!laterMark.empty()) {
        const std::optional<double> later = WaitForMark(marks, laterMark, s.process);
        if (!later) {
            std::fprintf(stderr, "kelt-bench-startup: %s wrote no %s within %lld s\n",
                         program.c_str(), laterMark.c_str(),
                         static_cast<long long>(kStartTimeout.count()));
            return;
        }
        s.trial.later = *later - monoStart;
    }
    s.trial.ok = true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The baseline: a bare Qt window of the table's size, marking its first paint.
class BareWindow : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QMetaObject::invokeMethod(
                this, [] { kelt::platform::AppendStartupMark("bare_painted"); },
                Qt::QueuedConnection);
        }
        return QWidget::event(e);
    }

private:
    bool painted_ = false;
};

int RunBareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(1280, 960);
    window.show();
    return QApplication::exec();
}

// The browser's baseline: a bare view of the advert pane's size showing the page, marking when
// the page has loaded.
int RunBareWebView(int argc, char** argv, const std::string& page) {
    // The browser's sandbox cannot run as root (as in the client).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        kelt::platform::AppendStartupMark(ok ? "web_view_loaded" : "web_view_failed");
    });
    view.resize(356, 148);
    view.load(QUrl::fromLocalFile(QString::fromStdString(page)));
    view.show();
    return QApplication::exec();
}

void PrintThreads(const std::string& label, const GroupWakeups& group) {
    for (const auto& [thread, rate] : group.byThread) {
        std::printf("%s_thread %s: %.2f\n", label.c_str(), thread.c_str(), rate);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-window") {
        return RunBareWindow(argc, argv);
    }
    if (argc > 2 && std::string(argv[1]) == "--bare-web-view") {
        return RunBareWebView(argc, argv, argv[2]);
    }
    int trials = 3;
    double idleSeconds = 10;
    double settleSeconds = 20;
    bool byThread = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--by-thread") {
            byThread = true;
        } else if (arg == "--trials" && i + 1 < argc) {
            trials = std::clamp(std::atoi(argv[++i]), 1, 20);
        } else if (arg == "--settle-s" && i + 1 < argc) {
            settleSeconds = std::clamp(std::atof(argv[++i]), 0.0, 120.0);
        } else if (arg == "--idle-s" && i + 1 < argc) {
            idleSeconds = std::clamp(std::atof(argv[++i]), 1.0, 120.0);
        } else {
            std::fprintf(stderr,
                         "usage: kelt-bench-startup [--trials N] [--idle-s S] [--settle-s S] "
                         "[--by-thread]\n");
            return 2;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "kelt-bench-startup: needs an X display (xvfb-run -a -s \"-screen 0 "
                     "1280x1024x24\" kelt-bench-startup)\n");
        return 2;
    }
    const std::string self = kelt::platform::GetOwnProgramPath();
    const std::string local = kelt::platform::DirectoryOf(self) + "kelt-local";
    const fs::path dir =
        fs::temp_directory_path() / ("kelt-bench-startup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    std::vector<double> localProcess, localPainted, localSeated, bareProcess, barePainted;
    std::optional<GroupWakeups> client, clientHelpers, keltLocal, bareWindow, webView, webHelpers;
    bool ok = true;
    for (int t = 0; t < trials; ++t) {
        const bool last = t + 1 == trials;
        // Alternating, so that both see the same machine.
        Started bare;
        StartAndTime(bare, self, {"--bare-window"}, {}, dir / "bare.marks", "", "bare_painted");
        ok &= bare.trial.ok;
        if (bare.trial.ok) {
            bareProcess.push_back(bare.trial.process);
            barePainted.push_back(bare.trial.painted);
            if (last) {
                bareWindow = WakeupsPerSecond({{bare.watched}}, idleSeconds)[0];
            }
        }
        Stop(bare.process);

        // A fresh data folder each time, as on a first start.
        const fs::path home = dir / ("home" + std::to_string(t));
        fs::create_directories(home / "run");
        Started game;
        StartAndTime(game, local, {},
                     {"XDG_DATA_HOME=" + (home / "data").string(),
                      "XDG_RUNTIME_DIR=" + (home / "run").string(),
                      "KELT_SYSTEM_DIR=" + (home / "system").string() + "/"},
                     dir / "local.marks", "kelt-client", "table_painted", "seated_table_painted");
        ok &= game.trial.ok;
        if (game.trial.ok) {
            localProcess.push_back(game.trial.process);
            localPainted.push_back(game.trial.painted);
            localSeated.push_back(game.trial.later);
            if (last) {
                std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
                const auto rates = WakeupsPerSecond(
                    {{game.watched}, Descendants(game.watched), {game.process.Pid()}}, idleSeconds);
                client = rates[0];
                clientHelpers = rates[1];
                keltLocal = rates[2];
            }
        }
        Stop(game.process);

        if (last) {
            // The same page the client's advert pane shows, in a bare view, settled as long.
            Started view;
            StartAndTime(view, self,
                         {"--bare-web-view",
                          kelt::platform::DirectoryOf(self) + "web/advert/window/21/mk.htm"},
                         {}, dir / "view.marks", "", "web_view_loaded");
            ok &= view.trial.ok;
            if (view.trial.ok) {
                std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
                const auto rates =
                    WakeupsPerSecond({{view.watched}, Descendants(view.watched)}, idleSeconds);
                webView = rates[0];
                webHelpers = rates[1];
            }
            Stop(view.process);
        }
    }
    fs::remove_all(dir);

    const double clientProcess = Median(localProcess), tablePainted = Median(localPainted);
    const double seatedPainted = Median(localSeated);
    const double bareStart = Median(bareProcess), bareFirstPaint = Median(barePainted);
    std::printf("startup_ok: %d\n", ok ? 1 : 0);
    std::printf("trials: %d\n", trials);
    std::printf("local_to_client_process_s: %.3f\n", clientProcess);
    std::printf("bare_window_process_s: %.3f\n", bareStart);
    std::printf("local_to_first_painted_table_s: %.3f\n", tablePainted);
    std::printf("bare_window_first_paint_s: %.3f\n", bareFirstPaint);
    std::printf("first_painted_table_vs_bare_window: %.3f\n",
                bareFirstPaint > 0 ? tablePainted / bareFirstPaint : 0);
    // The table as the user first sees it in use: he in his chair, his hand or 开始 drawn.
    std::printf("local_to_seated_table_painted_s: %.3f\n", seatedPainted);
    std::printf("seated_table_vs_bare_window: %.3f\n",
                bareFirstPaint > 0 ? seatedPainted / bareFirstPaint : 0);
    if (client && bareWindow && webView) {
        std::printf("idle_seconds: %.1f\n", idleSeconds);
        std::printf("settle_seconds: %.1f\n", settleSeconds);
        std::printf("client_idle_wakeups_per_s: %.2f\n", client->perSecond);
        std::printf("bare_window_idle_wakeups_per_s: %.2f\n", bareWindow->perSecond);
        std::printf("bare_web_view_idle_wakeups_per_s: %.2f\n", webView->perSecond);
        std::printf("client_browser_helpers_idle_wakeups_per_s: %.2f\n", clientHelpers->perSecond);
        std::printf("bare_web_view_helpers_idle_wakeups_per_s: %.2f\n", webHelpers->perSecond);
        std::printf("kelt_local_idle_wakeups_per_s: %.2f\n", keltLocal->perSecond);
        if (byThread) {
            PrintThreads("client", *client);
            PrintThreads("client_browser_helpers", *clientHelpers);
            PrintThreads("bare_web_view", *webView);
            PrintThreads("bare_web_view_helpers", *webHelpers);
        }
    }
    return ok ? 0 : 1;
}
