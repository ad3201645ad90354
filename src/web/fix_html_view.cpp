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
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return m_view->BeforeNavigate(url.toString());
    }

private:
    CFixHtmlView* m_view;
};

}  // namespace

void RegisterBrowserSchemes() {
    for (const char* name : {"vrnold", "vrnnew"}) {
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
    setPage(new CFilteredPage(this, this));
}

CFixHtmlView::~CFixHtmlView() = default;

void CFixHtmlView::SetDomainKey(const DomainKey& key) {
    m_key = key;
    m_haveKey = true;
}

int CFixHtmlView::LoadAllowedDomains(std::vector<std::string>& list) {
    if (!m_haveKey) {
        return 0;
    }
    return web::LoadAllowedDomains(m_domainFile, m_key, list);
}

bool CFixHtmlView::IsUrlAllowed(const std::string& address) {
    std::vector<std::string> list;
    // "javascript:" needs no list; reading the file is left for the addresses that need it.
    if (web::IsUrlAllowed(address, {})) {
        return true;
    }
    LoadAllowedDomains(list);
    return web::IsUrlAllowed(address, list);
}

bool CFixHtmlView::BeforeNavigate(const QString& address) {
    if (!m_filterOn || IsUrlAllowed(address.toStdString())) {
        return true;
    }
    NoteCancelled(address);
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
    QWidget* parent = placeholder->parentWidget();
    const QRect place = placeholder->geometry();
    const QString name = placeholder->objectName();
    delete placeholder;
    setParent(parent);
    setObjectName(name);
    setGeometry(place);
    show();
    return true;
}

}  // namespace kelt::web
