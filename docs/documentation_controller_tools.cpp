// The page tools: the panel's action and zoom menus, find on page, the table of contents, bookmarks,
// new sources and typed addresses, transparency, and the prompt for a source whose page has moved.
#include "controls/fuzzy_search_menu.h"
#include "controls/prompt_window.h"
#include "controls/search_field.h"
#include "controls/symbol_kind_image.h"
#include "docs/docs_page_scripts.h"
#include "docs/documentation_controller.h"
#include "docs/documentation_links_view.h"
#include "docs/find_in_page_script.h"
#include "docs/kq_web_view.h"
#include "documents/document.h"
#include "languages/language_controller.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace qv {

namespace {

// Posted by askToUpdateLookupURL() once the changed "GlobalDocs" list has been written back.
const QString DocsDidChangeNotification = QStringLiteral("DocsDidChangeNotification");

// Reads the key that buildActionMenu() attaches to its actions. Separators and the Zoom submenu
// have no such property, so they give an empty string and match no branch in updateMenu().
QString pageCommand(const QAction* action)
{
    return action->property("pageCommand").toString();
}

} // namespace

void DocumentationController::buildActionMenu()
{
    m_actionMenu = new QMenu(m_view);
    m_actionMenu->setObjectName(QStringLiteral("docsActionMenu"));
    // The title is only what the user sees. The command string is what updateMenu() compares to
    // decide enabling and check marks, so a command renamed here must be renamed there too, or its
    // item is no longer updated.
    const auto add = [this](const QString& title, const QString& command, auto&& slot) {
        QAction* action = m_actionMenu->addAction(title, this, slot);
        action->setProperty("pageCommand", command);
        return action;
    };
    add(QStringLiteral("Open in Browser"), QStringLiteral("openInBrowser"), [this] { openInBrowser(); });
    add(QStringLiteral("Copy URL"), QStringLiteral("copyCurrentURL"), [this] { copyCurrentURL(); });
    m_actionMenu->addSeparator();
    add(QStringLiteral("Bookmark This Page…"), QStringLiteral("bookmarkCurrentPage"), [this] { bookmarkCurrentPage(); });
    add(QStringLiteral("Find On Page"), QStringLiteral("performTextFinderAction"), [this] { performTextFinderAction(1); });
    QAction* transparency = add(QStringLiteral("Transparency"), QStringLiteral("transparencyMenuItemClicked"),
        [this] { transparencyMenuItemClicked(); });
    transparency->setCheckable(true);
    m_zoomMenu = m_actionMenu->addMenu(QStringLiteral("Zoom"));
    m_zoomMenu->setObjectName(QStringLiteral("docsZoomMenu"));
    m_zoomMenu->addAction(QStringLiteral("Zoom In"), this, [this] { zoomIn(); });
    m_zoomMenu->addAction(QStringLiteral("Zoom Out"), this, [this] { zoomOut(); });
    // This separator marks where the generated percentages begin. updateZoomMenu() deletes
    // everything after the last separator, so fixed items belong above it; without it, Zoom In and
    // Zoom Out would be deleted on the first opening.
    m_zoomMenu->addSeparator();
    connect(m_zoomMenu, &QMenu::aboutToShow, this, [this] { updateZoomMenu(); });
    m_actionMenu->addSeparator();
    add(QStringLiteral("Go to URL…"), QStringLiteral("goToURL"), [this] { goToURL(); });
    add(QStringLiteral("Add Documentation Source…"), QStringLiteral("defineConfiguration"), [this] { defineConfiguration(); });
    add(QStringLiteral("Configure Documentation Sources…"), QStringLiteral("editConfigurations"), [this] { editConfigurations(); });
    connect(m_actionMenu, &QMenu::aboutToShow, this, [this] { updateMenu(*m_actionMenu); });
}

// ---- Menus

