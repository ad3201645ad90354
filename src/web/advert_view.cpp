/*
 * Hosts a filtered browser that is resized with the pane and sent to the advert address once a
 * table is entered. Configured without a browser, the pane stays empty and m_browser stays null,
 * so each use checks it.
 */
#include "web/advert_view.h"

#include <QResizeEvent>

#include "web/advert_html_ctrl.h"

namespace kelt::web {

CAdvertView::CAdvertView(AdvertViewConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    if (!m_config.withBrowser) {
        return;
    }
    PrepareBrowserProcess();
    auto* placeholder = new QWidget(this);  // control 135 of the form
    placeholder->setGeometry(rect());
    m_browser = new CAdvertHtmlCtrl();
    m_browser->CreateFromStatic(placeholder);
    // Filter, domain file and key are set here, before OnGameEntered can start the first
    // navigation.
    m_browser->SetFilter(true);
    m_browser->SetDomainFile(m_config.domainFile);
    if (m_config.domainKey) {
        m_browser->SetDomainKey(*m_config.domainKey);
    }
}

CAdvertView::~CAdvertView() = default;

void CAdvertView::OnTableEntered() {
    // Without a pageAddress function the call carries no address, which differs from an empty one
    // for overriders.
    OnGameEntered(m_config.pageAddress ? std::optional<std::string>(m_config.pageAddress())
                                       : std::nullopt);
}

void CAdvertView::OnGameEntered(const std::optional<std::string>& address) {
    if (m_browser != nullptr && address && !address->empty()) {
        m_browser->Navigate(QString::fromStdString(*address));
    }
}

void CAdvertView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_browser != nullptr) {
        m_browser->setGeometry(rect());
    }
}

}  // namespace kelt::web
