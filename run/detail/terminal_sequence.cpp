/*
 * Recognises ESC "[" control sequences in text, including ones cut off at its end.
 * incompleteSequenceTailLength finds the last ESC within the bound and lets scanControlSequence
 * decide whether more text could complete it.
 */
#include "run/detail/terminal_sequence.h"

#include <algorithm>

namespace qv::detail {

namespace {

constexpr Index kParameterLimit = 1'000'000'000;

bool inRange(char16_t c, char16_t low, char16_t high)
{
    return c >= low && c <= high;
}

} // namespace

ControlSequence scanControlSequence(QStringView text, Index escape, Index maxLength)
{
    ControlSequence sequence;
    const Index size = text.size();
    const Index limit = std::min(size, escape + maxLength);
    Index i = escape + 1;
    if (i >= size) {
        sequence.incomplete = true;
        return sequence;
    }
    if (text[i] != u'[')
        return sequence;
    // The initial -1 counts as 0 for the first digit, so "31" goes -1, 3, 31. In "1;31" the digits
    // stop at ";", and the rest is passed over, leaving 1.
    ++i;
    // Digits first (the parameter), then parameter bytes, then intermediate bytes: a parameter byte
    // after an intermediate one makes no sequence, as in the pattern this follows.
    for (; i < limit && inRange(text[i].unicode(), u'0', u'9'); ++i)
        sequence.parameter
            = std::min(kParameterLimit, std::max<Index>(sequence.parameter, 0) * 10 + (text[i].unicode() - u'0'));
    while (i < limit && inRange(text[i].unicode(), 0x30, 0x3F))
        ++i;
    while (i < limit && inRange(text[i].unicode(), 0x20, 0x2F))
        ++i;
    // Running out of text can be mended by more input; reaching the bound before the text ends
    // cannot.
    if (i >= limit) {
        sequence.incomplete = i >= size && limit == size;
        sequence.parameter = -1;
        return sequence;
    }
    if (!inRange(text[i].unicode(), 0x40, 0x7E)) {
        sequence.parameter = -1;
        return sequence;
    }
    sequence.final = text[i].unicode();
    sequence.length = i + 1 - escape;
    return sequence;
}

Index incompleteSequenceTailLength(QStringView text, Index maxLength)
{
    const Index size = text.size();
    const Index from = std::max<Index>(0, size - maxLength);
    const Index local = text.sliced(from).lastIndexOf(QChar(kEscape));
    if (local < 0)
        return 0;
    // For "ab", ESC, "[3" the ESC is at 2 of 5 characters, so the tail is 3 long.
    const Index escape = from + local;
    return scanControlSequence(text, escape, maxLength).incomplete ? size - escape : 0;
}

} // namespace qv::detail
