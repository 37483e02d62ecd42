#pragma once

#include "documents/document.h"
#include "documents/document_language_services.h"
#include "documents/document_window_registry.h"
#include "platform/extended_attributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::testing {

// An editor that keeps its text and history in memory.
class FakeEditor : public DocumentEditorInterface {
public:
    // One change, with enough kept to replay it both ways. The range is in the coordinates of the
    // text before the change, so its location holds for undo and redo, while the length to replace
    // comes from the string being taken out.
    struct HistoryItem {
        QString name;
        Range range;
        QString replacement;
        qint64 flags = 0;
        QString oldString;
        QList<std::function<void(bool redo)>> blocks;
    };

    QWidget* widget() const override { return view; }
    QString string() const override { return text; }
    // Replacing the whole text this way adds no history item, unlike performTextChange. The
    // selection goes back to the start, since old ranges may lie past the end of the new text.
    void setString(const QString& string, bool clearUndo) override
    {
        text = string;
        selection = RangeArray { Range { 0, 0 } };
        if (clearUndo)
            history.clear();
    }
    void performTextChange(Range range, const QString& replacement) override
    {
        // The old text must be copied before the replace, or undo would have nothing to restore.
        // With "print(1)", range {6, 1} and replacement "22", old is "1" and the text becomes
        // "print(22)"; undo then swaps two characters at 6 for "1", and redo swaps one for "22".
        const QString old = text.mid(range.location, range.length);
        text.replace(range.location, range.length, replacement);
        history.append({ historyName, range, replacement, 0, old, {} });
        // A new change ends the redo chain, because the undone items hold locations in a text that
        // no longer exists.
        undone.clear();
    }
    void addBlockToLastHistoryItem(std::function<void(bool redo)> block) override
    {
        // With no history there is no item to attach to, and the block is dropped without being
        // called.
        if (!history.isEmpty())
            history.last().blocks.append(std::move(block));
    }
    // Undo and redo of the last change, its blocks first.
    void undo()
    {
        if (history.isEmpty())
            return;
        // The item leaves the history before its blocks run, so a block that asks for
        // historyCount() sees one fewer.
        HistoryItem item = history.takeLast();
        for (const auto& block : item.blocks)
            block(false);
        text.replace(item.range.location, item.replacement.size(), item.oldString);
        undone.append(item);
    }
    void redo()
    {
        if (undone.isEmpty())
            return;
        HistoryItem item = undone.takeLast();
        // Blocks run in the order they were added, for redo as for undo; only the argument tells
        // them the direction.
        for (const auto& block : item.blocks)
            block(true);
        // The text is edited directly, since going through performTextChange would clear the
        // remaining undone items and record a second item.
        text.replace(item.range.location, item.oldString.size(), item.replacement);
        history.append(item);
    }
    void setHistoryName(const QString& name) override { historyName = name; }
    qsizetype historyCount() const override { return history.size(); }
    // Sets the flag on the items from the given index to the end; an index equal to the count
    // marks nothing. The bit is added with OR, so other flags stay.
    void markHistoryItemsReadFromFile(qsizetype from) override
    {
        for (qsizetype i = from; i < history.size(); ++i)
            history[i].flags |= 0x20;
    }
    // Undone items move to a list of their own, so the current position is the end of the history
    // and equals historyCount().
    qsizetype userHistoryIndex() const override { return history.size(); }
    bool isRestoringHistory() const override { return false; }
    QString grammar() const override { return grammarName; }
    void setGrammar(const QString& scopeName) override { grammarName = scopeName; }
    QList<Breakpoint> breakpoints() const override { return breakpointList; }
    void setBreakpoints(const QList<Breakpoint>& list) override { breakpointList = list; }
    RangeArray selectedRanges() const override { return selection; }
    void setSelectedRanges(const RangeArray& ranges) override { selection = ranges; }
    void scrollSelectionToVisible() override { }
    // Only location 0 can count as a comment, and only once a test sets commentAtStart; the text
    // itself is not looked at.
    bool isCommentAt(Index location) const override { return commentAtStart && location == 0; }
    void lintIfNeeded() override { ++lintRequests; }
    QVariantMap clipboardContext() const override { return context; }
    // Goes through performTextChange, so the whole replacement is one history item that a single
    // undo reverts.
    void replaceAllWithClipboard() override { performTextChange({ 0, text.size() }, clipboardText); }
    void setTabMode(TabMode mode) override { currentTabMode = mode; }
    TabMode tabMode() const override { return currentTabMode; }
    // A fixed answer, equal to the default of indentation. A test that must tell the guess from
    // the indentation has to change the latter.
    TabMode guessedTabMode() const override { return { true, 2 }; }
    std::optional<TabMode> indentationTabMode() const override { return indentation; }
    void clearUndoHistory() override { history.clear(); }
    void moveToBeginning() override { selection = RangeArray { Range { 0, 0 } }; }

