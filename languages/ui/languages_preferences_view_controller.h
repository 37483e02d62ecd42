#pragma once

#include "languages/language_definition.h"
#include "languages/language_trash.h"
#include "languages/ui/stacked_row_view.h"
#include "preferences/preferences_alert.h"
#include "preferences/preferences_window.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QCheckBox;

namespace qv {

class LanguageController;
class LanguagePaneController;
class LintService;
class UserDefaults;

// A one-line text field of the pane (the run command). The application hands in the editor's stand-alone
// field; a plain line edit serves otherwise.
class LanguagesTextField {
public:
    virtual ~LanguagesTextField() = default;
    virtual QWidget* widget() = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // Called after each edit the user makes.
    virtual void setEditedHandler(std::function<void()> handler) = 0;
};
using LanguagesTextFieldFactory = std::function<std::unique_ptr<LanguagesTextField>(QWidget* parent)>;

// The Languages pane: the languages on the left, and for the selected one tabs with its settings, its
// templates, its documentation sources and its diagnostics. Every edit goes through the pane
// controller, which reports it and schedules the save.
class LanguagesPreferencesViewController : public QObject,
                                           public PreferencesViewControllerProtocol,
                                           private StackedRowViewDelegate {
    Q_OBJECT
public:
    static inline const QString Identifier = QStringLiteral("Languages");

    LanguagesPreferencesViewController(LanguageController& store, UserDefaults& defaults, QObject* parent = nullptr);
    ~LanguagesPreferencesViewController() override;

    QString identifier() const override { return Identifier; }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return Identifier; }
    QWidget* view() override;
    void preferencesViewWillDisappear() override;

    void setAlertPresenter(AlertPresenter presenter) { m_alert = std::move(presenter); }
    void setTrashFunction(LanguageTrashFunction trash);
    void setTextFieldFactory(LanguagesTextFieldFactory factory) { m_textFieldFactory = std::move(factory); }
    void setLintService(LintService* service) { m_lint = service; }

    LanguagePaneController& controller() const { return *m_controller; }

    // What other parts call in with.
    void selectLanguage(const LanguageRef& language);
    void selectSettingsTab();
    void selectDocsTab();
    void selectLintTab();

    // The list's actions; the row is the clicked one, or -1 for the selection.
    void addLanguage();
    void renameLanguage(int row = -1);
    void deleteLanguage(int row = -1);
    void addTemplate();
    void deleteTemplate();

    QListWidget* languageList() const { return m_list; }
    QTabWidget* tabs() const { return m_tabs; }
    LanguagesTextField* runCommandField() const { return m_runCommand.get(); }
    QToolButton* tabModeButton() const { return m_tabMode; }
    QTableWidget* templateTable() const { return m_templates; }
    StackedRowView* diagnosticsRows() const { return m_lintRows; }

private:
    void buildView();
    void reloadList();
    void showSelectedLanguage();
    void reloadTemplates();
    LanguageRef languageAtRow(int row) const;
    QVariantList templatesOfSelection() const;
    void storeTemplates(const QVariantList& templates);
    void templateCellEdited(int row, int column);

    // Diagnostics rows.
    int numberOfRowsForStackedRowView(StackedRowView& view) override;
    QWidget* viewForRow(StackedRowView& view, int row) override;
    void didLoadRow(StackedRowView& view, int row, QWidget* rowView) override;
    void shouldAddRow(StackedRowView& view, const AddHandler& handler) override;
    void shouldDeleteRow(StackedRowView& view, int row, const std::function<void(bool)>& handler) override;
    bool canExchangeRows() const override { return true; }
    void shouldExchangeRows(StackedRowView& view, int row, int otherRow) override;
    void setDiagnosticValue(const QString& uuid, const QString& key, const QVariant& value);

    LanguageController& m_store;
    UserDefaults& m_defaults;
    std::unique_ptr<LanguagePaneController> m_controller;
    AlertPresenter m_alert;
    LanguageTrashFunction m_trash;
    LanguagesTextFieldFactory m_textFieldFactory;
    LintService* m_lint = nullptr;
    QPointer<QWidget> m_view;
    QListWidget* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::unique_ptr<LanguagesTextField> m_runCommand;
    QLineEdit* m_extensions = nullptr;
    QLineEdit* m_compilerFlags = nullptr;
    QCheckBox* m_enabled = nullptr;
    QToolButton* m_tabMode = nullptr;
    QTableWidget* m_templates = nullptr;
    StackedRowView* m_lintRows = nullptr;
    bool m_loading = false;
};

} // namespace qv
