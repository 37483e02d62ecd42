/*
 * Builds the pop-up of places to search, keeps the choice made in it and turns that choice into
 * the URLs a search looks in. The choice is one menu item, identified by a URL or, for the fixed
 * items, by a tag. Calls from the window and choices by the user store a custom URL or path list,
 * pass through selectWhereItem, and rebuild the menu with updateWherePopUp, which carries the
 * choice over to the new items. A choice by tag has to be made before the rebuild, or the rebuild
 * keeps the earlier place. searchRoots then reads the choice.
 */
#include "find/project/pane/search_view_controller.h"

#include "find/project/pane/search_view_controller_p.h"
#include "controls/url_opening.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/project/pane/search_file_browser.h"
#include "find/project/project_search.h"
#include "find/project/project_search_urls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

using namespace detail;

// ---- Where to search

void SearchViewController::updateWherePopUp(const std::optional<QUrl>& select)
{
    // Makes a rebuild still waiting from deferredUpdateWherePopUp void, since this one does its
    // work.
    ++m_wherePopUpUpdateCounter;
    SearchFileBrowser* files = browser();
    // The chosen item may be among those removed below, so the choice is remembered as a URL or a
    // tag, not as a pointer. At most one of the two is set: the tag stays 0 when the item has a
    // URL.
    const std::optional<QUrl> previous = itemURL(m_selectedWhereItem);
    const int previousTag = m_selectedWhereItem && !previous ? itemTag(m_selectedWhereItem) : 0;

    // The order of the calls below is the order of the items in the menu. A place offered by
    // several sources appears once, where it came first.
    QList<QUrl> candidates;
    const auto addCandidate = [&](const std::optional<QUrl>& url) {
        if (url && url->isValid() && !url->isEmpty() && !candidates.contains(*url))
            candidates.append(URLByRemovingTrailingSlashes(*url));
    };
    const QString root = files ? files->rootPath() : QString();
    if (!root.isEmpty())
        addCandidate(fileURLFromPath(root));
    const QList<SearchLocations::BrowserItem> selection = files ? files->selectedItems() : QList<SearchLocations::BrowserItem> {};
    if (selection.size() == 1 && selection.first().isFolder)
        addCandidate(QUrl::fromLocalFile(selection.first().path));
    const QString current = m_services.currentDocumentPath ? m_services.currentDocumentPath() : QString();
    if (!current.isEmpty())
        addCandidate(QUrl::fromLocalFile(QFileInfo(current).absolutePath()));
    addCandidate(m_customURL);
    if (m_search->currentSearch() && m_search->searchURLs().size() == 1)
        addCandidate(m_search->searchURLs().first());
    if (!current.isEmpty())
        addCandidate(QUrl::fromLocalFile(current));
    // The wanted place comes last, so it gets an item even when no other source offers it,
    // provided it exists on disk.
    addCandidate(select ? select : previous);

    // The items above the fixed ones are made anew.
    const QList<QAction*> existing = m_whereMenu->actions();
    for (QAction* item : existing) {
        if (item == m_chooseItem)
            break;
        // The item may be the one whose choice is being handled right now, so it leaves the menu
        // at once but is deleted from the event loop.
        m_whereMenu->removeAction(item);
        item->deleteLater();
    }
    QList<QAction*> inserted;
    QList<QUrl> shown;
    if (files && !root.isEmpty()) {
        for (const SearchFileBrowser::PathMenuItem& entry : files->pathMenuItems(root)) {
            auto* item = new QAction(entry.icon, entry.title, m_whereMenu);
            const QUrl url = fileURLFromPath(entry.path).value_or(QUrl::fromLocalFile(entry.path));
            item->setProperty(URLProperty, url);
            item->setToolTip(entry.path);
            inserted.append(item);
            shown.append(url);
        }
    }
    bool separated = false;
    for (const QUrl& url : std::as_const(candidates)) {
        // Places already among the folders of the root's path, or no longer on disk, get no item.
        // A wanted URL that is gone is therefore not found below, and the choice falls back.
        if (shown.contains(url) || !QFileInfo::exists(url.toLocalFile()))
            continue;
        if (!separated && !inserted.isEmpty()) {
            auto* separator = new QAction(m_whereMenu);
            separator->setSeparator(true);
            inserted.append(separator);
        }
        // Set for the first candidate whether or not a separator was made. Without browser
        // folders, the first candidate makes the list non-empty, and the second would otherwise
        // get a separator between them.
        separated = true;
        const QString path = url.toLocalFile();
        auto* item = new QAction(BundledIcons::iconForFile(path), displayNameForPath(path), m_whereMenu);
        item->setProperty(URLProperty, url);
        item->setToolTip(path);
        inserted.append(item);
        shown.append(url);
    }
    if (!inserted.isEmpty()) {
        auto* separator = new QAction(m_whereMenu);
        separator->setSeparator(true);
        inserted.append(separator);
    }
    // Inserting before the choose item keeps that item as the border between the items made here
    // and the fixed ones, which the removal loop relies on next time.
    m_whereMenu->insertActions(m_chooseItem, inserted);

    const std::optional<QUrl> wanted = select ? select : previous;
    QAction* chosen = nullptr;
    for (QAction* item : std::as_const(inserted)) {
        if (wanted && itemURL(item) == wanted)
            chosen = item;
    }

    m_browserSelectionItem->setEnabled(!selection.isEmpty());
    m_browserSelectionItem->setText(SearchLocations::browserSelectionTitle(selection));
    const int windows = m_services.documentWindowCount ? m_services.documentWindowCount() : 1;
    // With one window the item is hidden, unless it was the choice; hiding it then would leave the
    // selection on an item nobody can see.
    m_windowDocumentsItem->setVisible(windows >= 2 || previousTag == int(SearchLocation::WindowDocuments));

    // Reached when no URL was wanted, or when the wanted one has no item; a choice by tag then
    // survives the rebuild.
    if (!chosen && previousTag != 0)
        chosen = whereItemWithTag(previousTag);
    if (!chosen) {
        // With nothing to restore, the topmost visible item is taken. When no place was inserted
        // this can be the choose item, which selectWhereItem turns into no selection.
        for (QAction* item : m_whereMenu->actions()) {
            if (!item->isSeparator() && item->isVisible()) {
                chosen = item;
                break;
            }
        }
    }
    // For example, the browser selection was chosen and has since become empty: the choice moves
    // to the top of the menu.
    if (chosen && !chosen->isEnabled())
        chosen = m_whereMenu->actions().isEmpty() ? nullptr : m_whereMenu->actions().first();
    selectWhereItem(chosen);
}

