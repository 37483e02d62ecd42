#pragma once

#include "editor/symbols/symbol_record.h"
#include "platform/range.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qv {

class ScopesProtocol;

// An editor annotation as the symbol list reads it.
struct SymbolListAnnotation {
    Range range = Range::invalid();
    // The plain text of the annotation's message.
    QString string;
    QIcon image;
    // Annotations that survive every edit (persistence 3, such as the debugger's stopped line) are never
    // symbols.
    int persistence = 0;
};

// What one build scans: the pending range of the text as the last installed build saw it (location
// NotFound when only the annotations changed), the change in length since, the grammar-support entries
// and, when the build takes annotations, the annotations.
struct SymbolScanRequest {
    Range pending = Range::invalid();
    Index delta = 0;
    QList<QVariantMap> grammarSupport;
    std::optional<QList<SymbolListAnnotation>> annotations;
};

// The new records of a build in list order, the rescanned lines and the text length.
struct SymbolScanResult {
    QList<SymbolRecord> records;
    Range affected = Range::invalid();
    Index textLength = 0;
};

// The settings every symbol list shares: the "TODO", "FIXME" and "CHANGED" marks (also appended to the
// own settings of every grammar-support entry) and the fallback used where no entry with a symbol list
// matched.
const QList<QVariantMap>& symbolListMarkSettings();
const QList<QVariantMap>& symbolListFallbackSettings();

// The lines a build rescans: the pending range in the current text widened to whole lines (with the line
// that starts where a non-empty range ends), and the line before when it does not start the text.
Range symbolScanAffectedRange(const ScopesProtocol& text, Range pending, Index delta);

// Finds the symbols of the affected lines of `text` (a snapshot). `cancelled`
// is asked between steps; a cancelled scan returns false and leaves the result unspecified.
bool scanSymbols(const ScopesProtocol& text, const SymbolScanRequest& request, SymbolScanResult& result,
    const std::function<bool()>& cancelled);

// One step of "transformations" or "kindTransformations" applied to a string: nullopt when the step
// fails ("match" not matching or not compiling, a step of neither form). Kind steps use group 0.
std::optional<QString> applySymbolTransformation(const QString& string, const QVariantMap& step, bool kindStep);

// The title rules applied after the title's text was found: runs of white space become one space, then
// the title is cut at its first line end and to 128 characters (127 and "…").
QString collapsedSymbolTitle(const QString& title);
QString truncatedSymbolTitle(const QString& title);

} // namespace qv
