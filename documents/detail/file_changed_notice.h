#pragma once

#include "platform/document/document_base.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace qv::detail {

// The strip above a document's editor that tells what happened to its file on disk while it had unsaved
// changes: changed by another program (Reload takes the file's text, Keep keeps the document's), or removed
// or moved away (the text stays; OK hides the strip). Hidden while the file is as the document knows it.
class FileChangedNotice : public QFrame {
    Q_OBJECT
public:
    explicit FileChangedNotice(QWidget* parent = nullptr);

    // Shows the notice for the state and the file's name; hides it for Current.
    void showState(DocumentBase::FileStateOnDisk state, const QString& fileName);
    QString message() const;

Q_SIGNALS:
    void reloadClicked();
    void keepClicked();

private:
    QLabel* m_message = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace qv::detail
