// The filter field above the tree, the buttons shown when it leaves nothing, and handing a search over to
// the project search that shares the sidebar.
#include "browser/file_view_controller.h"

#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "documents/windows/search_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace qv {

namespace {

// The project search's choices of what to search that the no-result buttons pick.
constexpr int FilterDelay = 300; // milliseconds
// Both numbers reach SearchPane::setSearchMode as plain ints by way of searchAfterNoFilterResult,
// so they have to agree with the numbering used there.
constexpr int SearchNamesMode = 2;
constexpr int SearchNamesAndContentsMode = 3;

} // namespace

// Keys of the filter field that lead into the tree or on to the project search.
class FilterFieldKeys : public QObject {
public:
    explicit FilterFieldKeys(FileViewController* browser)
        : QObject(browser)
        , m_browser(browser)
    {
    }

protected:
    // Returning true consumes the key press before the field handles it; returning false leaves it
    // to the field, so ordinary typing goes on as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        FileOutlineView* outline = m_browser->outlineView();
        switch (key->key()) {
        case Qt::Key_Escape:
            m_browser->clearFilter();
            outline->setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // With no rows to move through, the arrow stays with the field and the focus does not
            // change.
            if (!outline->model() || outline->model()->rowCount() == 0)
                return false;
            // The press that moves the focus is also passed on to the tree, so the user need not
            // press the arrow a second time.
            outline->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(outline, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The field itself never sees Return: its returnPressed stands for the search button.
            m_browser->filterFieldReturn(*key);
            return true;
        default:
            return false;
        }
    }

private:
    FileViewController* m_browser;
};

// Meant to run once, after m_filterField exists: a second call would add another key filter and
// double the connections. The key filter is a child of this controller and goes away with it.
void FileViewController::installFilterFieldKeys()
{
    m_filterField->installEventFilter(new FilterFieldKeys(this));
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(FilterDelay);
    connect(&m_filterTimer, &QTimer::timeout, this, &FileViewController::runFilterUpdate);
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each change restarts the pause; emptying the field lists the whole tree at once.
        m_filterTimer.stop();
        // Typing a, b and c 100 ms apart restarts the timer twice and gives one update, 300 ms
        // after the c.
        if (text.isEmpty())
            runFilterUpdate();
        else
            m_filterTimer.start();
    });
    // The field's "Search..." button.
    connect(m_filterField, &QLineEdit::returnPressed, this, &FileViewController::startSearchFromFilter);
}

// Reached from the timer and also directly, from an emptied field, clearFilter and Return.
// Stopping the timer first keeps a pending timeout from applying the same text again.
void FileViewController::runFilterUpdate()
{
    m_filterTimer.stop();
    setFilter(m_filterField->text());
}

// m_filterTextChange is true just while refresh runs, so anything refresh puts off until later
// finds it false again. The buttons are updated afterwards because they depend on the row count
// the refresh leaves.
void FileViewController::setFilter(const QString& text)
{
    m_filter = text;
    m_filterTextChange = true;
    refresh(RefreshSender::None);
    m_filterTextChange = false;
    updateNoFilterResultButtons();
}

// The field gets the focus even when there is nothing to append. setText puts the cursor at the
// end, so further typing continues there, and its textChanged starts the usual pause before the
// tree is filtered.
void FileViewController::startFilteringWithAppendedString(const QString& text)
{
    m_filterField->setFocus(Qt::OtherFocusReason);
    if (text.isEmpty())
        return;
    m_filterField->setText(m_filterField->text() + text);
}

void FileViewController::clearFilter()
{
    // Without a filter the whole tree is listed already: reading it again would only cost time.
    if (m_filter.isEmpty() && m_filterField->text().isEmpty()) {
        m_filterTimer.stop();
        return;
    }
    {
        // With signals on, clear() would run the update through textChanged and the call below
        // would run it a second time. The explicit call is still needed, since a field that is
        // already empty emits nothing while m_filter may still hold the old text.
        const QSignalBlocker quiet(m_filterField);
        m_filterField->clear();
    }
    runFilterUpdate();
}

// Returns true when the key went to the tree's selection and false when it was handed to the
// project search.
bool FileViewController::filterFieldReturn(const QKeyEvent& event)
{
    // Text still waiting for its pause is applied first, so the selection is tested after the tree
    // was asked to show what the field says now.
    if (m_filterTimer.isActive())
        runFilterUpdate();
    if (m_outline->selectionModel()->hasSelection()) {
        m_outline->setFocus(Qt::OtherFocusReason);
        // The event is const here but sendEvent takes a pointer it may modify, hence a copy with
        // the same key, modifiers and text.
        QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.text());
        QApplication::sendEvent(m_outline, &copy);
        return true;
    }
    startSearchFromFilter();
    return false;
}

