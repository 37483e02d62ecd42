#pragma once

#include "languages/language_definition.h"
#include "platform/observer_token.h"

#include <QFrame>
#include <QPair>

#include <memory>

class QCheckBox;
class QComboBox;
class QDialog;
class QMenu;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qv {
class KeyEquivalentField;
class LanguagesTextField;
}

namespace qv {

class LanguageController;
class LanguagePaneController;
class LintService;
struct LanguagePaneServices;

// One row of the diagnostics tab: a language's diagnostics entry, found by its uuid. The top line holds
// the disclosure button, the name and the update pull-down; the part below, shown while the row is
// expanded, the type, the command, the compiler flags, how the output is read (with the pattern or the
// parser script) and the keyboard shortcut. Field edits are reported like the user's edits of the
// language (LanguageLintersDidChangeNotification with the changed key); the pop-ups' own choices are
// stored without a notification. Main thread only.
class LintViewController : public QFrame {
    Q_OBJECT
public:
    // Type items below the built-in linters: tag and title. The titles feed the renaming on a type change.
    static const QList<QPair<int, QString>>& typeItems();
    static constexpr int OutputModeRegex = 1;
    static constexpr int OutputModeScript = 2;
    static constexpr int OutputModeCheckStyle = 3;

    LintViewController(LanguageController& store, LanguagePaneController& pane, LintService* lint,
        LanguagePaneServices& services, LanguageRef language, QString uuid, QWidget* parent = nullptr);
    ~LintViewController() override;

    QString uuid() const { return m_uuid; }
    LanguageRef language() const { return m_language; }
    // The entry as the language holds it now; empty once it is gone.
    QVariantMap entry() const;

    // The pop-ups' states from the entry (types 2 and 3 are corrected to "On Run" here).
    void updatePopUps();
    bool isExpanded() const;
    void expand(bool expanded = true);
    // Focuses the name with its text selected.
    void editName();

    // The update pull-down's and the output-mode pop-up's choices.
    void chooseUpdateItem(int tag, const QString& identifier);
    void chooseOutputMode(int index);
    // The type pop-up's choice: stores the type, renames the entry when it still bears a type's name.
    void chooseType(int index);
    // Opens the parser script (the shared one when the entry uses another's), made from the shipped one
    // when missing.
    void editDiagnosticsScript();
    // The test run's menu: the open documents of the language (choosing one runs the entry on it), or
    // a line saying there are none. The caller owns it.
    QMenu* makeTestRunMenu();
    // Shows what a test run found in a window-modal sheet, returned.
    QDialog* showTestRunResult(qsizetype diagnostics, const QVariant& output);

    QToolButton* disclosureButton() const { return m_disclosure; }
    QLineEdit* nameField() const { return m_name; }
    QToolButton* updateButton() const { return m_update; }
    QComboBox* typePopUp() const { return m_type; }
    QComboBox* outputModePopUp() const { return m_outputMode; }
    QLineEdit* commandField() const { return m_command; }
    QLineEdit* compilerFlagsField() const { return m_compilerFlags; }
    // Options bits 1 and 2: the entry's own compiler flags, and whether the document's come first.
    QCheckBox* ownCompilerFlagsButton() const { return m_ownFlags; }
    QCheckBox* afterDocumentFlagsButton() const { return m_afterDocumentFlags; }
    // The output pattern, coloured as a regular expression where the field can.
    LanguagesTextField* regexField() const { return m_regex.get(); }
    QPushButton* editScriptButton() const { return m_editScript; }
    KeyEquivalentField* keyEquivalentField() const { return m_keyEquivalent; }
    // Shown only while the lint service can make test runs.
    QPushButton* testRunButton() const { return m_testRun; }

private:
    void build();
    void load();
    // An edit made through the row's fields: stored in the entry and reported.
    void fieldEdited(const QString& key, const QVariant& value);
    // A choice of the pop-ups: stored and saved without a notification.
    void storeQuietly(const QString& key, const QVariant& value);
    void updateUpdateMenu();
    void updateOutputModePopUp();
    void updateVisibility();
    void toggleOption(int bit, bool on);

    LanguageController& m_store;
    LanguagePaneController& m_pane;
    LintService* m_lint;
    LanguagePaneServices& m_services;
    LanguageRef m_language;
    QString m_uuid;
    ObserverToken m_lintersObserver;
    bool m_updating = false;

    QToolButton* m_disclosure = nullptr;
    QLineEdit* m_name = nullptr;
    QToolButton* m_update = nullptr;
    QWidget* m_expandView = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_command = nullptr;
    QLineEdit* m_compilerFlags = nullptr;
    QCheckBox* m_ownFlags = nullptr;
    QCheckBox* m_afterDocumentFlags = nullptr;
    QComboBox* m_outputMode = nullptr;
    std::unique_ptr<LanguagesTextField> m_regex;
    QPushButton* m_editScript = nullptr;
    KeyEquivalentField* m_keyEquivalent = nullptr;
    QPushButton* m_testRun = nullptr;
};

} // namespace qv
