/*
 * Lists the on-screen controls that a screen reader could not name. A recursive walk of the
 * accessibility tree under a widget collects a description of each interactive element without a
 * usable name. When an environment variable gives a log path, a timer owned by the application
 * repeats that walk over the visible top-level windows and appends the findings it has not yet
 * reported.
 */
#include "ui/access_audit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <fstream>

namespace kelt::ui {

namespace {

// Roles a user acts on, which a screen reader must be able to name.
bool Interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::List:
        case QAccessible::Tree:
        case QAccessible::Table:
        case QAccessible::MenuItem:
            return true;
        default:
            return false;
    }
}

// Item views name their rows and cells from their texts; their children are not walked.
bool HoldsItems(QAccessible::Role role) {
    return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table;
}

std::string Describe(QAccessibleInterface* iface) {
    std::string line = "role " + std::to_string(static_cast<int>(iface->role()));
    if (QObject* object = iface->object()) {
        line += std::string(" ") + object->metaObject()->className();
        if (!object->objectName().isEmpty()) {
            line += " '" + object->objectName().toStdString() + "'";
        }
    }
    // The position and size tell apart controls that share a role, class and object name.
    const QRect r = iface->rect();
    line += " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
            std::to_string(r.width()) + "x" + std::to_string(r.height());
    return line;
}

bool Named(QAccessibleInterface* iface) {
    if (iface->role() == QAccessible::ComboBox) {
        // On Linux a box's name is its current value; what it is for comes from its own
        // accessible name or the label that names it.
        const auto* widget = qobject_cast<const QWidget*>(iface->object());
        return (widget != nullptr && !widget->accessibleName().trimmed().isEmpty()) ||
               !iface->relations(QAccessible::Label).isEmpty();
    }
    return !iface->text(QAccessible::Name).trimmed().isEmpty();
}

// Depth-first, adding to `unnamed`. An invisible element ends its whole branch, and the depth
// limit stops a runaway tree: with the root at 0, level 64 is still checked and level 65 is not.
void Walk(QAccessibleInterface* iface, std::vector<std::string>& unnamed, int depth) {
    if (iface == nullptr || !iface->isValid() || depth > 64 || iface->state().invisible) {
        return;
    }
    const QAccessible::Role role = iface->role();
    if (Interactive(role) && !Named(iface)) {
        unnamed.push_back(Describe(iface));
    }
    // Comes after the name check, so a list, tree or table must itself have a name although its
    // contents are skipped.
    if (HoldsItems(role)) {
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        Walk(iface->child(i), unnamed, depth + 1);
    }
}

}  // namespace

// A null root has no interface and gives an empty list.
std::vector<std::string> UnnamedControls(QWidget* root) {
    std::vector<std::string> unnamed;
    Walk(QAccessible::queryAccessibleInterface(root), unnamed, 0);
    return unnamed;
}

// Call it once the QApplication exists; before that, or with the variable unset or empty, it does
// nothing.
void CAccessAudit::StartIfWanted() {
    const char* path = std::getenv("KELT_ACCESS_AUDIT");
    if (path != nullptr && *path != '\0' && QApplication::instance() != nullptr) {
        new CAccessAudit(path);  // owned by the application
    }
}

CAccessAudit::CAccessAudit(std::string path)
    : QObject(QApplication::instance()), path_(std::move(path)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Walk(); });
    timer_.start(2000);
}

void CAccessAudit::Walk() {
    // Append mode keeps what earlier walks wrote, and closing the file on return flushes each
    // walk's lines.
    std::ofstream out(path_, std::ios::app);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        for (const std::string& line : UnnamedControls(window)) {
            const std::string where = window->metaObject()->className() + std::string(": ") + line;
            // The key includes the geometry, so an unnamed control is logged once per place and
            // size and again after it moves.
            if (reported_.insert(where).second) {
                out << "unnamed " << where << '\n';
            }
        }
    }
    // Written even when nothing new turned up, which shows that the walk ran to its end.
    out << "walk " << ++walks_ << '\n';
}

}  // namespace kelt::ui
