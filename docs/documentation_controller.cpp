/*
 * Runs a document's documentation panel: it builds the widgets, keeps the list of documentation
 * sources current, fills the filter bar and the links list from it, and creates the web view on
 * demand. Changes of sources, defaults, language or caret lead to updateDocs(), which marks the
 * list stale; docs() rebuilds it, at once while the panel shows and otherwise when next asked.
 * Selecting a source in the filter bar makes it current and, unless a suppress flag is set, looks
 * up the present query with it. Those flags matter because the bar also reports selections made by
 * code. buildView() has to run first, and m_webView stays null until initWebView().
 */
#include "docs/documentation_controller.h"

#include "editor/document/document_editor.h"

#include "controls/search_field.h"
#include "docs/documentation_links_view.h"
#include "docs/expand_button.h"
#include "docs/kq_web_view.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "editor/document/document_editor.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace qv {

namespace {

const QString DocsDidChangeNotification = QStringLiteral("DocsDidChangeNotification");
// observe() watches this key and the next one; a change to either marks the source list stale.
const QString UsePreferredGlobalDocsUUIDKey = QStringLiteral("UsePreferredGlobalDocsUUID");
const QString PreferredGlobalDocsUUIDKey = QStringLiteral("PreferredGlobalDocsUUID");
// Read once in the constructor and written on a click of the button; observe() does not watch it,
// so a panel that already exists keeps its own setting.
const QString AutolookupEnabledKey = QStringLiteral("AutolookupEnabled");
// Read when the web view is created, so a later change does not reach a view that already exists.
const QString DocsUserAgentKey = QStringLiteral("DocsUserAgent");

// The width of the expand tab's view at the panel's left edge (the tab itself is 30 points narrower).
constexpr int ExpandButtonWidth = 40;

// Shows the panel's view, and the expand tab over the page's left edge whenever the page area resizes.
class ContentViewWatcher : public QObject {
public:
    // The content view is the parent, so the watcher lives as long as the widget it filters and
    // nobody has to delete it.
    ContentViewWatcher(QWidget* content, ExpandButton* button)
        : QObject(content)
        , m_button(button)
    {
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The tab lies outside the content layout, so its geometry has to be set by hand: 40 wide
        // and as high as the content. It is raised because it overlaps its siblings.
        if (event->type() == QEvent::Resize) {
            auto* content = static_cast<QWidget*>(watched);
            m_button->setGeometry(0, 0, ExpandButtonWidth, content->height());
            m_button->raise();
        }
        // The resize is only observed; the content view still has to handle it to lay out its
        // children.
        return false;
    }

private:
    // Not owned; the button is a child of the same content view.
    ExpandButton* m_button;
};

} // namespace

// A null languages pointer means the shared language store, chosen anew at each use. The order in
// the body matters: the autolookup setting needs its button, and the observers call updateDocs(),
// which needs the view.
DocumentationController::DocumentationController(Document& document, UserDefaults& defaults, LanguageController* languages)
    : m_document(&document)
    , m_defaults(defaults)
    , m_languages(languages)
{
    buildView();
    setAutolookupEnabled(m_defaults.boolForKey(AutolookupEnabledKey));
    observe();
}

DocumentationController::~DocumentationController()
{
    // The subscriptions go first, so that no notification calls into the controller while its view
    // is being torn down.
    m_observers.clear();
    m_selectionObserver = {};
    // The view is the controller's: the document's split only holds it while the panel shows.
    delete m_view;
}

QWidget* DocumentationController::view() const
{
    return m_view;
}