void DocumentationController::updateMenu(QMenu& menu)
{
    const QString address = pageAddress();
    // An "about:" address counts as no page, so the commands that need real content are disabled
    // on it.
    const bool hasPage = !address.isEmpty() && !address.startsWith(QLatin1String("about:"));
    for (QAction* action : menu.actions()) {
        const QString command = pageCommand(action);
        if (command == QLatin1String("openInBrowser") || command == QLatin1String("copyCurrentURL")
            || command == QLatin1String("performTextFinderAction")) {
            action->setEnabled(hasPage);
        } else if (command == QLatin1String("bookmarkCurrentPage")) {
            // A bookmark is stored under the document's current language, so a page alone is not
            // enough: without a language UUID, bookmarkCurrentPage() would only beep.
            action->setEnabled(hasPage && m_document && !m_document->currentLanguageUUID().isEmpty());
        } else if (command == QLatin1String("transparencyMenuItemClicked")) {
            action->setEnabled(hasPage);
            // The check mark shows what the loaded page really has, by looking for the style class
            // on its root element, and not the stored setting. The hasPage test comes first, so no
            // script runs when there is no page to ask.
            action->setChecked(hasPage
                && m_webView->evaluateJavaScriptSynchronously(
                                 QStringLiteral("document.documentElement.classList.contains('quorvel_style')"))
                       .toBool());
        }
    }
}

// Rebuilds the percentage items each time the submenu opens, because the level may have changed
// through the steps, the menu or another page since the last time.
void DocumentationController::updateZoomMenu()
{
    const QList<QAction*> actions = m_zoomMenu->actions();
    qsizetype lastSeparator = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator())
            lastSeparator = i;
    }
    for (qsizetype i = lastSeparator + 1; i < actions.size(); ++i) {
        // removeAction() takes the item out of the menu at once, while deleteLater() leaves the
        // object alive until control returns to the event loop.
        m_zoomMenu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    // Zero means "not known yet". The level is sought in three places in turn: the zoom set on the
    // page itself, the stored level, and finally 0.85.
    double zoom = 0;
    if (m_webView && !isBlankPage()) {
        const QVariant answer = m_webView->evaluateJavaScriptSynchronously(QStringLiteral("document.documentElement.style.zoom"));
        bool ok = false;
        // An unset zoom comes back as an empty string, which fails the conversion and leaves the
        // search to go on. A page zoomed by applyZoom() answers with a plain number such as 0.9.
        const double value = answer.toString().toDouble(&ok);
        if (ok && value > 0)
            zoom = value;
    }
    if (zoom <= 0)
        zoom = docsState(DocsState::ZoomLevel, m_lookupContext.value(QStringLiteral("lookupUUID")).toString()).toDouble();
    if (zoom <= 0)
        zoom = 0.85;
    for (const ZoomMenuLevel& level : zoomMenuLevels(zoom)) {
        QAction* item = m_zoomMenu->addAction(QStringLiteral("%1%").arg(level.percent));
        item->setCheckable(true);
        item->setChecked(level.checked);
        // A checkable action toggles before triggered is emitted, so isChecked() can't tell here
        // whether the item was the current level. The "wasChecked" property keeps the state from
        // when the menu was built.
        connect(item, &QAction::triggered, this, [this, item, percent = level.percent] {
            // The level shown already stays.
            if (!item->property("wasChecked").toBool())
                applyZoom(percent / 100.0);
        });
        item->setProperty("wasChecked", level.checked);
    }
}

// ---- Zoom

void DocumentationController::zoomIn()
{
    // A level of zero or less means that none is stored for this source. The first step then goes
    // to 0.9 here and to 0.8 in zoomOut(), on either side of the 0.85 that updateZoomMenu() falls
    // back to.
    const double level = docsState(DocsState::ZoomLevel, m_lookupUUID).toDouble();
    // From the automatic level, the first step is 90 %.
    applyZoom(level <= 0 ? 0.9 : steppedZoomLevel(level, 5));
}

void DocumentationController::zoomOut()
{
    const double level = docsState(DocsState::ZoomLevel, m_lookupUUID).toDouble();
    applyZoom(level <= 0 ? 0.8 : steppedZoomLevel(level, -5));
}