    QVariantMap context;
    QString clipboardText;
    TabMode currentTabMode;
    std::optional<TabMode> indentation = TabMode { true, 2 };

    // Tests may read and set these fields directly; assigning text here bypasses the history and
    // the selection.
    QString text;
    QString historyName;
    QList<HistoryItem> history;
    QList<HistoryItem> undone;
    QString grammarName;
    QList<Breakpoint> breakpointList;
    RangeArray selection;
    bool commentAtStart = false;
    // Not owned. It stays null unless a test supplies a widget, which must outlive its use by the
    // document.
    QWidget* view = nullptr;
    int lintRequests = 0;
};

// Languages and grammars from tables.
class FakeLanguageServices : public DocumentLanguageServices {
public:
    struct Language {
        QString grammar;
        QString runCommand;
        QString compilerFlags;
        QStringList extensions;
        QVariantMap values; // the rest of the definition; "Debugger" makes it debuggable
    };

    bool hasLanguage(const QString& uuid) const override { return languages.contains(uuid); }
    // These lookups copy a default-made entry for an unknown identifier, so they answer with empty
    // values and do not add to the table.
    QString languageGrammar(const QString& uuid) const override { return languages.value(uuid).grammar; }
    QString languageRunCommand(const QString& uuid) const override { return languages.value(uuid).runCommand; }
    QString languageCompilerFlags(const QString& uuid) const override { return languages.value(uuid).compilerFlags; }
    QStringList languageFileExtensions(const QString& uuid) const override { return languages.value(uuid).extensions; }
    QString languageUUIDForFileExtension(const QString& extension) const override
    {
        // The hash has no fixed order, so an extension listed by two languages could yield either
        // one. Keep extensions distinct in a test's table. Case is ignored, so "PY" finds "py".
        for (auto it = languages.begin(); it != languages.end(); ++it) {
            if (it->extensions.contains(extension, Qt::CaseInsensitive))
                return it.key();
        }
        return QString();
    }
    QString languageUUIDForGrammarName(const QString& grammarName) const override
    {
        for (auto it = languages.begin(); it != languages.end(); ++it) {
            if (it->grammar == grammarName)
                return it.key();
        }
        return QString();
    }
    QStringList grammarNamesForFileContents(const QString& text) const override
    {
        QStringList names;
        // More than one grammar can match; the names come out in sorted order because firstLines
        // is a QMap.
        for (auto it = firstLines.begin(); it != firstLines.end(); ++it) {
            if (text.startsWith(it.value()))
                names.append(it.key());
        }
        return names;
    }
    QString grammarScopeNameForName(const QString& name) const override
    {
        // Drops the last dotted part until a known grammar is left: "source.python.django" tries
        // itself, then "source.python", then "source". Cutting a name without a dot gives an empty
        // string, which ends the loop.
        for (QString candidate = name; !candidate.isEmpty(); candidate = candidate.section(QLatin1Char('.'), 0, -2)) {
            if (knownGrammars.contains(candidate))
                return candidate;
        }
        return QString();
    }
    QStringList grammarNamesForFileExtension(const QString& extension, const QString&) const override
    {
        return grammarsByExtension.value(extension);
    }
    QVariant languageValue(const QString& uuid, const QString& key) const override
    {
        return languages.value(uuid).values.value(key);
    }
    bool isLanguageEnabled(const QString& uuid) const override
    {
        // A known language counts as enabled unless its values hold "Enabled" as false; an unknown
        // one is disabled.
        return hasLanguage(uuid) && languages.value(uuid).values.value(QStringLiteral("Enabled"), true).toBool();
    }
    bool hasDebuggerScript(const QString& uuid) const override
    {
        // The presence of the key decides, even if its value is empty.
        return languages.value(uuid).values.contains(QStringLiteral("Debugger"));
    }
    void noteLanguageUse(const QString& uuid) override { usedLanguages.append(uuid); }
    void setLanguageValue(const QVariant& value, const QString& key, const QString& uuid) override
    {
        // These two keys have fields of their own, which their getters read, so they must not land
        // in values. Writing to an unknown identifier creates its entry, after which hasLanguage()
        // is true for it.
        if (key == QLatin1String("RunCommand"))
            languages[uuid].runCommand = value.toString();
        else if (key == QLatin1String("CompilerFlags"))
            languages[uuid].compilerFlags = value.toString();
        else
            languages[uuid].values.insert(key, value);
    }
    // Set by the test alone; noteLanguageUse() records into usedLanguages and does not reorder
    // this list.
    QStringList languageUUIDsByMostRecent() const override { return mostRecent; }
    std::optional<RunnerLanguage> runnerLanguage(const QString& uuid) const override
    {
        if (!hasLanguage(uuid))
            return std::nullopt;
        RunnerLanguage language;
        // The reference binds to a member of the temporary entry, which keeps that copy alive to
        // the end of the function.
        const QVariantMap& values = languages.value(uuid).values;
        language.compilerScript = values.value(QStringLiteral("CompilerScript")).toBool();
        language.debugger = values.value(QStringLiteral("Debugger")).toString();
        language.debuggerScriptPath = values.value(QStringLiteral("DebuggerScriptPath")).toString();
        return language;
    }
    std::optional<QString> templateString(const QString& text, const QString& path) const override
    {
        // Only the file name placeholder is expanded: with path "/a/b.py" it becomes "b.py". An
        // empty result is reported as no template.
        QString expanded = text;
        expanded.replace(QStringLiteral("___FILENAME___"), QFileInfo(path).fileName());
        return expanded.isEmpty() ? std::nullopt : std::optional<QString>(expanded);
    }