void DocumentationController::buildView()
{
    m_view = new DocsView;
    // The view keeps a plain pointer to the controller. That holds because the destructor deletes
    // the view while the controller still exists.
    m_view->setDocumentationController(this);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new QWidget(m_view);
    m_toolbar->setObjectName(QStringLiteral("docsToolbar"));
    auto* toolbarLayout = new QVBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(6, 6, 6, 0);
    toolbarLayout->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_backButton = new QToolButton(m_toolbar);
    m_backButton->setObjectName(QStringLiteral("docsBackButton"));
    m_backButton->setArrowType(Qt::LeftArrow);
    m_backButton->setAutoRaise(true);
    m_backButton->setToolTip(QStringLiteral("Back"));
    m_backButton->setEnabled(false);
    m_forwardButton = new QToolButton(m_toolbar);
    m_forwardButton->setObjectName(QStringLiteral("docsForwardButton"));
    m_forwardButton->setArrowType(Qt::RightArrow);
    m_forwardButton->setAutoRaise(true);
    m_forwardButton->setToolTip(QStringLiteral("Forward"));
    m_forwardButton->setEnabled(false);
    m_searchField = new SearchField(m_toolbar);
    m_searchField->setObjectName(QStringLiteral("docsSearchField"));
    m_searchField->setPlaceholder(QStringLiteral("Search Documentation"));
    m_autolookupButton = new QToolButton(m_toolbar);
    m_autolookupButton->setObjectName(QStringLiteral("autolookupButton"));
    m_autolookupButton->setCheckable(true);
    m_autolookupButton->setAutoRaise(true);
    m_autolookupButton->setText(QStringLiteral("Auto"));
    m_autolookupButton->setToolTip(QStringLiteral("Look up the code at the caret automatically"));
    // clicked, not toggled: setChecked() from setAutolookupEnabled() does not emit it, so loading
    // the setting never writes it back to the defaults.
    connect(m_autolookupButton, &QToolButton::clicked, this, [this] { autolookupButtonClicked(); });
    m_timeredLookupTimer = new QTimer(this);
    m_timeredLookupTimer->setSingleShot(true);
    connect(m_timeredLookupTimer, &QTimer::timeout, this, [this] { timeredLookup(); });
    // textEdited comes only from the user's typing; setText() and clear() called here do not set
    // off a search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { searchFieldTextDidChange(); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { searchFieldReturnPressed(); });
    row->addWidget(m_backButton);
    row->addWidget(m_forwardButton);
    row->addWidget(m_searchField, 1);
    row->addWidget(m_autolookupButton);
    buildActionMenu();
    m_actionButton = new QToolButton(m_toolbar);
    m_actionButton->setObjectName(QStringLiteral("docsActionButton"));
    m_actionButton->setAutoRaise(true);
    m_actionButton->setText(QStringLiteral("\u22EF"));
    m_actionButton->setToolTip(QStringLiteral("Page actions"));
    m_actionButton->setMenu(m_actionMenu);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(m_actionButton);
    toolbarLayout->addLayout(row);
    // The history: a click goes back or forward, holding shows the pages with their lookups.
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        // There is no history before the web view exists, so a click is ignored until then.
        if (m_webView)
            goToHistoryIndex(m_webView->backForwardList()->currentItemIndex() - 1);
    });
    connect(m_forwardButton, &QToolButton::clicked, this, [this] {
        if (m_webView)
            goToHistoryIndex(m_webView->backForwardList()->currentItemIndex() + 1);
    });
    // Both menus are filled anew each time they open, so they need no upkeep while pages load. The
    // init capture copies back because a structured binding cannot be captured directly before
    // C++20.
    for (auto [button, back] : { std::pair(m_backButton, true), std::pair(m_forwardButton, false) }) {
        auto* menu = new QMenu(button);
        menu->setObjectName(back ? QStringLiteral("docsBackMenu") : QStringLiteral("docsForwardMenu"));
        connect(menu, &QMenu::aboutToShow, this, [this, menu, back = back] { fillHistoryMenu(*menu, back); });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::DelayedPopup);
    }
    // Needed for the Escape key in find mode, see eventFilter().
    m_searchField->installEventFilter(this);
    m_filterBar = new FilterBar(m_toolbar);
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    m_filterBar->setDelegate(this);
    toolbarLayout->addWidget(m_filterBar);
    layout->addWidget(m_toolbar);

    m_contentView = new QWidget(m_view);
    m_contentView->setObjectName(QStringLiteral("docsContentView"));
    auto* contentLayout = new QVBoxLayout(m_contentView);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_webViewContainer = new QWidget(m_contentView);
    m_webViewContainer->setObjectName(QStringLiteral("webViewContainer"));
    auto* containerLayout = new QVBoxLayout(m_webViewContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    // The web view's container, the links and the error view share this place with equal stretch.
    // A hidden widget takes no room in the layout, so the one left visible fills the area; at the
    // start that is the container.
    contentLayout->addWidget(m_webViewContainer, 1);
    m_linksScrollView = new QScrollArea(m_contentView);
    m_linksScrollView->setObjectName(QStringLiteral("docsLinksScrollView"));
    m_linksScrollView->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the size of the links view alone. That is why its viewport is watched
    // below and each resize calls adjustLinksView().
    m_linksScrollView->setWidgetResizable(false);
    m_linksScrollView->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    m_linksView = new DocumentationLinksView;
    m_linksView->setClickHandler([this](const DocsEntry& link) { documentationLinksViewDidClickLink(link); });
    m_linksScrollView->setWidget(m_linksView);
    m_linksScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linksScrollView->viewport()->installEventFilter(this);
    m_linksScrollView->hide();
    contentLayout->addWidget(m_linksScrollView, 1);
    m_errorView = new QWidget(m_contentView);
    m_errorView->setObjectName(QStringLiteral("docsErrorView"));
    auto* errorLayout = new QVBoxLayout(m_errorView);
    m_errorLabel = new QLabel(m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("docsErrorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(m_errorLabel);
    m_errorView->hide();
    contentLayout->addWidget(m_errorView, 1);
    layout->addWidget(m_contentView, 1);
    m_bottomBar = new QWidget(m_view);
    m_bottomBar->setObjectName(QStringLiteral("docsBottomBar"));
    auto* bottomLayout = new QHBoxLayout(m_bottomBar);
    bottomLayout->setContentsMargins(10, 0, 10, 1);
    m_tableOfContentsButton = new QToolButton(m_bottomBar);
    m_tableOfContentsButton->setObjectName(QStringLiteral("tableOfContentsPopUpButton"));
    m_tableOfContentsButton->setAutoRaise(true);
    m_tableOfContentsButton->setPopupMode(QToolButton::InstantPopup);
    m_tableOfContentsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_tableOfContentsButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bottomLayout->addWidget(m_tableOfContentsButton);
    m_bottomBar->hide();
    layout->addWidget(m_bottomBar);

    // A child of the content view but not of its layout, so that it floats over the page; the
    // watcher below places it.
    m_expandButton = new ExpandButton(m_contentView);
    connect(m_expandButton, &QAbstractButton::clicked, this, [this] { expandButtonClicked(); });
    new ContentViewWatcher(m_contentView, m_expandButton);
    // Each time the panel is shown its sources are brought up to date.
    m_view->installEventFilter(this);
}

// Watches three objects: the panel's view, the viewport of the links and the search field. Only
// Escape in find mode is consumed; the other events go on to their widgets.
bool DocumentationController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Show)
        updateDocs();
    if (watched == m_linksScrollView->viewport() && event->type() == QEvent::Resize)
        adjustLinksView();
    // Outside find mode Escape is left to the search field. In find mode returning true keeps the
    // field from handling the key as well.
    if (watched == m_searchField && event->type() == QEvent::KeyPress && m_searchField->isTextFindModeEnabled()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        performTextFinderAction(11);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Ties every outside change to updateDocs(). The tokens in m_observers keep the subscriptions
// alive until the destructor clears them.
void DocumentationController::observe()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(DocsDidChangeNotification, nullptr, [this](const Notification&) { updateDocs(); }));
    for (const QString& key : { PreferredGlobalDocsUUIDKey, UsePreferredGlobalDocsUUIDKey })
        m_observers.push_back(m_defaults.observe(key, [this](const QVariant&) { updateDocs(); }));
    connect(m_document, &Document::currentLanguageChanged, this, [this] { updateDocs(); });
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    // Zero milliseconds: the timer fires once the events already waiting are handled. Starting it
    // again before that only restarts it, so ten caret moves in one burst give one update.
    m_selectionTimer->setInterval(0);
    connect(m_selectionTimer, &QTimer::timeout, this, [this] { updateDocs(); });
    observeEditor();
}

