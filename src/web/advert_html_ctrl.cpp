#include "web/advert_html_ctrl.h"

#include <QCoreApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "webfilter/url_filter.h"

namespace kelt::web {

namespace {

// Chromium hands addresses of schemes it does not know to the desktop, and only after a user
// gesture, without asking the page. Known to the profile, the platform's schemes are plain
// navigations that pass the hook, which cancels them; a request that got this far fails.
class CPlatformSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

void InstallPlatformSchemes(QWebEngineProfile* profile) {
    for (const char* scheme : {"vrnold", "vrnnew"}) {
        if (profile->urlSchemeHandler(scheme) == nullptr) {
            profile->installUrlSchemeHandler(scheme, new CPlatformSchemeHandler(profile));
        }
    }
}

}  // namespace

bool CUrlAction::IsOldScheme() const {
    return webfilter::IsOldScheme(m_address);
}
bool CUrlAction::IsNewScheme() const {
    return webfilter::IsNewScheme(m_address);
}
bool CUrlAction::IsBlank() const {
    return webfilter::IsBlank(m_address);
}
bool CUrlAction::IsHttp() const {
    return webfilter::IsHttp(m_address);
}
bool CUrlAction::IsAppScheme() const {
    return webfilter::IsAppScheme(m_address);
}
std::string CUrlAction::ToHttp() const {
    return webfilter::ToHttp(m_address);
}

bool CUrlAction::Intercept(std::unique_ptr<CUrlAction>& action) {
    if (!action || !(action->IsOldScheme() || action->IsNewScheme())) {
        return false;
    }
    QPointer<CAdvertHtmlCtrl> owner = action->m_owner;
    if (owner) {
        QCoreApplication::postEvent(owner, new CUrlActionEvent(std::move(action)));
    } else {
        action.reset();
    }
    return true;
}

QEvent::Type CUrlActionEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CAdvertHtmlCtrl::CAdvertHtmlCtrl(QWidget* parent) : CHtmlCtrl(parent) {
    InstallPlatformSchemes(page()->profile());
}

bool CAdvertHtmlCtrl::BeforeNavigate(const QUrl& address) {
    auto action = std::make_unique<CUrlAction>(this, address.toString().toStdString());
    if (CUrlAction::Intercept(action)) {
        NoteCancelled(address.toString());
        return false;  // the action now travels with the posted message
    }
    return CHtmlCtrl::BeforeNavigate(address);
}

void CAdvertHtmlCtrl::customEvent(QEvent* event) {
    if (event->type() == CUrlActionEvent::EventType()) {
        std::unique_ptr<CUrlAction> action = static_cast<CUrlActionEvent*>(event)->Take();
        if (action) {
            action->Run();
            ++m_actionsRun;
        }
        return;
    }
    CHtmlCtrl::customEvent(event);
}

}  // namespace kelt::web