// Takes a factor, not a percentage: the menu's 90 arrives as 0.9. The level is stored before the
// web view is checked, so the choice is kept even when no page exists to show it.
void DocumentationController::applyZoom(double level)
{
    setDocsState(level, DocsState::ZoomLevel, m_lookupUUID);
    if (!m_webView)
        return;
    // Changing the zoom lays the page out again and would shift what the reader sees, so the
    // scroll position is saved before the change and restored after it.
    m_webView->saveDOMScrollPosition();
    // Two decimals with a point, whatever the locale: 0.9 is written as '0.90', which is valid
    // CSS.
    m_webView->evaluateJavaScript(QStringLiteral("document.documentElement.style.zoom = '%1';").arg(level, 0, 'f', 2));
    m_webView->restoreDOMScrollPosition();
}

// ---- Find on page

void DocumentationController::setFindFilterBarButtonVisible(bool visible)
{
    // The two blocks are not alternatives. Removing the find item can empty the filter bar, and
    // the second test must see the bar as it is after that, to switch find mode off along with it.
    if (!m_filterBar->items().isEmpty()) {
        if (visible) {
            if (!m_filterBar->identifiers().contains(QVariant(FindInWebViewIdentifier))) {
                // Adding an item may change the bar's selection. The flag keeps that from being
                // taken for the user choosing the find item.
                m_suppressFindActionOnFilterBarSelectionChange = true;
                m_filterBar->addItem(QStringLiteral("Find On Page"), FindInWebViewIdentifier);
                m_suppressFindActionOnFilterBarSelectionChange = false;
            }
        } else {
            m_filterBar->removeItemWithIdentifier(FindInWebViewIdentifier);
        }
    }
    // Without filter items the field has nothing to look up in and serves only for finding, so it
    // is enabled exactly when find is available.
    if (m_filterBar->items().isEmpty()) {
        m_searchField->setTextFindModeEnabled(visible);
        m_searchField->setEnabled(visible);
    }
}

