#pragma once

#include <QEvent>
#include <QPointer>
#include <memory>
#include <string>

#include "web/fix_html_view.h"

namespace kelt::web {

class CAdvertHtmlCtrl;

// One navigation of the advert browser: its address and the browser it belongs to.
class CUrlAction {
public:
    CUrlAction(CAdvertHtmlCtrl* owner, std::string address)
        : m_owner(owner), m_address(std::move(address)) {}
    virtual ~CUrlAction() = default;

    bool IsOldScheme() const;
    bool IsNewScheme() const;
    bool IsBlank() const;
    bool IsHttp() const;
    bool IsAppScheme() const;
    // For "vrnold:" and "vrnnew:" addresses: posts WM_URL_ACTION with the action to the
    // browser (which takes it over) and returns true.
    static bool Intercept(std::unique_ptr<CUrlAction>& action);
    // What a caught address does: nothing in this client.
    virtual bool Run() { return true; }
    std::string ToHttp() const;
    const std::string& Address() const { return m_address; }

private:
    QPointer<CAdvertHtmlCtrl> m_owner;
    std::string m_address;
};

// The posted WM_URL_ACTION; the receiver owns the action.
class CUrlActionEvent : public QEvent {
public:
    static constexpr int kMessageId = 0x85B9;  // WM_URL_ACTION
    static QEvent::Type EventType();
    explicit CUrlActionEvent(std::unique_ptr<CUrlAction> action)
        : QEvent(EventType()), m_action(std::move(action)) {}
    std::unique_ptr<CUrlAction> Take() { return std::move(m_action); }

private:
    std::unique_ptr<CUrlAction> m_action;
};

// The advert browser: catches the platform's own schemes before the filter sees them.
class CAdvertHtmlCtrl : public CHtmlCtrl {
    Q_OBJECT
public:
    explicit CAdvertHtmlCtrl(QWidget* parent = nullptr);

    bool BeforeNavigate(const QUrl& address) override;
    int ActionsRun() const { return m_actionsRun; }

protected:
    void customEvent(QEvent* event) override;

private:
    int m_actionsRun = 0;
};

}  // namespace kelt::web
