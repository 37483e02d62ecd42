/*
 * Moves a document from one language to another and keeps it in step with later edits of that
 * language's definition. Menu choices and the loss of an enabled language end in
 * setCurrentLanguageUUID, which settles the language first, then carries it to the tab mode,
 * grammar, file type, template, console, run settings, breakpoints and linter, and announces the
 * change last. The notification handlers redo single parts of that work. The linter, the
 * new-document action and the reopening flag are shared by all documents; everything else is state
 * of the one document.
 */
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_language_services.h"
#include "documents/document_linter.h"
#include "languages/language_definition.h"
#include "languages/language_notifications.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace qv {

namespace {

const QString PlainTextGrammar = QStringLiteral("text.plain");
const QString PlainTextType = QStringLiteral("text/plain");
const QString DataType = QStringLiteral("application/octet-stream");
const QString CurrentLanguageKey = QStringLiteral("CurrentLanguageUUID");

// One instance serves the whole program. The linter is a plain pointer that is not owned here, so
// whoever sets it must set null before destroying it; null also turns linting off in the switch.
// An empty newDocumentAction is skipped.
struct LanguageSwitchContext {
    DocumentLinter* linter = nullptr;
    std::function<void()> newDocumentAction;
    bool reopeningWindows = false;
};

LanguageSwitchContext& switchContext()
{
    static LanguageSwitchContext context;
    return context;
}

// A setting that is unset counts as on.
bool boolDefault(const QString& key, bool fallback)
{
    const UserDefaults& defaults = UserDefaults::standard();
    return defaults.objectForKey(key).isValid() ? defaults.boolForKey(key) : fallback;
}

// Only the made-up name "x.<extension>" is matched, so no file has to exist and no contents are
// read: "txt" is looked up as "x.txt". An empty extension would leave nothing to match and answers
// the generic data type.
QString typeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return DataType;
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : DataType;
}

} // namespace

void Document::setLinter(DocumentLinter* linter)
{
    switchContext().linter = linter;
}

DocumentLinter* Document::linter()
{
    return switchContext().linter;
}

void Document::setNewDocumentAction(std::function<void()> action)
{
    switchContext().newDocumentAction = std::move(action);
}

// While set, switches leave the stored current language and the use counts alone, so restored
// documents do not pass for choices of the user.
void Document::setReopeningWindows(bool reopening)
{
    switchContext().reopeningWindows = reopening;
}

// ---- The switch

