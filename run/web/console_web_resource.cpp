/*
 * Builds and drives the toolbar controls that choose what the console's web view shows: console
 * output, a URL, custom HTML or another open HTML document. A choice comes down to an injection
 * mode from 0 to 3, stored by setWebResourceInjectionMode, while selectPopUpItem keeps the menu's
 * marks and the button's text in step. The click handlers store the choice first and call
 * runDocument afterwards. The entry of a chosen document is temporary: it leaves the menu on
 * opening and returns after closing. buildControls has to run first, since the widgets and menus
 * it creates are used without null checks.
 */
#include "controls/prompt_window.h"
#include "controls/url_opening.h"
#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "languages/template_controller.h"
#include "run/console.h"
#include "run/web/console_web_output.h"
#include "run/web/console_web_view.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineHistory>

namespace qv {

namespace {

// Tags 0 to 2 double as injection modes. Mode 3 has two entries: the submenu's parent carries 3
// and the chosen file's own entry 20, so code that selects by mode has to map 3 to 20.
constexpr int DocumentItemTag = 20;
constexpr int DocumentsParentTag = 3;
constexpr int InjectAtStartTag = 100;
constexpr int InjectAtEndTag = 101;
const QString HTMLLanguageUUID = QStringLiteral("FFE53747-E6FA-41A9-AD88-B6E70A7D2DBE");

// Separators and the submenu's file entries carry no tag and give -1, which matches no entry
// looked up by a real tag.
int tagOf(const QAction* item)
{
    const QVariant tag = item->property("tag");
    return tag.isValid() ? tag.toInt() : -1;
}

// The default template of the HTML language, expanded for no file; empty when there is none.
QString defaultHTMLTemplate()
{
    const LanguageRef language = LanguageController::shared().languageWithUUID(HTMLLanguageUUID);
    if (!language)
        return {};
    for (const QVariant& entry : language->arrayValue(LanguageKey::Templates)) {
        const QVariantMap map = entry.toMap();
        if (map.value(EntryKey::Default).toBool())
            return TemplateController::templateStringWithTemplate(map.value(EntryKey::Template).toString(), {});
    }
    return {};
}

} // namespace

void ConsoleWebOutput::buildControls()
{
    m_webResourceView = new QWidget();
    auto* row = new QHBoxLayout(m_webResourceView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Creates m_popUpButton, so it has to come before the button is added to the row.
    buildPopUp();
    row->addWidget(m_popUpButton);
    m_urlField = new QLineEdit();
    m_urlField->setPlaceholderText(tr("URL"));
    connect(m_urlField, &QLineEdit::returnPressed, this, [this] { runDocument(); });
    row->addWidget(m_urlField, 1);
    m_backButton = new QToolButton();
    m_backButton->setArrowType(Qt::LeftArrow);
    m_backButton->setToolTip(tr("Back"));
    m_forwardButton = new QToolButton();
    m_forwardButton->setArrowType(Qt::RightArrow);
    m_forwardButton->setToolTip(tr("Forward"));
    row->addWidget(m_backButton);
    row->addWidget(m_forwardButton);
    m_customHTMLButton = new QToolButton();
    m_customHTMLButton->setText(tr("Edit…"));
    m_customHTMLButton->setToolTip(tr("Edit the custom HTML"));
    connect(m_customHTMLButton, &QToolButton::clicked, this, [this] { editWebResourceCustomHTML(); });
    row->addWidget(m_customHTMLButton);
    m_webResourceView->hide();
    m_console.addToolbarControl(m_webResourceView);

    m_inspectorControl = new QWidget();
    auto* segments = new QHBoxLayout(m_inspectorControl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const QString titles[] = { tr("Window"), tr("Bottom"), tr("Right") };
    const QString tips[] = { tr("Web inspector in its own window"), tr("Web inspector at the bottom"),
        tr("Web inspector at the right") };
    // The index goes to the click handler, so the order of the titles fixes its meaning: 0 is the
    // window, 1 the bottom, 2 the right.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton();
        button->setText(titles[i]);
        button->setToolTip(tips[i]);
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, i] { webInspectorSegmentedControlDidClick(i); });
        segments->addWidget(button);
        m_inspectorSegments[i] = button;
    }
    m_inspectorControl->hide();
    m_console.addToolbarControl(m_inspectorControl);
}