// Runs a find command by number: 1 opens find mode, 2 and 3 search for the field's text, 7 takes
// the page's selection as the text, and 11 leaves find mode. Any other number beeps. The mode is
// read once on entry, so the branches act on the state before they change it.
void DocumentationController::performTextFinderAction(int action)
{
    const bool findMode = m_searchField->isTextFindModeEnabled();
    const auto clearHighlighting = [this] {
        if (m_webView)
            m_webView->searchFor(QString(), true, false, true);
    };
    // Adds the find item if needed and selects it. The flag is set again around the selection
    // because setFindFilterBarButtonVisible() clears it before returning, and selecting the item
    // would otherwise count as a new find request.
    const auto showFindItem = [this] {
        setFindFilterBarButtonVisible(true);
        m_suppressFindActionOnFilterBarSelectionChange = true;
        m_filterBar->selectItemWithIdentifier(FindInWebViewIdentifier);
        m_suppressFindActionOnFilterBarSelectionChange = false;
    };
    switch (action) {
    case 1: {
        // Find is already open and has the focus, so a repeated command leaves the text and its
        // selection alone.
        if (findMode && m_searchField->hasFocus())
            return;
        if (isBlankPage()) {
            QApplication::beep();
            return;
        }
        showFindItem();
        const QString text = m_searchField->text();
        m_searchField->setTextFindModeEnabled(true);
        m_searchField->setEnabled(true);
        // The focus stays where it is when m_preventSearchFieldFirstResponder is set, although
        // find mode is still switched on.
        if (!m_searchField->hasFocus() && !m_preventSearchFieldFirstResponder)
            m_searchField->setFocus(Qt::OtherFocusReason);
        // Old text is selected whole, so that typing replaces it.
        if (!text.isEmpty())
            m_searchField->selectAll();
        return;
    }
    case 2:
    case 3:
        // Opens find mode first if necessary. On a blank page that call only beeps, and the test
        // below then skips the search. The two actions differ just in the second argument to
        // searchFor(), true for 2 and false for 3.
        if (!findMode)
            performTextFinderAction(1);
        if (m_webView && !isBlankPage())
            m_webView->searchFor(m_searchField->text(), action == 2, false, true);
        return;
    case 7: {
        // The answer is needed before going on, hence the synchronous call. A missing view, a
        // blank page or a result that is not a string all end up as empty text and a beep.
        const QVariant selection = m_webView && !isBlankPage()
            ? m_webView->evaluateJavaScriptSynchronously(QStringLiteral("window.getSelection().toString()"))
            : QVariant();
        const QString text = selection.typeId() == QMetaType::QString ? selection.toString() : QString();
        if (text.isEmpty()) {
            QApplication::beep();
            return;
        }
        if (findMode) {
            // Highlights of the old text are dropped only when the new text differs, so taking the
            // same selection twice doesn't disturb them.
            if (text != m_searchField->text())
                clearHighlighting();
        } else {
            if (isBlankPage()) {
                QApplication::beep();
                return;
            }
            showFindItem();
            m_searchField->setTextFindModeEnabled(true);
            m_searchField->setEnabled(true);
        }
        m_searchField->setText(text);
        // The former count belonged to the old text, so the label is emptied until another search
        // reports one.
        m_searchField->setFindResultsLabel(QString());
        return;
    }
    case 11:
        if (!findMode)
            return;
        clearHighlighting();
        if (!m_filterBar->items().isEmpty()) {
            m_searchField->setTextFindModeEnabled(false);
            // Selecting a source in the filter bar normally starts a lookup. Here only the
            // selection goes back to the source, and the flag keeps the page from being loaded
            // again.
            m_suppressLookupOnFilterBarSelectionChange = true;
            if (!m_lookupUUID.isEmpty())
                m_filterBar->selectItemWithIdentifier(m_lookupUUID);
            // The find item can still be selected, for example when m_lookupUUID is empty after a
            // typed address. The first item is then chosen, so the bar doesn't show find after the
            // mode has ended.
            if (m_filterBar->selectedItemIdentifier().toString() == FindInWebViewIdentifier && !m_filterBar->identifiers().isEmpty())
                m_filterBar->selectItemWithIdentifier(m_filterBar->identifiers().first());
            m_suppressLookupOnFilterBarSelectionChange = false;
        } else if (m_webView) {
            // With an empty filter bar the field has no other use, so find mode stays on and only
            // the focus moves away, to the page or, without one, to the panel.
            m_webView->setFocus(Qt::OtherFocusReason);
        } else {
            m_view->setFocus(Qt::OtherFocusReason);
        }
        return;
    default:
        QApplication::beep();
    }
}

// Receives the outcome of a search as text for the field's label. If the view has meanwhile gone
// to an "about:" page, the result has no meaning and find mode is left instead.
void DocumentationController::webViewDidFinishHighlightingQuery(const QString& resultString)
{
    if (pageAddress().startsWith(QLatin1String("about:"))) {
        performTextFinderAction(11);
        return;
    }
    m_searchField->setFindResultsLabel(resultString);
    // Beeps for no matches, but not while the page is still loading, since text may yet appear,
    // nor while m_preventFindBeep is set.
    if (resultString == QLatin1String("0") && !(m_webView && m_webView->isLoading()) && !m_preventFindBeep)
        QApplication::beep();
}

// ---- Table of contents

