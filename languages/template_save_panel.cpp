/*
 * Asks where files made from templates should go and what they are called, then has them created.
 * run() drives it: it builds the panel, waits for accept() to settle which paths to write and
 * which to replace, and hands the matching targets to the TemplateController. The controller
 * computes the paths for the list, for accept() and for run(), so the three agree as long as name
 * and folder stay the same. m_list tells the two modes apart: it stays null for exactly one
 * template.
 */
#include "languages/template_save_panel.h"

#include "languages/template_controller.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace qv {

// The controller is kept by reference and must outlive the panel; the references are copied.
TemplateSavePanel::TemplateSavePanel(TemplateController& templates, const QVariantList& references, QWidget* parent)
    : QFileDialog(parent)
    , m_templates(templates)
    , m_references(references)
{
    // The file list below needs the widget dialog: the desktop's own dialog takes no extra views.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setLabelText(QFileDialog::Accept, QStringLiteral("Create"));
    setLabelText(QFileDialog::FileName, QStringLiteral("Name:"));
    if (maximumHeight() > 600)
        resize(width(), std::min(height(), 600));

    // value(0) yields an empty map for an empty list, so the name then falls back to "Untitled"
    // further down.
    const QVariantMap first = references.value(0).toMap();
    QString proposed = first.value(QStringLiteral("Name")).toString();
    if (references.size() == 1) {
        const QString extension = m_templates.extensionForTemplate(first);
        // The "Template" key picks the proposal. With it, the template's own name is kept and the
        // extension goes into the filter and suffix. Without it, an extension "py" gives the name
        // "Untitled.py".
        if (!extension.isEmpty() && first.contains(QStringLiteral("Template"))) {
            setNameFilter(QStringLiteral("*.") + extension);
            setDefaultSuffix(extension);
        } else if (!extension.isEmpty()) {
            proposed = QStringLiteral("Untitled.") + extension;
        }
    } else {
        // Every file of the list is checked here; the panel's own question would look at one name only.
        setOption(QFileDialog::DontConfirmOverwrite);
        m_list = new QListWidget(this);
        m_list->setFixedWidth(200);
        m_list->setAlternatingRowColors(true);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            // The row is read once, because adding the label adds a row: a second rowCount() would
            // put the list one line below its label.
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QStringLiteral("Files:"), this), row, 0, Qt::AlignTop);
            grid->addWidget(m_list, row, 1);
        }
        // One row per template, in the order of the references. refreshRows() and accept() match
        // rows to targets by index alone, so rows must not be sorted or removed. The flags leave
        // only the check box for the user to change.
        for (qsizetype i = 0; i < references.size(); ++i) {
            auto* item = new QListWidgetItem(m_list);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Checked);
        }
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textChanged, this, &TemplateSavePanel::refreshRows);
    }
    // The rows are filled here too, since a signal from selectFile() can't be relied on when the
    // name field was not found.
    selectFile(proposed.isEmpty() ? QStringLiteral("Untitled") : proposed);
    refreshRows();
}

QString TemplateSavePanel::typedName() const
{
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return selectedFiles().isEmpty() ? QString() : QFileInfo(selectedFiles().first()).fileName();
}

// With the directory "/home/u", the name "sub/x" gives "/home/u/sub", while "/tmp/x" is absolute
// already and gives "/tmp".
QString TemplateSavePanel::chosenFolder() const
{
    const QString name = typedName();
    if (!name.contains(QLatin1Char('/')))
        return directory().absolutePath();
    return QFileInfo(directory().absoluteFilePath(name)).absolutePath();
}

// A name that ends in a slash, such as "sub/", gives an empty string here, which accept() treats
// as no name.
QString TemplateSavePanel::chosenName() const
{
    return QFileInfo(typedName()).fileName();
}

// The folder can be left empty because only the last part of each path is used. An empty name
// gives one empty string per target, so the rows go blank but keep their number.
QStringList TemplateSavePanel::fileNamesForName(const QString& name) const
{
    QStringList names;
    for (const TemplateController::TemplateTarget& target :
        m_templates.targetsForTemplates(m_references, QString(), name))
        names << (name.isEmpty() ? QString() : QFileInfo(target.path).fileName());
    return names;
}

