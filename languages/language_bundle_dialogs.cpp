/*
 * Runs the user's side of importing, exporting and resetting languages: the questions and panels
 * come first, then a call on the controller, whose failure ends in a beep or a log line.
 * importLanguage() picks a folder for importLanguageBundle(), which gives the controller
 * confirmLanguageImport() as a callback, so the question appears in the middle of the import, once
 * the controller has a summary to show. Both resets ask through confirmDestructive() and stop
 * unless its destructive button was clicked. No state is kept between calls.
 */
#include "languages/language_bundle_dialogs.h"

#include "languages/language_controller.h"
#include "platform/log.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qv {

namespace {

// Adds nothing, not even the title, when there are no lines. importSummaryText() relies on this:
// its text stays empty exactly when no section had content.
void addSection(QString& text, const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    text += title + QLatin1Char('\n');
    for (const QString& line : lines)
        text += QStringLiteral("    ") + line + QLatin1Char('\n');
}

// A sheet with a destructive button and Cancel; true when the destructive button was chosen.
bool confirmDestructive(QWidget* parent, const QString& text, const QString& informativeText, const QString& button)
{
    QMessageBox box(parent);
    box.setWindowModality(Qt::WindowModal);
    box.setText(text);
    box.setInformativeText(informativeText);
    QPushButton* confirm = box.addButton(button, QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // The clicked button is compared by pointer, since exec() gives no standard button value for
    // one added with a custom text. Closing the box counts as Cancel.
    return box.clickedButton() == confirm;
}

} // namespace

QString importSummaryText(const LanguageImportSummary& summary)
{
    QString text;
    // A command of blanks only counts as none, but a real one is shown untrimmed, just as the
    // bundle holds it.
    if (!summary.runCommand.trimmed().isEmpty())
        addSection(text, QStringLiteral("Run command:"), { summary.runCommand });
    // Split so that each line of the script gets the section's indent; empty lines are dropped. A
    // script "a", blank line, "b" is shown as two lines.
    if (!summary.compileScript.isEmpty())
        addSection(text, QStringLiteral("Compile script:"),
            summary.compileScript.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    addSection(text, QStringLiteral("Linter commands (they run only when you ask until you enable them):"),
        summary.linterCommands);
    addSection(text, QStringLiteral("Linter output scripts:"), summary.parserScripts);
    addSection(text, QStringLiteral("Debuggers:"), summary.debuggers);
    addSection(text, QStringLiteral("Scripts for documentation pages:"), summary.pageScripts);
    addSection(text, QStringLiteral("Grammars:"), summary.grammars);
    if (text.isEmpty())
        text = QStringLiteral("The language runs nothing on this computer.\n");
    return text;
}

bool confirmLanguageImport(const LanguageImportSummary& summary, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Do you want to import the language \"%1\"?").arg(summary.name));
    box.setInformativeText(QStringLiteral("A language can run commands on this computer. Import it only when you "
                                          "trust where it comes from."));
    box.setDetailedText(importSummaryText(summary));
    QPushButton* import = box.addButton(QStringLiteral("Import"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Return then declines the import, so accepting takes a deliberate choice of the other button.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == import;
}

LanguageRef importLanguageBundle(LanguageController& controller, const QString& path, QWidget* parent)
{
    // The controller calls back while importLanguageWithPath() is still running, and the modal
    // question holds the import up until it is answered.
    auto imported = controller.importLanguageWithPath(
        path, [parent](const LanguageImportSummary& summary) { return confirmLanguageImport(summary, parent); });
    // A declined question arrives here as an error like any failed import, so both beep and give
    // null. The reason is in the controller's log.
    if (!imported) {
        QApplication::beep();
        return nullptr;
    }
    return *imported;
}

void importLanguage(LanguageController& controller, QWidget* parent)
{
    QFileDialog panel(parent, QStringLiteral("Import Language"));
    panel.setWindowModality(Qt::WindowModal);
    // A bundle is a folder, so the panel chooses directories rather than files.
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setNameFilter(QStringLiteral("Languages (*.qvLanguage)"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    importLanguageBundle(controller, panel.selectedFiles().first(), parent);
}

void exportLanguage(LanguageController& controller, const LanguageRef& language, QWidget* parent)
{
    if (!language)
        return;
    QFileDialog panel(parent, QStringLiteral("Export Language"));
    panel.setWindowModality(Qt::WindowModal);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(QStringLiteral("Languages (*.qvLanguage)"));
    // Added when the user types a name without a suffix: "C" becomes "C.qvLanguage".
    panel.setDefaultSuffix(QStringLiteral("qvLanguage"));
    panel.selectFile(language->name() + QStringLiteral(".qvLanguage"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    if (!controller.exportLanguage(language, panel.selectedFiles().first()))
        QApplication::beep();
}

void resetLanguage(LanguageController& controller, const LanguageRef& language, QWidget* parent)
{
    if (!language)
        return;
    // Checked before the confirmation, so that the user is not asked to agree to a reset that the
    // controller would refuse.
    if (!controller.bundledLanguage(language)) {
        QMessageBox box(parent);
        box.setWindowModality(Qt::WindowModal);
        box.setText(QStringLiteral("The language \"%1\" cannot be reset.").arg(language->name()));
        box.setInformativeText(QStringLiteral("This language was not bundled with Quorvel and cannot be reset."));
        box.exec();
        return;
    }
    if (!confirmDestructive(parent,
            QStringLiteral("Are you sure you want to reset the language \"%1\" to the default?").arg(language->name()),
            QStringLiteral("The settings for this language will be reset to the default."),
            QStringLiteral("Reset Language")))
        return;
    // The controller looks up the shipped bundle again by itself, so this can still fail after the
    // check above. The user sees no alert then; the error goes to the log.
    if (auto result = controller.resetLanguage(language); !result)
        qCWarning(QuorvelLog).noquote() << "Could not reset" << language->name() << "Error:" << result.error().message;
}

void resetAllLanguages(LanguageController& controller, QWidget* parent)
{
    // Both the language folders and the global documentation sources are replaced by the
    // controller's reset, which is why it is confirmed as a whole.
    if (!confirmDestructive(parent, QStringLiteral("Are you sure you want to reset all languages to the defaults?"),
            QStringLiteral("This action cannot be undone."), QStringLiteral("Reset All Languages")))
        return;
    if (auto result = controller.resetAllLanguages(); !result)
        qCWarning(QuorvelLog).noquote() << "Could not reset the languages. Error:" << result.error().message;
}

} // namespace qv
