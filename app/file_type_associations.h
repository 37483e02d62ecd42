#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// Which program opens which MIME types: a desktop's defaults, read and written through a backend so
// that tests can use a throw-away home (MimeAppsDefaults) or a fake.
class MimeDefaults {
public:
    virtual ~MimeDefaults() = default;
    // The MIME types of files with the extension; with textOnly those that are text.
    virtual QStringList typesForExtension(const QString& extension, bool textOnly) const = 0;
    // The desktop id that opens the type by default; empty when none.
    virtual QString defaultApplication(const QString& mimeType) const = 0;
    // Makes the program the default; nothing when it is already.
    virtual void setDefaultApplication(const QString& mimeType, const QString& desktopId) = 0;
    // Removes the user's choice of this program for the type, so that the choice before comes back;
    // nothing when the program was not chosen.
    virtual void releaseDefault(const QString& mimeType, const QString& desktopId) = 0;
};

// The desktop's defaults: read with xdg-mime (run without a shell, with MIME names from QMimeDatabase
// only), written into the user's mimeapps.list, where a claim puts this program before the choices
// made earlier and a release takes it out again.
class XdgMimeDefaults : public MimeDefaults {
public:
    QStringList typesForExtension(const QString& extension, bool textOnly) const override;
    QString defaultApplication(const QString& mimeType) const override;
    void setDefaultApplication(const QString& mimeType, const QString& desktopId) override;
    void releaseDefault(const QString& mimeType, const QString& desktopId) override;
};

// The rows of the file-type panel and of the default-editor prompt: one row per group of extensions
// (a language's or a grammar's list), the shared "Other" row for names that are not plain extensions,
// each with a check state (1 on, 0 off, -1 mixed).
class FileTypeAssociations {
public:
    struct Row {
        QStringList extensions; // the first is the label; the Other row's label is "Other"
        int checked = 1;
        int computedChecked = 1;
        int priority = 0;
        bool operator==(const Row&) const = default;
    };
    enum class Mode { Prompt, Panel };

    FileTypeAssociations(Mode mode, MimeDefaults& defaults, QString desktopId);

    // Adds the rows of one source list; call plain text, languages, loaded then unloaded grammars in
    // this order, then sort().
    void addRows(const QStringList& list, int priority);
    // Higher priority first, then by label without regard to case; Other last.
    void sort();

    const QList<Row>& rows() const { return m_rows; }
    // The two-column table: row count, and the row at a cell (-1 for the empty last cell).
    int tableRowCount() const { return int((m_rows.size() + 1) / 2); }
    int rowAt(int tableRow, int column) const;
    void setChecked(int tableRow, int column, int state);
    // "Deselect All" when any row is on or mixed, else "Select All".
    QString toggleTitle() const;
    void toggleSelectAll();

    // Applies the rows after the first button: the prompt applies rows that are on, the panel rows
    // that changed. Claiming makes this program the default of an extension's text types; releasing
    // gives its types back.
    void apply();

    static bool isSpecial(const QString& extension);

private:
    int systemState(const QStringList& list) const;

    Mode m_mode;
    MimeDefaults& m_defaults;
    QString m_desktopId;
    QList<Row> m_rows;
    int m_otherRow = -1;
};

} // namespace qv
