#pragma once

#include "foundation/text_encoding.h"
#include "foundation/utf8_string_snapshot.h"
#include "platform/range.h"
#include "languages/language_definition.h"

#include <QFileInfo>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace qv {

class Document;
class Editor;

// Whatever can be linted: a document's editor or a free-standing editor (EditorLintable), or a fake in
// tests. All lint state is keyed by lintIdentifier(), never by the object, which the lint controller holds
// weakly. Main thread.
class LintableDocument : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stable identity of the document as long as it exists.
    virtual QString lintIdentifier() = 0;
    // The editor that shows the annotations; null for a document without one.
    virtual Editor* editor() = 0;
    // Linted now, or queued until it becomes active (shown in a window, finished setting up).
    virtual bool isActiveForLinting() = 0;
    // The owning document; null for a free-standing editor.
    virtual Document* document() = 0;
    // A copy of the text, kept until the text changes.
    virtual QString stringForLinting() = 0;
    // The length of that text, without making the copy.
    virtual Index lengthForLinting() { return stringForLinting().size(); }
    // The text as a snapshot for a linter that reads it on its own thread: an editor hands over its bytes
    // without the copy and conversion stringForLinting() makes on the main thread.
    virtual UTF8StringSnapshot utf8SnapshotForLinting() { return UTF8StringSnapshot(UTF8String(stringForLinting())); }
    // The text as its storage keeps it, read in place (never kept: sharing it would make the next edit copy
    // it); null for a document that keeps no such text.
    virtual const UTF8String* utf8TextForLinting() { return nullptr; }
    // Regular expressions, one a line, of messages not to show here.
    virtual QString ignoredDiagnostics() = 0;
    virtual void setIgnoredDiagnostics(const QString& ignored) = 0;
    // Lint uuids switched off here; "*" switches off all.
    virtual QStringList disabledDiagnosticsUUIDs() = 0;
    virtual void setDisabledDiagnosticsUUIDs(const QStringList& uuids) = 0;

    // What the owning document answers, for the lint pass: its language (null for none), its file or
    // autosaved-contents path (empty for none), and its compile flags (empty without a document).
    virtual LanguageRef currentLanguage() = 0;
    virtual QString filePath() = 0;
    virtual QString compilerFlags() = 0;
    // The sender of this document's notifications, LintControllerDidLintDocumentNotification among them.
    virtual const void* notificationSender() = 0;

    // How results in other files find this document: the file it was saved to (empty for an untitled
    // document), its full display name (what a copy made to lint it is called), and the folder untitled
    // documents are autosaved in. The encoding byte offsets in its text count in.
    virtual QString savedFilePath() { return filePath(); }
    virtual QString fullDisplayName() { return QFileInfo(filePath()).fileName(); }
    virtual QString autosaveFolder() { return {}; }
    virtual TextEncoding textEncoding() { return TextEncoding::utf8(); }
    // Shows (or hides) that linters of the document are running, where the document shows its state.
    virtual void setShowsLinting(bool shows) { (void)shows; }
};

// One linter object of a lint pass, serving one or more lint infos of a document (several when they share
// a command or compile flags: the one output is read once for each). Linters are created afresh for each
// pass, held by the lint controller's running set, and referred to weakly by their completion blocks.
class Linter {
public:
    // The output: a text (read per lint info by its output mode), a list of diagnostic records, or an
    // invalid value for no output (also the answer of a linter that failed to start). Called at most once,
    // on the main thread.
    using CompletionHandler = std::function<void(const QVariant& output)>;

    virtual ~Linter() = default;

    // Starts linting; a cancelled linter may answer with no output or not at all. May throw: the pass
    // then counts it as having answered with no output.
    virtual void lintDocument(LintableDocument& document, CompletionHandler completion) = 0;
    // Stops work in progress: the last lint info was withdrawn or a late answer dropped.
    virtual void cancelLint() { }

    const QVariantList& lintInfo() const { return m_lintInfo; }
    void setLintInfo(const QVariantList& lintInfo) { m_lintInfo = lintInfo; }

    // Linters that run a command or the compile script (a runner of their own) gather several lint infos,
    // are told whether the user asked for the pass, and name the file they linted.
    virtual bool isRunnerLinter() const { return false; }
    virtual void setIsExplicitLint(bool explicitLint) { (void)explicitLint; }
    virtual QString filePath() const { return {}; }
    // The runner whose run output belongs to this linter's document (null: none).
    virtual const void* runner() const { return nullptr; }
    // Records shown with the answer (for the first lint info), such as a notice that the output was cut.
    virtual QVariantList extraRecords() const { return {}; }

private:
    QVariantList m_lintInfo;
};

} // namespace qv
