#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <optional>

namespace qv {

// Text rendered from the small HTML subset completion modules write: the characters, their formats and
// the paragraph layout of each line. Value type; written into a document with writeTo().
class SimpleHtmlText {
public:
    // Character format properties kept on the rendered text.
    enum Property {
        SizeProperty = QTextFormat::UserProperty + 1, // 2 for h1, 1 for h2 and big
        BlockquoteProperty, // inside a blockquote
        ParagraphProperty, // the offset where the paragraph's content started in the HTML
        ScopeProperty, // the grammar scope of a code part
    };
    struct Run {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };
    struct Line {
        double spacingBefore = 0;
        bool quote = false;
    };

    QString text; // lines separated by "\n"
    QList<Run> runs;
    QList<Line> lines;
    double lineSpacing = 0;
    double pointSize = 0;
    QColor quoteColor;

    // Replaces the document's contents; quotations become framed blocks.
    void writeTo(QTextDocument& document) const;
};

// The renderer: the HTML subset as text with the base font and colour; none when the HTML needs the full
// HTML import (a table, or a failure). Results are cached per HTML, font and colour until the colours
// change. Main thread.
std::optional<SimpleHtmlText> renderSimpleHtml(const QString& html, const QFont& font, const QColor& color);

// Forgets every cached result (the theme changed: code parts take new colours).
void clearSimpleHtmlCache();
// What the cache holds: the characters of its results.
qsizetype simpleHtmlCacheCost();

// A document that loads no resources: a description never fetches or reads anything it names.
class DescriptionDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace qv