void DocumentationController::buildTableOfContents()
{
    if (!m_webView || !m_tableOfContentsButton)
        return;
    // The script answers later, when the view may already be gone. The guarded pointer turns null
    // in that case, and the callback then changes nothing.
    QPointer<KQWebView> view = m_webView;
    // The typeof test lets pages without the function answer null rather than raise an error. Null
    // becomes an empty list below.
    m_webView->evaluateJavaScript(QStringLiteral("typeof QuorvelBuildToc === 'function' ? QuorvelBuildToc() : null"),
        [this, view](const QVariant& result) {
            if (!view)
                return;
            QList<TocEntry> entries;
            const QVariantList list = result.toList();
            int selected = 0;
            // A single entry isn't worth a table of contents, so fewer than two count as none. The
            // menu can still hold the page title.
            if (list.size() >= 2) {
                for (const QVariant& value : list) {
                    const QVariantMap map = value.toMap();
                    entries.append({ map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("kind")).toString(),
                        map.value(QStringLiteral("indentationLevel")).toInt(), map.value(QStringLiteral("selected")).toBool(),
                        map.value(QStringLiteral("id")).toString() });
                    // If several entries are marked as selected, the last one wins. With none
                    // marked, the index stays 0, the first entry.
                    if (entries.last().selected)
                        selected = int(entries.size()) - 1;
                }
            }
            normaliseTocLevels(entries);
            auto* menu = new FuzzySearchMenu(m_tableOfContentsButton);
            menu->setObjectName(QStringLiteral("tableOfContentsMenu"));
            const QString pageTitle = view->title();
            const bool withTitle = !pageTitle.isEmpty() && !isBlankPage();
            if (withTitle) {
                QAction* top = menu->addAction(pageTitle, this, [this] { tableOfContentsItemClicked({}); });
                top->setProperty("indentationLevel", 0);
                // The title takes index 0 and pushes every entry down by one: with the third entry
                // selected, the index goes from 2 to 3. The levels move in step below, so an entry
                // at level 1 becomes level 2 and is indented by 6 spaces.
                ++selected;
            }
            for (const TocEntry& entry : std::as_const(entries)) {
                const int level = entry.indentationLevel + (withTitle ? 1 : 0);
                const QVariantMap map { { QStringLiteral("id"), entry.id }, { QStringLiteral("title"), entry.title } };
                QAction* item = menu->addAction(QString(level * 3, u' ') + entry.title, this,
                    [this, map] { tableOfContentsItemClicked(map); });
                item->setProperty("indentationLevel", level);
                item->setData(map);
                item->setCheckable(true);
                if (auto image = SymbolKindImage::imageForKind(entry.kind))
                    item->setIcon(image->icon());
            }
            QMenu* old = m_tableOfContentsButton->menu();
            // The new menu is attached before the old one is released, so the button doesn't point
            // to a deleted menu.
            m_tableOfContentsButton->setMenu(menu);
            if (old)
                old->deleteLater();
            const QList<QAction*> items = menu->actions();
            if (!items.isEmpty()) {
                // Without entries the selected index may already have been raised to 1 for the
                // title, so index 0 is used explicitly. The second argument of value() covers an
                // index outside the list.
                QAction* chosen = items.value(entries.isEmpty() ? 0 : selected, items.first());
                // The item text starts with the spaces of its indentation, which the button must
                // not show.
                m_tableOfContentsButton->setText(chosen->text().trimmed());
            } else {
                m_tableOfContentsButton->setText(QString());
            }
            m_bottomBar->setVisible(!items.isEmpty());
        });
}

// Scrolls to an entry of the menu. An entry without an id, such as the empty map sent by the page
// title, means the top of the page.
void DocumentationController::tableOfContentsItemClicked(const QVariantMap& entry)
{
    if (!m_webView)
        return;
    const QString id = entry.value(QStringLiteral("id")).toString();
    if (id.isEmpty()) {
        m_webView->evaluateJavaScript(QStringLiteral("window.scroll(0, 0)"));
        return;
    }
    // The id comes from the page and may contain quotes or backslashes, so it is turned into a
    // JavaScript literal before it goes into the script.
    const QString literal = javaScriptStringLiteral(id);
    // Assigning the hash that the address already has does nothing, so a second click on the same
    // entry would not scroll back to it. That case scrolls to the element directly.
    m_webView->evaluateJavaScript(QStringLiteral("(function (id) { if (window.location.hash == '#' + id) { "
                                                 "document.getElementById(id).scrollIntoView(true) } else { "
                                                 "window.location.hash = id } })(%1)")
                                      .arg(literal));
    if (!entry.value(QStringLiteral("title")).toString().isEmpty())
        m_tableOfContentsButton->setText(entry.value(QStringLiteral("title")).toString());
}

// ---- Transparency