void Document::setCurrentLanguageUUID(const QString& uuid)
{
    // The first call goes through even when the language is empty and so equals the initial value,
    // because a document without a language still needs its grammar, file type and run settings
    // set up.
    if (uuid == m_currentLanguageUUID && m_didSetInitialCurrentLanguageUUID)
        return;
    m_didSetInitialCurrentLanguageUUID = true;
    m_currentLanguageUUID = uuid;
    m_templateExtension.clear();
    // A language that is not enabled turns into no language, so everything below has to use
    // `language` and not the argument.
    DocumentLanguageServices& services = detail::languageServices();
    if (!services.isLanguageEnabled(uuid))
        m_currentLanguageUUID.clear();
    const QString language = m_currentLanguageUUID;
    auto value = [&](const QString& key) { return services.languageValue(language, key); };
    UserDefaults& defaults = UserDefaults::standard();
    // Read once, before the steps below replace the text, so that the tab mode, the template
    // choice and the loading of the template all act on the same answer.
    const bool isNew = isNewDocument();

    if (!language.isEmpty() && m_editor) {
        // The language's own tab settings count only when it has a custom tab mode; otherwise
        // width and softness both come from the user's defaults.
        const bool custom = value(LanguageKey::CustomTabMode).toBool();
        const qint64 width = custom ? value(LanguageKey::TabWidth).toLongLong()
                                    : defaults.integerForKey(QStringLiteral("DefaultTabModeWidth"));
        // A file that indents no line (an empty one) says nothing: it is written as a new one would be.
        if (isNew || !m_editor->indentationTabMode()) {
            const bool soft = custom ? value(LanguageKey::SoftTabs).toBool()
                                     : defaults.boolForKey(QStringLiteral("DefaultTabModeSoftTabs"));
            // Text that already has indentation keeps its kind. If it is indented with tabs, only
            // their width follows the language: a custom width of 4 gives { false, 4 }. If it is
            // indented with spaces, nothing changes, since another width would no longer fit the
            // lines present.
            m_editor->setTabMode({ soft, width });
        } else if (!m_editor->tabMode().usesSpaces) {
            m_editor->setTabMode({ false, width });
        }
    }

    updateSyntaxMode();

    // Template and file type.
    std::optional<QVariantMap> defaultTemplate;
    if (boolDefault(QStringLiteral("OpenPresetsEnabled"), true) && isNew) {
        // The first template marked as default wins; later ones are not looked at.
        for (const QVariant& entry : value(LanguageKey::Templates).toList()) {
            const QVariantMap candidate = entry.toMap();
            if (candidate.value(QStringLiteral("Default")).toBool()) {
                defaultTemplate = candidate;
                break;
            }
        }
        if (defaultTemplate) {
            const QString extension = defaultTemplate->value(QStringLiteral("Extension")).toString();
            const QStringList extensions = services.languageFileExtensions(language);
            // The template's extension is remembered only where it differs from the language's
            // first one. With extensions "cpp, h", a template for "h" is remembered and one for
            // "cpp" is not. A language without extensions gives an empty first value, so whatever
            // extension the template names is remembered.
            if (!extension.isEmpty() && extension != extensions.value(0)) {
                m_templateExtension = extension;
                DocumentBase::setFileType(fileTypeForLanguage(language));
            }
        }
    }
    // A document with a file keeps the type it has, whatever the language.
    if (filePath().isEmpty() && m_templateExtension.isEmpty())
        DocumentBase::setFileType(fileTypeForLanguage(language));
    invalidateAutosavedContentsFileURL();
    // A document without a file is named in its language's extension: its window and tab say so at once.
    if (filePath().isEmpty())
        Q_EMIT displayNameChanged();
    // Named after the template's extension, as the document will be saved.
    const QString templatePath = filePath().isEmpty() ? fullDisplayName() : filePath();
    if (isNew && m_editor) {
        // Stays unset without a default template or when the template expands to nothing. The new
        // document is then emptied, so that the template of the previous language does not stay
        // behind.
        std::optional<QString> text;
        if (defaultTemplate)
            text = services.templateString(defaultTemplate->value(QStringLiteral("Template")).toString(), templatePath);
        if (text)
            m_editor->loadPreset(*text);
        else if (!m_editor->string().isEmpty())
            m_editor->setString(QString(), true);
    }

    Q_EMIT clearConsoleRequested();
    applyConsoleSettingsOfLanguage(false);

    // The run's status items go; the editor's own items stay.
    for (EditorBarItem* item :
        { m_runStatusItem.data(), m_exitStatusItem.data(), m_infoItem1.data(), m_infoItem2.data() }) {
        if (item)
            item->setHidden(true);
    }

    // Compile flags and run command: the switch sets them without marking them for the file's attributes.
    const QString languageFlags = services.languageCompilerFlags(language);
    // The flag spares the present compile flags for one switch and is used up by it. They count as
    // changed only if they differ from the language's: with "-O2" kept and "-O2" in the language,
    // the mark is off and later edits of the language are followed again.
    if (m_keepCompilerFlagsNextLanguageChange) {
        m_keepCompilerFlagsNextLanguageChange = false;
        m_didChangeCompileFlags = !language.isEmpty() && m_additionalCompileFlags != languageFlags;
    } else {
        m_additionalCompileFlags = languageFlags;
        setDidChangeCompileFlags(false);
    }
    updateRunSettingsWindowFrame();
    const QString languageCommand = services.languageRunCommand(language);
    // A run command read from the file's attributes outlives the switch that follows the reading.
    if (m_keepRunCommandNextLanguageChange) {
        m_keepRunCommandNextLanguageChange = false;
        setDidChangeRunCommand(!language.isEmpty() && m_runCommand != languageCommand);
    } else {
        m_runCommand = languageCommand;
        setDidChangeRunCommand(false);
    }

    // A process still running was started under the previous language, so it is asked to stop.
    if (m_processing)
        Q_EMIT stopRequested();
    applyBreakpointsOfLanguage();
    // The annotations the linter added go first, so that those made for the previous language do
    // not mix with the results of the new pass.
    if (DocumentLinter* linter = switchContext().linter) {
        linter->removeAddedAnnotations(*this);
        linter->lintDocument(*this);
    }

    // The choice becomes the stored current language; choosing none removes the key instead of
    // storing an empty string.
    if (!switchContext().reopeningWindows) {
        if (!language.isEmpty()) {
            defaults.setObject(language, CurrentLanguageKey);
            services.noteLanguageUse(language);
        } else {
            defaults.removeObjectForKey(CurrentLanguageKey);
        }
    }
    // Sent last, so that receivers find the document's language settings already replaced.
    Q_EMIT currentLanguageChanged(language);
}

