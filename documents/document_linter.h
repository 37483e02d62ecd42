#pragma once

namespace qv {

class Document;

// The lint passes a document asks for when its language changes. The lint controller implements it;
// main thread only.
class DocumentLinter {
public:
    virtual ~DocumentLinter() = default;

    // Removes the annotations that linters added to the document's editor.
    virtual void removeAddedAnnotations(Document& document) = 0;
    virtual void lintDocument(Document& document) = 0;
};

} // namespace qv
