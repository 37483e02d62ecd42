/*
 * Checks what a document makes of the bytes, attributes and clipboard contents it is given: the
 * encoding, text, selection, language and grammar it settles on. Most tests write a file, open it
 * and look at the fake editor behind the document, whose history shows which changes were
 * recorded. Some then save and compare bytes, to prove that the encoding chosen for reading is
 * also used for writing. Attributes and defaults have to be in place before the file is opened.
 */
#include "documents/tests/document_test_support.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QCoreApplication>
#include <QTest>

namespace qv {
namespace {

using testing::DocumentTest;
using testing::FakeEditor;

using DocumentReading = DocumentTest;

TEST_F(DocumentReading, DefaultEncodingWinsAndOtherBytesOpenAsWindows1252)
{
    // The bytes C3 A9 are good UTF-8 for "é", but the set default is tried first and reads them as
    // two Latin-1 characters.
    UserDefaults::standard().setInteger(5, QStringLiteral("FileEncoding")); // Latin-1
    const QString utf8 = writeFile(QStringLiteral("utf8.txt"), "caf\xc3\xa9");
    EXPECT_EQ(editorOf(*open(utf8)).text, QString::fromLatin1("caf\xc3\xa9"));
    // Without this the Latin-1 default would also read the next file, and the fallback would never
    // be reached.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("FileEncoding"));

    // E9 followed by a line break is not valid UTF-8, so the file falls to Windows-1252. There 8E
    // is U+017D and FF is U+00FF. 81 has no character of its own and is kept as U+0081, so that it
    // can be written back.
    const QString latin1 = writeFile(QStringLiteral("latin1.txt"), "caf\xe9\n\x8e\xff\x81");
    auto document = open(latin1);
    EXPECT_EQ(document->encoding()->name(), QStringLiteral("windows-1252"));
    EXPECT_EQ(editorOf(*document).text, QStringLiteral("café\n\u017d\u00ff\u0081"));
    editorOf(*document).performTextChange({ 0, 0 }, QStringLiteral("à "));
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document->save());
    // The inserted "à" becomes the single byte E0, and the old bytes come back unchanged, 81
    // included.
    EXPECT_EQ(readFile(latin1), "\xe0 caf\xe9\n\x8e\xff\x81");
}

TEST_F(DocumentReading, DeclarationOnTheSecondLineRedecodesAndSavesBack)
{
    const QByteArray latin1 = "#!/usr/bin/env python3\n# -*- coding: ISO-8859-1 -*-\nprint('\xe9t\xe9')\n";
    const QString path = writeFile(QStringLiteral("script.py"), latin1);
    auto document = open(path);
    EXPECT_EQ(document->encoding()->name(), QStringLiteral("ISO-8859-1"));
    EXPECT_TRUE(editorOf(*document).text.contains(QStringLiteral("print('été')")));
    // This line pushes the declaration down to the third line, where a fresh reading would ignore
    // it. Saving still uses the encoding found on opening, so "è" is written as E8.
    editorOf(*document).performTextChange({ 0, 0 }, QStringLiteral("# è\n"));
    document->updateChangeCount(DocumentBase::ChangeDone);
    ASSERT_TRUE(document->save());
    EXPECT_EQ(readFile(path), "# \xe8\n" + latin1);

    // On the third line, or in a comment of another kind, the declaration does nothing: the file is read
    // as UTF-8 (the default), and bytes UTF-8 cannot read fall to Windows-1252.
    for (const QByteArray& head :
        { QByteArray("#!/usr/bin/env python3\n\n# coding: latin-1\n"), QByteArray("// coding: latin-1\n") }) {
        // C3 A9 can be read as UTF-8 and as Latin-1 alike, so the encoding reported shows whether
        // the declaration was obeyed.
        const QString other = writeFile(QStringLiteral("other.py"), head + "s = '\xc3\xa9'\n");
        EXPECT_EQ(open(other)->encoding(), TextEncoding::utf8());
    }
}

TEST_F(DocumentReading, RevertReplacesOnlyTheAppendedLineAsOneUnsavedChange)
{
    const QString path = writeFile(QStringLiteral("log.txt"), "one\ntwo\n");
    auto document = open(path);
    FakeEditor& editor = editorOf(*document);
    // Opening must leave no undo step, or the count after the revert would be off.
    ASSERT_TRUE(editor.history.isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("three\n");
    // Closing writes out what QFile still buffers; the revert reads the file from disk and could
    // miss the line otherwise.
    file.close();
    ASSERT_TRUE(document->revertToContentsOfFile());

    EXPECT_EQ(editor.text, QStringLiteral("one\ntwo\nthree\n"));
    ASSERT_EQ(editor.history.size(), 1);
    EXPECT_EQ(editor.history[0].name, QStringLiteral("Update From Disk"));
    // "one\n" and "two\n" are 4 characters each, so the new line goes in at 8 and replaces
    // nothing. The unchanged start is not touched.
    EXPECT_EQ(editor.history[0].range, (Range { 8, 0 }));
    EXPECT_EQ(editor.history[0].replacement, QStringLiteral("three\n"));
    // Tests this one bit and leaves the other flags open.
    EXPECT_EQ(editor.history[0].flags & 0x20, 0x20);
    // The text now equals the file, so the document does not count as edited although an undo step
    // exists.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->isReverting());

    // A file that did not change records nothing; one that cannot be read leaves the text alone.
    ASSERT_TRUE(document->revertToContentsOfFile());
    EXPECT_EQ(editor.history.size(), 1);
    // With the file gone, the revert must report failure and keep the text the editor has.
    QFile::remove(path);
    EXPECT_FALSE(document->revertToContentsOfFile());
    EXPECT_EQ(editor.text, QStringLiteral("one\ntwo\nthree\n"));
}

TEST_F(DocumentReading, SavedSelectionIsUsedOnceAndOnlyWhenItFits)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    // The stored selection {5, 3} ends at 8. That is past the 4 characters of the first text,
    // which gets a caret at the start instead, and inside the 10 of the second.
    for (const auto& [contents, selected] :
        { std::pair { QByteArray("abcd"), false }, std::pair { QByteArray("0123456789"), true } }) {
        SCOPED_TRACE(contents.toStdString());
        const QString path = writeFile(QStringLiteral("template.txt"), contents);
        ASSERT_TRUE(setExtendedAttribute(Document::SelectionAttribute, "{5, 3}", path));
        auto document = open(path);
        QCoreApplication::processEvents(); // the selection waits for the window to show
        const RangeArray expected { selected ? Range { 5, 3 } : Range { 0, 0 } };
        EXPECT_EQ(editorOf(*document).selection, expected);
        // The attribute is removed whether or not it fitted, so a later opening cannot apply it
        // again.
        EXPECT_FALSE(extendedAttribute(Document::SelectionAttribute, path));
    }
    const QString path = writeFile(QStringLiteral("garbled.txt"), "text");
    // FF never occurs in UTF-8, so this value cannot be read as text, let alone as a range. It
    // must be removed all the same.
    ASSERT_TRUE(setExtendedAttribute(Document::SelectionAttribute, "\xff{", path));
    open(path);
    EXPECT_FALSE(extendedAttribute(Document::SelectionAttribute, path));
}

TEST_F(DocumentReading, LanguageChoice)
{
    if (!attributesSupported())
        GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    // The first lines are given by grammar, and the shell and Perl rows depend on them. The cgi
    // extension leads to a Perl grammar for which no language is expected.
    languages.firstLines.insert(QStringLiteral("source.shell"), QStringLiteral("#!/bin/bash"));
    languages.firstLines.insert(QStringLiteral("source.perl"), QStringLiteral("#!/usr/bin/perl"));
    languages.grammarsByExtension.insert(QStringLiteral("cgi"), { QStringLiteral("source.perl") });
    struct Case {
        const char* name;
        const char* fileName;
        QByteArray contents;
        // No value means the attribute is not written at all. An empty value is written and means
        // something else: the user's choice of no language.
        std::optional<QByteArray> languageAttribute;
        std::optional<QByteArray> grammarAttribute;
        QString language;
        QString grammar;
    };
    const QString python = QString::fromLatin1(testing::PythonUUID);
    const QString shell = QString::fromLatin1(testing::ShellUUID);
    // A language attribute beats the extension, as d.py opening as shell shows, and an empty one
    // gives plain text. An unknown language falls back to the extension. A grammar attribute
    // counts just beside a language attribute: e.py takes it, f.py ignores it. The txt extension
    // means plain text in capitals too, whatever the first line says, while a name without an
    // extension is judged by its first line.
    const Case cases[] = {
        { "extension", "a.py", "x = 1\n", std::nullopt, std::nullopt, python, QStringLiteral("source.python") },
        { "empty attribute", "b.py", "x = 1\n", QByteArray(""), std::nullopt, QString(), QStringLiteral("text.plain") },
        { "deleted language", "c.py", "x = 1\n", QByteArray("GONE"), std::nullopt, python,
            QStringLiteral("source.python") },
        { "attribute language", "d.py", "echo\n", shell.toUtf8(), std::nullopt, shell, QStringLiteral("source.shell") },
        { "attribute grammar", "e.py", "x\n", python.toUtf8(), QByteArray("source.other"), python,
            QStringLiteral("source.other") },
        { "grammar alone", "f.py", "x\n", std::nullopt, QByteArray("source.other"), python,
            QStringLiteral("source.python") },
        { "txt in capitals", "X.TXT", "#!/bin/bash\n", std::nullopt, std::nullopt, QString(),
            QStringLiteral("text.plain") },
        { "first line", "run", "#!/bin/bash\necho\n", std::nullopt, std::nullopt, shell,
            QStringLiteral("source.shell") },
        { "grammar without language", "g.cgi", "print 1\n", std::nullopt, std::nullopt, QString(),
            QStringLiteral("source.perl") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(QString::fromLatin1(row.fileName), row.contents);
        // Both attributes are written before the file is opened, since the language is chosen
        // while reading.
        if (row.languageAttribute)
            ASSERT_TRUE(setExtendedAttribute(Document::LanguageAttribute, *row.languageAttribute, path));
        if (row.grammarAttribute)
            ASSERT_TRUE(setExtendedAttribute(Document::GrammarAttribute, *row.grammarAttribute, path));
        auto document = open(path);
        EXPECT_EQ(document->currentLanguageUUID(), row.language);
        EXPECT_EQ(editorOf(*document).grammarName, row.grammar);
    }
}

TEST_F(DocumentReading, TextWaitsForAnEditor)
{
    // Cleared before the document is made, so it has no editor to give its text to and must hold
    // the text itself.
    Document::setEditorFactory({});
    const QString path = writeFile(QStringLiteral("plain.txt"), "hello");
    Document document;
    ASSERT_TRUE(document.readFromFile(path, QStringLiteral("text/plain")));
    EXPECT_EQ(document.fileContents(), QStringLiteral("hello"));
    EXPECT_EQ(document.fileTypeName(), QStringLiteral("text/plain"));
    // A failed result turns into empty bytes here, so it shows up as a mismatch with "hello".
    EXPECT_EQ(document.dataOfType(QStringLiteral("text/plain")).valueOr(QByteArray()), QByteArray("hello"));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(DocumentReading, NewDocumentFromTheClipboard)
{
    // A grammar named by the clipboard is taken up when it is in this list. The rows below use one
    // that is missing from it.
    languages.knownGrammars = { QStringLiteral("source.python"), QStringLiteral("source.lua") };
    languages.firstLines.insert(QStringLiteral("source.shell"), QStringLiteral("#!/bin/bash"));
    struct Case {
        const char* name;
        QVariantMap context;
        // The text in the editor before the clipboard is read; it can decide the language.
        QString before;
        bool isPaste;
        QString language;
        QString grammar;
        bool spaces;
        qint64 width;
    };
    const QString python = QString::fromLatin1(testing::PythonUUID);
    const QString shell = QString::fromLatin1(testing::ShellUUID);
    const QVariantMap tabs { { QStringLiteral("usesSpaces"), false }, { QStringLiteral("width"), 8 } };
    // "source.python.django" is not known itself, so it is matched by its shorter form
    // "source.python". Lua is a known grammar without a language, and its row also brings a tab
    // mode, where the others keep spaces and a width of 2. An unknown grammar gives way to the
    // language uuid. Without a context, a paste is judged by the first line that stood there
    // before.
    const Case cases[] = {
        { "grammar of a language", { { "EditorPasteboardGrammarScope", "source.python.django" } }, QString(), false,
            python, QStringLiteral("source.python"), true, 2 },
        { "grammar alone", { { "EditorPasteboardGrammarScope", "source.lua" }, { "EditorPasteboardTabMode", tabs } },
            QString(), false, QString(), QStringLiteral("source.lua"), false, 8 },
        { "unknown grammar, language uuid",
            { { "EditorPasteboardGrammarScope", "source.nothing" }, { "EditorPasteboardQuorvelLanguageUUID", shell } },
            QString(), true, shell, QStringLiteral("source.shell"), true, 2 },
        { "no context: first line before the paste", {}, QStringLiteral("#!/bin/bash\n"), true, shell,
            QStringLiteral("source.shell"), true, 2 },
        { "no context, new document", {}, QString(), false, QString(), QString(), true, 2 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Document document;
        FakeEditor& editor = editorOf(document);
        // Set straight into the fake, past its change method, so the history stays empty until the
        // clipboard is read.
        editor.text = row.before;
        editor.context = row.context;
        editor.clipboardText = QStringLiteral("pasted\n");
        document.readDocumentContentsFromClipboard(row.isPaste);
        // The clipboard text replaces what was there, so in the shell row the "#!/bin/bash" line
        // is gone although it chose the language.
        EXPECT_EQ(editor.text, QStringLiteral("pasted\n"));
        EXPECT_EQ(document.currentLanguageUUID(), row.language);
        EXPECT_EQ(editor.grammarName, row.grammar);
        EXPECT_EQ(editor.currentTabMode.usesSpaces, row.spaces);
        EXPECT_EQ(editor.currentTabMode.width, row.width);
        // A new document counts as edited with nothing to undo; a paste is an ordinary change.
        EXPECT_EQ(editor.history.size(), row.isPaste ? 1 : 0);
        EXPECT_EQ(document.isDocumentEdited(), !row.isPaste);
    }
}

} // namespace
} // namespace qv
