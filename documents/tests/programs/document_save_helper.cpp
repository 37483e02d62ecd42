// A program that saves a document over a file in a loop, for the tests that kill it.
//
//   document_save_helper <file> <size> <seed>
//
// Version i of the text is documentContents(i, size, seed) and goes with the run arguments "v<i>", so a
// reader can tell whether the file's attributes belong to its text. Prints "ready" after the first save.

#include "documents/document.h"
#include "documents/document_language_services.h"
#include "platform/document/tests/programs/test_document.h"

#include <QApplication>

#include <cstdio>

using namespace qv;

namespace {

class PlainEditor : public DocumentEditorInterface {
public:
    QWidget* widget() const override { return nullptr; }
    QString string() const override { return text; }
    void setString(const QString& string, bool) override { text = string; }
    void performTextChange(Range range, const QString& replacement) override
    {
        text.replace(range.location, range.length, replacement);
    }
    void setHistoryName(const QString&) override { }
    qsizetype historyCount() const override { return 0; }
    void markHistoryItemsReadFromFile(qsizetype) override { }
    qsizetype userHistoryIndex() const override { return 0; }
    bool isRestoringHistory() const override { return false; }
    QString grammar() const override { return QString(); }
    void setGrammar(const QString&) override { }
    QList<Breakpoint> breakpoints() const override { return {}; }
    void setBreakpoints(const QList<Breakpoint>&) override { }
    RangeArray selectedRanges() const override { return {}; }
    void setSelectedRanges(const RangeArray&) override { }
    void scrollSelectionToVisible() override { }
    bool isCommentAt(Index) const override { return false; }
    QVariantMap clipboardContext() const override { return {}; }
    void replaceAllWithClipboard() override { }
    void setTabMode(TabMode) override { }
    TabMode guessedTabMode() const override { return {}; }
    void clearUndoHistory() override { }
    void moveToBeginning() override { }

    QString text;
};

class NoLanguages : public DocumentLanguageServices {
public:
    bool hasLanguage(const QString&) const override { return false; }
    QString languageGrammar(const QString&) const override { return {}; }
    QString languageRunCommand(const QString&) const override { return {}; }
    QString languageCompilerFlags(const QString&) const override { return {}; }
    QStringList languageFileExtensions(const QString&) const override { return {}; }
    QString languageUUIDForFileExtension(const QString&) const override { return {}; }
    QString languageUUIDForGrammarName(const QString&) const override { return {}; }
    QStringList grammarNamesForFileContents(const QString&) const override { return {}; }
    QString grammarScopeNameForName(const QString&) const override { return {}; }
    QStringList grammarNamesForFileExtension(const QString&, const QString&) const override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: document_save_helper <file> <size> <seed>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int size = QByteArray(argv[2]).toInt();
    const quint32 seed = QByteArray(argv[3]).toUInt();

    NoLanguages languages;
    Document::setLanguageServices(&languages);
    Document::setThemeDarknessProvider([] { return false; });
    Document::setEditorFactory([](Document&) { return std::make_unique<PlainEditor>(); });
    Document document;
    document.setFilePath(path);
    document.setEncoding(TextEncoding::utf8());
    for (int i = 1;; ++i) {
        static_cast<PlainEditor*>(document.editor())->text = QString::fromLatin1(documentContents(i, size, seed));
        document.setRunArguments(QStringLiteral("v%1").arg(i));
        document.updateChangeCount(DocumentBase::ChangeDone);
        if (auto saved = document.save(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().message));
            return 1;
        }
        if (i == 1) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