// Rebuilds once control is back in the event loop. Two calls at counter 5 both remember 5; the
// first to run raises it to 6, so the second does nothing. A direct rebuild in between cancels
// both the same way.
void SearchViewController::deferredUpdateWherePopUp()
{
    const quint64 counter = m_wherePopUpUpdateCounter;
    QTimer::singleShot(0, this, [this, counter] {
        if (counter == m_wherePopUpUpdateCounter)
            updateWherePopUp();
    });
}

// Finds a fixed item by its tag, passing over items that stand for a URL; null when there is none.
QAction* SearchViewController::whereItemWithTag(int tag) const
{
    for (QAction* item : m_whereMenu->actions()) {
        if (!itemURL(item) && itemTag(item) == tag && item != m_chooseItem)
            return item;
    }
    return nullptr;
}

void SearchViewController::selectWhereItem(QAction* item)
{
    // The choose item is a command, not a place, so it can't become the selection; the button then
    // shows the prompt text.
    if (item == m_chooseItem)
        item = nullptr;
    m_selectedWhereItem = item;
    for (QAction* each : m_whereMenu->actions()) {
        // Places can carry a check mark: items with a URL or a nonzero tag. Separators and
        // commands can't.
        each->setCheckable(!each->isSeparator() && each != m_chooseItem && (itemURL(each) || itemTag(each) != 0));
        each->setChecked(each == item);
    }
    wherePopUp()->setText(item ? item->text() : tr("Choose Folders and Files…"));
    wherePopUp()->setIcon(item ? item->icon() : QIcon());
    wherePopUp()->setToolTip(item ? item->toolTip() : QString());
}