void TemplateSavePanel::refreshRows()
{
    if (!m_list)
        return;
    const QStringList names = fileNamesForName(chosenName());
    for (int row = 0; row < m_list->count() && row < names.size(); ++row)
        m_list->item(row)->setText(names[row]);
}

// Without a name nothing happens and the panel stays open. Both results are rebuilt on each
// attempt, so nothing from a cancelled one remains.
void TemplateSavePanel::accept()
{
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    const QString folder = chosenFolder();
    const QList<TemplateController::TemplateTarget> targets
        = m_templates.targetsForTemplates(m_references, folder, name);
    // Taken before the first question, because "Don't Replace" unchecks rows along the way. If the
    // user keeps the first file and cancels at the second, the first row must be checked again.
    QList<Qt::CheckState> before;
    for (int row = 0; m_list && row < m_list->count(); ++row)
        before << m_list->item(row)->checkState();

    m_chosenPaths.clear();
    m_replace.clear();
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QListWidgetItem* row = m_list ? m_list->item(int(i)) : nullptr;
        if (row && row->checkState() != Qt::Checked)
            continue;
        if (m_list && targets[i].exists) {
            const QString fileName = QFileInfo(targets[i].path).fileName();
            // A box closed with Escape reports its Cancel button, so it ends up in the last case.
            const ReplaceAnswer answer = m_askReplace ? m_askReplace(fileName) : [&] {
                QMessageBox box(this);
                box.setText(QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(fileName));
                box.setInformativeText(QStringLiteral("A file or folder with the same name already exists in this "
                                                      "directory. Replacing it will overwrite its current contents."));
                QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
                QPushButton* keep = box.addButton(QStringLiteral("Don't Replace"), QMessageBox::NoRole);
                box.addButton(QMessageBox::Cancel);
                box.exec();
                return box.clickedButton() == replace ? ReplaceAnswer::Replace
                    : box.clickedButton() == keep     ? ReplaceAnswer::DontReplace
                                                      : ReplaceAnswer::Cancel;
            }();
            if (answer == ReplaceAnswer::Cancel) {
                for (int r = 0; r < before.size(); ++r)
                    m_list->item(r)->setCheckState(before[r]);
                m_chosenPaths.clear();
                m_replace.clear();
                return;
            }
            if (answer == ReplaceAnswer::DontReplace) {
                row->setCheckState(Qt::Unchecked);
                continue;
            }
            // Such a path is also added to m_chosenPaths below, so the paths to replace are always
            // among the chosen ones.
            m_replace.insert(targets[i].path);
        } else if (targets[i].exists) {
            // One file: the panel has asked about overwriting already.
            m_replace.insert(targets[i].path);
        }
        m_chosenPaths << targets[i].path;
    }
    QDialog::accept();
}

void TemplateSavePanel::run(
    TemplateController& templates, const QVariantList& references, QWidget* parent, const QString& folder)
{
    if (references.isEmpty())
        return;
    TemplateSavePanel panel(templates, references, parent);
    const QString proposed = references.first().toMap().value(QStringLiteral("Name")).toString();
    panel.setWindowTitle(QStringLiteral("New from template \"%1\"").arg(proposed));
    if (!folder.isEmpty())
        panel.setDirectory(folder);
    if (panel.exec() != QDialog::Accepted)
        return;
    // The same folder and name as in accept() give the same paths again; comparing them drops the
    // targets whose rows were unchecked or kept.
    QList<TemplateController::TemplateTarget> chosen;
    const QStringList paths = panel.chosenPaths();
    for (const TemplateController::TemplateTarget& target :
        templates.targetsForTemplates(references, panel.chosenFolder(), panel.chosenName())) {
        if (paths.contains(target.path))
            chosen << target;
    }
    const QStringList errors = templates.createFilesFromTemplates(chosen, panel.pathsToReplace());
    if (errors.isEmpty())
        return;
    QMessageBox box(parent);
    box.setText(QStringLiteral("%1 occurred while creating your template file%2.")
                    .arg(errors.size() == 1 ? QStringLiteral("An error") : QStringLiteral("Multiple errors"),
                        errors.size() == 1 ? QString() : QStringLiteral("s")));
    box.setInformativeText(errors.join(QLatin1Char('\n')));
    box.exec();
}

} // namespace qv