    QHash<QString, Language> languages;
    QMap<QString, QString> firstLines; // grammar -> text its first line starts with
    QHash<QString, QStringList> grammarsByExtension;
    QStringList knownGrammars;
    QStringList usedLanguages;
    QStringList mostRecent;
};

// Models a single window as a list of documents plus the selected one, and records closings, close
// answers and look changes for tests to compare. The documents are not owned: closing one only
// moves its pointer between lists.
class FakeRegistry : public DocumentWindowRegistry {
public:
    QList<Document*> allDocuments() const override { return window; }
    QList<Document*> documentsInWindowOf(const Document* document) const override
    {
        // The list holds non-const pointers, so the cast is needed just to search it. A document
        // outside the window gets an empty list, not the window's.
        return window.contains(const_cast<Document*>(document)) ? window : QList<Document*>();
    }
    void closeDocumentWithoutAnimation(Document* document) override
    {
        window.removeOne(document);
        closed.append(document);
    }

    bool placeDocument(Document* document) override
    {
        // Placing a document that is already there succeeds without adding it twice.
        if (!window.contains(document))
            window.append(document);
        return true;
    }
    Document* selectedDocumentInWindowOf(const Document* document) const override
    {
        return window.contains(const_cast<Document*>(document)) ? selected : nullptr;
    }
    void selectTabAndShowWindow(Document* document) override { selected = document; }
    void documentShouldClose(Document* document, bool shouldClose) override
    {
        closeAnswers.append({ document, shouldClose });
        // The answer is recorded first, then the base class still does its own handling.
        DocumentWindowRegistry::documentShouldClose(document, shouldClose);
    }
    void setWindowDarkMode(const Document* document, std::optional<bool> dark) override
    {
        windowDarkModes.append({ document, dark });
    }