std::optional<QUrl> SearchViewController::selectedLocationURL() const
{
    return itemURL(m_selectedWhereItem);
}

int SearchViewController::selectedLocationTag() const
{
    return m_selectedWhereItem && !itemURL(m_selectedWhereItem) ? itemTag(m_selectedWhereItem) : 0;
}

// A URL wins over a tag. A missing service, a missing browser or no selection gives an empty list.
QList<QUrl> SearchViewController::searchRoots() const
{
    if (const std::optional<QUrl> url = selectedLocationURL())
        return { *url };
    switch (SearchLocation(selectedLocationTag())) {
    case SearchLocation::WindowDocuments:
        return m_services.windowDocumentURLs ? m_services.windowDocumentURLs() : QList<QUrl> {};
    case SearchLocation::AllDocuments:
        return m_services.allDocumentURLs ? m_services.allDocumentURLs() : QList<QUrl> {};
    case SearchLocation::BrowserSelection: {
        QList<QUrl> urls;
        if (SearchFileBrowser* files = browser()) {
            for (const SearchLocations::BrowserItem& item : files->selectedItems())
                urls.append(QUrl::fromLocalFile(item.path));
        }
        return urls;
    }
    case SearchLocation::CustomPathList:
        return m_customPathList;
    case SearchLocation::None:
        break;
    }
    return {};
}

// Replaces the list without selecting it: the rebuild keeps the place chosen before.
void SearchViewController::setCustomPathList(const QList<QUrl>& urls)
{
    m_customPathList = urls;
    updateWherePopUp();
}

void SearchViewController::setSearchURLs(const QList<QUrl>& urls)
{
    QList<QUrl> clean;
    for (const QUrl& url : urls)
        clean.append(URLByRemovingTrailingSlashes(url));
    // A single URL is selected by the rebuild itself, through its argument; a list is selected by
    // tag first, so that the rebuild finds that tag as the previous choice. With no URLs the place
    // stays as it was, and the find bar is still shown.
    if (clean.size() == 1) {
        m_customURL = clean.first();
        updateWherePopUp(m_customURL);
    } else if (clean.size() > 1) {
        m_customPathList = clean;
        selectWhereItem(whereItemWithTag(int(SearchLocation::CustomPathList)));
        updateWherePopUp();
    }
    m_driver->performAction(int(TextFinderAction::ShowFindInterface));
}

void SearchViewController::setSearchPaths(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QUrl url(path);
        urls.append(url.isLocalFile() ? url : QUrl::fromLocalFile(path));
    }
    setSearchURLs(urls);
}

void SearchViewController::setSearchLocation(int tag)
{
    if (QAction* item = whereItemWithTag(tag)) {
        // The item for the window's documents may be hidden. Once selected, it stays visible
        // through the rebuild below, which checks for that tag.
        item->setVisible(true);
        selectWhereItem(item);
    }
    updateWherePopUp();
    m_driver->performAction(int(TextFinderAction::ShowFindInterface));
}

void SearchViewController::setSearchMode(int tag)
{
    // The modes are numbered 1 to 3; any other tag leaves the mode unchanged.
    if (tag < 1 || tag > 3)
        return;
    m_whatTag = tag;
    updateWhatPopUp();
}

void SearchViewController::chooseSearchMode(int tag)
{
    setSearchMode(tag);
    stopSearching();
}

void SearchViewController::setSearchString(const std::optional<QString>& string)
{
    TextFinderSearch search;
    search.searchString = string.value_or(QString());
    search.matchingType = TextFinderMatchingType::Contains;
    // loadSearch takes a whole search, so the finder's present settings are copied in; only the
    // string and the matching type are new.
    search.ignoreCase = m_search->textFinder().ignoreCase();
    search.operation = m_search->textFinder().operation();
    search.wrapAround = m_search->textFinder().wrapAround();
    m_driver->loadSearch(search);
    // Emptying the search leaves the shared search text of the other finders alone.
    if (!search.searchString.isEmpty())
        m_search->textFinder().setSearchStringToPasteboard(search.searchString);
}

