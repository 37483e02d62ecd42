#pragma once

#include "languages/language_definition.h"
#include "languages/ui/language_pane_services.h"
#include "languages/ui/stacked_row_view.h"
#include "platform/observer_token.h"
#include "preferences/preferences_window.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace qv {

class GrammarController;
class LanguageController;
class LanguageDocsTab;
class LanguagePaneController;
class LanguageSettingsTab;
class LintService;
class UserDefaults;

// The Languages pane: the languages on the left, and for the selected one tabs with its settings, its
// templates, its documentation sources and its diagnostics. Every edit goes through the pane
// controller, which reports it and schedules the save.
class LanguagesPreferencesViewController : public QObject,
                                           public PreferencesViewControllerProtocol,
                                           private StackedRowViewDelegate {
    Q_OBJECT
public:
    static inline const QString Identifier = QStringLiteral("Languages");
    static inline const QString AutoFixDiagnosticsKey = QStringLiteral("AutoFixDiagnostics");

    LanguagesPreferencesViewController(LanguageController& store, UserDefaults& defaults, QObject* parent = nullptr);
    ~LanguagesPreferencesViewController() override;

    QString identifier() const override { return Identifier; }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return Identifier; }
    QWidget* view() override;
    void preferencesViewWillAppear() override;
    void preferencesViewWillDisappear() override;

    // What the pane reaches outside itself; set before the view is made.
    void setAlertPresenter(AlertPresenter presenter) { m_services.alert = std::move(presenter); }
    void setTrashFunction(LanguageTrashFunction trash);
    void setTextFieldFactory(LanguagesTextFieldFactory factory) { m_services.textFieldFactory = std::move(factory); }
    void setLintService(LintService* service) { m_lint = service; }
    void setDocumentOpener(std::function<void(const QString&)> opener) { m_services.openDocument = std::move(opener); }
    void setEncodingMenuFiller(std::function<void(QMenu*)> filler);
    void setPreferencesNavigator(std::function<void(const QString&)> navigator)
    {
        m_services.showPreferences = std::move(navigator);
    }
    void setGrammarController(GrammarController* grammars);
    void setKeyEquivalentTitleFunction(std::function<QString(const QString&)> title)
    {
        m_services.keyEquivalentTitle = std::move(title);
    }

    LanguagePaneController& controller() const { return *m_controller; }

    // What other parts call in with.
    void selectLanguage(const LanguageRef& language);
    void selectSettingsTab();
    void selectDocsTab();
    // Shows the diagnostics tab. A sender of [language uuid, entry uuid] (a list) also selects that
    // language and expands that entry's row alone, scrolled into view.
    void selectLintTab(const QVariant& sender = QVariant());

    // The list's actions; the row is the clicked one, or -1 for the selection.
    void addLanguage();
    void renameLanguage(int row = -1);
    void deleteLanguage(int row = -1);
    // A copy of the language under the next free name, selected and ready to be renamed.
    void duplicateLanguage(int row = -1);
    // The bundle actions: panels and questions over the pane's window.
    void importLanguage();
    void exportLanguage(int row = -1);
    void resetLanguage(int row = -1);
    void resetAllLanguages();
    void addTemplate();
    void deleteTemplate();
    void templateDefaultButtonClicked();

    // The diagnostics tab's global lists. The fixes are edited in a window-modal sheet, returned.
    QDialog* editAutomaticFixes();
    void editIgnoredDiagnostics();
    void showDiagnosticsOptions();

    QListWidget* languageList() const { return m_list; }
    QTabWidget* tabs() const { return m_tabs; }
    LanguageSettingsTab* settingsTab() const { return m_settings; }
    LanguageDocsTab* docsTab() const { return m_docs; }
    LanguagesTextField* runCommandField() const;
    QToolButton* tabModeButton() const;
    QTableWidget* templateTable() const { return m_templates; }
    LanguagesTextField* templateEditor() const { return m_templateEditor.get(); }
    QPushButton* templateDefaultButton() const { return m_templateDefault; }
    StackedRowView* diagnosticsRows() const { return m_lintRows; }
    QWidget* diagnosticsTab() const { return m_lintTab; }

private:
    void buildView();
    // The list's menu (contextual, and the action button's); `row` is the clicked row or -1.
    void fillLanguageMenu(QMenu* menu, int row);
    LanguageRef targetLanguage(int row) const;
    void languagesChangedElsewhere();
    QWidget* buildTemplatesTab();
    QWidget* buildDiagnosticsTab();
    void reloadList();
    void showSelectedLanguage();
    void reloadTemplates();
    void showSelectedTemplate();
    void updateTemplateDefaultButton();
    LanguageRef languageAtRow(int row) const;
    QVariantList templatesOfSelection() const;
    void storeTemplates(const QVariantList& templates);
    void templateCellEdited(int row, int column);

    // Diagnostics rows.
    int numberOfRowsForStackedRowView(StackedRowView& view) override;
    QWidget* viewForRow(StackedRowView& view, int row) override;
    void shouldAddRow(StackedRowView& view, const AddHandler& handler) override;
    void shouldDeleteRow(StackedRowView& view, int row, const std::function<void(bool)>& handler) override;
    bool canExchangeRows() const override { return true; }
    void shouldExchangeRows(StackedRowView& view, int row, int otherRow) override;

    LanguageController& m_store;
    UserDefaults& m_defaults;
    std::unique_ptr<LanguagePaneController> m_controller;
    LanguagePaneServices m_services;
    LintService* m_lint = nullptr;
    GrammarController* m_grammars = nullptr;
    QPointer<QWidget> m_view;
    QListWidget* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    LanguageSettingsTab* m_settings = nullptr;
    LanguageDocsTab* m_docs = nullptr;
    QTableWidget* m_templates = nullptr;
    std::unique_ptr<LanguagesTextField> m_templateEditor;
    QPushButton* m_templateDefault = nullptr;
    QWidget* m_lintTab = nullptr;
    QCheckBox* m_onlyOwnDiagnostics = nullptr;
    StackedRowView* m_lintRows = nullptr;
    bool m_loading = false;
    ObserverToken m_languagesObserver;
};

} // namespace qv