// Returns null without a document, without an editor widget, or when no editor matches the
// notification sender. Callers have to check.
Editor* DocumentationController::editor() const
{
    DocumentEditorInterface* documentEditor = m_document ? m_document->editor() : nullptr;
    QWidget* widget = documentEditor ? documentEditor->widget() : nullptr;
    if (!widget)
        return nullptr;
    // The document's own editor is the one whose notifications it hears (a console editor may sit beside it).
    const void* sender = documentEditor->notificationSender();
    // The widget may be the editor itself or a container around it. The match is by address, so it
    // does not depend on the order of the children.
    if (auto* editor = qobject_cast<Editor*>(widget); editor && editor == sender)
        return editor;
    for (Editor* editor : widget->findChildren<Editor*>()) {
        if (editor == sender)
            return editor;
    }
    return nullptr;
}

void DocumentationController::observeEditor()
{
    Editor* current = editor();
    // The same editor keeps its subscription. A null editor goes on, so that the subscription to a
    // vanished one is dropped.
    if (current && current == m_observedEditor)
        return;
    m_observedEditor = current;
    // The old subscription ends before the new one starts, so a caret move in a replaced editor no
    // longer refreshes this panel.
    m_selectionObserver = {};
    if (!current)
        return;
    m_selectionObserver = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeSelectionNotification, current, [this](const Notification&) { editorDidChangeSelection(); });
}