void SearchViewController::chooseLocation(QAction* item, Qt::KeyboardModifiers modifiers)
{
    stopSearching();
    selectWhereItem(item);
    // Deferred because a rebuild would remove the item while its choice is still being handled. It
    // also runs after the browser has moved to the chosen folder below, so the new menu starts
    // from that root.
    deferredUpdateWherePopUp();
    const std::optional<QUrl> url = itemURL(item);
    if (!url)
        return;
    const QString path = url->toLocalFile();
    // With exactly Control held, the place is shown in the file manager as well: a mount root is
    // opened itself, anything else is passed to the service.
    if (commandModifiers(modifiers) == Qt::ControlModifier) {
        if (isMountRoot(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else if (m_services.showInFileManager)
            m_services.showInFileManager({ path });
    }
    if (QFileInfo(path).isDir()) {
        if (SearchFileBrowser* files = browser())
            files->setPath(path);
    }
}

void SearchViewController::chooseSearchDirectory()
{
    // Folders and files together: the desktop's own dialog offers one or the other.
    QFileDialog dialog(window(), tr("Choose directories and/or files to search."));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, tr("Select"));
    // Starts at the chosen place, or else at the browser's root. A file gives its folder:
    // "/a/b.txt" starts in "/a".
    QString start = selectedLocationURL() ? selectedLocationURL()->toLocalFile() : QString();
    if (start.isEmpty() && browser())
        start = browser()->rootPath();
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        start = QFileInfo(start).absolutePath();
    if (!start.isEmpty())
        dialog.setDirectory(start);
    // The file list accepts folders as well: a chosen folder is taken rather than entered.
    QList<QUrl> chosen;
    connect(&dialog, &QFileDialog::urlsSelected, &dialog, [&chosen](const QList<QUrl>& urls) { chosen = urls; });
    if (dialog.height() > 600)
        dialog.resize(dialog.width(), 600);
    if (dialog.exec() != QDialog::Accepted || chosen.isEmpty()) {
        // Nothing was chosen, so the marks and the button's text are set back to the place still
        // selected.
        selectWhereItem(m_selectedWhereItem);
        return;
    }
    if (chosen.size() == 1) {
        m_customURL = URLByRemovingTrailingSlashes(chosen.first());
        stopSearching();
        updateWherePopUp(m_customURL);
        return;
    }
    // The list replaces the single custom place, whose URL is cleared so that it no longer adds an
    // item to the menu.
    m_customURL = QUrl();
    m_customPathList.clear();
    for (const QUrl& url : std::as_const(chosen))
        m_customPathList.append(URLByRemovingTrailingSlashes(url));
    stopSearching();
    // Selected before the rebuild, which would otherwise restore the place chosen earlier.
    selectWhereItem(whereItemWithTag(int(SearchLocation::CustomPathList)));
    updateWherePopUp();
}

void SearchViewController::editCustomPathList()
{
    QDialog sheet(window());
    sheet.setObjectName(QStringLiteral("CustomSearchPathsSheet"));
    sheet.setWindowTitle(tr("Custom Search Paths"));
    auto* layout = new QVBoxLayout(&sheet);
    auto* title = new QLabel(tr("Custom Search Paths"), &sheet);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(tr("(Absolute paths, one per line)"), &sheet));
    auto* editor = new QPlainTextEdit(&sheet);
    editor->setObjectName(QStringLiteral("customPathListEditor"));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setPlainText(SearchLocations::pathListFromArray(m_customPathList));
    editor->setMinimumSize(160, 100);
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(&sheet);
    buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    layout->addWidget(buttons);
    // Closing with the button accepts the text; dismissing the dialog another way, as with Escape,
    // keeps the old list and lets the search run on.
    if (sheet.exec() == QDialog::Accepted) {
        m_customPathList = SearchLocations::arrayFromPathList(editor->toPlainText());
        stopSearching();
        updateWherePopUp();
    }
}

} // namespace qv
