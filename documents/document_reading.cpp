/*
 * Turns file or clipboard contents into the document's text and format, and then works out which
 * language or grammar fits. Reading decodes the bytes, hands the text to the editor, records
 * encoding and line ending, and restores the settings kept in the file's extended attributes.
 * Without an editor the text waits in m_fileContents. The stored language and grammar are merely
 * remembered while reading; chooseLanguage uses them, so it has to run after the read. A revert
 * takes the same path with m_reverting set, which turns the new text into a small edit that keeps
 * the undo history.
 */
#include "documents/detail/document_attribute_values.h"
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_language_services.h"
#include "documents/text_file_reader.h"
#include "foundation/string_transforms.h"
#include "foundation/string_words.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

namespace qv {

using detail::readAttribute;
using detail::readTextAttribute;

Result<void> Document::readFromFile(const QString& path, const QString& type)
{
    auto decoded = readStringFromFile(path);
    if (!decoded)
        return decoded.error();
    // An encoding that the text declares for itself wins over the detected one if its name is
    // known and the bytes decode with it. If the file cannot be opened again or the decoding
    // fails, the first result stays.
    if (auto declared = encodingDeclaration(decoded->text)) {
        if (auto named = TextEncoding::named(*declared); named && *named != decoded->encoding) {
            QFile file;
            if (openFileForReading(file, path)) {
                if (auto redecoded = decodeWithEncoding(file.readAll(), *named))
                    *decoded = std::move(*redecoded);
            }
        }
    }
    // Worked out before the text is handed over, because that step can change the editor's
    // history. A revert, or an editor that already has history, does not count as a first open.
    const bool firstOpen = m_editor && !m_reverting && m_editor->userHistoryIndex() == 0;
    // The line ending is read from the text as decoded, before editorTextOfFileText takes that
    // text over.
    const QString lineEnding = lineEndingOfText(decoded->text);
    handTextToEditor(editorTextOfFileText(std::move(decoded->text), lineEnding));
    m_fileTypeName = type;
    takeFileFormat(*decoded, lineEnding);
    restorePerFileSettings(path);
    if (firstOpen)
        restoreSelection(path);
    return {};
}

// Bare data has no path, so there are no attributes to restore, no selection, and no second
// decoding from a declared encoding.
Result<void> Document::readFromData(const QByteArray& data, const QString& type)
{
    DecodedText decoded = decodeFileBytes(data, std::nullopt, defaultFileEncoding());
    const QString lineEnding = lineEndingOfText(decoded.text);
    handTextToEditor(editorTextOfFileText(std::move(decoded.text), lineEnding));
    m_fileTypeName = type;
    takeFileFormat(decoded, lineEnding);
    return {};
}

// Leaves decoded.text alone: both callers have already moved the text out by now.
void Document::takeFileFormat(const DecodedText& decoded, const QString& lineEnding)
{
    m_encoding = decoded.encoding;
    m_byteOrderMark = decoded.byteOrderMark;
    m_lineEnding = lineEnding;
}

Result<QByteArray> Document::dataOfType(const QString&) const
{
    // Made at once: the text is shared for as long as that takes.
    return snapshotOfText(UTF8StringSnapshot(m_editor ? m_editor->utf8String() : UTF8String()))();
}

Result<void> Document::revertToContentsOfFile()
{
    // The flag stays up while revertToSaved runs, since handTextToEditor and readFromFile look at
    // it. The result is held in a variable so that the flag comes down after a failure as well.
    m_reverting = true;
    auto reverted = revertToSaved();
    m_reverting = false;
    return reverted;
}

Result<void> Document::revertToFileOnDisk()
{
    return revertToContentsOfFile();
}

Result<void> Document::readAutosavedContents(const QString& contentsPath)
{
    // The text comes from the autosaved copy, while the type stays the document's own. A failed
    // read returns before the path or the change count is touched.
    if (auto read = readFromFile(contentsPath, fileType()); !read)
        return read;
    // The document's own file is asked second, so where both files have an attribute, its value
    // generally replaces the copy's. Compiler flags differ: once taken from the copy they stay.
    restorePerFileSettings(filePath());
    setAutosavedContentsPath(contentsPath);
    // The first count marks the document as changed, the second notes that this state is already
    // autosaved.
    updateChangeCount(ChangeDone);
    updateChangeCount(ChangeAutosaved);
    return {};
}

// Has three outcomes: without an editor the text is stored, on a normal read it replaces
// everything, and on a revert it is merged as one edit.
void Document::handTextToEditor(const QString& text)
{
    if (!m_editor) {
        m_fileContents = text;
        return;
    }
    // The waiting copy is dropped once there is an editor, which holds the text from here on.
    m_fileContents.reset();
    if (!m_reverting) {
        m_editor->setString(text, true);
        return;
    }
    // Only the differing middle is replaced, so that the undo history keeps its meaning and a reload after
    // another program appended a line is a small change.
    const QString old = m_editor->string();
    // For old text "a\nb\n" and new text "a\nb\nc\n" the prefix is 4 and the suffix 0, so "c\n" is
    // inserted at 4 and nothing is removed.
    const Index prefix = lengthOfCommonPrefixWithString(text, old, {}, { 0, text.size() }, { 0, old.size() });
    // The suffix is sought behind the prefix so that the two cannot overlap. Going from "aa" to
    // "aaa", the prefix is 2; a suffix over the whole text would be 2 as well and make the
    // replaced length -2.
    const Index suffix = lengthOfCommonSuffixWithString(
        text, old, {}, { prefix, text.size() - prefix }, { prefix, old.size() - prefix });
    // Equal texts return early and so leave no history item.
    if (prefix == text.size() && prefix == old.size())
        return;
    m_editor->setHistoryName(tr("Update From Disk"));
    // The count before the edit tells markHistoryItemsReadFromFile where the new items begin.
    const qsizetype before = m_editor->historyCount();
    m_editor->performTextChange(
        { prefix, old.size() - suffix - prefix }, text.mid(prefix, text.size() - suffix - prefix));
    m_editor->markHistoryItemsReadFromFile(before);
}

// An attribute that is missing leaves the present setting as it is, so the method can run for
// several paths in turn.
void Document::restorePerFileSettings(const QString& path)
{
    if (auto language = readTextAttribute(LanguageAttribute, path))
        m_fileLanguageUUIDAttribute = *language;
    if (auto grammar = readTextAttribute(GrammarAttribute, path))
        m_fileGrammarAttribute = *grammar;
    // Run settings that arrive with a file are the file's author's, not this user's: they stay until the
    // first run shows them and asks.
    if (auto command = readAttribute(RunCommandAttribute, path)) {
        // A value that cannot be read as text gives an empty command.
        setRunCommand(detail::textOfAttribute(*command).value_or(QString()));
        // The language chosen after the first reading keeps it.
        if (!m_didSetInitialCurrentLanguageUUID)
            m_keepRunCommandNextLanguageChange = true;
        m_unconfirmedRunSettings = true; // until a language shows whether it differs from the language's
    }
    if (auto arguments = readTextAttribute(ArgumentsAttribute, path))
        setRunArguments(*arguments);
    // Flags already changed in this document are kept. A stored value equal to the present flags
    // changes nothing and so needs no confirmation.
    if (!m_didChangeCompileFlags) {
        if (auto flags = readTextAttribute(CompilerFlagsAttribute, path); flags && *flags != m_additionalCompileFlags) {
            m_additionalCompileFlags = *flags;
            m_didChangeCompileFlags = true;
            m_keepCompilerFlagsNextLanguageChange = true;
            m_unconfirmedRunSettings = true;
        }
    }
    if (auto input = readTextAttribute(InputAttribute, path)) {
        setInputString(*input);
        m_unconfirmedRunSettings = true;
    }
    if (auto breakpoints = readAttribute(BreakpointsAttribute, path)) {
        if (auto list = detail::breakpointsFromAttribute(*breakpoints); list && m_editor)
            m_editor->setBreakpoints(*list);
    }
    if (auto diagnostics = readAttribute(DiagnosticsAttribute, path)) {
        // Diagnostics that cannot be read leave both lists as they were.
        if (auto settings = detail::diagnosticsFromAttribute(*diagnostics)) {
            setIgnoredDiagnostics(settings->ignored);
            setDisabledDiagnosticsUUIDs(settings->disabled);
        }
    }
}

void Document::restoreSelection(const QString& path)
{
    const auto stored = readAttribute(SelectionAttribute, path);
    if (!stored)
        return;
    // The attribute is for the first open after a template wrote it, readable or not.
    changeOwnFileMetadata([&] { static_cast<void>(removeExtendedAttribute(SelectionAttribute, path)); });
    const std::optional<RangeArray> ranges = RangeArray::rangeArrayFromData(*stored);
    if (!ranges || ranges->isEmpty())
        return;
    // Waits for the next turn of the event loop, after the opening call has returned. The timer is
    // tied to this document and does not fire once it is destroyed; the editor is checked again
    // because it may be gone by then.
    QTimer::singleShot(0, this, [this, ranges = *ranges] {
        if (!m_editor)
            return;
        // Ranges that would have to be adjusted to fit the text are dropped altogether instead of
        // being moved.
        if (ranges.validRangeArrayForSelection(m_editor->length()) != ranges)
            return;
        m_editor->setSelectedRanges(ranges);
        m_editor->scrollSelectionToVisible();
    });
}

// ---- From the clipboard

void Document::readDocumentContentsFromClipboard(bool isPaste)
{
    if (!m_editor)
        return;
    DocumentLanguageServices& services = detail::languageServices();
    const QVariantMap context = m_editor->clipboardContext();
    QString language;
    QString grammar;
    if (!context.isEmpty()) {
        if (const QString scope = context.value(QStringLiteral("EditorPasteboardGrammarScope")).toString();
            !scope.isEmpty()) {
            // The scope name leads to a language if one uses that grammar; if none does, the
            // grammar is kept by itself.
            if (const QString scopeName = services.grammarScopeNameForName(scope); !scopeName.isEmpty()) {
                language = services.languageUUIDForGrammarName(scopeName);
                if (language.isEmpty())
                    grammar = scopeName;
            }
        }
        // The language's uuid is the second choice, used when the scope name led to nothing.
        if (language.isEmpty() && grammar.isEmpty())
            language = context.value(QStringLiteral("EditorPasteboardQuorvelLanguageUUID")).toString();
    } else {
        // Without the editor's context, the text as it is before the paste (empty for a new document)
        // is what the first-line patterns see.
        const QStringList names = services.grammarNamesForFileContents(firstTwoLines(m_editor->string()));
        // The first grammar that has a language wins, even if an earlier match has none. When no
        // match has one, the first grammar is used without a language.
        for (const QString& name : names) {
            if (const QString uuid = services.languageUUIDForGrammarName(name); !uuid.isEmpty()) {
                language = uuid;
                break;
            }
        }
        if (language.isEmpty() && !names.isEmpty())
            grammar = names.first();
    }
    // When neither was found, the document keeps its present language.
    if (!language.isEmpty()) {
        setCurrentLanguageUUID(language);
    } else if (!grammar.isEmpty()) {
        // The language is cleared first and the grammar set after it, so that the grammar has the
        // last word.
        setCurrentLanguageUUID(QString());
        m_editor->setGrammar(grammar);
    }
    m_editor->replaceAllWithClipboard();
    const QVariant tabMode = context.value(QStringLiteral("EditorPasteboardTabMode"));
    if (tabMode.isValid()) {
        const QVariantMap mode = tabMode.toMap();
        m_editor->setTabMode(
            { mode.value(QStringLiteral("usesSpaces")).toBool(), mode.value(QStringLiteral("width")).toLongLong() });
    } else {
        // The guess has to follow the paste, because it is made from the text now in the editor.
        m_editor->setTabMode(m_editor->guessedTabMode());
    }
    // When this is not a paste, undo must not lead back to the text from before. The document
    // still counts as changed, and the caret goes to the start.
    if (!isPaste) {
        m_editor->clearUndoHistory();
        updateChangeCount(ChangeDone);
        m_editor->moveToBeginning();
    }
}

// ---- Choosing the language

void Document::chooseLanguage()
{
    // Tries in turn the stored language, the user's default for a document without a type, the
    // file's extension, the type's extension, and at last the grammars. The first that answers
    // ends the search.
    DocumentLanguageServices& services = detail::languageServices();
    if (m_fileLanguageUUIDAttribute) {
        // Written only for a language picked by hand: it stays the user's choice.
        m_languageChosenByHand = true;
        const QString& uuid = *m_fileLanguageUUIDAttribute;
        setCurrentLanguageUUID(uuid);
        if (m_fileGrammarAttribute && m_editor)
            m_editor->setGrammar(*m_fileGrammarAttribute);
        // A language that is gone falls back to the file's name; an empty one means "no language".
        if (uuid.isEmpty() || !m_currentLanguageUUID.isEmpty())
            return;
    }
    if (m_fileTypeName.isEmpty()) {
        setCurrentLanguageUUID(UserDefaults::standard().stringForKey(QStringLiteral("CurrentLanguageUUID")));
        return;
    }
    // The suffix is what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot
    // gives an empty string.
    const QString extension = QFileInfo(filePath()).suffix();
    if (const QString uuid = services.languageUUIDForFileExtension(extension); !uuid.isEmpty()) {
        setCurrentLanguageUUID(uuid);
        return;
    }
    const QString typeExtension = QMimeDatabase().mimeTypeForName(m_fileTypeName).preferredSuffix();
    // Plain text is the type of every file the desktop knows no better type for: its ".txt" says nothing of
    // the language, and a grammar that claims the file's own extension comes first.
    const bool genericType = m_fileTypeName == QLatin1String("text/plain");
    // An equal extension was already looked up above without success, so asking again would be
    // pointless.
    if (typeExtension != extension && !genericType) {
        if (const QString uuid = services.languageUUIDForFileExtension(typeExtension); !uuid.isEmpty()) {
            setCurrentLanguageUUID(uuid);
            return;
        }
    }
    // A file "build" of type "text/plain" is not caught here: its own extension is empty but the
    // type's is "txt". It goes on to the grammars, where its first lines can still tell what it
    // is.
    if (extension.toLower() == QStringLiteral("txt") || (extension.isEmpty() && typeExtension.isEmpty())) {
        setCurrentLanguageUUID(QString());
        return;
    }
    chooseLanguageFromGrammars(extension, typeExtension);
}

void Document::chooseLanguageFromGrammars(const QString& extension, const QString& typeExtension)
{
    DocumentLanguageServices& services = detail::languageServices();
    // Before there is an editor, the text that handTextToEditor stored is used.
    const QString text = m_editor ? m_editor->string() : m_fileContents.value_or(QString());
    QStringList candidates = services.grammarNamesForFileContents(firstTwoLines(text));
    const QStringList registered
        = services.grammarNamesForFileExtension(extension.isEmpty() ? typeExtension : extension, filePath());
    QString choice;
    if (candidates.size() == 1) {
        // A single match on the first lines is taken even if that grammar is not registered for
        // the extension.
        choice = candidates.first();
    } else if (candidates.size() > 1) {
        QStringList kept;
        // With several matches, those also registered for the extension are kept, in the order of
        // the candidates.
        for (const QString& name : std::as_const(candidates)) {
            if (registered.contains(name))
                kept.append(name);
        }
        if (kept.size() == 1) {
            choice = kept.first();
        } else if (kept.isEmpty() && registered.size() == 1) {
            // No overlap, but a single grammar for the extension: the extension decides against
            // the first lines.
            choice = registered.first();
        } else {
            // With nothing kept, all the candidates stay in the running.
            if (kept.size() > 1)
                candidates = kept;
            // A grammar that another candidate extends ("source.js" under "source.js.jsx") gives way to it.
            QStringList specific;
            for (const QString& name : std::as_const(candidates)) {
                const bool extended = std::any_of(candidates.begin(), candidates.end(),
                    [&](const QString& other) { return other != name && hasWordPrefix(other, name); });
                if (!extended)
                    specific.append(name);
            }
            // Falling back to the candidates keeps first() from being called on an empty list.
            // Among equals the order of the lookup decides.
            choice = (specific.isEmpty() ? candidates : specific).first();
        }
    }
    // Reached without a choice when the first lines matched no grammar; the extension then decides
    // alone.
    if (choice.isEmpty() && !registered.isEmpty())
        choice = registered.first();
    if (choice.isEmpty()) {
        setCurrentLanguageUUID(QString());
        return;
    }
    if (const QString uuid = services.languageUUIDForGrammarName(choice); !uuid.isEmpty()) {
        setCurrentLanguageUUID(uuid);
        return;
    }
    // No language uses this grammar, so the document has none and the editor gets the bare grammar
    // for highlighting.
    setCurrentLanguageUUID(QString());
    if (m_editor)
        m_editor->setGrammar(choice);
}

} // namespace qv