// A burst of caret moves rebuilds the list once, on the next turn of the event loop.
void DocumentationController::editorDidChangeSelection()
{
    // While the panel is hidden the caret is ignored; the Show event calls updateDocs() and
    // catches up.
    if (m_document && m_document->isRightViewVisible())
        m_selectionTimer->start();
}

// A view taken out of the document's window has no parent and is its own window(), so it does not
// count as shown even if visible.
bool DocumentationController::isShown() const
{
    return m_view->window() != m_view && m_view->isVisible();
}

// Marks the list stale and keeps the old one in m_invalidDocs for rebuildDocs() to compare with.
// While hidden, repeated calls cost little: the first moves the list away and the later ones find
// none, so the last built list survives.
void DocumentationController::updateDocs()
{
    // The document's editor may have been replaced since the last update, so the subscription is
    // checked each time.
    observeEditor();
    if (m_docs)
        m_invalidDocs = std::move(m_docs);
    // A moved-from optional still holds a value; without the reset docs() would take the emptied
    // list for a current one.
    m_docs.reset();
    if (isShown())
        docs();
}

// Builds the list on first use after updateDocs(). Each way out of rebuildDocs() leaves m_docs
// set, so the dereference holds. The reference refers to the member itself: do not keep it across
// updateDocs() or setDocs().
const QList<DocsEntry>& DocumentationController::docs()
{
    if (!m_docs)
        rebuildDocs();
    return *m_docs;
}

// Puts a list in place without touching the filter bar, the bookmarks or the links view. It lasts
// until the next updateDocs().
void DocumentationController::setDocs(const QList<DocsEntry>& docs)
{
    m_docs = docs;
}

// Collects the sources for the language and the caret, returns early when nothing changed, and
// otherwise refills the filter bar and the links. m_building has to be reset on every way out, or
// later rebuilds would yield an empty list.
void DocumentationController::rebuildDocs()
{
    if (m_building) {
        // A filter-bar report during the rebuild reads the list being made.
        if (!m_docs)
            m_docs.emplace();
        return;
    }
    m_building = true;
    const QString language = m_document ? m_document->currentLanguageUUID() : QString();
    const bool languageChanged = m_previousUpdateDocsLanguageUUID != language;
    m_previousUpdateDocsLanguageUUID = language;

    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    Editor* editor = this->editor();
    const ScopesProtocol* storage = editor ? editor->scopedTextStorage() : nullptr;
    // Without an editor or its scoped storage the caret location counts as 0.
    DocsSourceList list = buildDocsSourceList(
        docsSourceInputs(store, m_defaults, language, storage, storage ? editor->latestSelectedRange().location : 0));
    // Taken over before the comparison below, so the preferred source follows the caret even when
    // the list itself stays the same.
    m_preferredLookupUUID = list.preferredLookupUUID;
    m_preferredLookupUsesForeignScheme = list.preferredLookupUsesForeignScheme;
    QList<DocsEntry>& entries = list.entries;
    // Done before the comparison, because the entries of the old list already went through it.
    for (DocsEntry& entry : entries)
        entry.insert(EntryKey::URL, urlWithScheme(entry.value(EntryKey::URL).toString()));

    // The same list as before: the old one stays, and the filter bar is left alone.
    if (m_invalidDocs && m_invalidDocs->size() == entries.size()) {
        // The three paths are filled in later by finishEntries(), so the new entries do not have
        // them yet. Borrowing the old values leaves them out of the comparison; if the lists
        // differ after all, finishEntries() overwrites them.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            for (const QString& key : { DocsKey::StyleSheetPath, DocsKey::ScriptPath, DocsKey::DirectoryPath })
                entries[i].insert(key, m_invalidDocs->at(i).value(key));
        }
        if (*m_invalidDocs == entries) {
            m_docs = std::move(m_invalidDocs);
            m_invalidDocs.reset();
            m_building = false;
            return;
        }
    }
    m_invalidDocs.reset();
    // Set before the filter bar gets its items, since the bar's selection report looks up the
    // entry, with its finished paths, in m_docs.
    m_docs = entries;
    finishEntries(*m_docs);

    QStringList items;
    QVariantList identifiers;
    m_bookmarks.clear();
    // Look-up sources go to the filter bar, the others to the links view; an entry without a
    // display name appears in neither. items and identifiers grow together, so an index means the
    // same source in both.
    for (const DocsEntry& entry : std::as_const(*m_docs)) {
        const QString name = docsDisplayName(entry);
        if (name.isEmpty())
            continue;
        if (isLookupDocsType(entry.value(EntryKey::Type).toInt())) {
            items << name;
            identifiers << entry.value(EntryKey::Uuid);
        } else {
            m_bookmarks << entry;
        }
    }

    // The current source stays selected if it is still listed and the language is the same;
    // otherwise the best ranked one is taken, or none. Say the second source is selected: after an
    // edit it keeps its place, after a change of language the ranking decides again.
    std::optional<int> selected;
    const QVariant current = m_filterBar->identifiers().isEmpty() ? QVariant() : m_filterBar->selectedItemIdentifier();
    if (const qsizetype index = current.isValid() ? identifiers.indexOf(current) : -1; index >= 0 && !languageChanged)
        selected = int(index);
    else if (const QString best = highestRankedFilterBarIdentifier(identifiers, false); !best.isEmpty())
        selected = int(identifiers.indexOf(QVariant(best)));
    // The find item is no documentation source, so the new items would drop it. Its presence is
    // noted before they are set and it is put back afterwards.
    const bool hadFindItem = m_filterBar->identifiers().contains(QVariant(FindInWebViewIdentifier));
    giveFilterBarItems(items, identifiers, selected);
    if (hadFindItem)
        setFindFilterBarButtonVisible(true);

    // Without sources there is nothing to look up, so the search field is emptied and disabled. In
    // find mode it stays usable, as it then searches the page.
    if (items.isEmpty()) {
        if (!m_searchField->isTextFindModeEnabled()) {
            m_searchField->clear();
            m_searchField->setEnabled(false);
        }
        updateFilterBarTitle();
    } else if (!m_searchField->isEnabled()) {
        m_searchField->setEnabled(true);
        updateFilterBarTitle();
    }
    m_linksView->setLinks(m_bookmarks);
    adjustLinksView();
    m_building = false;
}

