#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace kelt::ui {

// Texts that may hold another user's name or words are shown as plain text: a label or a
// message box would otherwise guess rich text and load or lay out whatever tags it finds,
// and a menu would take a '&' for a mnemonic.

// A label that never reads its text as rich text.
QLabel* NewPlainLabel(const QString& text, QWidget* parent);
void MakePlain(QLabel* label);

// A menu item's or a button's text shown as it is: every '&' doubled.
QString WithoutMnemonics(const QString& text);

// QMessageBox::critical / warning / information / question with a plain-text body.
QMessageBox::StandardButton ShowPlainMessageBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace kelt::ui
