#include "shell/widgets/pane_factory.h"

#include "shell/widgets/placeholder_pane.h"
#include "table/widgets/table_view_pane.h"

namespace kelt::shell {

// The real panes need the session; a frame without one (as in the frame's own tests) shows
// placeholders.
static bool HasSession(const PaneEnvironment& env) {
    return env.session != nullptr && env.round != nullptr && env.connection != nullptr &&
           env.roster != nullptr;
}

QWidget* CreateTableViewPane(const PaneEnvironment& env, QWidget* parent) {
    if (HasSession(env)) {
        return CreateTableView(env, parent);
    }
    return new CPlaceholderPane(QStringLiteral("牌桌"), parent);
}

QWidget* CreateOperatePane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("操作"), parent);
}

QWidget* CreateAdvertPane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("广告"), parent);
}

QWidget* CreatePlayerListPane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("玩家列表"), parent);
}

QWidget* CreateChatPane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("聊天"), parent);
}

QWidget* CreateChatPane2(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("聊天"), parent);
}

QWidget* CreatePlayerDetailsWindow(const PaneEnvironment&, QWidget*) { return nullptr; }

}  // namespace kelt::shell
