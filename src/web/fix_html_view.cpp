/*
 * Puts a filter in front of the browser's navigations. CFilteredPage passes each request to its
 * view's BeforeNavigate, which asks IsUrlAllowed when the filter is on; the verdict itself is left
 * to webfilter. A refused address is kept in m_cancelled. While the filter is on, http and https
 * pages need both the domain file and its key to be set first. The two free functions prepare the
 * process before a browser exists.
 */
#include "web/fix_html_view.h"

#include <unistd.h>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

namespace kelt::web {

namespace {

constexpr std::size_t kCancelledKept = 32;

// The page asks its view before each navigation.
class CFilteredPage : public QWebEnginePage {
public:
    CFilteredPage(CFixHtmlView* view, QObject* parent) : QWebEnginePage(parent), m_view(view) {}

protected:
    // The navigation type and the main-frame flag are ignored, so a frame inside a page is judged
    // like the page itself.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return m_view->BeforeNavigate(url);
    }

private:
    CFixHtmlView* m_view;
};

}  // namespace

void RegisterBrowserSchemes() {
    for (const char* name : {"vrnold", "vrnnew"}) {
        // An unknown name gives a scheme whose own name is empty; the test keeps a second call
        // from registering it again.
        if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
}

void PrepareBrowserProcess() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

CFixHtmlView::CFixHtmlView(QWidget* parent) : QWebEngineView(parent) {
    // The page is a child of the view, so Qt deletes it along with the view.
    setPage(new CFilteredPage(this, this));
}

CFixHtmlView::~CFixHtmlView() = default;

void CFixHtmlView::SetDomainKey(const webfilter::DomainKey& key) {
    m_key = key;
    m_haveKey = true;
}

int CFixHtmlView::LoadAllowedDomains(std::vector<std::string>& list) {
    if (!m_haveKey) {
        return 0;
    }
    return webfilter::LoadAllowedDomains(m_domainFile, m_key, list);
}

bool CFixHtmlView::IsUrlAllowed(const QUrl& address) {
    if (!address.isValid()) {
        return false;
    }
    webfilter::NavigationTarget target;
    target.scheme = address.scheme().toLower().toStdString();
    // The ASCII form: an international name is compared as the browser resolves it.
    target.host = address.host(QUrl::FullyEncoded).toLower().toStdString();
    // IsTargetAllowed refuses a name that ends in a dot, so "a.b.c." is passed on as "a.b.c".
    if (!target.host.empty() && target.host.back() == '.') {
        target.host.pop_back();
    }
    // "javascript:" needs no list; reading the file is left for the addresses that need it.
    if (webfilter::IsTargetAllowed(target, {})) {
        return true;
    }
    std::vector<std::string> list;
    LoadAllowedDomains(list);
    return webfilter::IsTargetAllowed(target, list);
}

bool CFixHtmlView::BeforeNavigate(const QUrl& address) {
    if (!m_filterOn || IsUrlAllowed(address)) {
        return true;
    }
    NoteCancelled(address.toString());
    return false;
}

void CFixHtmlView::NoteCancelled(const QString& address) {
    if (m_cancelled.size() >= kCancelledKept) {
        m_cancelled.erase(m_cancelled.begin());
    }
    m_cancelled.push_back(address.toStdString());
}

void CFixHtmlView::Navigate(const QString& address) {
    setUrl(QUrl(address));
}

bool CHtmlCtrl::CreateFromStatic(QWidget* placeholder) {
    if (placeholder == nullptr || placeholder->parentWidget() == nullptr) {
        return false;
    }
    // These are read before the delete, after which the placeholder can no longer be asked.
    QWidget* parent = placeholder->parentWidget();
    const QRect place = placeholder->geometry();
    const QString name = placeholder->objectName();
    delete placeholder;
    setParent(parent);
    setObjectName(name);
    setGeometry(place);
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

}  // namespace kelt::web
