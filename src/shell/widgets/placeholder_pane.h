#pragma once

#include <QString>
#include <QWidget>

namespace kelt::shell {

// A plain stand-in for a pane that is not built yet: its name on a quiet background.
class CPlaceholderPane : public QWidget {
    Q_OBJECT
public:
    CPlaceholderPane(const QString& name, QWidget* parent);
    const QString& Name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

}  // namespace kelt::shell
