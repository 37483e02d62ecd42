#pragma once

#include "documents/document.h"

#include <QPointer>
#include <QWidget>

namespace qv::detail {

// A document's view in its tab. It answers the document's actions (Run, Stop, the console and panel
// commands, the run settings) for everything inside it, so that menus and keys reach the document from
// the focused editor or console.
class DocumentView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentView(Document& document);
    Document* document() const { return m_document; }

private:
    static void registerActions();

    QPointer<Document> m_document;
};

} // namespace qv::detail