void ConsoleWebOutput::buildPopUp()
{
    m_popUpButton = new QToolButton();
    m_popUpButton->setPopupMode(QToolButton::InstantPopup);
    m_popUpMenu = new QMenu(m_popUpButton);
    m_popUpButton->setMenu(m_popUpMenu);
    const auto add = [this](const QString& title, int tag) {
        QAction* item = m_popUpMenu->addAction(title);
        item->setCheckable(true);
        item->setProperty("tag", tag);
        return item;
    };
    add(tr("Console Output"), 0);
    add(tr("URL"), 1);
    add(tr("Custom HTML"), 2);
    QAction* documents = add(tr("HTML Document"), DocumentsParentTag);
    m_documentsMenu = new QMenu(m_popUpMenu);
    documents->setMenu(m_documentsMenu);
    m_popUpMenu->addSeparator();
    add(tr("Inject Scripts at Start"), InjectAtStartTag);
    add(tr("Inject Scripts at End"), InjectAtEndTag);
    connect(m_popUpMenu, &QMenu::aboutToShow, this, [this] { webResourcePopUpButtonWillPopUp(); });
    connect(m_popUpMenu, &QMenu::aboutToHide, this, [this] { webResourceMenuDidClose(); });
    connect(m_documentsMenu, &QMenu::aboutToShow, this, [this] { updateHTMLDocumentsMenu(); });
    // Qt reports clicks in the submenu through the parent menu's signal too, so file entries also
    // arrive here and are told apart by their identifier. Tags 3 and 20 are dropped, as they would
    // otherwise be taken for a mode: 20 is none, and 3 needs a file picked first.
    connect(m_popUpMenu, &QMenu::triggered, this, [this](QAction* item) {
        const QVariant identifier = item->property("identifier");
        if (identifier.isValid())
            webResourceFileMenuItemClicked(identifier.toString());
        else if (tagOf(item) >= 0 && tagOf(item) != DocumentItemTag && tagOf(item) != DocumentsParentTag)
            webResourcePopUpButtonClicked(tagOf(item));
    });
    selectPopUpItem(0);
}

QAction* ConsoleWebOutput::popUpItem(int tag) const
{
    for (QAction* item : m_popUpMenu->actions())
        if (tagOf(item) == tag)
            return item;
    return nullptr;
}

// Only tags from 0 to 99 form the exclusive group, so the two script entries keep their marks.
// Selecting 2, for example, checks Custom HTML and unchecks 0, 1, 3 and 20. Without an entry for
// the tag the button keeps its old text.
void ConsoleWebOutput::selectPopUpItem(int tag)
{
    for (QAction* item : m_popUpMenu->actions()) {
        const int itemTag = tagOf(item);
        if (itemTag >= 0 && itemTag < InjectAtStartTag)
            item->setChecked(itemTag == tag);
    }
    if (QAction* item = popUpItem(tag))
        m_popUpButton->setText(item->text());
}

// HTML output shows the inspector buttons alone, a web resource shows both groups, and other types
// hide both.
void ConsoleWebOutput::applyToolbarRules(int type)
{
    const bool web = type == ConsoleTypeHTML || type == ConsoleTypeWebResource;
    m_inspectorControl->setVisible(web);
    m_webResourceView->setVisible(type == ConsoleTypeWebResource);
}

void ConsoleWebOutput::runDocument()
{
    if (ConsoleDocument* document = m_console.document())
        document->run();
}

// The widgets are updated on each call, so passing the current mode just refreshes them. The live
// console changes only when mode 1 is entered or left: if it is on, going from 0 to 1 saves true
// and switches it off, and going on to 2 switches it on again.
void ConsoleWebOutput::setWebResourceInjectionMode(int mode)
{
    if (mode == 1 && m_injectionMode != 1 && m_webView) {
        m_webView->page()->setHtml(QString());
        m_webView->page()->history()->clear();
    }
    m_urlField->setVisible(mode == 1);
    m_backButton->setVisible(mode == 1);
    m_forwardButton->setVisible(mode == 1);
    m_customHTMLButton->setVisible(mode == 2);
    ConsoleDocument* document = m_console.document();
    if (mode == 1) {
        m_webResourceView->setMinimumWidth(230);
        m_webResourceView->setMaximumWidth(600);
        // A repeated mode 1 has to stop here: the live console is already off, and saving it again
        // would replace the remembered setting with false.
        if (m_injectionMode == 1)
            return;
        m_injectionMode = mode;
        m_liveConsoleTemp = document && document->liveConsole();
        if (document)
            document->setLiveConsole(false);
        m_didSetLiveConsoleTemp = true;
        return;
    }
    m_webResourceView->setMinimumWidth(0);
    m_webResourceView->setMaximumWidth(QWIDGETSIZE_MAX);
    if (mode == m_injectionMode)
        return;
    m_injectionMode = mode;
    // Only entering mode 1 sets this flag, so a change from 0 to 2 leaves the live console as it
    // is.
    if (m_didSetLiveConsoleTemp) {
        if (document)
            document->setLiveConsole(m_liveConsoleTemp);
        m_didSetLiveConsoleTemp = false;
    }
}

