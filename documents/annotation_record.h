#pragma once

#include "platform/range.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qv {

// An annotation the lint controller placed in a document's editor, as running a document uses it. The
// editor's annotation implements it; tests use fakes. Main thread.
class RunAnnotation {
public:
    // Annotation types: 3 and 5 count as errors, 4 and 6 as warnings, 8 not at all, the rest as issues.
    virtual ~RunAnnotation() = default;
    virtual int type() const = 0;
    // The message text.
    virtual QString string() const = 0;
    virtual bool isMarkedForRemoval() const { return false; }
    // Applies the fix that would be applied automatically, leaving the selection alone; false when the
    // annotation has none.
    virtual bool applyAutomaticFix() { return false; }
    // The "Type" of the linter that made it (2 and 3: from console text).
    virtual int lintType() const { return 0; }
    // Whether the editor still holds it.
    virtual bool isInEditor() const { return true; }
    // Scrolls it into view and draws the eye to it.
    virtual void callAttention() { }
    virtual void flash() { }
};

// One annotation with where it belongs.
struct AnnotationRecord {
    std::shared_ptr<RunAnnotation> annotation;
    QString document; // the identifier of the document it belongs to; empty: unknown
    QUrl url; // its place; invalid when absent
    // For annotations made from console text: the text and its range in the console.
    std::optional<QString> consoleSubstring;
    std::optional<Range> consoleRange;

    int type() const { return annotation ? annotation->type() : 0; }
};

using AnnotationRecords = QList<AnnotationRecord>;

} // namespace qv

Q_DECLARE_METATYPE(qv::AnnotationRecords)
