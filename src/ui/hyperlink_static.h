#pragma once

#include <QColor>
#include <QLabel>

namespace kelt::ui {

// A text link: link, visited and hover colours, underlined, a hand cursor, and a click signal
// carrying the control's id (the parent's command).
class CHyperLinkStatic : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLinkStatic(const QString& text, QWidget* parent = nullptr, int id = 0);

    // An invalid hover colour means the system highlight colour.
    void SetColours(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    void SetVisited(bool visited);
    int Id() const { return m_id; }
    bool IsHovered() const { return m_hover; }
    QColor CurrentColour() const;

signals:
    void clicked(int id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColour();

    int m_id;
    QColor m_link{0, 0, 238};
    QColor m_visited{85, 26, 139};
    QColor m_hoverColour;
    bool m_isVisited = false;
    bool m_hover = false;
};

}  // namespace kelt::ui