ConsoleState::WebResource ConsoleWebOutput::webResourceState() const
{
    ConsoleState::WebResource state;
    state.mode = m_injectionMode;
    state.url = m_urlField->text();
    state.customHTML = m_customHTML;
    // The member can still hold a file from an earlier choice until the menu's close handler
    // clears it, so it counts only in mode 3.
    state.document = m_injectionMode == 3 ? m_fileDocumentIdentifier : QString();
    state.injectScriptsAtStart = m_injectAtStart;
    return state;
}

void ConsoleWebOutput::restoreWebResourceState(const ConsoleState::WebResource& state)
{
    m_urlField->setText(state.url);
    m_customHTML = state.customHTML;
    selectPopUpItem(state.mode == 3 ? DocumentItemTag : state.mode);
    // Goes through the same setter as a click, so restoring mode 1 from another mode also suspends
    // the live console.
    setWebResourceInjectionMode(state.mode);
    m_injectAtStart = state.injectScriptsAtStart;
}

void ConsoleWebOutput::webResourcePopUpButtonClicked(int tag)
{
    // Where scripts are injected is independent of the mode, so the current mode is selected again
    // and a run follows only if the position changed.
    if (tag == InjectAtStartTag || tag == InjectAtEndTag) {
        selectPopUpItem(m_injectionMode == 3 ? DocumentItemTag : m_injectionMode);
        setWebResourceInjectionMode(m_injectionMode);
        const bool atStart = tag == InjectAtStartTag;
        if (atStart != m_injectAtStart) {
            m_injectAtStart = atStart;
            runDocument();
        }
        return;
    }
    selectPopUpItem(tag);
    // No run starts here for custom HTML; the editor's completion starts it once the text has been
    // stored.
    if (tag == 2) {
        setWebResourceInjectionMode(2);
        editWebResourceCustomHTML();
    } else if (tag == 1) {
        setWebResourceInjectionMode(1);
        m_urlField->setFocus(Qt::OtherFocusReason);
        if (!m_urlField->text().isEmpty())
            runDocument();
    } else {
        setWebResourceInjectionMode(tag);
        runDocument();
    }
}

void ConsoleWebOutput::webResourcePopUpButtonWillPopUp()
{
    QAction* parent = popUpItem(DocumentsParentTag);
    if (m_injectionMode == 3) {
        // actions() returns a copy of the list, so removing an entry does not disturb the loop.
        for (QAction* item : m_popUpMenu->actions()) {
            if (tagOf(item) == DocumentItemTag) {
                m_popUpMenu->removeAction(item);
                item->deleteLater();
            }
        }
        // With the file's own entry gone, the button shows the parent's title while the menu is
        // open. The parent's mark is cleared again because the submenu marks the file itself.
        selectPopUpItem(DocumentsParentTag);
        parent->setChecked(false);
    }
    parent->setEnabled(true);
    // A click toggles a checkable action by itself, so both marks are derived afresh from
    // m_injectAtStart at each opening.
    popUpItem(InjectAtStartTag)->setChecked(m_injectAtStart);
    popUpItem(InjectAtEndTag)->setChecked(!m_injectAtStart);
}

// Rebuilt each time the submenu opens, so it follows the documents open at that moment.
void ConsoleWebOutput::updateHTMLDocumentsMenu()
{
    m_documentsMenu->clear();
    ConsoleDocument* document = m_console.document();
    const QString own = document ? document->identifier() : QString();
    int kept = 0;
    if (document) {
        for (const ConsoleOpenDocument& open : document->openDocuments()) {
            // The console's own document is left out. The extension "HTML" matches, "htm" does
            // not.
            if (open.identifier == own || open.extension.compare(QLatin1String("html"), Qt::CaseInsensitive) != 0)
                continue;
            QAction* item = m_documentsMenu->addAction(open.fullDisplayName);
            item->setProperty("identifier", open.identifier);
            item->setCheckable(true);
            item->setChecked(open.identifier == m_fileDocumentIdentifier);
            ++kept;
        }
    }
    if (kept == 0)
        m_documentsMenu->addAction(tr("<No Open HTML Files>"))->setEnabled(false);
}

