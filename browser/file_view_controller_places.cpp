// The browser's header (history buttons, folder pop-up, new-item buttons, filter field), the filter and
// the folder pop-up.
#include "browser/file_view_controller.h"

#include "browser/file_outline_view.h"
#include "browser/file_system_item.h"
#include "browser/source_pop_up_button.h"
#include "controls/search_field.h"
#include "controls/url_opening.h"
#include "foundation/string_paths.h"
#include "platform/file_manager.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStorageInfo>
#include <QStyle>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The fallback is itself a theme lookup, so a theme with neither name gives an empty icon and the
// computer's entry shows its title alone.
QIcon computerIcon()
{
    return QIcon::fromTheme(QStringLiteral("computer"), QIcon::fromTheme(QStringLiteral("drive-harddisk")));
}

} // namespace

// Adds two rows to the layout: the history buttons with the folder pop-up, then the filter field
// with the tool buttons. It has to run before updateSourcePopup() and popPath(), which use the
// pop-up's menu without checking that it exists.
void FileViewController::buildHeader(QVBoxLayout* layout)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("FileViewHeader"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->setSpacing(2);
    const auto makeHistoryButton = [this, barLayout](BrowserHistory::Segment segment) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        // Icons rather than arrows: a disabled icon is drawn greyed, and the button keeps a usable width.
        const bool back = segment == BrowserHistory::Back;
        button->setIcon(QIcon::fromTheme(back ? QStringLiteral("go-previous") : QStringLiteral("go-next"),
            style()->standardIcon(back ? QStyle::SP_ArrowBack : QStyle::SP_ArrowForward)));
        button->setMinimumWidth(28);
        button->setToolTip(segment == BrowserHistory::Back ? tr("Back") : tr("Forward"));
        button->setObjectName(segment == BrowserHistory::Back ? QStringLiteral("FileViewBack")
                                                              : QStringLiteral("FileViewForward"));
        // Keeps two actions on one button: a click goes to backForwardSegmentClicked(), the small
        // arrow opens the menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMenu(new QMenu(button));
        // The menu is filled anew each time it opens, so it shows the history as it is then.
        // clear() also deletes the items of the previous opening, because they were made children
        // of this menu.
        connect(button->menu(), &QMenu::aboutToShow, this, [this, button, segment] {
            QMenu* menu = button->menu();
            menu->clear();
            // The returned menu is temporary and is deleted at the end of this block. Its items
            // are moved over to the button's menu first, or those it owns would go with it.
            if (std::unique_ptr<QMenu> items = backForwardMenuForSegment(segment)) {
                for (QAction* item : items->actions())
                    item->setParent(menu), menu->addAction(item);
            }
        });
        connect(button, &QToolButton::clicked, this, [this, segment] { backForwardSegmentClicked(segment); });
        barLayout->addWidget(button);
        return button;
    };
    m_backButton = makeHistoryButton(BrowserHistory::Back);
    m_forwardButton = makeHistoryButton(BrowserHistory::Forward);

    m_sourcePopUp = new SourcePopUpButton;
    m_sourcePopUp->setObjectName(QStringLiteral("FileViewSourcePopUp"));
    m_sourcePopUp->setMenu(new QMenu(m_sourcePopUp));
    // A dropped path may be a file as well as a folder; sourcePopupClicked() tells them apart.
    connect(m_sourcePopUp, &SourcePopUpButton::pathDropped, this, [this](const QString& path) { sourcePopupClicked(path); });
    barLayout->addWidget(m_sourcePopUp, 1);

    layout->addWidget(bar);

    auto* filterBar = new QWidget;
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(4, 0, 4, 2);
    filterLayout->setSpacing(2);
    // Unlike makeHistoryButton this does not place the button: the addWidget() calls further down
    // decide the order in the row and give each button its parent.
    const auto makeButton = [this](const QString& name, const QString& icon, QStyle::StandardPixmap fallback,
                                const QString& tip) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(QIcon::fromTheme(icon, style()->standardIcon(fallback)));
        button->setToolTip(tip);
        return button;
    };
    m_newFileButton
        = makeButton(QStringLiteral("FileViewNewFile"), QStringLiteral("document-new"), QStyle::SP_FileIcon, tr("New File"));
    connect(m_newFileButton, &QToolButton::clicked, this, [this] { newFile(m_newFileButton); });
    m_newFolderButton = makeButton(
        QStringLiteral("FileViewNewFolder"), QStringLiteral("folder-new"), QStyle::SP_FileDialogNewFolder, tr("New Folder"));
    connect(m_newFolderButton, &QToolButton::clicked, this, &FileViewController::newFolder);

    m_goToFolderButton = makeButton(QStringLiteral("FileViewGoToFolder"), QStringLiteral("go-jump"),
        QStyle::SP_DirLinkIcon, tr("Go to File or Folder (Alt: the current file)"));
    connect(m_goToFolderButton, &QToolButton::clicked, this, [this] { goToFolder(GoToSender::Button); });
    m_searchButton = makeButton(
        QStringLiteral("FileViewSearch"), QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView, tr("Search in Project"));
    connect(m_searchButton, &QToolButton::clicked, this, &FileViewController::toggleSearchInterface);

    auto* field = new SearchField;
    field->setObjectName(QStringLiteral("FileViewFilter"));
    field->setPlaceholder(tr("Filter"));
    field->setSearchButtonText(tr("Search..."));
    field->setOnlyShowSearchButtonWhenNonEmptyAndEditing(true);
    // Assigned before installFilterFieldKeys(), which is not handed the field as an argument.
    m_filterField = field;
    installFilterFieldKeys();
    filterLayout->addWidget(m_filterField, 1);
    filterLayout->addWidget(m_newFileButton);
    filterLayout->addWidget(m_newFolderButton);
    filterLayout->addWidget(m_goToFolderButton);
    filterLayout->addWidget(m_searchButton);
    layout->addWidget(filterBar);
}

