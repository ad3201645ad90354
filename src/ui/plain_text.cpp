/*
 * Sets labels and message boxes to Qt::PlainText and doubles '&' for menus and buttons, so that
 * texts appear literally.
 */
#include "ui/plain_text.h"

#include <QLabel>

namespace kelt::ui {

QLabel* NewPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    MakePlain(label);
    label->setText(text);
    return label;
}

void MakePlain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

QString WithoutMnemonics(const QString& text) {
    QString out = text;
    // "A&B" becomes "A&&B", which Qt draws as "A&B". Apply it once: a second pass would double the
    // signs again.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QMessageBox::StandardButton ShowPlainMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace kelt::ui
