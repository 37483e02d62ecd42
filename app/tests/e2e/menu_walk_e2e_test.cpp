#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/main_menu.h"
#include "platform/responder.h"

#include <QAction>
#include <QMap>
#include <QMenu>

namespace qv::e2e {
namespace {

using MenuWalk = E2ETest;

// Commands whose subsystem is not built yet: their items stay, disabled by validation, until it is. (Find,
// completion and the debugger have no main-menu items yet.)
const QMap<QString, QString>& notBuiltYet()
{
    static const QMap<QString, QString> reasons {
    };
    return reasons;
}

// Whether anything listens to the item's triggered signal (items that run a closure, not a selector).
bool hasTriggerReceiver(QAction* item)
{
    struct Peek : QAction {
        using QObject::receivers;
    };
    return static_cast<Peek*>(item)->receivers(SIGNAL(triggered(bool))) > 0;
}

struct Finding {
    QString path;
    QString problem;
};

// Opens every menu as the user would (so that menus filled on demand are filled and every item is
// validated) and notes each item that nothing would answer.
void walk(QMenu* menu, const QString& path, QList<Finding>& findings, int& visited)
{
    Q_EMIT menu->aboutToShow();
    Responder::validateMenuItems(menu);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const QString itemPath = path + QLatin1Char('/') + item->text().remove(QLatin1Char('&'));
        ++visited;
        if (QMenu* submenu = item->menu()) {
            walk(submenu, itemPath, findings, visited);
            continue;
        }
        const QString selector = Responder::itemAction(item);
        if (selector.isEmpty()) {
            // A heading (disabled) or an item that runs its own closure.
            if (item->isEnabled() && !hasTriggerReceiver(item))
                findings.append({ itemPath, QStringLiteral("no action and nothing runs when chosen") });
            continue;
        }
        if (notBuiltYet().contains(selector)) {
            if (item->isEnabled())
                findings.append({ itemPath, selector + QStringLiteral(" is enabled, but ") + notBuiltYet()[selector] });
            continue;
        }
        QObject* target = Responder::itemTarget(item);
        if (!target && !Responder::targetForAction(selector, Responder::firstResponder()))
            findings.append({ itemPath, selector + QStringLiteral(" reaches no receiver") });
    }
}

// Every item of the main menu, in a window with a document, reaches a receiver, or is disabled by
// validation for a reason stated in the table above.
TEST_F(MenuWalk, EveryItemReachesItsCommand)
{
    open(writeFile(QStringLiteral("walk.py"), "print('walk')\n"));
    QList<Finding> findings;
    int visited = 0;
    walk(program().services().delegate.mainMenu().rootMenu(), QString(), findings, visited);
    EXPECT_GT(visited, 60);
    for (const Finding& finding : findings)
        ADD_FAILURE() << finding.path.toStdString() << ": " << finding.problem.toStdString();
}

} // namespace
} // namespace qv::e2e
