#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace kelt::net {
struct NxlNotification;
}

namespace kelt::app {

// With KELT_UI_TRACE naming a file, the client writes there, with the wall clock in
// microseconds, when its UI thread took each notification ("t serial request us") and when it
// handled it ("h serial request us"), and every time its event loop stood still longer than
// 25 ms ("s ms us", at the end of the stall): kelt-bench-link matches these with the server's
// send trace. Nothing is written without it.
class CUiTrace : public QObject {
public:
    // Null unless KELT_UI_TRACE is set and its file can be written.
    static std::unique_ptr<CUiTrace> FromEnvironment(QObject* window);
    ~CUiTrace() override;

    void Handled(const net::NxlNotification& notification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CUiTrace(std::FILE* file);
    void Line(char kind, const net::NxlNotification& notification);
    void Tick();

    std::FILE* file_;
    QTimer probe_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

}  // namespace kelt::app
