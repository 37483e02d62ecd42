#pragma once

#include <QFileDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

class QListWidget;

namespace qv {

class TemplateController;

// The panel that asks for the name of new files made from templates. With one template it proposes the
// template's name (and its extension); with several it lists the files that will be made, one per
// template, each with a check box, and asks before any of them replaces an existing file: "Replace",
// "Don't Replace" (the file is left alone) or "Cancel" (the panel stays open, the rows as they were).
class TemplateSavePanel : public QFileDialog {
    Q_OBJECT
public:
    enum class ReplaceAnswer { Replace, DontReplace, Cancel };

    TemplateSavePanel(TemplateController& templates, const QVariantList& references, QWidget* parent = nullptr);

    // Shows the panel and creates the files when the user confirms; reports write errors in one alert.
    static void run(TemplateController& templates, const QVariantList& references, QWidget* parent,
        const QString& folder = QString());

    // The question asked for each existing file (a modal alert unless replaced, as tests do).
    void setReplaceQuestion(std::function<ReplaceAnswer(const QString& fileName)> question)
    {
        m_askReplace = std::move(question);
    }

    // After acceptance: the files to write (checked rows) and those the user chose to replace.
    QStringList chosenPaths() const { return m_chosenPaths; }
    QSet<QString> pathsToReplace() const { return m_replace; }
    // The file names the list shows for a typed name.
    QStringList fileNamesForName(const QString& name) const;

    void accept() override;

private:
    QString typedName() const;
    // The folder the files go to: the typed name's own folder when it is a path ("../x", "/tmp/x"),
    // otherwise the panel's directory.
    QString chosenFolder() const;
    // The typed name without any folder part.
    QString chosenName() const;
    void refreshRows();

    TemplateController& m_templates;
    QVariantList m_references;
    QListWidget* m_list = nullptr;
    QStringList m_chosenPaths;
    QSet<QString> m_replace;
    std::function<ReplaceAnswer(const QString&)> m_askReplace;
};

} // namespace qv
