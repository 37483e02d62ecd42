#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace qv {

class FileTypeAssociations;

// The alert of the default-editor prompt and of the File Type Associations panel: a message, a
// two-column table of check boxes (one per row of extensions) and a Select All / Deselect All link;
// the prompt also has a do-not-show-again box. Check-box clicks go straight to the rows.
class FileTypeAssociationsDialog : public QDialog {
    Q_OBJECT
public:
    FileTypeAssociationsDialog(FileTypeAssociations& rows, bool prompt, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    bool suppressChecked() const;

private:
    void reload();

    FileTypeAssociations& m_rows;
    QTableWidget* m_table;
    QPushButton* m_toggle;
    QCheckBox* m_suppress = nullptr;
    bool m_reloading = false;
};

} // namespace qv
