// Several bindings on one key: narrowing the candidates, or a numbered choice of them.
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace qv {

namespace {

// Titles are joined with this and later split with it again, so both sides must use the same
// constant.
const QString TitleSeparator = QStringLiteral(" \u2023 ");

// A popup whose items are picked by their keys ("1" to "0", or the next step of a sequence).
class ChoiceMenu : public QMenu {
protected:
    // Compares the press with the items' shortcuts itself. Keys that match none, such as the
    // arrows or Escape, go on to QMenu.
    void keyPressEvent(QKeyEvent* event) override
    {
        const QKeySequence pressed(event->keyCombination());
        for (QAction* item : actions()) {
            if (!item->shortcut().isEmpty() && item->shortcut() == pressed) {
                // Closed first, so that the popup is gone when the chosen command runs and perhaps
                // opens a window of its own.
                close();
                item->trigger();
                return;
            }
        }
        QMenu::keyPressEvent(event);
    }
};

// One row of the popup. The action is a child of the menu, which deletes it; this struct merely
// points to it.
struct Choice {
    QAction* item = nullptr;
    QString displayTitle; // parts joined by the separator
    QString sortKey;
};

// The menu item's titles from its top-level menu down, without the main menu itself.
QStringList titlePath(const QAction* item)
{
    // Built from the item upwards by prepending: [PDF], then [Export, PDF], then [File, Export,
    // PDF].
    QStringList titles { MenuPaths::titleOfItem(item) };
    for (const QAction* parent = MenuPaths::parentItem(item); parent; parent = MenuPaths::parentItem(parent)) {
        titles.prepend(MenuPaths::titleOfItem(parent));
    }
    return titles;
}

// The item's position in the main menu: the index of each step, from the top.
QStringList positionPath(const QAction* item, const QMenu* mainMenu)
{
    // Indexes count from 0: the third item of the second top-level menu gives "1", "2". An item
    // that is in no menu ends the walk, leaving the steps found so far.
    QStringList positions;
    for (const QAction* at = item; at;) {
        const QMenu* menu = MenuPaths::menuOfItem(at);
        if (!menu)
            break;
        positions.prepend(QString::number(menu->actions().indexOf(const_cast<QAction*>(at))));
        if (menu == mainMenu)
            break;
        at = MenuPaths::parentItem(at);
    }
    return positions;
}

} // namespace

// Returns true if a choice was presented, which settles the key press. On false the caller goes on
// with "candidates", which has been narrowed in place and may be empty, for instance if it held
// nothing but noop bindings.
bool KeyBindings::handleConflictingBindings(QList<KeyBindingPtr>& candidates)
{
    const QString selectMenuItem = BindingIndex::selectMenuItemCommand();
    QList<KeyBindingPtr> singles, compounds;
    QSet<QString> commands;
    for (const KeyBindingPtr& binding : std::as_const(candidates)) {
        const QString command = binding->command();
        if (command == BindingIndex::noopCommand())
            continue;
        if (!command.isEmpty()) {
            // Two bindings with the same command would give two rows that do the same; the first
            // one stays. Compound commands have no command name and are not merged.
            if (commands.contains(command))
                continue;
            commands.insert(command);
        }
        if (binding->hasCompoundCommandArray()) {
            const QVariantList list = binding->compoundCommandArray();
            // An array counts as a single command just in the form of the select-menu-item command
            // followed by a path. Other arrays are sequences.
            const bool menuItem = list.size() == 2 && list[0].toString() == selectMenuItem;
            (menuItem ? singles : compounds).append(binding);
        } else if (!command.isEmpty()) {
            singles.append(binding);
        } else if (binding->hasCompoundCommandDictionary()) {
            const QVariantMap dictionary = binding->compoundCommandDictionary();
            const QVariantList list = dictionary.size() == 1 ? dictionary.first().toList() : QVariantList();
            // A dictionary is single if it has one key that leads to one command or one menu item.
            // The size is tested before each first(), which must not be called on an empty map.
            const bool single = dictionary.size() == 1 && dictionary.first().typeId() == QMetaType::QVariantList
                && (list.size() == 1 || (list.size() == 2 && list[0].toString() == selectMenuItem));
            (single ? singles : compounds).append(binding);
        }
    }
    // One single command beats all compound ones: with one single and two compounds, the compounds
    // are dropped. Without a single, the compounds stay for the caller to try in order.
    if (singles.size() < 2) {
        candidates = singles.isEmpty() ? compounds : singles;
        return false;
    }

    // The mark is cleared first so that the next call completes the menu again; the paths below
    // are looked up in the result.
    m_menuPaths.clearDidEnsureCompleteMainMenu();
    m_menuPaths.ensureCompleteMainMenu(true);
    QMenu* mainMenu = m_menuPaths.mainMenu();
    // Found before the popup opens and can take the focus. Without an event being handled it stays
    // null.
    QObject* responder = handlingEvent() ? firstResponderForEvent(*handlingEvent()) : nullptr;

    ChoiceMenu menu;
    QFont font = menu.font();
    font.setPointSize(18);
    std::vector<Choice> choices;
    for (const KeyBindingPtr& binding : singles) {
        QString path = binding->command();
        QString stepKey;
        if (path.isEmpty()) {
            QVariantList list;
            if (binding->hasCompoundCommandArray()) {
                list = binding->compoundCommandArray();
            } else {
                const QVariantMap dictionary = binding->compoundCommandDictionary();
                list = dictionary.first().toList();
                stepKey = dictionary.firstKey();
            }
            // A list of one holds the command itself. The other form that passed the sorting above
            // has two entries, and the path is the second.
            path = (list.size() == 1 ? list[0] : list.value(1)).toString();
        }
        Choice choice;
        auto* item = new QAction(&menu);
        if (QAction* found = m_menuPaths.menuItemForPath(path, mainMenu)) {
            item->setText(MenuPaths::titleOfItem(found));
            item->setCheckable(found->isCheckable());
            item->setChecked(found->isChecked());
            // The real item is the context object, so the connection ends if that item is
            // destroyed while the popup is open.
            QObject::connect(item, &QAction::triggered, found, [found] { found->trigger(); });
            const QStringList positions = positionPath(found, mainMenu);
            choice.displayTitle = titlePath(found).join(TitleSeparator);
            // The leading null character sorts main-menu items before the others, whose sort key
            // is their plain title. The positions after it keep items of one menu together.
            choice.sortKey = QString(QChar(0)) + u"///" + positions.join(u"///") + u"///" + item->text();
        } else {
            item->setText(path.section(u'/', -1));
            const KeyBindingPtr held = binding;
            // The shared pointer keeps the binding alive while its command runs, even if that
            // command changes the sets. The QPointer turns null if the responder is destroyed in
            // the meantime.
            QObject::connect(item, &QAction::triggered, this, [this, path, held, responder = QPointer(responder)] {
                performCompoundCommands({ path }, held.get(), responder, false);
            });
            choice.displayTitle
                = (binding->title().isEmpty() ? path : binding->title()).split(u'/').join(TitleSeparator);
            choice.sortKey = item->text();
        }
        // The next key of the sequence picks the row directly. It is set before the numbering
        // below, which passes over rows that already have a key.
        if (!stepKey.isEmpty())
            item->setShortcut(KeyDisplayNames::keySequence(stepKey));
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setFont(font);
        choice.item = item;
        choices.push_back(choice);
    }

    // Alike titles show the last two parts of their display titles.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        for (std::size_t j = 0; j < choices.size(); ++j) {
            if (i == j || choices[i].item->text() != choices[j].item->text())
                continue;
            for (Choice* choice : { &choices[i], &choices[j] }) {
                const QStringList parts = choice->displayTitle.split(TitleSeparator);
                // "File ‣ Export ‣ PDF" becomes "Export ‣ PDF". A display title of one part has
                // nothing to add and stays as it is.
                if (parts.size() > 1)
                    choice->item->setText(parts.mid(parts.size() - 2).join(TitleSeparator));
            }
            break;
        }
    }
    // Keys that differ only in case get a fixed order from the second comparison; fully equal ones
    // keep the order of their bindings.
    std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
        const int folded = a.sortKey.compare(b.sortKey, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.sortKey < b.sortKey;
    });
    int number = 0;
    for (const Choice& choice : choices) {
        // Ten digits are available. Once all are given out, the remaining actions are deleted at
        // once instead of waiting as hidden children of the menu.
        if (number > 9) {
            delete choice.item;
            continue;
        }
        if (choice.item->shortcut().isEmpty()) {
            // Number 0 gives "1", 8 gives "9" and 9 wraps round to "0", the order of the digits on
            // the keyboard.
            choice.item->setShortcut(QKeySequence(QString::number((number + 1) % 10)));
            ++number;
        }
        menu.addAction(choice.item);
    }

    if (m_choiceMenuPresenter) {
        // The menu lives on this stack frame, so a presenter must be done with it when it returns.
        m_choiceMenuPresenter(menu);
    } else {
        QRect frame;
        if (QWidget* window = QApplication::activeWindow())
            frame = window->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            frame = screen->geometry();
        const QSize size = menu.sizeHint();
        // The popup is centred on the window or screen: a centre of (500, 400) and a size of 200
        // by 100 put its corner at (400, 350). exec() blocks until the menu closes.
        menu.exec(frame.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // Closing the popup without a choice also counts as handled, so the key does not go on to
    // something else.
    return true;
}

} // namespace qv
