#pragma once

#include "documents/annotation_record.h"
#include "editor/annotations/editor_annotation.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qv {

// What the lint controller keeps for each annotation it makes. Entries are shared: one entry sits in a
// document's list and in the result list of the interpretation that made it, and marks set through one
// are seen through the other. Main thread.
struct AnnotationEntry {
    EditorAnnotationPtr annotation;
    QString owningDocument; // lint identifier of the document whose pass made it
    QString lintUUID;
    QUrl url; // the diagnostic's place; invalid when none
    std::optional<QString> document; // lint identifier of the document that shows it; none while not open
    std::optional<Range> consoleRange;
    std::optional<QString> consoleSubstring;
    // Kept only while the file is not open, to place the annotation when it opens.
    QVariantMap location;
    QVariantList fixes;
    bool isNewIssue = false; // new in this pass; counts for holding a run back
    bool doNotRemove = false; // confirmed by the current pass: its clearing spares it
    bool isChild = false; // made by a note's Show action
    // The annotation as documents see it, made on first request (one object, so records compare equal).
    std::shared_ptr<RunAnnotation> runAnnotation;
};

using AnnotationEntryPtr = std::shared_ptr<AnnotationEntry>;
using AnnotationEntries = QList<AnnotationEntryPtr>;

} // namespace qv