void DocumentationController::transparencyMenuItemClicked()
{
    const QVariant stored = docsState(DocsState::Transparency, m_lookupUUID);
    // Transparency is on unless it was stored as off. With nothing stored, the first click
    // therefore stores false.
    const bool on = !stored.isValid() || stored.toBool();
    setDocsState(!on, DocsState::Transparency, m_lookupUUID);
    if (m_webView && !isBlankPage()) {
        // The scripts are installed again before the reload, so that the page comes up with the
        // setting just stored. The order matters: a reload first would start with the old scripts.
        installSetupScripts();
        m_webView->reload();
    }
}

void DocumentationController::effectiveAppearanceDidChange()
{
    // Counted before the early return, so the number rises even when there is no web view.
    ++m_appearanceChanges;
    if (!m_webView)
        return;
    const QString address = pageAddress();
    const QVariant transparency = docsState(DocsState::Transparency, m_lookupUUID);
    // The page's styles follow the appearance: it is drawn again in the new one.
    if (!address.isEmpty() && !address.startsWith(QLatin1String("about:")) && (!transparency.isValid() || transparency.toBool())) {
        installSetupScripts();
        m_webView->reload();
    }
}

// ---- Bookmarks

void DocumentationController::adjustLinksView()
{
    const int available = m_linksScrollView->viewport()->height();
    const int required = int(m_linksView->requiredHeight());
    // At least as tall as the viewport, because the links view centres its buttons in its own
    // height. Three links need 258 pixels; in a viewport of 600 the view becomes 600 tall, with
    // 171 free above and below. A longer list exceeds the viewport and scrolls.
    m_linksView->resize(m_linksScrollView->viewport()->width(), std::max(required, available));
}

// Makes the clicked link the current source. All its fields are set before lookup() runs, and the
// query is empty because the link's own address is what should open.
void DocumentationController::documentationLinksViewDidClickLink(const DocsEntry& link)
{
    m_styleSheetPath = link.value(DocsKey::StyleSheetPath).toString();
    m_scriptPath = link.value(DocsKey::ScriptPath).toString();
    m_lookupURL = m_explicitLookupURL = link.value(EntryKey::URL).toString();
    m_lookupUUID = link.value(EntryKey::Uuid).toString();
    m_lookupType = link.value(EntryKey::Type).toInt();
    lookup(QString(), {}, {}, false, false);
    if (m_webView)
        m_webView->setFocus(Qt::OtherFocusReason);
}

QString DocumentationController::shortPageTitleForCurrentPage() const
{
    return m_webView ? shortPageTitle(m_webView->title()) : QString();
}

void DocumentationController::bookmarkCurrentPage()
{
    // A store given to this controller takes precedence over the shared one.
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    const LanguageRef language = m_document ? store.languageWithUUID(m_document->currentLanguageUUID()) : nullptr;
    // The marker is taken off so that the bookmark holds the plain page address.
    const QString address = withoutPanelMarker(pageAddress());
    if (!language || address.isEmpty() || address.startsWith(QLatin1String("about:"))) {
        QApplication::beep();
        return;
    }
    PromptOptions options;
    options.title = QStringLiteral("Enter a name for your bookmark:");
    options.defaultText = shortPageTitleForCurrentPage();
    options.placeholder = QStringLiteral("Name");
    options.goButtonText = QStringLiteral("Save");
    // The prompt finishes later, possibly after this controller has been destroyed. The handler
    // checks the guarded pointer, and an absent name ends it without adding anything.
    QPointer<DocumentationController> self(this);
    options.completionHandler = [self, language, address, &store](const std::optional<QString>& name) {
        if (!self || !name)
            return;
        store.addDocsEntryForLanguage(language, *name, DocsTypeBookmark, address);
    };
    PromptWindow::present(m_view->window(), std::move(options));
}

// ---- New sources and addresses