bool FileViewController::rootHasSubfolder() const
{
    const QString root = rootPath();
    if (root.isEmpty() || root == ComputerPath)
        return false;
    // Hidden folders count only when the browser is set to show them: a root whose sole folder is
    // .git has no subfolder otherwise.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (UserDefaults::standard().boolForKey(QStringLiteral("ShowHiddenFiles")))
        filters |= QDir::Hidden;
    // Only the root's own entries, up to the first folder.
    return QDirIterator(root, filters).hasNext();
}

void FileViewController::updateNoFilterResultButtons()
{
    // The buttons make sense only when a filter left no rows and there are folders below the root
    // to look into. The check that reads the disk comes last, so it is skipped whenever an earlier
    // one decides.
    if (m_filter.isEmpty() || !rootItem() || m_model->rowCount() > 0 || !rootHasSubfolder()) {
        m_outline->removeNoFilterResultSearchButtons();
        return;
    }
    auto* names = new QPushButton(tr("Search Subdirectories"));
    names->setObjectName(QStringLiteral("SearchSubdirectories"));
    connect(names, &QPushButton::clicked, this, [this] { searchAfterNoFilterResult(SearchNamesMode); });
    auto* contents = new QPushButton(tr("Search File Contents"));
    contents->setObjectName(QStringLiteral("SearchFileContents"));
    connect(contents, &QPushButton::clicked, this, [this] { searchAfterNoFilterResult(SearchNamesAndContentsMode); });
    m_outline->addNoFilterResultSearchButtons({ names, contents });
}

// ---- Search hand-over

SearchPane* FileViewController::searchPane() const
{
    return m_windowController ? m_windowController->searchViewController() : nullptr;
}

// Also false without a window or a sidebar, which makes the search hand-overs below do nothing in
// that case.
bool FileViewController::sidebarShowsBrowser() const
{
    const SidebarViewController* sidebar = m_windowController ? m_windowController->sidebarViewController() : nullptr;
    return sidebar && sidebar->selectedViewController() == this;
}

void FileViewController::showInSidebar()
{
    if (SidebarViewController* sidebar = m_windowController ? m_windowController->sidebarViewController() : nullptr)
        sidebar->selectViewController(this);
}

namespace {

// The root as a place to search; the computer is none.
QString searchableRoot(const QString& root)
{
    // An empty result tells callers there is no folder to set, and the hand-overs from the filter
    // then leave the search's present paths alone.
    return root == FileSystemItem::ComputerPath ? QString() : root;
}

void showPane(WindowController* window, SearchPane* search)
{
    if (SidebarViewController* sidebar = window ? window->sidebarViewController() : nullptr)
        sidebar->selectViewController(search);
}

} // namespace

void FileViewController::showSearchInterface()
{
    SearchPane* search = searchPane();
    if (!search || !sidebarShowsBrowser())
        return;
    if (const QString root = searchableRoot(rootPath()); !root.isEmpty())
        search->setSearchPaths({ root });
    showPane(m_windowController, search);
    // The text is copied before clearFilter empties the field. An empty filter leaves the search's
    // own search string as it was.
    if (const QString text = m_filterField->text(); !text.isEmpty()) {
        clearFilter();
        search->setSearchString(text);
    }
}

// The conditions of showSearchInterface are repeated because it returns silently when they fail,
// and the search would then start without having been given this root and text.
void FileViewController::startSearchFromFilter()
{
    SearchPane* search = searchPane();
    if (!search || !sidebarShowsBrowser())
        return;
    showSearchInterface();
    search->performTextFinderAction(SearchPane::NextMatch);
}

void FileViewController::toggleSearchInterface()
{
    if (sidebarShowsBrowser())
        showSearchInterface();
    else
        showInSidebar();
}

// Works whichever pane the sidebar shows. Without target items the root is searched; when that is
// the computer, or there is no search pane, it beeps and leaves the sidebar as it is.
void FileViewController::beginSearchInSelectedFiles()
{
    SearchPane* search = searchPane();
    QStringList paths = targetPaths();
    if (paths.isEmpty()) {
        if (const QString root = searchableRoot(rootPath()); !root.isEmpty())
            paths.append(root);
    }
    if (paths.isEmpty() || !search) {
        beep();
        return;
    }
    showPane(m_windowController, search);
    // The reset comes before the paths so that it cannot undo them.
    search->reset();
    search->setSearchPaths(paths);
}

void FileViewController::searchAfterNoFilterResult(int searchMode)
{
    SearchPane* search = searchPane();
    if (!search || !sidebarShowsBrowser())
        return;
    // Read before clearFilter empties the field. Clearing also has the outline remove the
    // no-result buttons, as m_filter is empty by then.
    const QString text = m_filterField->text();
    clearFilter();
    if (const QString root = searchableRoot(rootPath()); !root.isEmpty())
        search->setSearchPaths({ root });
    showPane(m_windowController, search);
    search->setSearchString(text);
    // The mode has to be set before the search starts on the next line.
    search->setSearchMode(searchMode);
    search->performTextFinderAction(SearchPane::NextMatch);
}

} // namespace qv
