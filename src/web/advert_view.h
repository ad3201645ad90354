#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "protocol/sinks/advert_view_events.h"
#include "webfilter/url_filter.h"

namespace kelt::web {

class CAdvertHtmlCtrl;

struct AdvertViewConfig {
    // Whether to make the browser at all (tests of the score board run without one).
    bool withBrowser = true;
    std::string domainFile;
    std::optional<webfilter::DomainKey> domainKey;
    // The advert page address, asked for when the table has been entered.
    std::function<std::string()> pageAddress;
};

// The advert pane: the platform's page in a filtered browser that fills the view.
class CAdvertView : public QWidget, public protocol::IAdvertView {
    Q_OBJECT
public:
    CAdvertView(AdvertViewConfig config, QWidget* parent = nullptr);
    ~CAdvertView() override;

    // protocol::IAdvertView: WM_GAME_ENTERED with the page address.
    void OnTableEntered() override;
    // WM_GAME_ENTERED: navigates when there is an address.
    virtual void OnGameEntered(const std::optional<std::string>& address);

    CAdvertHtmlCtrl* Browser() const { return m_browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;

    AdvertViewConfig m_config;
    CAdvertHtmlCtrl* m_browser = nullptr;
};

}  // namespace kelt::web