void DocumentationController::finishEntries(QList<DocsEntry>& entries)
{
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    for (DocsEntry& entry : entries) {
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        const QString languageUUID = entry.value(DocsKey::Language).toString();
        // An entry without a language passes null to the store calls below.
        const LanguageRef language = languageUUID.isEmpty() ? nullptr : store.languageWithUUID(languageUUID);
        entry.insert(DocsKey::StyleSheetPath, store.docsStyleSheetPathForLanguage(language, uuid, true));
        entry.insert(DocsKey::ScriptPath, store.docsScriptPathForLanguage(language, uuid, true));
        QString directory = store.docsDirectoryForLanguage(language);
        // Only a canonical uuid names a folder.
        if (!directory.isEmpty() && isCanonicalUUID(uuid))
            directory += QLatin1Char('/') + uuid;
        // With a canonical uuid this is the language's folder, a slash and the uuid; with any
        // other uuid the language's folder itself; without such a folder it is empty.
        entry.insert(DocsKey::DirectoryPath, directory);
    }
}

void DocumentationController::giveFilterBarItems(
    const QStringList& items, const QVariantList& identifiers, std::optional<int> selected)
{
    // The bar reports its selection: that source becomes current, without a look-up.
    m_suppressLookupOnFilterBarSelectionChange = true;
    // The find item can be selected here too, and that must not start a find. Both flags end up
    // false instead of at their earlier values, so a caller that set one itself has to set it
    // again.
    m_suppressFindActionOnFilterBarSelectionChange = true;
    m_filterBar->setItems(items, identifiers, selected);
    m_suppressLookupOnFilterBarSelectionChange = false;
    m_suppressFindActionOnFilterBarSelectionChange = false;
}

QVariant DocumentationController::docsState(const QString& key, const QString& uuid) const
{
    return DocsState(m_defaults).value(key, uuid);
}

void DocumentationController::setDocsState(const QVariant& value, const QString& key, const QString& uuid)
{
    DocsState(m_defaults).setValue(value, key, uuid);
}

// A source with no stored time gives an invalid date.
QDateTime DocumentationController::lastUsed(const QString& uuid) const
{
    return docsState(DocsState::LastUsed, uuid).toDateTime();
}