// With consoleTypeOnly, as after an edit of the console type, the live-console setting is left
// alone, and so is a position that did not come from the user's default.
void Document::applyConsoleSettingsOfLanguage(bool consoleTypeOnly)
{
    DocumentLanguageServices& services = detail::languageServices();
    const QString& language = m_currentLanguageUUID;
    m_consoleType = services.languageValue(language, LanguageKey::ConsoleType).toLongLong();
    if (!consoleTypeOnly)
        m_liveConsole = services.languageValue(language, LanguageKey::LiveConsole).toBool();
    m_consoleTypeSwitchable = services.languageValue(language, LanguageKey::ConsoleTypeSwitchable).toBool();
    Q_EMIT consoleSettingsChanged();
    if (consoleTypeOnly && !m_usingDefaultConsolePosition)
        return;
    // The language stores its position plus one, so that 0 can mean "use the default": 1 gives
    // position 0 and 2 gives position 1. A language without the value also reads as 0 and takes
    // the default.
    const qint64 position = services.languageValue(language, LanguageKey::ConsolePosition).toLongLong();
    qint64 newPosition;
    if (position != 0) {
        newPosition = position - 1;
        m_usingDefaultConsolePosition = false;
    } else {
        newPosition = UserDefaults::standard().integerForKey(QStringLiteral("ConsolePosition"));
        m_usingDefaultConsolePosition = true;
    }
    if (newPosition != m_consolePosition)
        setConsolePosition(newPosition);
}

void Document::setConsolePosition(qint64 position)
{
    if (position == m_consolePosition)
        return;
    m_consolePosition = position;
    Q_EMIT consolePositionChanged(position);
}

// Without a debugger script the editor stops keeping breakpoints and drops those it has; switching
// back does not bring them back.
void Document::applyBreakpointsOfLanguage()
{
    if (m_editor)
        m_editor->setKeepsBreakpoints(detail::languageServices().hasDebuggerScript(m_currentLanguageUUID));
}

// ---- Grammar and file type

void Document::updateSyntaxMode()
{
    // No language, or one that names no grammar, falls back to plain text. The grammar is set only
    // when it differs, which also spares the file type an update.
    QString grammar = detail::languageServices().languageGrammar(m_currentLanguageUUID);
    if (grammar.isEmpty())
        grammar = PlainTextGrammar;
    if (m_editor && grammar != m_editor->grammar()) {
        m_editor->setGrammar(grammar);
        noteEditorSyntaxModeChanged();
    }
}

void Document::noteEditorSyntaxModeChanged()
{
    // With a language set, the type follows the language and not the grammar. Only a document
    // without one takes its type from the grammar's extension, or plain text if the grammar has
    // none.
    if (!m_currentLanguageUUID.isEmpty() || !m_editor)
        return;
    const QString extension = detail::languageServices().grammarFileExtension(m_editor->grammar());
    setFileType(extension.isEmpty() ? PlainTextType : typeForExtension(extension));
}

// Only the first extension decides. No language means plain text, while a language without
// extensions gives the generic data type, as nothing tells its files apart.
QString Document::fileTypeForLanguage(const QString& uuid) const
{
    if (uuid.isEmpty())
        return PlainTextType;
    const QStringList extensions = detail::languageServices().languageFileExtensions(uuid);
    return extensions.isEmpty() ? DataType : typeForExtension(extensions.first());
}

bool Document::fileURLExtensionMatchesLanguage(const QString& uuid) const
{
    if (filePath().isEmpty())
        return false;
    // The suffix is what follows the last dot, put in lower case: "Main.CPP" is looked up as
    // "cpp", so the language's list has to be in lower case. A language without extensions matches
    // only files without a suffix, such as "Makefile".
    const QString extension = QFileInfo(filePath()).suffix();
    const QStringList extensions = detail::languageServices().languageFileExtensions(uuid);
    if (!extensions.isEmpty())
        return extensions.contains(extension.toLower());
    return extension.isEmpty();
}

// ---- Menus

void Document::languageMenuItemClicked(const QString& uuid, bool fromKeyEvent)
{
    // Control with the mouse leaves this document alone: the language is stored as the current one
    // before the action runs, so that a new document can pick it up. Key events are excluded
    // because Control may be part of the shortcut itself.
    if (!fromKeyEvent && (keyboardModifiers() & Qt::ControlModifier)) {
        UserDefaults::standard().setObject(uuid, CurrentLanguageKey);
        if (switchContext().newDocumentAction)
            switchContext().newDocumentAction();
        return;
    }
    if (!uuid.isEmpty()) {
        if (uuid == m_currentLanguageUUID)
            return;
        setCurrentLanguageUUID(uuid);
    } else {
        if (m_currentLanguageUUID.isEmpty() && (!m_editor || m_editor->grammar().isEmpty()))
            return;
        // With no language set already, the switch returns early and would leave a grammar picked
        // on its own in place. Setting plain text afterwards covers that case.
        setCurrentLanguageUUID(QString());
        if (m_editor)
            m_editor->setGrammar(PlainTextGrammar);
    }
    // Marked before the attributes are updated. Choosing the language already set returns above
    // and marks nothing.
    m_languageChosenByHand = true;
    updateLanguageExtendedAttributes();
}

