#pragma once

#include <QUrl>
#include <QWebEngineView>
#include <string>
#include <vector>

#include "webfilter/url_filter.h"

namespace kelt::web {

// Makes the platform's schemes ("vrnold:", "vrnnew:") known to the browser; call in main before
// the QApplication is made. Without it the advert browser still catches them, with a warning.
void RegisterBrowserSchemes();

// Chromium cannot start its sandbox for root: only then it is turned off. Call before the
// first browser is made.
void PrepareBrowserProcess();

// The browser with a before-navigation hook: every navigation the page is about to make goes
// through BeforeNavigate, which may cancel it. With the filter on, only http and https to the
// platform's domains (the enciphered domain file) and "javascript:" addresses are let
// through. The decision uses the browser's own reading of the address (its scheme and host),
// so that no second parser can disagree with it.
class CFixHtmlView : public QWebEngineView {
    Q_OBJECT
public:
    explicit CFixHtmlView(QWidget* parent = nullptr);
    ~CFixHtmlView() override;

    void SetFilter(bool on) { m_filterOn = on; }
    bool FilterOn() const { return m_filterOn; }
    void SetDomainFile(const std::string& path) { m_domainFile = path; }
    // The file's key (a platform setting); without one no name can be read.
    void SetDomainKey(const webfilter::DomainKey& key);

    // The file is read again on every check.
    virtual bool IsUrlAllowed(const QUrl& address);
    virtual int LoadAllowedDomains(std::vector<std::string>& list);
    // True lets the navigation go on.
    virtual bool BeforeNavigate(const QUrl& address);

    void Navigate(const QString& address);
    // The addresses cancelled so far, the most recent last (at most 32 kept).
    const std::vector<std::string>& Cancelled() const { return m_cancelled; }

protected:
    void NoteCancelled(const QString& address);

private:
    bool m_filterOn = false;
    std::string m_domainFile;
    webfilter::DomainKey m_key{};
    bool m_haveKey = false;
    std::vector<std::string> m_cancelled;
};

// The browser as a child control of a form: it takes the place of a placeholder widget.
class CHtmlCtrl : public CFixHtmlView {
    Q_OBJECT
public:
    explicit CHtmlCtrl(QWidget* parent = nullptr) : CFixHtmlView(parent) {}
    // Takes the placeholder's geometry in its parent, deletes it and shows itself there.
    bool CreateFromStatic(QWidget* placeholder);
};

}  // namespace kelt::web
