#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qv {

class Editor;

// What debugging needs of the documents: the breakpoints of the debugged document and of the other open
// documents of its language, which editor a breakpoint notification comes from, the line adjustments of
// the debugged editor, its highlighted line and the document's status item. The program gives every
// debug controller one (app/install_debugger.cpp). Paths named here come from debugger output: they
// are only ever opened as documents, never handed to the desktop. Main thread.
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
    // The same in the debugged file (empty path) or an open document of another file, with the text and
    // annotation type (1 runtime error, 2 paused) of the mark; scrolled to when asked.
    virtual void highlightLine(
        const QString& filePath, quint64 originalLine, const QString& text, int type, bool scroll)
    {
        if (filePath.isEmpty())
            setHighlightedLine(originalLine);
        (void)text;
        (void)type;
        (void)scroll;
    }
    virtual void clearHighlightedLine(const QString& filePath)
    {
        if (filePath.isEmpty())
            setHighlightedLine(0);
    }
    // The breakpoint at the line (as the debugger loaded the file) of the debugged file (empty path) or of
    // an open document: whether it is temporary; nullopt when there is none.
    virtual std::optional<bool> breakpointAtLine(const QString& filePath, quint64 originalLine)
    {
        if (filePath.isEmpty() && hasBreakpointAtLine(originalLine))
            return false;
        return std::nullopt;
    }
    // Whether a document shows the file (and is not busy running).
    virtual bool isFileOpen(const QString& filePath) { return false; }
    // Opens a readable regular file as a document; true when it is open afterwards.
    virtual bool openFile(const QString& filePath) { return false; }
    // Makes the open document of the file the one that shows the debugger's lines besides the debugged
    // one: into the debugged document's window, mirroring its console, recording line adjustments.
    // `alternate` false lets it go again.
    virtual void setAlternateFile(const QString& filePath, bool alternate) { }
    // Selects the tab of the debugged document (empty path) or of the open document of the file.
    virtual void selectTab(const QString& filePath) { }
    // Brings the document of the debugged file (empty path) or of another file forward with its marked
    // line centred.
    virtual void showHighlightedLine(const QString& filePath) { selectTab(filePath); }
    // The editor of the debugged file's document (empty path) or of the open document of another file.
    virtual Editor* editorOfFile(const QString& filePath) { return nullptr; }
    // Makes the console of that document visible.
    virtual void showConsole(const QString& filePath) { }
    // The status item of the debugged document: 1 "Running...", 6 "Paused".
    virtual void setStatus(int status, const QString& text) = 0;
};

} // namespace qv
