#pragma once

#include <QTextLayout>
#include <vector>

namespace qv::detail {

// A paragraph shaped by QTextLayout, with the map between its characters and the display string
// the typesetter made of them (characters left out map to the display index of what follows).
struct ShapedParagraph {
    QTextLayout layout;
    std::vector<int> charToDisplay; // paragraph length + 1 entries
    std::vector<int> displayToChar; // display length + 1 entries: the character shown at each index
};

} // namespace qv::detail