void DocumentationController::defineConfiguration()
{
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    const LanguageRef language = m_document ? store.languageWithUUID(m_document->currentLanguageUUID()) : nullptr;
    if (!language) {
        QApplication::beep();
        return;
    }
    QString address = pageAddress();
    // The current page is offered as a starting point, but an "about:" address leaves the field
    // empty.
    address = address.startsWith(QLatin1String("about:")) ? QString() : withoutPanelMarker(address);
    PromptOptions options;
    options.title = QStringLiteral("Enter the URL of the new documentation source:");
    options.subtitle = QStringLiteral("You can use {query} in the URL to represent the search string.");
    options.defaultText = address;
    options.placeholder = QStringLiteral("URL");
    options.goButtonText = QStringLiteral("Next");
    options.validator = [](const QString& text) { return !text.isEmpty(); };
    QPointer<DocumentationController> self(this);
    // Host and title are captured now, because the page may change while the prompt is open.
    const QString defaultHost = QUrl(address).host();
    const QString pageTitle = shortPageTitleForCurrentPage();
    // The second prompt is opened from the first one's handler, so the name is asked for only
    // after an address was given. Leaving either prompt without a value adds no source.
    options.completionHandler = [self, language, defaultHost, pageTitle, &store](const std::optional<QString>& typed) {
        if (!self || !typed)
            return;
        const QString url = *typed;
        QString suggestion;
        // The page's title suits only a source on the same host. For any other address the name
        // field starts empty.
        if (!defaultHost.isEmpty() && url.contains(defaultHost)) {
            suggestion = pageTitle;
            // Shortens long titles to their first word. "Container Classes Guide" has 23
            // characters and its first space at index 9, so it becomes "Container". If the first
            // break comes before index 3, as in "A Tour of Containers", or a single word is still
            // over 16 characters, the host name is used.
            while (suggestion.size() > 16) {
                const auto other = std::find_if(suggestion.begin(), suggestion.end(), [](QChar c) { return !c.isLetterOrNumber(); });
                const qsizetype index = other - suggestion.begin();
                if (other != suggestion.end() && index >= 3) {
                    suggestion = suggestion.left(index);
                    continue;
                }
                suggestion = QUrl(urlWithScheme(url)).host();
                break;
            }
            suggestion = suggestion.trimmed();
        }
        PromptOptions naming;
        naming.title = QStringLiteral("Enter a name for the new documentation source:");
        naming.defaultText = suggestion;
        naming.placeholder = QStringLiteral("Name");
        naming.goButtonText = QStringLiteral("Save");
        naming.validator = [](const QString& text) { return !text.isEmpty(); };
        naming.completionHandler = [self, language, url, &store](const std::optional<QString>& name) {
            if (!self || !name)
                return;
            // The placeholder decides the type: an address with {query} becomes
            // DocsTypeDocumentation, any other DocsTypeSearch.
            const int type = url.contains(QLatin1String("{query}")) ? DocsTypeDocumentation : DocsTypeSearch;
            store.addDocsEntryForLanguage(language, *name, type, url);
            // The list of sources is refreshed before the filter bar is read, so that the new
            // source can be among its identifiers.
            self->updateDocs();
            self->docs();
            QVariantList identifiers = self->m_filterBar->identifiers();
            // The find item may stand at the end of the bar. It is skipped so that the last source
            // is selected and not find on page.
            if (identifiers.size() >= 2 && identifiers.last().toString() == FindInWebViewIdentifier)
                identifiers.removeLast();
            if (!identifiers.isEmpty())
                self->m_filterBar->selectItemWithIdentifier(identifiers.last());
        };
        PromptWindow::present(self->m_view->window(), std::move(naming));
    };
    PromptWindow::present(m_view->window(), std::move(options));
}

void DocumentationController::goToURL()
{
    PromptOptions options;
    options.title = QStringLiteral("Go to URL:");
    options.placeholder = QStringLiteral("URL");
    options.goButtonText = QStringLiteral("Go");
    QPointer<DocumentationController> self(this);
    options.completionHandler = [self](const std::optional<QString>& text) {
        if (self && text)
            self->goToAddress(*text);
    };
    PromptWindow::present(m_view->window(), std::move(options));
}

void DocumentationController::goToAddress(const QString& address)
{
    const QUrl url(urlWithScheme(address.trimmed()));
    // Web pages, and files of the documentation folders.
    if (!isLoadableURL(url)) {
        QApplication::beep();
        return;
    }
    // A typed address belongs to no source, so the style sheet, script and identifier of the
    // previous one are cleared. The empty UUID also means that askToUpdateLookupURL() has no entry
    // to match.
    m_styleSheetPath.clear();
    m_scriptPath.clear();
    m_lookupURL.clear();
    m_lookupUUID.clear();
    m_explicitLookupURL = url.toString(QUrl::FullyEncoded);
    lookup(QString(), {}, {}, false, false);
    if (m_webView)
        m_webView->setFocus(Qt::OtherFocusReason);
}

