#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qv {

// What debugging needs of the documents: the breakpoints of the debugged document and of the other open
// documents of its language, which editor a breakpoint notification comes from, the line adjustments of
// the debugged editor, its highlighted line and the document's status item. The program gives every
// debug controller one (app/install_debugger.cpp). Main thread.
class DebugDocumentLink {
public:
    struct FileBreakpoint {
        QString filePath; // empty for the debugged file
        quint64 line = 0;
        bool temporary = false;
    };

    virtual ~DebugDocumentLink() = default;

    // The debugged document's breakpoints in ascending line order, then, document by document, those of
    // the other open documents whose file extension matches the debugged document's language.
    virtual QList<FileBreakpoint> breakpoints() = 0;
    // The file that a breakpoint notification from `sender` is about: the empty text for the debugged
    // document's editor, the path of another open document of the same language, or nothing.
    virtual std::optional<QString> filePathOfBreakpointSender(const void* sender) = 0;
    virtual bool hasBreakpointAtLine(quint64 line) = 0;
    // Whether the "breakpoint" of an editor's breakpoint notification is a temporary one.
    virtual bool isTemporaryBreakpoint(const QVariant& breakpoint) const = 0;
    // Line adjustments of the debugged editor, from the text as the debugger loaded it.
    virtual void setRecordingLineAdjustments(bool recording) = 0;
    // Marks the line (as the debugger loaded the file) where the program stands; 0 takes the mark away.
    virtual void setHighlightedLine(quint64 originalLine) = 0;
    // The status item of the debugged document: 1 "Running...", 6 "Paused".
    virtual void setStatus(int status, const QString& text) = 0;
};

} // namespace qv
