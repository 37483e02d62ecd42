#pragma once

#include <QString>

#include <functional>

namespace qv {

class Document;
class Runner;

// The save a run asks of its document (the document's runner delegate answers with it): the document
// makes sure a file with its current text exists and the run goes on with that file's path. When neither
// the document's file nor the private temporary copy can be written, the runner gets no path: the run
// ends with "temporary file not written" (1004) instead of running a missing or stale file.
void saveDocumentForRunner(
    Document& document, Runner& runner, bool stealth, const std::function<void(const QString& path)>& completion);
// The same for a lint run: the file of a document with unsaved changes is left alone and the linter gets
// a private copy of the text (Document::savedURLForLinting()).
void saveDocumentForLinting(Document& document, Runner& runner, const std::function<void(const QString& path)>& completion);

} // namespace qv
