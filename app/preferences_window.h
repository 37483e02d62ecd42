#pragma once

#include <QList>
#include <QString>

namespace qv {

// The preferences window as the application shell drives it: made once with the panes in toolbar
// order, shown on the pane shown last, switched to a pane. The preferences layer supplies the window
// (AppDelegate::setPreferencesWindowFactory).
class PreferencesWindow {
public:
    struct Pane {
        QString identifier; // also the toolbar label
        QString settingsPrefix; // the settings pane's prefix ("general", "text", "advanced"); empty otherwise
        bool showsCategories = false;
    };

    virtual ~PreferencesWindow() = default;
    virtual void showWindow() = 0;
    virtual void selectPane(int index) = 0;
    // A settings pane scrolls and switches to the settings under the identifier path.
    virtual void navigateToIdentifierPrefix(int index, const QString& identifier) = 0;

    // The Languages pane: the language selected and one of its tabs shown.
    enum class LanguageTab { Settings, Documentation, Diagnostics };
    virtual void showLanguage(const QString& languageUUID, LanguageTab tab)
    {
        Q_UNUSED(languageUUID);
        Q_UNUSED(tab);
    }
    // The Languages pane on a language's diagnostics tab with one linter opened.
    virtual void showLinter(const QString& languageUUID, const QString& lintUUID)
    {
        Q_UNUSED(lintUUID);
        showLanguage(languageUUID, LanguageTab::Diagnostics);
    }
    // The Languages pane's editors of the automatic fixes and of the ignored diagnostic messages.
    virtual void editAutomaticFixes() { }
    virtual void editIgnoredDiagnostics() { }
};

} // namespace qv
