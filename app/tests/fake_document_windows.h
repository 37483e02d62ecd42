#pragma once

#include "app/document_windows.h"

#include <QMap>

namespace qv {

// Documents and windows for link tests: files open as documents whose text is set beforehand, and
// every call is recorded.
class FakeDocumentWindows : public DocumentWindows {
public:
    struct Jump {
        QString identifier;
        Range range;
        bool highlight = false;
        bool center = false;
        bool flash = false;
    };
    struct Document {
        QString displayName;
        QString text;
        TextEncoding encoding = TextEncoding::utf8();
    };

    QMap<QString, Document> documents; // by identifier
    QStringList order; // allDocuments() order
    QMap<QString, QString> fileTexts; // text of files opened by path
    QList<Jump> jumps;
    QStringList opened; // paths asked to open
    QStringList created; // paths of files to be, asked to open as new documents
    QStringList shown;
    QList<QPair<QString, bool>> revealed;
    QStringList backEntries; // identifiers, oldest first
    int activations = 0;

    QString addDocument(const QString& displayName, const QString& text, TextEncoding encoding = TextEncoding::utf8())
    {
        const QString identifier = QStringLiteral("doc%1").arg(documents.size() + 1);
        documents.insert(identifier, { displayName, text, encoding });
        order.append(identifier);
        return identifier;
    }

    QList<Tab> allDocuments() const override
    {
        QList<Tab> tabs;
        for (const QString& identifier : order)
            tabs.append({ identifier, documents.value(identifier).displayName, {}, {} });
        return tabs;
    }
    void openNewFile(const QString& path) override { created.append(path); }
    void openFile(const QString& path, const OpenCompletion& completion) override
    {
        opened.append(path);
        const QString identifier = QStringLiteral("file:") + path;
        const bool wasOpen = documents.contains(identifier);
        if (!wasOpen) {
            documents.insert(identifier, { path.section(QLatin1Char('/'), -1), fileTexts.value(path) });
            order.prepend(identifier);
            // Opening navigates: the new document's entry ends the back history.
            backEntries.append(identifier);
        }
        completion(identifier, wasOpen);
    }
    QString documentText(const QString& identifier) const override { return documents.value(identifier).text; }
    TextEncoding documentEncoding(const QString& identifier) const override
    {
        return documents.value(identifier).encoding;
    }
    void jumpToRange(const QString& identifier, Range range, bool highlight, bool center, bool flash) override
    {
        jumps.append({ identifier, range, highlight, center, flash });
    }
    void removeTrailingBackEntry(const QString& identifier) override
    {
        if (!backEntries.isEmpty() && backEntries.last() == identifier)
            backEntries.removeLast();
    }
    void revealInFileBrowser(const QString& path, bool isFolder) override { revealed.append({ path, isFolder }); }
    void showDocument(const QString& identifier) override { shown.append(identifier); }
    void activateApplication() override { ++activations; }
};

} // namespace qv