// ---- Folder pop-up

QList<PathPlace> FileViewController::pathMenuItemsForPath(const QString& path)
{
    // Lists the path itself, then each parent, and the computer last: "/usr/share" gives
    // "/usr/share", "/usr", "/" and the computer. The climb ends by way of "/", so the path has to
    // be absolute or ComputerPath. The list holds at least the computer, and updateSourcePopup()
    // relies on that when it takes the first place.
    QList<PathPlace> places;
    QString current = path;
    for (bool first = true;; first = false) {
        // The first pass keeps the path as given. The root of the disk needs its own case:
        // QFileInfo gives "/" as the parent of "/", so without it the loop would never get to the
        // computer.
        if (!first)
            current = current.isEmpty() || current == QLatin1String("/") ? ComputerPath : QFileInfo(current).path();
        if (current == ComputerPath) {
            QString host = QSysInfo::machineHostName();
            if (host.isEmpty())
                host = tr("Computer");
            places.append({ ComputerPath, host, computerIcon() });
            break;
        }
        places.append({ current, FileSystemItem::displayNameForPath(current), BundledIcons::iconForFile(current, true) });
    }
    return places;
}

// Rebuilds the menu from the current root and shows the root's own entry on the button. While
// there is no root, the old menu and title stay.
void FileViewController::updateSourcePopup()
{
    const QString root = rootPath();
    if (root.isEmpty())
        return;
    QMenu* menu = m_sourcePopUp->menu();
    // A choice in this menu changes the root, which rebuilds it: the chosen item outlives its signal.
    for (QAction* item : menu->actions()) {
        // Taken out at once, since deleteLater() only acts later and the old entries would
        // otherwise stand among the new ones until then.
        menu->removeAction(item);
        item->deleteLater();
    }
    const QList<PathPlace> places = pathMenuItemsForPath(root);
    for (const PathPlace& place : places) {
        QAction* item = menu->addAction(place.icon, place.title);
        item->setData(place.path);
        item->setToolTip(place.path == ComputerPath ? QString() : place.path);
        // The path is captured by value because the list of places ends with this function. The
        // signal does not carry the modifier keys, so they are read at the moment of the choice.
        connect(item, &QAction::triggered, this,
            [this, path = place.path] { sourcePopupClicked(path, QApplication::keyboardModifiers()); });
    }
    m_sourcePopUp->setText(places.first().title);
    m_sourcePopUp->setIcon(places.first().icon);
    m_sourcePopUp->setToolTip(root == ComputerPath ? QString() : root);
    // A new title can change the width the button asks for, so the layout is told as well as the
    // button repainted.
    m_sourcePopUp->updateGeometry();
    m_sourcePopUp->update();
}

// With Control held the path is only shown in the file manager and the root stays as it is.
// Otherwise a folder or the computer becomes the root, while a file makes its folder the root and
// is then selected there.
void FileViewController::sourcePopupClicked(const QString& path, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        // A revealer that has been set takes the place of revealInFileManager. Either one answers
        // false on failure, which is reported with a beep.
        const Revealer reveal = m_revealer ? m_revealer : Revealer(&revealInFileManager);
        // The computer: the file manager at the top of the disk, nothing selected.
        if (!reveal(path == ComputerPath ? QStringLiteral("/") : path))
            beep();
        return;
    }
    // An entry may have been deleted since the menu was built. ComputerPath is exempt because it
    // is a marker for the computer and not looked up on disk.
    if (path != ComputerPath && !QFileInfo::exists(path)) {
        beep();
        return;
    }
    if (path == ComputerPath || QFileInfo(path).isDir()) {
        setPath(path);
    } else {
        // The root changes first, so that the selection is made in a tree that holds the file.
        setPath(QFileInfo(path).absolutePath());
        selectItemWithPath(path);
    }
    m_outline->setFocus(Qt::OtherFocusReason);
}

// Goes up one level by choosing the menu's second entry, the parent of the root, so it depends on
// updateSourcePopup() having run for the current root. From "/" this leads to the computer, whose
// menu has a single entry, and there nothing happens.
void FileViewController::popPath()
{
    const QList<QAction*> items = m_sourcePopUp->menu()->actions();
    if (items.size() > 1)
        sourcePopupClicked(items.at(1)->data().toString());
}

} // namespace qv
