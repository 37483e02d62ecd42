// A program that saves a document over a file in a loop, for the tests that kill it.
//
//   document_save_helper <file> <size> <seed>
//
// Version i of the text is documentContents(i, size, seed) and goes with the run arguments "v<i>", so a
// reader can tell whether the file's attributes belong to its text. Prints "ready" after the first save.

#include "documents/document.h"
#include "documents/tests/programs/plain_document_services.h"
#include "platform/document/tests/programs/test_document.h"

#include <QApplication>

#include <cstdio>

using namespace qv;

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

    test::NoLanguages languages;
    Document::setLanguageServices(&languages);
    Document::setThemeDarknessProvider([] { return false; });
    Document::setEditorFactory([](Document&) { return std::make_unique<test::PlainEditor>(); });
    Document document;
    document.setFilePath(path);
    document.setEncoding(TextEncoding::utf8());
    for (int i = 1;; ++i) {
        static_cast<test::PlainEditor*>(document.editor())->text = QString::fromLatin1(documentContents(i, size, seed));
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