void DocumentationController::editConfigurations()
{
    EventFunnel::shared().sendAction(QStringLiteral("editLanguageConfiguration:"), nullptr, this);
}

// ---- A moved page

void DocumentationController::askToUpdateLookupURL()
{
    const QList<DocsEntry>& list = docs();
    const auto found = std::find_if(list.begin(), list.end(),
        [&](const DocsEntry& entry) { return entry.value(EntryKey::Uuid).toString() == m_lookupUUID; });
    if (found == list.end() || docsState(DocsState::Suppress404Alert, m_lookupUUID).toBool())
        return;
    // Copies are taken because the message box runs its own event loop. The list and the current
    // source may change before it returns, and the answer must still apply to the entry asked
    // about.
    const DocsEntry entry = *found;
    const QString uuid = m_lookupUUID;
    const int type = m_lookupType;
    const QString kind = type == DocsTypeBookmark ? QStringLiteral("bookmark") : QStringLiteral("documentation source");
    QMessageBox box(QMessageBox::Warning, QString(),
        QStringLiteral("The %1 \u201c%2\u201d appears to have moved to a new URL or is no longer available. (404)")
            .arg(kind, entry.value(EntryKey::Name).toString()),
        QMessageBox::NoButton, m_view->window());
    box.setInformativeText(QStringLiteral("Would you like to update the URL associated with the %1?").arg(kind));
    QPushButton* update = box.addButton(QStringLiteral("Update URL..."), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    auto* suppress = new QCheckBox(QStringLiteral("Do not show this message again"));
    box.setCheckBox(suppress);
    box.exec();
    // Stored before the button is examined, so the check box counts even when the user cancels.
    if (suppress->isChecked())
        setDocsState(true, DocsState::Suppress404Alert, uuid);
    if (box.clickedButton() != update)
        return;
    PromptOptions options;
    options.title = QStringLiteral("Enter a new URL for the %1:").arg(kind);
    if (type == DocsTypeDocumentation)
        options.subtitle = QStringLiteral("Use {query} in the URL to represent the search string.");
    options.defaultText = entry.value(EntryKey::URL).toString();
    options.placeholder = QStringLiteral("URL");
    options.goButtonText = QStringLiteral("Save");
    options.validator = [](const QString& text) { return !text.isEmpty(); };
    QPointer<DocumentationController> self(this);
    const QString languageUUID = entry.value(DocsKey::Language).toString();
    options.completionHandler = [self, uuid, languageUUID](const std::optional<QString>& url) {
        if (!self || !url)
            return;
        LanguageController& store = self->m_languages ? *self->m_languages : LanguageController::shared();
        // An entry with a language is changed through the language store, and the handler is then
        // done. Only entries without one go on to the "GlobalDocs" list.
        if (!languageUUID.isEmpty()) {
            store.setDocsURLString(*url, uuid, store.languageWithUUID(languageUUID));
            return;
        }
        // A global source lives in the defaults.
        QVariantList global = self->m_defaults.arrayForKey(QStringLiteral("GlobalDocs"));
        for (QVariant& value : global) {
            QVariantMap source = value.toMap();
            if (source.value(EntryKey::Uuid).toString() != uuid)
                continue;
            source.insert(EntryKey::URL, *url);
            // toMap() returns a copy, so the changed map has to be assigned back into the list.
            // Other sources are kept as they are.
            value = source;
        }
        self->m_defaults.setObject(global, QStringLiteral("GlobalDocs"));
        // Posted after the defaults are written, so that observers reading them find the new
        // address.
        NotificationCenter::defaultCenter().post(DocsDidChangeNotification, self.data());
    };
    PromptWindow::present(m_view->window(), std::move(options));
}

} // namespace qv