// Returns the best source among the identifiers, or an empty string. The preferred one counts only
// if the look-up context has a lookupUUID: with A in the context and B in m_lookupUUID, B is
// preferred; with m_lookupUUID empty, A; without the key, none.
QString DocumentationController::highestRankedFilterBarIdentifier(const QVariantList& identifiers, bool shouldSelect)
{
    QString preferred;
    if (m_lookupContext.contains(QStringLiteral("lookupUUID")))
        preferred = m_lookupUUID.isEmpty() ? m_lookupContext.value(QStringLiteral("lookupUUID")).toString() : m_lookupUUID;
    // During a rebuild m_docs is already set, so the ranking uses the new list.
    const QList<DocsEntry>& list = m_docs ? *m_docs : docs();
    const QString best
        = highestRankedDocsUUID(list, identifiers, preferred, [this](const QString& uuid) { return lastUsed(uuid); });
    if (!best.isEmpty() && shouldSelect) {
        // The selection only makes the source current; without the flag it would start a look-up.
        m_suppressLookupOnFilterBarSelectionChange = true;
        m_filterBar->selectItemWithIdentifier(best);
        m_suppressLookupOnFilterBarSelectionChange = false;
    }
    return best;
}

void DocumentationController::updateFilterBarTitle()
{
    if (!m_filterBar->items().isEmpty()) {
        // With sources present the bar shows its items and needs no title.
        m_filterBar->setTitle(std::nullopt);
        return;
    }
    m_filterBar->setTitleColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    m_filterBar->setTitle(QStringLiteral("No Documentation Sources. Configure..."), QStringLiteral("Configure..."));
}

// ---- Filter bar

void DocumentationController::didSelectItemWithIdentifier(FilterBar& bar, const QVariant& identifier)
{
    // Nothing selected: the current source is forgotten, so no later look-up uses its address,
    // style sheet or script.
    if (!identifier.isValid() || identifier.isNull()) {
        m_styleSheetPath.clear();
        m_scriptPath.clear();
        m_lookupURL.clear();
        m_lookupUUID.clear();
        return;
    }
    const QString uuid = identifier.toString();
    // Returns before the source fields are touched, so the current source is still known when the
    // find ends.
    if (uuid == FindInWebViewIdentifier) {
        if (!m_suppressFindActionOnFilterBarSelectionChange) {
            performTextFinderAction(1);
            performTextFinderAction(2);
        }
        return;
    }
    // Choosing a source ends find mode. The page's find is cleared with an empty search, and the
    // typed text is put back if leaving the mode changed it.
    if (m_searchField->isTextFindModeEnabled()) {
        const QString kept = m_searchField->text();
        if (m_webView)
            m_webView->searchFor(QString(), true, false, true);
        m_searchField->setTextFindModeEnabled(false);
        if (m_searchField->text() != kept)
            m_searchField->setText(kept);
        // Runs again with find mode off, so it takes the normal path and does not recurse further.
        // The flag makes it set up the source only: the text was typed to find something in the
        // page, so it is not looked up at once.
        const bool suppressed = m_suppressLookupOnFilterBarSelectionChange;
        m_suppressLookupOnFilterBarSelectionChange = true;
        didSelectItemWithIdentifier(bar, identifier);
        m_suppressLookupOnFilterBarSelectionChange = suppressed;
        m_searchField->setFocus(Qt::OtherFocusReason);
        m_searchField->selectAll();
        // The inner call returned before this step, so the use is recorded here.
        setDocsState(QDateTime::currentDateTime(), DocsState::LastUsed, uuid);
        return;
    }
    const QList<DocsEntry>& list = m_docs ? *m_docs : docs();
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const DocsEntry& entry) { return entry.value(EntryKey::Uuid).toString() == uuid; });
    // An unknown uuid, or below a source that is not for look-ups, leaves the current source as it
    // was.
    if (found == list.end())
        return;
    const DocsEntry entry = *found;
    const int type = entry.value(EntryKey::Type).toInt();
    if (!isLookupDocsType(type))
        return;
    m_lookupURL = entry.value(EntryKey::URL).toString();
    m_lookupUUID = uuid;
    m_lookupType = type;
    m_searchField->setTextFindModeEnabled(false);
    m_searchField->setSearchButtonText(type == DocsTypeSearch ? QStringLiteral("Search") : QString());
    m_styleSheetPath = entry.value(DocsKey::StyleSheetPath).toString();
    m_scriptPath = entry.value(DocsKey::ScriptPath).toString();
    // A selection made by code stops here: no focus change, no look-up and no time of use, so it
    // does not affect the ranking by last use.
    if (m_suppressLookupOnFilterBarSelectionChange)
        return;
    if (!m_searchField->hasFocus()) {
        m_searchField->setFocus(Qt::OtherFocusReason);
        m_searchField->selectAll();
    }
    // A look-up that came from the code or a completion is repeated with its own query and
    // context; otherwise the typed text is used. With neither, nothing is looked up, but the
    // source still counts as used.
    if (m_lookupContext.contains(QStringLiteral("codeCompletionObject")) || m_lookupContext.contains(QStringLiteral("editorObject"))) {
        lookup(m_lookupContext.value(QStringLiteral("query")).toString(),
            m_lookupContext.value(QStringLiteral("codeCompletionObject")).toMap(),
            m_lookupContext.value(QStringLiteral("editorObject")).toMap(), false, false);
    } else if (!m_searchField->text().isEmpty()) {
        lookup(m_searchField->text(), {}, {}, false, false);
    }
    setDocsState(QDateTime::currentDateTime(), DocsState::LastUsed, uuid);
}

