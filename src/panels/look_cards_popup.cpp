/*
 * Builds a small sliding question with two links and reports the choice through a signal. Both
 * links lead to Answer, which lets one answer through; if the popup slides away unanswered,
 * answered is not emitted.
 */
#include "panels/look_cards_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/hyperlink_static.h"
#include "ui/plain_text.h"

namespace kelt::panels {

CLookCardsPopup::CLookCardsPopup(QWidget* bringBack, const QPixmap& portrait,
                                 const QString& watcherName)
    : ui::CSlidePopup(bringBack) {
    SetDisplayTime(kDisplaySeconds);
    const QColor teal(0, 128, 128);
    SetGradient(teal.lighter(170), teal.lighter(130), teal);
    auto* picture = new QLabel(this);  // control 1016
    picture->setPixmap(portrait);
    // The fixed size keeps the layout the same when the portrait is empty.
    picture->setFixedSize(32, 32);
    // The name is another user's text, so it goes through NewPlainLabel; a bare QLabel guesses
    // whether its text is markup.
    auto* name = ui::NewPlainLabel(watcherName, this);  // control 1015
    auto* text = new QLabel(QStringLiteral("请求看您的牌"), this);
    auto* agree = new ui::CHyperLinkStatic(QStringLiteral("同意"), this, 1017);
    auto* refuse = new ui::CHyperLinkStatic(QStringLiteral("拒绝"), this, 1018);
    for (ui::CHyperLinkStatic* link : {agree, refuse}) {
        link->SetColours(Qt::black, Qt::black, Qt::white);
    }
    connect(agree, &ui::CHyperLinkStatic::clicked, this, [this] { Answer(true); });
    connect(refuse, &ui::CHyperLinkStatic::clicked, this, [this] { Answer(false); });

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    auto* names = new QVBoxLayout;
    names->addWidget(name);
    names->addWidget(text);
    top->addLayout(names, 1);
    auto* links = new QHBoxLayout;
    links->addStretch(1);
    links->addWidget(agree);
    links->addSpacing(12);
    links->addWidget(refuse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->addLayout(top);
    layout->addLayout(links);
}

void CLookCardsPopup::Answer(bool allow) {
    if (m_answered) {
        return;
    }
    // Set before Hide and the signal, so that a second click while the popup slides away can't
    // answer again.
    m_answered = true;
    Hide();
    emit answered(allow);
}

}  // namespace kelt::panels
