#pragma once

#include <QString>
#include <QStringConverter>

#include <optional>

namespace qv {

class ConsoleDocument;

// The file an HTML output page is shown from. Loading the page from a file lets it reach the files
// beside the document by relative addresses. When the output is the document's own saved text, the
// document's file itself is the page; otherwise the output goes to a hidden temporary file beside the
// document (".page.html.tmp.html" for page.html), or, for a document never saved, in the private
// temporary folder. Main thread.
struct ConsoleWebFile {
    // Whether `output` shows exactly the document: every line of the document's text equals the
    // output's line at the same place, and the lines the output has beyond them are blank.
    static bool outputMatchesDocumentText(const QString& output, const QString& documentText);
    // The temporary file for the document (its folder, or the private temporary folder without one);
    // empty when there is no private temporary folder.
    static QString temporaryFilePath(const QString& documentPath, const QString& fullDisplayName);

    struct Options {
        bool write = true; // without: only the temporary file's path
        bool compare = true; // let the document's own file stand in when it matches
        bool resolveRelativeURLs = false;
        bool stealth = false; // a live-console run saves quietly
        QStringConverter::Encoding encoding = QStringConverter::Utf8;
    };
    struct Result {
        QString path; // empty: nothing to load from a file
        bool isDocumentFile = false;
        bool resolvedRelativeURLs = false;
        QString html; // the page text, with its addresses resolved when they were
    };
    // The file that shows `html` for the document. An unwritable temporary file gives an empty path.
    static Result webFileWithString(const QString& html, ConsoleDocument& document, const Options& options);
};

} // namespace qv