// Clicking the submenu's own title picks a language for the user. If the document's language is
// among the submenu's, it stays, and only a Control click does something: it starts a new document
// in that language.
void Document::languageSubmenuAction(const QStringList& uuids, bool fromKeyEvent)
{
    if (!m_currentLanguageUUID.isEmpty() && uuids.contains(m_currentLanguageUUID)) {
        if (!fromKeyEvent && (keyboardModifiers() & Qt::ControlModifier)) {
            UserDefaults::standard().setObject(m_currentLanguageUUID, CurrentLanguageKey);
            if (switchContext().newDocumentAction)
                switchContext().newDocumentAction();
        }
        return;
    }
    // The first match in order of recent use wins: for a submenu of A and B and the order C, B, A,
    // it is B. Without a match nothing changes.
    for (const QString& uuid : detail::languageServices().languageUUIDsByMostRecent()) {
        if (uuids.contains(uuid)) {
            setCurrentLanguageUUID(uuid);
            m_languageChosenByHand = true;
            updateLanguageExtendedAttributes();
            return;
        }
    }
}

// ---- Edits of language definitions

void Document::observeLanguageNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Each handler acts for notifications about no particular language or about this document's.
    auto observe = [&](const QString& name, std::function<void()> handler) {
        // Every call adds a further set of observers, so this must run once per document. The
        // handlers capture the document and must not outlive it.
        m_languageObservers.push_back(
            center.addObserver(name, nullptr, [this, handler = std::move(handler)](const Notification& notification) {
                const QString uuid = notification.userInfo.value(LanguageUUIDKey).toString();
                if (uuid.isEmpty() || uuid == m_currentLanguageUUID)
                    handler();
            }));
    };
    // Goes past the helper's language filter, since the test here is whether this document's
    // language is still enabled. If not, the full switch to no language runs.
    m_languageObservers.push_back(
        center.addObserver(LanguagesChangedNotification, nullptr, [this](const Notification&) {
            if (m_currentLanguageUUID.isEmpty() || detail::languageServices().isLanguageEnabled(m_currentLanguageUUID))
                return;
            setCurrentLanguageUUID(QString());
        }));
    observe(LanguageGrammarDidChangeNotification, [this] { updateSyntaxMode(); });
    observe(LanguageFileExtensionsDidChangeNotification, [this] {
        if (filePath().isEmpty())
            setFileType(fileTypeForLanguage(m_currentLanguageUUID));
    });
    observe(LanguageConsoleTypeDidChangeNotification, [this] { applyConsoleSettingsOfLanguage(true); });
    observe(LanguageLiveConsoleDidChangeNotification, [this] {
        m_liveConsole
            = detail::languageServices().languageValue(m_currentLanguageUUID, LanguageKey::LiveConsole).toBool();
        Q_EMIT consoleSettingsChanged();
    });
    observe(LanguageCompilerFlagsDidChangeNotification, [this] {
        const QString flags = detail::languageServices().languageCompilerFlags(m_currentLanguageUUID);
        // Flags changed in the document survive an edit of the language. If the edit makes the
        // language's flags equal to them, the mark goes: with "-O2" here and the language edited
        // from "-O0" to "-O2", the document follows the language from then on.
        if (m_didChangeCompileFlags) {
            if (m_additionalCompileFlags == flags)
                setDidChangeCompileFlags(false);
        } else {
            m_additionalCompileFlags = flags;
        }
        Q_EMIT runSettingsChanged();
    });
    observe(LanguageCompilerScriptDidChangeNotification, [this] { updateRunSettingsWindowFrame(); });
    observe(LanguageDebuggerDidChangeNotification, [this] { applyBreakpointsOfLanguage(); });
    observe(LanguageRunCommandDidChangeNotification, [this] {
        // A run command changed in the document is kept, and no signal is sent because nothing
        // changed.
        if (m_didChangeRunCommand)
            return;
        m_runCommand = detail::languageServices().languageRunCommand(m_currentLanguageUUID);
        Q_EMIT runSettingsChanged();
    });
}

} // namespace qv
