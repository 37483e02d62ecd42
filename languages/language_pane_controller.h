#pragma once

#include "languages/language_definition.h"
#include "languages/language_trash.h"
#include "platform/error.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace qv {

class LanguageController;
class UserDefaults;

// The Languages pane's side of the language store: the list of languages as the pane shows it, the
// selected language, and every edit the pane makes. An edit goes through setLanguageValue(), which
// stores the value in the selected language, posts the notification of that key and schedules the save,
// the way a user's edit in the pane must be reported. Main thread only.
class LanguagePaneController : public QObject {
    Q_OBJECT
public:
    static inline const QString CurrentLanguageUUIDKey = QStringLiteral("CurrentLanguageUUID");

    LanguagePaneController(LanguageController& store, UserDefaults& defaults, QObject* parent = nullptr);
    ~LanguagePaneController() override;

    LanguageController& store() const { return m_store; }

    // All languages sorted by name, ignoring case (names equal but for case in a fixed order).
    QList<LanguageRef> arrangedLanguages() const;
    int rowOfLanguage(const LanguageRef& language) const;

    LanguageRef selectedLanguage() const { return m_selected; }
    // Selects the language (nothing for one the store does not hold) and remembers it in
    // "CurrentLanguageUUID"; nothing is written to disk.
    void selectLanguage(const LanguageRef& language);
    // The language named by "CurrentLanguageUUID", else the first one.
    void selectStoredLanguage();

    // While set, edits are stored but not reported.
    bool ignoreChanges() const { return m_ignoreChanges; }
    void setIgnoreChanges(bool ignore) { m_ignoreChanges = ignore; }

    // Stores the value in the selected language and reports the edit.
    void setLanguageValue(const QString& key, const QVariant& value);
    // Reports an edit of the key already made in the selected language.
    void languageValueDidChange(const QString& key);
    // Reports an edit of a diagnostics entry's key (`changedKey` is the key, `entryUUID` the entry's).
    void diagnosticsEntryDidChange(const QString& changedKey, const QString& entryUUID);

    // A new language "Untitled" (numbered when taken), selected; an error when its folder could not be made.
    Result<LanguageRef> addLanguage();
    // Deleting needs at least two languages.
    bool canDeleteLanguage() const;
    // Moves the language's folder to the trash and takes it out of the list. A language whose folder
    // could not be moved stays, and the error says why. A language without folder just goes.
    Result<void> deleteLanguage(const LanguageRef& language);
    void setTrashFunction(LanguageTrashFunction trash) { m_trash = std::move(trash); }

Q_SIGNALS:
    // The selection changed: views show the new language.
    void selectionChanged();
    // Languages were added, removed, renamed or re-sorted.
    void arrangementChanged();

private:
    void post(const QString& name, bool withUUID);

    LanguageController& m_store;
    UserDefaults& m_defaults;
    LanguageRef m_selected;
    bool m_ignoreChanges = false;
    LanguageTrashFunction m_trash;
};

} // namespace qv
