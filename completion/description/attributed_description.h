#pragma once

#include <QColor>
#include <QFont>
#include <QTextDocument>

namespace qv {

class AttributedString;

// Writes text with attributes (a manual page, say) into the description pane's document in the pane's font
// family, size and colour: bold, italic and underline are kept, each paragraph's spacing before it and its
// hanging indent too. The characters are written unchanged, so ranges into the text hold in the document.
void writeAttributedDescription(const AttributedString& text, QTextDocument& document, const QFont& font, const QColor& color);

} // namespace qv
