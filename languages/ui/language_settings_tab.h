#pragma once

#include "languages/language_menus.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QLabel;
class QToolButton;

namespace qv {

class GrammarController;
class LanguageController;
class LanguagePaneController;
class LanguagesTextField;
class UserDefaults;
struct LanguagePaneServices;

// The settings tab of the Languages pane: the selected language's run command, grammar, file
// extensions, compile flags and compile script, output encoding, debugger, console and tab mode, and
// whether it is enabled. Every edit goes through the pane controller, which reports and saves it.
// Main thread only.
class LanguageSettingsTab : public QWidget {
    Q_OBJECT
public:
    // Tags of the console pop-up's items: types, positions, and the two switches.
    static const QList<LanguageMenus::ConsoleItem>& consoleItems();
    // Debugger pop-up: the item that shows the Debuggers folder.
    static inline const QString ShowDebuggersDirectoryItem = QStringLiteral("Show Debuggers Directory");

    LanguageSettingsTab(LanguageController& store, LanguagePaneController& pane, UserDefaults& defaults,
        LanguagePaneServices& services, QWidget* parent = nullptr);
    ~LanguageSettingsTab() override;

    // Grammars come from here once set; without, the grammar pop-up shows the scope name only.
    void setGrammarController(GrammarController* grammars)
    {
        m_grammars = grammars;
        updateSyntaxMenu();
    }

    // Shows the selected language.
    void showSelectedLanguage();
    // The names of the debugger bundles, again from the Debuggers folder.
    void updateDebuggerMenu();
    // The encodings again (the application's list arrives after the pane was built).
    void updateEncodingPopUp();
    // Rebuilds the grammar menu (after an import).
    void updateSyntaxMenu();
    // Imports the grammar file (or the grammars of a bundle folder) and gives the first one to the
    // selected language; an alert names a file that could not be imported. True when one was imported.
    bool importGrammarFile(const QString& path);
    void chooseGrammarFile();
    void editCompilerScript();

    LanguagesTextField* runCommandField() const { return m_runCommand.get(); }
    QToolButton* grammarButton() const { return m_grammar; }
    QLineEdit* extensionsField() const { return m_extensions; }
    QLineEdit* compilerFlagsField() const { return m_compilerFlags; }
    QCheckBox* compilerScriptButton() const { return m_compilerScript; }
    QComboBox* encodingPopUp() const { return m_encoding; }
    QComboBox* debuggerPopUp() const { return m_debugger; }
    QToolButton* consoleTypeButton() const { return m_console; }
    QToolButton* tabModeButton() const { return m_tabMode; }
    QCheckBox* enabledButton() const { return m_enabled; }

private:
    void build();
    void updateTabModePopUpButton();
    void updateConsoleTypePopUpButton();
    void updateGrammarTitle();
    void selectEncoding();
    void selectDebugger();

    LanguageController& m_store;
    LanguagePaneController& m_pane;
    UserDefaults& m_defaults;
    LanguagePaneServices& m_services;
    GrammarController* m_grammars = nullptr;
    bool m_loading = false;

    std::unique_ptr<LanguagesTextField> m_runCommand;
    QToolButton* m_grammar = nullptr;
    // What was wrong with the user's grammar files; hidden when nothing was.
    QLabel* m_grammarProblems = nullptr;
    QMenu* m_syntaxMenu = nullptr;
    QLineEdit* m_extensions = nullptr;
    QLineEdit* m_compilerFlags = nullptr;
    QCheckBox* m_compilerScript = nullptr;
    QPushButton* m_editCompilerScript = nullptr;
    QComboBox* m_encoding = nullptr;
    QComboBox* m_debugger = nullptr;
    QToolButton* m_console = nullptr;
    QToolButton* m_tabMode = nullptr;
    QCheckBox* m_enabled = nullptr;
};

} // namespace qv
