/*
 * Records how promptly the UI thread gets its work. An event filter on the window notes a
 * notification as it is delivered, Handled() notes the end of its processing, and a repeating
 * timer reveals stalls by the gap between its ticks. All three write to one file.
 */
#include "app/ui_trace.h"

#include <QEvent>
#include <cstdlib>
#include <ctime>

#include "app/notify_payload.h"
#include "net/nxl_notification.h"

namespace kelt::app {

namespace {

constexpr int kProbeMs = 10;
// Ticks are due every 10 ms, so a gap of 12 ms is ignored and one of 40 ms is written as a stall
// of 40.
constexpr qint64 kStallMs = 25;

long long WallMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

std::unique_ptr<CUiTrace> CUiTrace::FromEnvironment(QObject* window) {
    const char* path = std::getenv("KELT_UI_TRACE");
    if (path == nullptr || *path == '\0' || window == nullptr) {
        return nullptr;
    }
    // Mode "w" empties an existing file; "e" closes the descriptor when another program is
    // executed.
    std::FILE* file = std::fopen(path, "we");
    if (file == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CUiTrace> trace(new CUiTrace(file));
    window->installEventFilter(trace.get());
    return trace;
}

CUiTrace::CUiTrace(std::FILE* file) : file_(file) {
    probe_.setTimerType(Qt::PreciseTimer);
    connect(&probe_, &QTimer::timeout, this, [this] { Tick(); });
    clock_.start();
    probe_.start(kProbeMs);
}

CUiTrace::~CUiTrace() {
    std::fclose(file_);
}

void CUiTrace::Tick() {
    const qint64 now = clock_.elapsed();
    if (now - last_ > kStallMs) {
        std::fprintf(file_, "s %lld %lld\n", static_cast<long long>(now - last_),
                     WallMicroseconds());
        // Flushed per line, so what was written survives a crash of the client.
        std::fflush(file_);
    }
    last_ = now;
}

void CUiTrace::Handled(const net::NxlNotification& notification) {
    Line('h', notification);
}

void CUiTrace::Line(char kind, const net::NxlNotification& notification) {
    std::fprintf(file_, "%c %d %d %lld\n", kind, notification.origin.MessageSerial(),
                 notification.record.RequestId(), WallMicroseconds());
    std::fflush(file_);
}

bool CUiTrace::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == shell::CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<const shell::CWindowMessageEvent*>(event);
        const auto* notify = dynamic_cast<const NotifyPayload*>(message->Payload());
        if (message->Id() == shell::WM_NXL_NOTIFY && notify != nullptr && notify->notification) {
            Line('t', *notify->notification);
        }
    }
    // The base class returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

}  // namespace kelt::app