void DocumentationController::didClickTitle(FilterBar& bar)
{
    // With sources listed, a click on the title scrolls the page to its top.
    if (!bar.items().isEmpty()) {
        if (m_webView)
            m_webView->scrollToBeginningOfDocument();
        return;
    }
    // Without sources the title invites configuration: the Languages settings at the documentation tab.
    EventFunnel::shared().sendAction(QStringLiteral("editLanguageConfiguration:"), nullptr, this);
}

void DocumentationController::didChangeFrameHeight(FilterBar& bar, double oldHeight)
{
    // The layout moves the page down with the bar; scrolled content keeps its place on the screen.
    const double delta = bar.height() - oldHeight;
    // If the bar grows from 24 to 48, the page moves down 24 and scrolling by 24 cancels it; when
    // the bar shrinks the delta is negative. A page at its very top is not scrolled, so its first
    // lines stay in view.
    if (m_webView && !m_preventFilterBarHeightChangeWebViewScroll)
        m_webView->evaluateJavaScript(QStringLiteral("if (window.scrollY != 0) window.scrollBy(0, %1)").arg(delta));
}

// ---- Autolookup

void DocumentationController::setAutolookupEnabled(bool enabled)
{
    // Sets the state and the button but does not store the setting; only a click does.
    m_autolookupEnabled = enabled;
    m_autolookupButton->setChecked(enabled);
}

void DocumentationController::autolookupButtonClicked()
{
    // A checkable button has already switched when clicked arrives, so isChecked() is the new
    // state.
    m_autolookupEnabled = m_autolookupButton->isChecked();
    m_defaults.setBool(m_autolookupEnabled, AutolookupEnabledKey);
}

// ---- Focus

void DocumentationController::makeSearchFieldFirstResponder()
{
    // Set while startFakeLoading() opens the panel, so that the caret stays in the editor during
    // typing.
    if (m_preventSearchFieldFirstResponder)
        return;
    QWidget* focus = m_view->window()->focusWidget();
    // Only a widget outside the panel is remembered. A second call from within the panel keeps the
    // earlier one, which is where the focus returns.
    if (focus && !m_view->isAncestorOf(focus))
        m_previousFirstResponder = focus;
    m_searchField->setFocus(Qt::OtherFocusReason);
}

