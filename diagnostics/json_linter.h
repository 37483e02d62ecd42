#pragma once

#include "diagnostics/linter.h"
#include "platform/range.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qv {

class ImmutableScopedTextStorage;

// Parses every stretch of the document scoped as JSON and reports where it fails: an error in a JSON
// document, a warning beginning "JSON: " for JSON embedded in another language. A top-level value need
// not be an object or an array. Comments are allowed (blanked before parsing) in a JSON-with-comments
// document.
class JSONLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    struct ParseFailure {
        QString message;
        qsizetype byteOffset = 0; // in the parsed bytes
    };
    // The parser's complaint about UTF-8 bytes holding one JSON value (any kind); nullopt when they
    // parse.
    static std::optional<ParseFailure> parseFailure(const QByteArray& bytes);
    // The record of the fragment at `fragment` in the text, its `comments` (document ranges) blanked;
    // nullopt when it parses or holds only white space.
    static std::optional<QVariantMap> recordForFragment(
        const QString& text, Range fragment, bool embedded, const QList<Range>& comments = {});
    static QVariantList lint(const ImmutableScopedTextStorage& snapshot);
};

} // namespace qv
