#include "shell/widgets/pane_factory.h"

#include "shell/widgets/placeholder_pane.h"

namespace kelt::shell {

QWidget* CreateTableViewPane(const PaneEnvironment&, QWidget* parent) {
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