    QList<Document*> window;
    QList<Document*> closed;
    Document* selected = nullptr;
    QList<QPair<Document*, bool>> closeAnswers;
    // An empty optional is recorded too, so a test can tell a call that sets no mode from no call
    // at all.
    QList<QPair<const Document*, std::optional<bool>>> windowDarkModes;
};

inline constexpr const char* PythonUUID = "PY-UUID";
inline constexpr const char* ShellUUID = "SH-UUID";

// Documents get fake editors and the table languages; files lie in a folder on the disk (under the build
// folder), since tmpfs keeps no user attributes.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory must be in place before a test makes a Document, because editorOf() casts to
        // FakeEditor without a check.
        Document::setEditorFactory([](Document&) { return std::make_unique<FakeEditor>(); });
        // Python has a "Debugger" value and shell has none, which gives tests one language that
        // hasDebuggerScript() accepts and one that it refuses.
        languages.languages.insert(QString::fromLatin1(PythonUUID),
            { QStringLiteral("source.python"), QStringLiteral("python3 \"$filename\""), QString(),
                { QStringLiteral("py") }, { { QStringLiteral("Debugger"), QStringLiteral("pdb") } } });
        languages.languages.insert(QString::fromLatin1(ShellUUID),
            { QStringLiteral("source.shell"), QStringLiteral("bash \"$filename\""), QString(),
                { QStringLiteral("sh") } });
        Document::setLanguageServices(&languages);
        Document::setThemeDarknessProvider([this] { return darkTheme; });
        ASSERT_TRUE(dir.isValid());
    }
    // Document's hooks are static and point into this fixture, so they must be reset before it is
    // destroyed, or the next test would reach dead objects.
    void TearDown() override
    {
        Document::setEditorFactory({});
        Document::setLanguageServices(nullptr);
        Document::setWindowRegistry(nullptr);
        Document::setIdentifierGenerator({});
        Document::setThemeDarknessProvider({});
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A method that returns a value cannot use ASSERT, so a failed open is reported and the
        // test goes on. The file is closed on return, so the bytes are written out by the time the
        // caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // False (after a skip message) when the folder's file system keeps no user attributes.
    bool attributesSupported()
    {
        const QString probe = writeFile(QStringLiteral(".probe"), "");
        auto set = setExtendedAttribute(QStringLiteral("Quorvel:Probe"), "1", probe);
        QFile::remove(probe);
        // Only the "unsupported" error gives false. Any other failure returns true, so the test
        // runs and shows the problem.
        return set || !isUnsupportedAttribute(set.error());
    }
    // The document as the program opens it: read, given its path, set up in its window.
    std::unique_ptr<Document> open(const QString& path, const QString& type = QStringLiteral("text/plain"))
    {
        auto document = std::make_unique<Document>();
        auto read = document->readFromFile(path, type);
        // The message is evaluated only when the check fails, so error() is not called on a
        // successful read.
        EXPECT_TRUE(read) << read.error().message.toStdString();
        document->setFilePath(path);
        document->setFileType(type);
        document->windowControllerDidLoadNib();
        return document;
    }
    static FakeEditor& editorOf(const Document& document) { return static_cast<FakeEditor&>(*document.editor()); }

    FakeLanguageServices languages;
    bool darkTheme = false;
    // QTemporaryDir replaces the X's with random characters and removes the folder with the
    // fixture.
    QTemporaryDir dir { QStringLiteral(QV_TEST_BINARY_DIR "/documents-XXXXXX") };
};

// The value another program sees: getfattr's, or nothing when the attribute is missing.
inline std::optional<QByteArray> attributeSeenByGetfattr(const QString& path, const QString& name)
{
    // Returns nothing if the tool cannot start, takes over 30 seconds or exits with an error, so a
    // missing tool looks like a missing attribute. An attribute with an empty value gives an empty
    // array instead.
    QProcess getfattr;
    getfattr.start(QStringLiteral("getfattr"),
        { QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("-"), QStringLiteral("--only-values"),
            QStringLiteral("-n"), QStringLiteral("user.") + name, path });
    if (!getfattr.waitForFinished(30000) || getfattr.exitCode() != 0)
        return std::nullopt;
    return getfattr.readAllStandardOutput();
}

} // namespace qv::testing
