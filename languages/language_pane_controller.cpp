/*
 * Keeps the pane's selected language and carries out its edits on the language store. An edit
 * changes the selected language, then posts the notification for its key and asks the store to
 * write the language. The store asks back for the selection through a provider, so a language must
 * be selected before it can be written. One flag silences reports while views are refilled or a
 * name is being corrected.
 */
#include "languages/language_pane_controller.h"

#include "languages/language_controller.h"
#include "languages/language_notifications.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <algorithm>

namespace qv {

LanguagePaneController::LanguagePaneController(LanguageController& store, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_trash(moveLanguageItemToTrash)
{
    // The lambda reads m_selected at each call, so later selections need no new registration.
    m_store.setSelectedLanguageProvider([this] { return m_selected; });
}

LanguagePaneController::~LanguagePaneController()
{
    // The provider captures this object, so it must be gone from the store before the object is.
    m_store.setSelectedLanguageProvider(nullptr);
}

QList<LanguageRef> LanguagePaneController::arrangedLanguages() const
{
    QList<LanguageRef> sorted = m_store.languages();
    std::stable_sort(sorted.begin(), sorted.end(), [](const LanguageRef& a, const LanguageRef& b) {
        const int folded = QString::compare(a->name(), b->name(), Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a->name(), b->name(), Qt::CaseSensitive) < 0;
    });
    return sorted;
}

int LanguagePaneController::rowOfLanguage(const LanguageRef& language) const
{
    // The row counts in the sorted list, not in store order, and is -1 for a language not held.
    return int(arrangedLanguages().indexOf(language));
}

void LanguagePaneController::selectLanguage(const LanguageRef& language)
{
    // A null or unknown language leaves the current selection as it is.
    if (!language || !m_store.languages().contains(language))
        return;
    m_selected = language;
    // Views refill their controls on this signal, and edits reported meanwhile must not count as
    // the user's. The earlier flag value is restored instead of false, because a caller may have
    // set it already.
    const bool ignoring = m_ignoreChanges;
    m_ignoreChanges = true;
    Q_EMIT selectionChanged();
    m_ignoreChanges = ignoring;
    m_defaults.setObject(language->uuid(), CurrentLanguageUUIDKey);
}

void LanguagePaneController::selectStoredLanguage()
{
    LanguageRef language = m_store.languageWithUUID(m_defaults.stringForKey(CurrentLanguageUUIDKey));
    const QList<LanguageRef> arranged = arrangedLanguages();
    // A missing or outdated uuid falls back to the first language by name; with an empty store
    // nothing is selected.
    if (!language && !arranged.isEmpty())
        language = arranged.first();
    selectLanguage(language);
}

void LanguagePaneController::post(const QString& name, bool withUUID)
{
    QVariantMap info;
    if (withUUID && m_selected)
        info.insert(LanguageUUIDKey, m_selected->uuid());
    NotificationCenter::defaultCenter().post(name, &m_store, info);
}

void LanguagePaneController::setLanguageValue(const QString& key, const QVariant& value)
{
    if (!m_selected)
        return;
    // The value is stored even while changes are ignored; only the notification and the save are
    // skipped.
    m_selected->setValue(key, value);
    languageValueDidChange(key);
}

void LanguagePaneController::languageValueDidChange(const QString& key)
{
    if (m_ignoreChanges || !m_selected)
        return;
    using namespace LanguageKey;
    if (key == Name) {
        // The flag keeps the corrected name and the views' response to the new order from being
        // reported as further edits. It was false on entry, so resetting it to false is right.
        m_ignoreChanges = true;
        // If another language is called "python", renaming this one to "Python" makes it "Python
        // 2".
        m_selected->setValue(Name, m_store.uniqueName(m_selected->name(), m_selected));
        Q_EMIT arrangementChanged();
        m_ignoreChanges = false;
        post(LanguagesChangedNotification, false);
    } else if (key == Grammar) {
        post(LanguageGrammarDidChangeNotification, true);
    } else if (key == FileExtensions) {
        // Recorded before posting, so that an observer reading the set already finds this
        // language.
        m_store.changedExtensionUUIDs().insert(m_selected->uuid());
        post(LanguageFileExtensionsDidChangeNotification, true);
    } else if (key == Enabled) {
        post(LanguagesChangedNotification, false);
    } else if (key == ConsoleType || key == ConsolePosition || key == ConsoleTypeSwitchable) {
        post(LanguageConsoleTypeDidChangeNotification, true);
    } else if (key == LiveConsole) {
        post(LanguageLiveConsoleDidChangeNotification, true);
    } else if (key == CompilerFlags) {
        post(LanguageCompilerFlagsDidChangeNotification, true);
    } else if (key == CompilerScript) {
        post(LanguageCompilerScriptDidChangeNotification, true);
    } else if (key == Debugger) {
        post(LanguageDebuggerDidChangeNotification, true);
    } else if (key == RunCommand) {
        post(LanguageRunCommandDidChangeNotification, true);
        // A changed run command is also announced as a debugger change, so observers of either get
        // word.
        post(LanguageDebuggerDidChangeNotification, true);
    }
    // Reached for every key, including those without a notification of their own.
    m_store.writeLanguagePlistForSelectedLanguage();
}

void LanguagePaneController::diagnosticsEntryDidChange(const QString& changedKey, const QString& entryUUID)
{
    if (m_ignoreChanges || !m_selected)
        return;
    QVariantMap info { { LanguageUUIDKey, m_selected->uuid() }, { QStringLiteral("changedKey"), changedKey },
        { QStringLiteral("uuid"), entryUUID } };
    NotificationCenter::defaultCenter().post(LanguageLintersDidChangeNotification, &m_store, info);
    m_store.writeLanguagePlistForSelectedLanguage();
}

Result<LanguageRef> LanguagePaneController::addLanguage()
{
    auto added = m_store.addLanguageNamed(m_store.uniqueName(QStringLiteral("Untitled")));
    if (!added) {
        qCWarning(QuorvelLog).noquote() << "Unable to add language. Error:" << added.error().message;
        return added;
    }
    // Views learn of the new row before it is selected, and the selection must precede the write,
    // which acts on the selected language.
    Q_EMIT arrangementChanged();
    selectLanguage(*added);
    m_store.writeLanguagePlistForSelectedLanguage();
    return added;
}

bool LanguagePaneController::canDeleteLanguage() const
{
    return m_store.languages().size() >= 2;
}

Result<void> LanguagePaneController::deleteLanguage(const LanguageRef& language)
{
    if (!canDeleteLanguage() || !language || !m_store.languages().contains(language))
        return Error { QStringLiteral("LanguagePane"), 1, QStringLiteral("The last language cannot be deleted.") };
    // The folder goes first: if the trash function fails, the list and selection are still
    // unchanged. An empty filename means there is no folder to move.
    if (!language->filename().isEmpty()) {
        const QString folder = m_store.languageDirectoryForLanguage(language);
        if (auto trashed = m_trash(folder); !trashed)
            return trashed.error();
    }
    // Taken before the removal, because afterwards the language has no row.
    const int row = rowOfLanguage(language);
    m_store.removeLanguage(language);
    Q_EMIT arrangementChanged();
    if (m_selected == language) {
        const QList<LanguageRef> arranged = arrangedLanguages();
        m_selected = nullptr;
        // The selection moves to the language now in the same row. Deleting row 2 of three leaves
        // rows 0 and 1, so the clamp picks row 1.
        if (!arranged.isEmpty())
            selectLanguage(arranged.at(std::clamp(row, 0, int(arranged.size()) - 1)));
    }
    post(LanguagesChangedNotification, false);
    return {};
}

} // namespace qv