void DocumentationController::resignSearchFieldFirstResponder()
{
    QWidget* focus = m_view->window()->focusWidget();
    Editor* documentEditor = editor();
    // The focus goes back to the remembered widget only if it is now in the panel and that widget
    // lies outside it. In all other cases the document's editor gets it, if there is one.
    if (focus && m_view->isAncestorOf(focus) && m_previousFirstResponder && !m_view->isAncestorOf(m_previousFirstResponder)) {
        m_previousFirstResponder->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (documentEditor)
        documentEditor->setFocus(Qt::OtherFocusReason);
}

// ---- Look-up

bool DocumentationController::canLookUp() const
{
    // A hidden panel does not rebuild after updateDocs(), so the filter bar may be out of date;
    // docs() refreshes both. The cast is needed because that changes the controller.
    auto* self = const_cast<DocumentationController*>(this);
    if (!self->isShown())
        self->docs();
    const QVariantList identifiers = m_filterBar->identifiers();
    if (identifiers.isEmpty())
        return false;
    // The find item alone is no source: only Find gives false, one source gives true, and so does
    // a source together with Find.
    return !(identifiers.size() == 1 && identifiers.first().toString() == FindInWebViewIdentifier);
}

void DocumentationController::startFakeLoading()
{
    // A preferred source with a foreign scheme neither opens the panel nor shows progress.
    if (!m_preferredLookupUUID.isEmpty() && m_preferredLookupUsesForeignScheme)
        return;
    leaveFindMode();
    if (m_document) {
        // Showing the panel may ask for focus in the search field; the flag makes
        // makeSearchFieldFirstResponder() refuse for the length of this call.
        m_preventSearchFieldFirstResponder = true;
        m_document->setRightViewVisible(true);
        m_preventSearchFieldFirstResponder = false;
    }
    m_filterBar->startLoading();
    // The completion helper may take long or never answer: the word at the caret is looked up meanwhile.
    const quint64 lookups = m_lookupCount;
    // The timer is bound to this, so it does not fire after the controller is gone.
    QTimer::singleShot(CompletionAnswerWait, this, [this, lookups] {
        // A changed count means that a look-up came in the meantime, and this fallback would
        // replace its result.
        if (m_lookupCount != lookups)
            return;
        // The cast gives null for no editor and for one of another type. Then, as without a word
        // at the caret, the progress display is ended so that it does not run on.
        auto* documentEditor = dynamic_cast<DocumentEditor*>(editor());
        const Range range = documentEditor ? documentEditor->docsCurrentWordRange() : Range();
        if (!documentEditor || range.length <= 0) {
            stopFakeLoading();
            return;
        }
        lookup(documentEditor->textInRange(range), {}, documentEditor->editorContextForRange(range), true, false);
    });
}

void DocumentationController::stopFakeLoading()
{
    // If a page really is loading, the progress display belongs to that load and stays.
    if (!m_webView || !m_webView->isLoading())
        m_filterBar->stopLoading();
}

// ---- Page tools

void DocumentationController::expandButtonClicked()
{
    // The new width reflows the page, so its scroll position is saved before the toggle and
    // restored after it.
    if (m_webView)
        m_webView->saveDOMScrollPosition();
    if (m_document)
        m_document->toggleRightViewExpanded();
    if (m_webView)
        m_webView->restoreDOMScrollPosition();
}

void DocumentationController::setExpandButtonExpanded(bool expanded)
{
    m_expandButton->setExpanded(expanded);
}

// ---- The web view

void DocumentationController::initWebView()
{
    // Created once. A second run would add another view and connect the page's signals and message
    // handlers again.
    if (m_webView)
        return;
    m_webView = new KQWebView(m_webViewContainer);
    m_webView->setObjectName(QStringLiteral("docsWebView"));
    if (const QString agent = m_defaults.stringForKey(DocsUserAgentKey); !agent.isEmpty())
        m_webView->setCustomUserAgent(agent);
    m_webView->setDelegate(this);
    m_webView->setNavigationDelegate(this);
    m_webViewContainer->layout()->addWidget(m_webView);
    // The tab has to stay above the page, which now fills the container.
    m_expandButton->raise();
    QWebEnginePage* page = m_webView->page();
    connect(page, &QWebEnginePage::loadStarted, this, [this] { pageLoadStarted(); });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { pageURLChanged(url); });
    connect(page, &QWebEnginePage::loadFinished, this, [this] { pageLoadFinished(); });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) { pageLoadingChanged(info); });
    // Limited to this web view as the sender, so another document's panel does not react here.
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("WebViewDidFinishHighlightingQueryNotification"), m_webView, [this](const Notification& notification) {
            webViewDidFinishHighlightingQuery(notification.userInfo.value(QStringLiteral("resultString")).toString());
        }));
    m_webView->addScriptMessageHandler(
        [this](const QVariant& body) {
            // The number is taken when the message arrives, not 200 milliseconds later, so the
            // delayed call names the navigation that was loading then even if another has begun.
            const quint64 navigation = m_loadingNavigation;
            QTimer::singleShot(200, this, [this, navigation] { finishLoadingWithNavigation(navigation); });
        },
        QStringLiteral("ready"));
    m_webView->addScriptMessageHandler(
        [this](const QVariant& body) {
            QMenu* menu = m_tableOfContentsButton->menu();
            const int index = body.toInt();
            // The index comes from the page and may not fit the menu: with three entries 2 shows
            // the third, while 3 or -1 changes nothing. Blanks around the entry's text are cut off
            // for the button.
            if (menu && index >= 0 && index < menu->actions().size())
                m_tableOfContentsButton->setText(menu->actions().at(index)->text().trimmed());
        },
        QStringLiteral("scrollUpdate"));
}

} // namespace qv
