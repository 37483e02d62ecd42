/*
 * Builds the controllers behind the preferences window and routes requests for a pane, a language
 * or a linter to them. forProgram() gathers the stores and callbacks, the window's constructor
 * turns each pane description into a controller through makePane(), and the finished list goes to
 * Preferences, which owns it from then on. The Languages pane is also remembered in m_languages,
 * and the language and linter requests do nothing when it was not made. Pane indexes count the
 * controllers that were made, in their order.
 */
#include "app/preferences_panes.h"

#include "app/app_delegate.h"
#include "app/keyboard_preferences.h"
#include "diagnostics/lint_controller.h"
#include "diagnostics/lint_controller_service.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/freestanding_editor.h"
#include "keybindings/key_display_names.h"
#include "languages/diagnostics_settings.h"
#include "languages/language_controller.h"
#include "languages/ui/languages_preferences_view_controller.h"
#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"
#include "preferences/color_controller.h"
#include "preferences/colors_preferences_view_controller.h"
#include "preferences/preferences_window.h"
#include "preferences/scopes_panel.h"
#include "preferences/settings_view_preferences_view_controller.h"
#include "preferences/shell_preferences_view_controller.h"
#include "run/run_helper.h"
#include "syntax/grammar/grammar_controller.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

namespace qv {

namespace {

// The run command's field: the editor's own small code field, so that commands are coloured and
// edited like code.
class EditorTextField : public LanguagesTextField {
public:
    // The container is created first because it becomes the editor's parent. `multiline` decides
    // the heights as well as the ruler and the scroll bars: 44 for a single line, and 160 with a
    // minimum of 100 for several.
    EditorTextField(QWidget* parent, bool multiline)
        : m_container(new EditorContainerView(parent))
        , m_editor(new FreestandingEditor(QRectF(0, 0, 300, multiline ? 160 : 44), m_container))
    {
        m_container->setMinimumHeight(multiline ? 100 : 44);
        // One line scrolls sideways with the caret, as a line edit does, without bars or line numbers.
        m_editor->setShowsRulerView(multiline);
        m_editor->viewManager()->setShowsScrollBars(multiline);
        m_editor->setBindingString(QString());
    }
    QWidget* widget() override { return m_container; }
    QWidget* focusWidget() override { return m_editor; }
    QString text() const override { return m_editor->text(); }
    void setText(const QString& text) override { m_editor->setBindingString(text); }
    void setEditedHandler(std::function<void()> handler) override
    {
        // The edited text is dropped here, since the handler takes no argument; its receiver reads
        // the current text through text().
        m_editor->setBindingHandler([handler = std::move(handler)](const QString&) { handler(); });
    }
    void setEditable(bool editable) override { m_editor->setEditable(editable); }
    void setGrammar(const QString& scopeName) override
    {
        // An empty scope name leaves the grammar set before in place instead of clearing it.
        if (!scopeName.isEmpty())
            m_editor->setGrammar(scopeName);
    }

private:
    // Has to stay declared before m_editor, whose initialiser uses it. This class deletes neither
    // of the two.
    EditorContainerView* m_container;
    FreestandingEditor* m_editor;
};

} // namespace

// The callbacks hold the delegate by reference, so it has to outlive these sources and each pane
// that was given one of them.
PreferencePaneSources PreferencePaneSources::forProgram(AppDelegate& delegate)
{
    PreferencePaneSources sources;
    sources.defaults = &delegate.userDefaults();
    sources.settingsItems = delegate.defaults();
    sources.languages = &LanguageController::shared();
    sources.colors = &ColorController::shared();
    sources.openDocument
        = [&delegate](const QString& path) { delegate.openArguments({ path }, QDir::currentPath()); };
    sources.fillEncodingMenu = [&delegate](QMenu* menu) { delegate.encodingMenuNeedsUpdate(menu); };
    sources.showPreferences
        = [&delegate](const QString& identifier) { delegate.showPreferencesViewControllerWithIdentifier(identifier); };
    sources.grammars = &GrammarController::sharedInstance();
    return sources;
}

// `sources.defaults` must not be null, as it is dereferenced here. m_sources has to be initialised
// before m_defaultsController, which reads from it. The panes are made last because makePane()
// hands out m_defaultsController and m_lint.
ProgramPreferencesWindow::ProgramPreferencesWindow(
    const QList<PreferencesWindow::Pane>& panes, PreferencePaneSources sources)
    : m_sources(std::move(sources))
    , m_defaultsController(std::make_unique<UserDefaultsController>(*m_sources.defaults))
    , m_lint(std::make_unique<LintControllerService>(LintController::shared()))
{
    Preferences::Panes controllers;
    for (const PreferencesWindow::Pane& pane : panes) {
        // A pane for which makePane() returns null is left out of the window.
        if (auto controller = makePane(pane))
            controllers.push_back(std::move(controller));
    }
    // m_preferences is the last member declared and so the first destroyed, which lets the panes
    // go while the defaults controller and the lint service they were given still exist.
    m_preferences = std::make_unique<Preferences>(std::move(controllers), *m_sources.defaults);
}

// Defaulted here and not in the header, where the types held by the unique_ptr members are only
// declared; deleting them needs the full types.
ProgramPreferencesWindow::~ProgramPreferencesWindow() = default;

// The settings prefix is tested first, so a pane that has one becomes a settings view whatever its
// identifier is. Otherwise the identifier chooses the controller, and an unknown one, or one whose
// store is null, gives null.
std::unique_ptr<PreferencesViewControllerProtocol> ProgramPreferencesWindow::makePane(
    const PreferencesWindow::Pane& pane)
{
    if (!pane.settingsPrefix.isEmpty()) {
        // General a gear, Text Editing a pencil, Advanced "more" where the icon theme has none.
        const QIcon icon = pane.settingsPrefix == QLatin1String("general")
            ? preferencesToolbarImage(QStringLiteral("preferences-system"), QStringLiteral("advanced"))
            : pane.settingsPrefix == QLatin1String("text")
            ? preferencesToolbarImage(QStringLiteral("accessories-text-editor"), QStringLiteral("fixme"))
            : preferencesToolbarImage(QStringLiteral("preferences-other"), QStringLiteral("todo"));
        return std::make_unique<SettingsViewPreferencesViewController>(pane.identifier, pane.identifier, icon,
            pane.settingsPrefix, pane.showsCategories, m_sources.settingsItems,
            *m_defaultsController);
    }
    if (pane.identifier == LanguagesPreferencesViewController::Identifier && m_sources.languages) {
        auto languages = std::make_unique<LanguagesPreferencesViewController>(*m_sources.languages, *m_sources.defaults);
        // The factory hands the pane this file's EditorTextField through the LanguagesTextField
        // interface, so the pane needs no knowledge of the editor.
        languages->setTextFieldFactory(
            [](QWidget* parent, bool multiline) { return std::make_unique<EditorTextField>(parent, multiline); });
        // The pane gets a plain pointer; the service stays owned by this window.
        languages->setLintService(m_lint.get());
        languages->setDocumentOpener(m_sources.openDocument);
        languages->setEncodingMenuFiller(m_sources.fillEncodingMenu);
        languages->setPreferencesNavigator(m_sources.showPreferences);
        languages->setGrammarController(m_sources.grammars);
        languages->setKeyEquivalentTitleFunction(
            [](const QString& keyEquivalent) { return KeyDisplayNames::shortcutText(keyEquivalent); });
        // Taken before the return gives ownership away. The pointer stays valid as long as
        // m_preferences holds the pane.
        m_languages = languages.get();
        return languages;
    }
    if (pane.identifier == QLatin1String("Themes") && m_sources.colors)
        return std::make_unique<ColorsPreferencesViewController>(*m_sources.colors);
    if (pane.identifier == QLatin1String("Key Bindings"))
        return makeKeyboardPreferencesPane();
    if (pane.identifier == QLatin1String("Shell")) {
        // Bundles how to read the determined path, how to refresh it and the notification that
        // tells of a change, so that the Shell pane reaches RunHelper only through this value.
        ShellPathSource path { [] { return RunHelper::automaticallyDeterminedPathVariable(); },
            [] { RunHelper::refreshAutomaticallyDeterminedPathVariable(); },
            RunHelper::PathVariableDidChangeNotification };
        return std::make_unique<ShellPreferencesViewController>(*m_sources.defaults, std::move(path));
    }
    return nullptr;
}

void ProgramPreferencesWindow::showWindow()
{
    m_preferences->showWindow();
}

// An index out of range is ignored. A valid one takes the same route as a click in the toolbar.
void ProgramPreferencesWindow::selectPane(int index)
{
    const QList<PreferencesViewControllerProtocol*> panes = m_preferences->viewControllers();
    if (index >= 0 && index < panes.size())
        m_preferences->toolbarItemClicked(panes.at(index)->identifier());
}

void ProgramPreferencesWindow::navigateToIdentifierPrefix(int index, const QString& identifier)
{
    const QList<PreferencesViewControllerProtocol*> panes = m_preferences->viewControllers();
    if (index < 0 || index >= panes.size())
        return;
    // Only settings views can navigate to an identifier; for other kinds of pane the cast gives
    // null and the request is dropped.
    if (auto* settings = dynamic_cast<SettingsViewPreferencesViewController*>(panes.at(index)))
        settings->navigateToIdentifierPrefix(identifier);
}

void ProgramPreferencesWindow::showLanguage(const QString& languageUUID, LanguageTab tab)
{
    if (!m_languages || !m_sources.languages)
        return;
    // The language is selected before the tab, so that the tab opens for the requested language.
    m_languages->selectLanguage(m_sources.languages->languageWithUUID(languageUUID));
    switch (tab) {
    case LanguageTab::Settings:
        m_languages->selectSettingsTab();
        break;
    case LanguageTab::Documentation:
        m_languages->selectDocsTab();
        break;
    case LanguageTab::Diagnostics:
        // The empty variant names no linter; showLinter() passes a list instead.
        m_languages->selectLintTab(QVariant());
        break;
    }
}

void ProgramPreferencesWindow::showLinter(const QString& languageUUID, const QString& lintUUID)
{
    // The list holds the language's UUID first and the linter's second, so no separate call to
    // selectLanguage() is made here.
    if (m_languages)
        m_languages->selectLintTab(QVariantList { languageUUID, lintUUID });
}

void ProgramPreferencesWindow::editAutomaticFixes()
{
    if (m_languages)
        m_languages->editAutomaticFixes();
}

void ProgramPreferencesWindow::editIgnoredDiagnostics()
{
    if (m_languages)
        m_languages->editIgnoredDiagnostics();
}

// The provider runs only when the scopes panel asks for the pane, and it holds the delegate by
// reference, so the delegate has to outlive its use.
void installThemesPaneProvider(AppDelegate& delegate, ColorController& colors)
{
    colors.scopesPanelController().setThemesPaneProvider([&delegate]() -> ColorsPreferencesViewController* {
        const QString themes = QStringLiteral("Themes");
        // Showing the pane comes before asking the delegate for its window, so the lookup sees the
        // window as it is after that call. A negative result means the pane could not be shown.
        if (delegate.showPreferencesViewControllerWithIdentifier(themes) < 0)
            return nullptr;
        // Gives null when there is no window or it is of another class; the provider then returns
        // null as well.
        auto* window = dynamic_cast<ProgramPreferencesWindow*>(delegate.preferencesWindow());
        return window ? dynamic_cast<ColorsPreferencesViewController*>(
                            window->preferences().viewControllerWithIdentifier(themes))
                      : nullptr;
    });
}

} // namespace qv