// Runs only if the stored identifier changed: picking the current file again, or one that is no
// longer open, leaves it as it was. The zero timer puts the run off until the event loop has
// finished with the click.
void ConsoleWebOutput::webResourceFileMenuItemClicked(const QString& identifier)
{
    const QString before = m_fileDocumentIdentifier;
    setWebResourceFileDocumentIdentifier(identifier);
    if (m_fileDocumentIdentifier != before) {
        QPointer<ConsoleWebOutput> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->runDocument();
        });
    }
}

void ConsoleWebOutput::setWebResourceFileDocumentIdentifier(const QString& identifier)
{
    // The old entry goes first, so the menu holds at most one document entry, even when the same
    // file is set again.
    for (QAction* item : m_popUpMenu->actions()) {
        if (tagOf(item) == DocumentItemTag) {
            m_popUpMenu->removeAction(item);
            item->deleteLater();
        }
    }
    ConsoleDocument* document = m_console.document();
    std::optional<ConsoleOpenDocument> found;
    if (document && !identifier.isEmpty()) {
        for (const ConsoleOpenDocument& open : document->openDocuments())
            if (open.identifier == identifier)
                found = open;
    }
    // A document that is not open falls back to console output. The stored identifier stays
    // untouched, which is how webResourceFileMenuItemClicked sees that nothing changed.
    if (!found) {
        selectPopUpItem(0);
        setWebResourceInjectionMode(0);
        return;
    }
    m_fileDocumentIdentifier = identifier;
    auto* item = new QAction(found->fullDisplayName, m_popUpMenu);
    item->setProperty("tag", DocumentItemTag);
    item->setCheckable(true);
    if (!found->filePath.isEmpty())
        item->setIcon(BundledIcons::iconForFile(found->filePath));
    // The entry has to be in the menu before selectPopUpItem looks it up to take its title for the
    // button.
    m_popUpMenu->insertAction(popUpItem(DocumentsParentTag), item);
    selectPopUpItem(DocumentItemTag);
    setWebResourceInjectionMode(3);
}

// Qt emits aboutToHide before triggered, so the work waits for the event loop, when the click's
// handler has already set the mode. In mode 3 this puts back the entry removed on opening. In
// other modes it forgets the file, so picking the same one later counts as a change and runs.
void ConsoleWebOutput::webResourceMenuDidClose()
{
    QPointer<ConsoleWebOutput> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->m_injectionMode == 3)
            self->setWebResourceFileDocumentIdentifier(self->m_fileDocumentIdentifier);
        else
            self->m_fileDocumentIdentifier.clear();
    });
}

void ConsoleWebOutput::editWebResourceCustomHTML()
{
    QPointer<ConsoleWebOutput> self(this);
    // Called whenever editing ends, perhaps after the console output is gone, hence the guarded
    // pointer. It stores the text and runs even if nothing was edited.
    auto done = [self](const QString& html) {
        if (!self)
            return;
        self->m_customHTML = html;
        self->runDocument();
    };
    // An editor function, when set, replaces the prompt and gets the stored text as it is, without
    // the template.
    if (m_customHTMLEditor) {
        m_customHTMLEditor(m_customHTML, done);
        return;
    }
    const QString text = m_customHTML.isEmpty() ? defaultHTMLTemplate() : m_customHTML;
    auto* editor = new QPlainTextEdit();
    editor->setPlainText(text);
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setMinimumSize(420, 160);
    QPointer<QPlainTextEdit> guarded(editor);
    PromptOptions options;
    options.title = tr("Enter your custom HTML string below:");
    options.accessoryView = editor;
    options.goButtonText = tr("Close");
    options.withoutTextField = true;
    options.cancelable = false;
    // Without an answer the stored HTML stays as it was, and the text is read only while the
    // editor still exists.
    options.completionHandler = [guarded, done](const std::optional<QString>& answer) {
        if (answer && guarded)
            done(guarded->toPlainText());
    };
    PromptWindow::present(m_console.window(), std::move(options));
}

} // namespace qv
