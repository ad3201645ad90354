/*
 * Shows a text as a link whose colour follows two flags, visited and hovered. Setters and mouse
 * events change their field first and then call ApplyColour, which writes the choice of
 * CurrentColour into the label's palette. A left click is only signalled; SetVisited is left to
 * the caller.
 */
#include "ui/hyperlink_static.h"

#include <QApplication>
#include <QMouseEvent>

#include "ui/plain_text.h"

namespace kelt::ui {

CHyperLinkStatic::CHyperLinkStatic(const QString& text, QWidget* parent, int id)
    : QLabel(parent), m_id(id) {
    // Must come before setText, so that tags in the text are never interpreted.
    MakePlain(this);
    setText(text);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setToolTip(text.toHtmlEscaped());  // a tool tip guesses rich text too
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    adjustSize();
    ApplyColour();
}

void CHyperLinkStatic::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_link = link;
    m_visited = visited;
    m_hoverColour = hover;
    ApplyColour();
}

void CHyperLinkStatic::SetVisited(bool visited) {
    m_isVisited = visited;
    ApplyColour();
}

QColor CHyperLinkStatic::CurrentColour() const {
    // Hover wins over visited, so a visited link still lights up under the mouse.
    if (m_hover) {
        return m_hoverColour.isValid() ? m_hoverColour
                                       : QApplication::palette().color(QPalette::Highlight);
    }
    return m_isVisited ? m_visited : m_link;
}

void CHyperLinkStatic::ApplyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, CurrentColour());
    setPalette(p);
}

void CHyperLinkStatic::enterEvent(QEnterEvent* event) {
    m_hover = true;
    ApplyColour();
    QLabel::enterEvent(event);
}

void CHyperLinkStatic::leaveEvent(QEvent* event) {
    m_hover = false;
    ApplyColour();
    QLabel::leaveEvent(event);
}

void CHyperLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the label that took the press, even outside it; letting go there
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(m_id);
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace kelt::ui
