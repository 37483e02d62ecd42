#include "syntax/grammar/pattern_start.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <string>

namespace qv {

namespace {

// Bits 0-255 for the bytes, and one for the end of the text.
using Bytes = std::bitset<257>;
constexpr std::size_t End = 256;

// A pattern part at a place: the bytes a non-empty match of it can begin with, and the places (by
// their byte, or the end) where it can match empty. A plain empty part matches empty anywhere; a
// look-ahead only where what it looks for can begin.
//
// For a place in a run of blanks (spaces and tabs) it also records whether the part can match blanks
// alone, and the bytes it can consume first after consuming nothing but blanks: a match anywhere in
// the run consumes either blanks only, or blanks up to the run's end and then the byte that ends it.
// And whether it can match empty in the run: always, or (a look-ahead past the blanks) only when the
// byte after the run is one of some.
struct Part {
    Bytes first;
    Bytes empty = Bytes().set();
    bool blanks = false;
    Bytes afterBlanks;
    bool emptyInBlanks = true;
    Bytes emptyInBlanksBefore;
    // Byte sets that every match needs at or after its start, one byte of each (a look-ahead's text
    // counts: it lies there too).
    std::vector<Bytes> needs = {};
    // The text the part always matches, when it is one fixed ASCII text ("" for what matches empty),
    // and texts every match needs at or after its start, one of each list.
    std::optional<std::string> exact = std::string();
    std::vector<std::vector<std::string>> textNeeds = {};
    // Every match begins where a line begins (at the start of the text or after a line feed).
    bool lineStart = false;
    // One character, and the ASCII bytes whose character it surely matches.
    bool single = false;
    Bytes certain = {};
    // Every match ends with a character that is not a blank; some match is one blank, whichever.
    bool endsNonBlank = false;
    bool oneBlank = false;
    // A look-behind that cannot hold where a blank comes before.
    bool notAfterBlank = false;
    // Option settings and comments: they match nothing at all.
    bool nothing = false;
    // A group that neither looks around nor is atomic: it ends where its alternatives do.
    bool plainGroup = false;
    // For a run of blanks [b, e) that the byte X (or the end) ends, by X: whether wherever the part can
    // end from a later place p in (b, e], it can end from b too (`shiftSub`), or that holds except for
    // ending at p itself (`shiftHere`); and whether it can end at e from b (`shiftCovers`). Where a
    // pattern has `shiftSub`, a match at p implies one at b, so failing at b means failing through e.
    Bytes shiftSub = {};
    Bytes shiftHere = {};
    Bytes shiftCovers = {};
    // How a match ends: the bytes the last byte it consumes other than a blank can be (`lastNonBlank`),
    // whether it can consume blanks alone or nothing (`blankOrEmpty`), the bytes (or the end) that can
    // come right after it (`followedBy`), and a byte (`noneAfter`, -1: none) that, unless it is the byte
    // right after the match, no later place holds before a line feed ("(?![^=]++=)").
    Bytes lastNonBlank = Bytes().set();
    bool blankOrEmpty = true;
    Bytes followedBy = Bytes().set();
    int noneAfter = -1;
    // How a match begins, by the bytes of names (see nameBytes): whether it can consist of them alone
    // (`namesOnly`), and the bytes the first other byte it consumes can be (`afterNames`). For a
    // look-ahead, the same of what it looks at: where look-aheads end the pattern, that text lies past
    // the names too.
    bool namesOnly = true;
    Bytes afterNames = Bytes().set();
    bool lookAhead = false;
    bool aheadNamesOnly = true;
    Bytes aheadAfterNames = Bytes().set();
};

// Most needs worth keeping for a part: more only cost checks.
constexpr std::size_t MaxNeeds = 4;
constexpr std::size_t MaxTextAlternatives = 8;

// The list that asks for the shortest text is the one kept out when there are too many.
std::size_t shortestOf(const std::vector<std::string>& texts)
{
    std::size_t shortest = SIZE_MAX;
    for (const std::string& text : texts)
        shortest = std::min(shortest, text.size());
    return shortest;
}

void addTextNeed(std::vector<std::vector<std::string>>& needs, std::vector<std::string> need)
{
    std::sort(need.begin(), need.end());
    need.erase(std::unique(need.begin(), need.end()), need.end());
    if (need.empty() || need.size() > MaxTextAlternatives || shortestOf(need) == 0
        || std::find(needs.begin(), needs.end(), need) != needs.end())
        return;
    needs.push_back(std::move(need));
    if (needs.size() > MaxNeeds)
        needs.erase(std::min_element(needs.begin(), needs.end(),
            [](const auto& a, const auto& b) { return shortestOf(a) < shortestOf(b); }));
}

std::vector<std::vector<std::string>> eitherTextNeeds(
    const std::vector<std::vector<std::string>>& a, const std::vector<std::vector<std::string>>& b)
{
    std::vector<std::vector<std::string>> needs;
    for (const auto& x : a)
        for (const auto& y : b) {
            std::vector<std::string> both = x;
            both.insert(both.end(), y.begin(), y.end());
            addTextNeed(needs, std::move(both));
        }
    return needs;
}

void addNeed(std::vector<Bytes>& needs, const Bytes& need)
{
    if ((need | Bytes().set(End)).all())
        return;
    for (const Bytes& known : needs)
        if ((known & ~need).none())
            return; // what a known need asks is narrower
    std::erase_if(needs, [&](const Bytes& known) { return (need & ~known).none(); });
    needs.push_back(need);
    if (needs.size() > MaxNeeds) {
        // Keep the narrowest: a set of few bytes is the one a line most often lacks.
        needs.erase(std::max_element(needs.begin(), needs.end(),
            [](const Bytes& a, const Bytes& b) { return a.count() < b.count(); }));
    }
}

// What either of two alternatives needs: a byte of (a or b) for each pair of their needs.
std::vector<Bytes> eitherNeeds(const std::vector<Bytes>& a, const std::vector<Bytes>& b)
{
    std::vector<Bytes> needs;
    for (const Bytes& x : a)
        for (const Bytes& y : b)
            addNeed(needs, x | y);
    return needs;
}

Bytes blankBytes()
{
    return Bytes().set(' ').set('\t');
}

// Where "$" holds: before a line feed and at the end.
Bytes lineEnds()
{
    return Bytes().set('\n').set(End);
}

Part consuming(const Bytes& first, const Bytes& certain = Bytes())
{
    Part part { first, Bytes(), (first & blankBytes()).any(), first & ~blankBytes(), false, Bytes() };
    addNeed(part.needs, first);
    part.exact.reset();
    part.single = true;
    part.certain = certain;
    return part;
}

// Every byte, and the end.
Bytes everywhere()
{
    return Bytes().set();
}

// The X for which a part cannot begin inside a run of blanks that X ends, and for which it cannot begin
// at X either.
Bytes notInBlanks(const Part& part)
{
    const Bytes start = part.first | part.empty;
    if (!start.test(' ') && !start.test('\t'))
        return everywhere();
    if (part.blanks || part.emptyInBlanks)
        return Bytes();
    return ~(part.afterBlanks | part.emptyInBlanksBefore);
}

Bytes notThroughBlanks(const Part& part)
{
    return notInBlanks(part) & ~(part.first | part.empty);
}

// Where a sequence of parts can begin, folded item by item.
struct StartFold {
    Part part;
    bool passable = true; // every item so far can match blanks alone or nothing
    bool zeroWidth = true; // no item so far consumes anything
    bool none = true; // no item so far but option settings and comments

    void add(const Part& item)
    {
        if (passable)
            part.afterBlanks |= item.afterBlanks;
        part.blanks = (part.blanks && (item.blanks || item.empty.any())) || (part.empty.any() && item.blanks);
        passable = passable && (item.blanks || item.empty.any());
        part.emptyInBlanksBefore = (part.emptyInBlanks ? item.emptyInBlanksBefore : Bytes())
            | (item.emptyInBlanks ? part.emptyInBlanksBefore : Bytes())
            | (part.emptyInBlanksBefore & item.emptyInBlanksBefore);
        part.emptyInBlanks = part.emptyInBlanks && item.emptyInBlanks;
        part.first |= part.empty & item.first;
        part.empty &= item.empty;
        zeroWidth = zeroWidth && item.first.none();
        none = none && item.nothing;
    }
};

// How an item is repeated: `least` to `most` times (nullopt: no bound), possessively or not. Chains of
// quantifiers other than a lazy or possessive mark are not `understood`.
struct Repetition {
    int least = 1;
    std::optional<int> most = 1;
    bool possessive = false;
    bool understood = true;
};

// Where an item can end from places in a run of blanks, once its repetition is known.
void shiftThroughBlanks(Part& item, const Repetition& repetition)
{
    const bool blanksClass = (item.certain & blankBytes()) == blankBytes();
    const bool repeated = repetition.least != 1 || repetition.most != 1;
    const bool last = repetition.understood && repetition.least >= 1;
    item.endsNonBlank = item.single ? last && !(item.first & blankBytes()).any() : item.plainGroup && last && item.endsNonBlank;
    item.oneBlank = !repeated && repetition.understood && (item.single ? blanksClass : item.plainGroup && item.oneBlank);
    if (repetition.understood && blanksClass && !repetition.most) {
        // From any place up to the run's end, the repeat can stop anywhere from `least` characters on up
        // to the same place (or only there, when possessive): the class takes both blanks.
        item.shiftSub = everywhere();
        item.shiftHere = everywhere();
        item.shiftCovers = repetition.least > 1 ? Bytes()
            : repetition.possessive                 ? ~item.first
                                                    : everywhere();
    } else if (repetition.understood && item.plainGroup && repeated && !repetition.possessive
        && repetition.most != 0) {
        // Each repeat goes on from where the one before ended, so only the first depends on the place.
        if (repetition.least == 0 && repetition.most == 1) {
            item.shiftSub.reset();
        } else if (repetition.least >= 1) {
            item.shiftHere = item.shiftSub;
            if (repetition.least > 1)
                item.shiftCovers.reset();
        } else {
            item.shiftHere = item.shiftSub;
            item.shiftSub.reset();
        }
    } else if (!repetition.understood || !item.plainGroup || repeated) {
        item.shiftSub.reset();
        item.shiftHere.reset();
        item.shiftCovers.reset();
    }
    if (item.lineStart || item.notAfterBlank) {
        // It cannot hold past the first place of a run: a blank comes before.
        item.shiftSub = everywhere();
        item.shiftHere = everywhere();
    }
    const Bytes unmatched = notThroughBlanks(item);
    item.shiftSub |= unmatched;
    item.shiftHere |= unmatched | (item.first.none() ? everywhere() : Bytes());
}

struct Unsupported { };

struct Options {
    bool ignoreCase = false;
    bool extended = false;
};

Bytes range(unsigned from, unsigned to)
{
    Bytes bytes;
    for (unsigned b = from; b <= to; ++b)
        bytes.set(b);
    return bytes;
}

const Bytes& highBytes()
{
    static const Bytes bytes = range(0x80, 0xFF);
    return bytes;
}

const Bytes& asciiBytes()
{
    static const Bytes bytes = range(0, 0x7F);
    return bytes;
}

Bytes allBytes()
{
    return Bytes().set().reset(End);
}

// Anything, or nothing: back-references and subexpression calls.
Part anything()
{
    Part part { allBytes(), Bytes().set(), true, allBytes(), true, Bytes() };
    part.exact.reset();
    return part;
}

Bytes ofChars(const char* chars)
{
    Bytes bytes;
    for (; *chars; ++chars)
        bytes.set(static_cast<unsigned char>(*chars));
    return bytes;
}

// A character type escape (\w, \S, ...): the bytes its characters may start with, and the ASCII
// characters it surely holds (what a negated class may leave out).
struct CharType {
    Bytes possible;
    Bytes certain;
};

std::optional<CharType> charType(char16_t letter)
{
    static const Bytes word = range('a', 'z') | range('A', 'Z') | range('0', '9') | ofChars("_");
    static const Bytes digit = range('0', '9');
    static const Bytes hex = range('0', '9') | range('a', 'f') | range('A', 'F');
    static const Bytes space = ofChars(" \t\n\f\r");
    static const Bytes spaceOrVertical = space | ofChars("\v");
    switch (letter) {
    case u'w':
        return CharType { word | highBytes(), word };
    case u'W':
        return CharType { allBytes() & ~word, asciiBytes() & ~word };
    case u'd':
        return CharType { digit | highBytes(), digit };
    case u'D':
        return CharType { allBytes() & ~digit, asciiBytes() & ~digit };
    case u's':
        return CharType { spaceOrVertical | highBytes(), space };
    case u'S':
        return CharType { allBytes() & ~space, asciiBytes() & ~spaceOrVertical };
    case u'h':
        return CharType { hex | highBytes(), hex };
    case u'H':
        return CharType { allBytes() & ~hex, asciiBytes() & ~hex };
    default:
        return std::nullopt;
    }
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes a character may start with as a literal: itself, or under case folding its other case and
// any non-ASCII character (Unicode folds reach ASCII letters from outside ASCII).
Bytes ofCharacter(char32_t c, const Options& options)
{
    if (c >= 0x80)
        return options.ignoreCase ? allBytes() : highBytes();
    Bytes bytes;
    bytes.set(c);
    if (options.ignoreCase) {
        if (isAsciiLetter(c))
            bytes.set(c ^ 0x20);
        bytes |= highBytes();
    }
    return bytes;
}

// A literal character: a fixed text when it is ASCII and matched as written.
Part literal(char32_t c, const Options& options)
{
    Part part = consuming(ofCharacter(c, options));
    if (c < 0x80 && !options.ignoreCase)
        part.exact = std::string(1, char(c));
    return part;
}

// The bytes of names and of what joins them in most languages: ASCII letters, digits, "_", "$", ":",
// blanks, and every byte of a non-ASCII character. A long pattern that takes a qualified name and then
// needs a "(" or a "<" cannot begin where the first byte past the names is something else.
const Bytes& nameBytes()
{
    static const Bytes bytes = range('a', 'z') | range('A', 'Z') | range('0', '9') | ofChars("_$: \t") | highBytes();
    return bytes;
}

// How an item begins and ends, once its repetition is known.
void endThrough(Part& item, const Repetition& repetition)
{
    if (item.first.none()) { // it consumes nothing: the match ends where the item holds
        item.namesOnly = true;
        item.afterNames.reset();
        item.lastNonBlank.reset();
        item.blankOrEmpty = true;
        item.followedBy = item.empty;
        if (repetition.least != 1 || repetition.most != 1 || !repetition.understood) {
            item.lookAhead = false;
            item.noneAfter = -1;
        }
        return;
    }
    if (item.single) {
        item.namesOnly = (item.first & nameBytes()).any();
        item.afterNames = item.first & ~nameBytes();
        item.lastNonBlank = item.first & ~blankBytes() & ~highBytes();
        if ((item.first & highBytes()).any())
            item.lastNonBlank |= highBytes(); // a character's last byte, whatever its first
        item.blankOrEmpty = (item.first & blankBytes()).any();
        item.followedBy = everywhere();
        item.noneAfter = -1;
    }
    if (!repetition.understood) {
        item.lastNonBlank.set();
        item.blankOrEmpty = true;
    }
    if (!repetition.understood || repetition.least == 0) {
        item.namesOnly = true;
        item.blankOrEmpty = true;
        item.followedBy = everywhere();
        item.noneAfter = -1;
    }
}

class Analyzer {
public:
    explicit Analyzer(QStringView pattern)
        : m_text(pattern)
    {
    }

    Part run()
    {
        Part part = alternatives(Options(), false, true);
        if (!atEnd())
            throw Unsupported();
        return part;
    }

    // Whether what the pattern matches from a place can depend on where the match began, other than by
    // the place itself: "\G" and back-references.
    bool startDependent() const { return m_startDependent; }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    char16_t peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? m_text[m_at + ahead].unicode() : char16_t(0);
    }
    char16_t take()
    {
        if (atEnd())
            throw Unsupported();
        return m_text[m_at++].unicode();
    }
    // One character of the pattern text, a surrogate pair taken whole.
    char32_t takeCharacter()
    {
        const char16_t c = take();
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(peek()))
            return QChar::surrogateToUcs4(c, take());
        return c;
    }

    void skipExtendedSpace(const Options& options)
    {
        if (!options.extended)
            return;
        while (!atEnd()) {
            const char16_t c = peek();
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
                ++m_at;
            } else if (c == u'#') {
                while (!atEnd() && peek() != u'\n')
                    ++m_at;
            } else {
                break;
            }
        }
    }

    // Alternatives up to the end of the group (its ")" left for the caller) or of the pattern. An
    // option setting without ":" holds for the rest of the group, later alternatives included.
    // `patternEnd`: nothing follows what the alternatives match in the pattern (or in a look-ahead).
    Part alternatives(Options options, bool inGroup, bool patternEnd = false)
    {
        Part total { Bytes(), Bytes(), false, Bytes(), false, Bytes() };
        for (bool first = true;; first = false) {
            const Part part = sequence(options, patternEnd);
            total.needs = first ? part.needs : eitherNeeds(total.needs, part.needs);
            total.textNeeds = first ? part.textNeeds : eitherTextNeeds(total.textNeeds, part.textNeeds);
            total.lineStart = first ? part.lineStart : total.lineStart && part.lineStart;
            if (first)
                total.exact = part.exact;
            else if (total.exact != part.exact)
                total.exact.reset();
            total.first |= part.first;
            total.empty |= part.empty;
            total.blanks = total.blanks || part.blanks;
            total.afterBlanks |= part.afterBlanks;
            total.emptyInBlanks = total.emptyInBlanks || part.emptyInBlanks;
            total.emptyInBlanksBefore |= part.emptyInBlanksBefore;
            total.shiftSub = first ? part.shiftSub : total.shiftSub & part.shiftSub;
            total.shiftHere = first ? part.shiftHere : total.shiftHere & part.shiftHere;
            total.shiftCovers |= part.shiftCovers;
            total.endsNonBlank = first ? part.endsNonBlank : total.endsNonBlank && part.endsNonBlank;
            total.oneBlank = total.oneBlank || part.oneBlank;
            total.lastNonBlank = first ? part.lastNonBlank : total.lastNonBlank | part.lastNonBlank;
            total.blankOrEmpty = first ? part.blankOrEmpty : total.blankOrEmpty || part.blankOrEmpty;
            total.followedBy = first ? part.followedBy : total.followedBy | part.followedBy;
            total.noneAfter = first || total.noneAfter == part.noneAfter ? part.noneAfter : -1;
            total.namesOnly = first ? part.namesOnly : total.namesOnly || part.namesOnly;
            total.afterNames = first ? part.afterNames : total.afterNames | part.afterNames;
            if (atEnd()) {
                if (inGroup)
                    throw Unsupported();
                return total;
            }
            if (peek() == u'|') {
                ++m_at;
                continue;
            }
            if (peek() == u')' && inGroup)
                return total;
            throw Unsupported();
        }
    }

    Part sequence(Options& options, bool patternEnd)
    {
        Part sequence;
        StartFold all;
        // The first item that matches anything, and where the items after it can begin.
        std::optional<Part> head;
        StartFold rest;
        std::optional<Part> last;
        bool zeroWidth = true; // no item so far consumes anything
        std::string run; // the fixed text the latest items match one after another
        sequence.lastNonBlank.reset();
        sequence.afterNames.reset();
        // The look-aheads after the last item that consumes: they all look from where the match ends.
        bool aheadNamesOnly = true;
        Bytes aheadAfterNames;
        for (;;) {
            skipExtendedSpace(options);
            if (atEnd() || peek() == u'|' || peek() == u')') {
                if (patternEnd) {
                    if (sequence.namesOnly)
                        sequence.afterNames |= aheadAfterNames;
                    sequence.namesOnly = sequence.namesOnly && aheadNamesOnly;
                }
                addTextNeed(sequence.textNeeds, { run });
                const Part& start = all.part;
                sequence.first = start.first;
                sequence.empty = start.empty;
                sequence.blanks = start.blanks;
                sequence.afterBlanks = start.afterBlanks;
                sequence.emptyInBlanks = start.emptyInBlanks;
                sequence.emptyInBlanksBefore = start.emptyInBlanksBefore;
                if (!head) {
                    sequence.shiftHere = everywhere();
                    return sequence;
                }
                sequence.endsNonBlank = last->endsNonBlank;
                sequence.oneBlank = rest.none && head->oneBlank;
                // From p, the head ends where it can from b (and the rest goes on alike), or at p itself,
                // where the rest must not begin unless the head can end at e from b.
                const Bytes restUnmatched = rest.none ? Bytes() : notThroughBlanks(rest.part);
                const Bytes restNotInBlanks = rest.none ? Bytes() : notInBlanks(rest.part);
                sequence.shiftSub = notThroughBlanks(start) | head->shiftSub | (head->shiftHere & restUnmatched)
                    | (head->shiftHere & restNotInBlanks & head->shiftCovers);
                sequence.shiftHere = sequence.shiftSub | (rest.zeroWidth ? head->shiftHere : Bytes());
                sequence.shiftCovers = rest.none ? head->shiftCovers : Bytes();
                if (sequence.lineStart) {
                    sequence.shiftSub = everywhere();
                    sequence.shiftHere = everywhere();
                }
                return sequence;
            }
            Part item = atom(options);
            const Repetition repetition = quantifiers(options, item);
            shiftThroughBlanks(item, repetition);
            endThrough(item, repetition);
            // Where the sequence ends is where this item ends; an item that consumes nothing adds its
            // own conditions to those of the items before it.
            sequence.lastNonBlank = item.blankOrEmpty ? sequence.lastNonBlank | item.lastNonBlank : item.lastNonBlank;
            sequence.blankOrEmpty = sequence.blankOrEmpty && item.blankOrEmpty;
            if (sequence.namesOnly)
                sequence.afterNames |= item.afterNames;
            sequence.namesOnly = sequence.namesOnly && item.namesOnly;
            if (item.lookAhead) {
                aheadNamesOnly = aheadNamesOnly && item.aheadNamesOnly;
                aheadAfterNames |= item.aheadAfterNames;
            } else if (!item.nothing) {
                aheadNamesOnly = true;
                aheadAfterNames.reset();
            }
            if (item.first.none()) {
                sequence.followedBy &= item.followedBy;
                if (item.noneAfter >= 0)
                    sequence.noneAfter = item.noneAfter;
            } else {
                sequence.followedBy = item.followedBy;
                sequence.noneAfter = item.noneAfter;
            }
            all.add(item);
            if (head)
                rest.add(item);
            else if (!item.nothing)
                head = item;
            if (!item.nothing)
                last = item;
            sequence.lineStart = sequence.lineStart || (zeroWidth && item.lineStart);
            zeroWidth = zeroWidth && item.first.none();
            if (item.exact) {
                run += *item.exact;
                if (sequence.exact)
                    *sequence.exact += *item.exact;
            } else {
                addTextNeed(sequence.textNeeds, { run });
                run.clear();
                sequence.exact.reset();
            }
            for (const auto& need : item.textNeeds)
                addTextNeed(sequence.textNeeds, need);
            for (const Bytes& need : item.needs)
                addNeed(sequence.needs, need);
        }
    }

    struct Interval {
        int least;
        std::optional<int> most; // nullopt: no bound
        bool possessive = false;
    };

    // "{n}", "{n,}", "{,m}", "{n,m}" at the current place: the least and most repeat counts, or nullopt
    // (and nothing taken) when the brace is a literal.
    std::optional<Interval> interval()
    {
        qsizetype at = m_at + 1;
        const auto number = [&]() -> std::optional<int> {
            const qsizetype start = at;
            int value = 0;
            while (at < m_text.size() && m_text[at] >= u'0' && m_text[at] <= u'9' && at - start < 6)
                value = value * 10 + (m_text[at++].unicode() - u'0');
            return at > start ? std::optional<int>(value) : std::nullopt;
        };
        const auto low = number();
        std::optional<int> high = low;
        bool comma = false;
        if (at < m_text.size() && m_text[at] == u',') {
            comma = true;
            ++at;
            high = number();
        }
        if (at >= m_text.size() || m_text[at] != u'}' || (!low && !high))
            return std::nullopt;
        m_at = at + 1;
        if (!low)
            return Interval { 0, high };
        if (comma && high) // "{n,m}" with n > m repeats m to n times, possessively
            return Interval { std::min(*low, *high), std::max(*low, *high), *low > *high };
        return Interval { *low, high };
    }

    Repetition quantifiers(const Options& options, Part& item)
    {
        Repetition repetition;
        char16_t firstQuantifier = 0;
        for (int count = 0;; ++count) {
            skipExtendedSpace(options);
            const char16_t c = peek();
            if ((c == u'*' || c == u'?' || c == u'+' || c == u'{') && item.exact) {
                // A repeated text is no longer fixed, but a match holds it once (unless the repeat
                // lets it out, which clears the needs below).
                addTextNeed(item.textNeeds, { *item.exact });
                item.exact.reset();
            }
            std::optional<Interval> bounds;
            if (c == u'*' || c == u'?') {
                ++m_at;
                item.empty.set();
                item.emptyInBlanks = true;
                item.needs.clear();
                item.textNeeds.clear();
                item.lineStart = false;
            } else if (c == u'+') {
                ++m_at;
            } else if (c == u'{') {
                bounds = interval();
                if (!bounds)
                    return repetition;
                if (bounds->least == 0) {
                    item.empty.set();
                    item.emptyInBlanks = true;
                    item.needs.clear();
                    item.textNeeds.clear();
                    item.lineStart = false;
                }
            } else {
                return repetition;
            }
            if (count == 0) {
                if (c == u'*' || c == u'+')
                    repetition = { c == u'+' ? 1 : 0, std::nullopt };
                else if (c == u'?')
                    repetition = { 0, 1 };
                else
                    repetition = { bounds->least, bounds->most, bounds->possessive };
                firstQuantifier = c;
            } else if (count == 1 && c == u'?') {
                // lazy: it can end at the same places
            } else if (count == 1 && c == u'+' && firstQuantifier != u'{') {
                repetition.possessive = true;
            } else {
                repetition.understood = false;
            }
        }
    }

    Part atom(Options& options)
    {
        const char16_t c = peek();
        switch (c) {
        case u'(':
            return group(options);
        case u'[': {
            const CharType members = characterClass(options);
            return consuming(members.possible, members.certain);
        }
        case u'\\':
            return escape(options);
        case u'.':
            ++m_at;
            return consuming(allBytes(), asciiBytes() & ~Bytes().set('\n'));
        case u'^': {
            ++m_at;
            Part part;
            part.lineStart = true;
            return part;
        }
        case u'$':
            ++m_at;
            return { Bytes(), lineEnds(), false, Bytes(), false, Bytes() };
        case u'*':
        case u'+':
        case u'?':
            throw Unsupported();
        case u'{':
            if (interval())
                throw Unsupported(); // a repeat with nothing to repeat
            break;
        default:
            break;
        }
        return literal(takeCharacter(), options);
    }

    Part group(Options& options)
    {
        ++m_at; // "("
        if (peek() != u'?') {
            if (peek() == u'*')
                throw Unsupported(); // callouts and verbs
            return plainGroup(options);
        }
        ++m_at;
        const char16_t kind = take();
        switch (kind) {
        case u':':
            return plainGroup(options);
        case u'>':
            return closeGroup(alternatives(options, true));
        case u'=': { // holds only where what it looks for can begin
            const Part ahead = closeGroup(alternatives(options, true, true));
            Part part { Bytes(), ahead.first | ahead.empty, false, Bytes(), ahead.emptyInBlanks || ahead.blanks,
                ahead.afterBlanks | ahead.emptyInBlanksBefore, ahead.needs, std::string(), ahead.textNeeds };
            part.lookAhead = true;
            part.aheadNamesOnly = ahead.namesOnly;
            part.aheadAfterNames = ahead.afterNames;
            return part;
        }
        case u'!': {
            Part part;
            part.noneAfter = noneLaterByte(options);
            closeGroup(alternatives(options, true));
            return part;
        }
        case u'<':
            if (peek() == u'=' || peek() == u'!') {
                const bool negative = take() == u'!';
                const Part behind = closeGroup(alternatives(options, true));
                Part part;
                part.notAfterBlank = negative ? behind.oneBlank : behind.endsNonBlank;
                return part;
            }
            skipName(u'>');
            return plainGroup(options);
        case u'\'':
            skipName(u'\'');
            return plainGroup(options);
        case u'#':
            while (peek() != u')') {
                if (take() == u'\\')
                    take();
            }
            ++m_at;
            return nothing();
        default:
            break;
        }
        // Options: "(?imx-imx)" for the rest of the enclosing group, "(?imx-imx:...)" for its own.
        --m_at;
        Options changed = options;
        bool on = true;
        for (;;) {
            const char16_t c = take();
            if (c == u'-') {
                on = false;
            } else if (c == u'i' || c == u'I') {
                changed.ignoreCase = changed.ignoreCase || on; // turning it off is never narrower here
            } else if (c == u'x') {
                changed.extended = on;
            } else if (c == u'm' || c == u'W' || c == u'D' || c == u'S' || c == u'P' || c == u'a' || c == u'L') {
                // "." is taken as anything already; the ASCII-only options only narrow classes
            } else if (c == u':') {
                return plainGroup(changed);
            } else if (c == u')') {
                options = changed;
                return nothing();
            } else {
                throw Unsupported();
            }
        }
    }

    Part plainGroup(Options options)
    {
        Part part = closeGroup(alternatives(options, true));
        part.plainGroup = true;
        return part;
    }

    static Part nothing()
    {
        Part part;
        part.nothing = true;
        return part;
    }

    Part closeGroup(const Part& part)
    {
        if (take() != u')')
            throw Unsupported();
        return part;
    }

    // For a negative look-ahead "(?![^X]++X)" (or with "+", "*", "*+", lazy marks): the ASCII X that it
    // says is at its place or nowhere later, up to a line feed (-1 for any other look-ahead).
    int noneLaterByte(const Options& options) const
    {
        if (options.extended || options.ignoreCase || m_text.size() - m_at < 6 || peek() != u'[' || peek(1) != u'^'
            || peek(3) != u']')
            return -1;
        const char16_t x = peek(2);
        if (x >= 0x80 || x < 0x20 || QStringView(u"\\^$.|?*+()[]{}-").contains(QChar(x)))
            return -1;
        qsizetype at = 4;
        if (peek(at) != u'+' && peek(at) != u'*')
            return -1;
        ++at;
        if (peek(at) == u'+' || peek(at) == u'?')
            ++at;
        return peek(at) == x && peek(at + 1) == u')' ? int(x) : -1;
    }

    void skipName(char16_t end)
    {
        while (take() != end) { }
    }

    static int digitValue(char16_t c, int base)
    {
        const int value = c >= u'0' && c <= u'9' ? c - u'0'
            : c >= u'a' && c <= u'f'             ? c - u'a' + 10
            : c >= u'A' && c <= u'F'             ? c - u'A' + 10
                                                 : base;
        return value < base ? value : -1;
    }

    // A number in `base` of `least` to `most` digits.
    char32_t number(int base, int least, int most)
    {
        char32_t value = 0;
        int count = 0;
        for (int digit; count < most && (digit = digitValue(peek(), base)) >= 0; ++count, ++m_at)
            value = value * char32_t(base) + char32_t(digit);
        if (count < least)
            throw Unsupported();
        return value;
    }

    // The code of "\x..", "\u....", "\0..", "\o{..}" after the backslash and its letter.
    char32_t escapedCode(char16_t letter)
    {
        switch (letter) {
        case u'x':
            if (peek() == u'{') {
                ++m_at;
                const char32_t code = number(16, 1, 8);
                if (take() != u'}')
                    throw Unsupported();
                return code;
            }
            return number(16, 1, 2);
        case u'u':
            return number(16, 4, 4);
        case u'0':
            return number(8, 0, 2);
        case u'o':
            if (take() != u'{')
                throw Unsupported();
            {
                const char32_t code = number(8, 1, 11);
                if (take() != u'}')
                    throw Unsupported();
                return code;
            }
        default:
            throw Unsupported();
        }
    }

    static std::optional<char32_t> controlCode(char16_t letter)
    {
        switch (letter) {
        case u'n':
            return u'\n';
        case u't':
            return u'\t';
        case u'r':
            return u'\r';
        case u'f':
            return u'\f';
        case u'v':
            return u'\v';
        case u'a':
            return 0x07;
        case u'e':
            return 0x1B;
        default:
            return std::nullopt;
        }
    }

    Part escape(const Options& options)
    {
        ++m_at; // "\"
        const char16_t c = take();
        if (const auto type = charType(c))
            return consuming(options.ignoreCase ? type->possible | highBytes() : type->possible, type->certain);
        if (const auto code = controlCode(c))
            return consuming(ofCharacter(*code, options));
        switch (c) {
        case u'A': {
            Part part;
            part.lineStart = true;
            return part;
        }
        case u'G':
            m_startDependent = true;
            return {};
        case u'b':
        case u'B':
        case u'y':
        case u'Y':
            return {};
        case u'Z':
            return { Bytes(), lineEnds(), false, Bytes(), false, Bytes() };
        case u'z':
            return { Bytes(), Bytes().set(End), false, Bytes(), false, Bytes() };
        case u'x':
        case u'u':
        case u'0':
        case u'o':
            return consuming(ofCharacter(escapedCode(c), options));
        case u'k':
        case u'g': {
            const char16_t open = take();
            if (open != u'<' && open != u'\'')
                throw Unsupported();
            skipName(open == u'<' ? u'>' : u'\'');
            // A call runs its group from where it is; a back-reference reads what the group took.
            m_startDependent = m_startDependent || c == u'k';
            return anything();
        }
        case u'p':
        case u'P':
            if (peek() == u'{')
                skipName(u'}');
            else
                take();
            return consuming(allBytes());
        case u'R':
            return consuming(ofChars("\n\v\f\r") | highBytes());
        case u'N':
        case u'O':
        case u'X':
            return consuming(allBytes());
        default:
            break;
        }
        if (c >= u'1' && c <= u'9') { // a back-reference (or an octal code): anything, or nothing
            while (peek() >= u'0' && peek() <= u'9')
                ++m_at;
            m_startDependent = true;
            return anything();
        }
        if (c < 0x80 && (QChar::isLetterOrNumber(c) || c == u'_'))
            throw Unsupported(); // \K, \c, \C-, \M-, and letters the syntax may give a meaning to
        --m_at;
        return literal(takeCharacter(), options);
    }

    // One class member: a character (a range's end) or a character type.
    struct Member {
        std::optional<char32_t> code;
        CharType type;
    };

    // "[:name:]" or "[:^name:]" at the current place.
    CharType posixBracket()
    {
        m_at += 2; // "[:"
        const bool negated = peek() == u'^';
        if (negated)
            ++m_at;
        const qsizetype nameStart = m_at;
        while (!atEnd() && peek() != u':')
            ++m_at;
        const QStringView name = m_text.sliced(nameStart, m_at - nameStart);
        if (take() != u':' || take() != u']')
            throw Unsupported();
        static const Bytes upper = range('A', 'Z');
        static const Bytes lower = range('a', 'z');
        static const Bytes digit = range('0', '9');
        CharType type;
        if (name == u"alpha") {
            type = { upper | lower | highBytes(), upper | lower };
        } else if (name == u"alnum") {
            type = { upper | lower | digit | highBytes(), upper | lower | digit };
        } else if (name == u"digit") {
            type = { digit | highBytes(), digit };
        } else if (name == u"upper") {
            type = { upper | highBytes(), upper };
        } else if (name == u"lower") {
            type = { lower | highBytes(), lower };
        } else if (name == u"xdigit") {
            type = { digit | range('a', 'f') | range('A', 'F') | highBytes(), digit | range('a', 'f') | range('A', 'F') };
        } else if (name == u"word") {
            type = *charType(u'w');
        } else if (name == u"space") {
            type = *charType(u's');
        } else if (name == u"blank") {
            type = { ofChars(" \t") | highBytes(), ofChars(" \t") };
        } else if (name == u"ascii") {
            type = { asciiBytes(), asciiBytes() };
        } else if (name == u"punct" || name == u"cntrl" || name == u"graph" || name == u"print") {
            type = { asciiBytes() | highBytes(), Bytes() };
        } else {
            throw Unsupported();
        }
        if (negated)
            return { allBytes() & ~type.certain, asciiBytes() & ~type.possible };
        return type;
    }

    Member classMember()
    {
        const char16_t c = peek();
        if (c == u'[' && peek(1) == u':')
            return { std::nullopt, posixBracket() };
        if (c == u'[')
            throw Unsupported(); // nested classes
        if (c == u'&' && peek(1) == u'&')
            throw Unsupported();
        if (c != u'\\')
            return { takeCharacter(), {} };
        ++m_at;
        const char16_t letter = take();
        if (const auto type = charType(letter))
            return { std::nullopt, *type };
        if (const auto code = controlCode(letter))
            return { *code, {} };
        switch (letter) {
        case u'b':
            return { 0x08, {} };
        case u'x':
        case u'u':
        case u'0':
        case u'o':
            return { escapedCode(letter), {} };
        default:
            break;
        }
        if (letter < 0x80 && (QChar::isLetterOrNumber(letter) || letter == u'_'))
            throw Unsupported();
        --m_at;
        return { takeCharacter(), {} };
    }

    CharType characterClass(const Options& options)
    {
        ++m_at; // "["
        const bool negated = peek() == u'^';
        if (negated)
            ++m_at;
        Bytes possible;
        Bytes certain;
        const auto addRange = [&](char32_t from, char32_t to) {
            if (from > to)
                throw Unsupported();
            if (from < 0x80) {
                const Bytes ascii = range(unsigned(from), unsigned(std::min<char32_t>(to, 0x7F)));
                possible |= ascii;
                certain |= ascii;
            }
            if (to >= 0x80)
                possible |= highBytes();
        };
        for (bool first = true;; first = false) {
            if (peek() == u']' && !first) {
                ++m_at;
                break;
            }
            if (atEnd())
                throw Unsupported();
            const Member member = classMember();
            if (!member.code) {
                possible |= member.type.possible;
                certain |= member.type.certain;
                continue;
            }
            if (peek() == u'-' && peek(1) != u']' && peek(1) != 0) {
                ++m_at;
                const Member end = classMember();
                if (!end.code)
                    throw Unsupported();
                addRange(*member.code, *end.code);
            } else {
                addRange(*member.code, *member.code);
            }
        }
        if (options.ignoreCase) {
            for (unsigned c = 'A'; c <= 'Z'; ++c)
                if (possible.test(c) || possible.test(c + 0x20)) {
                    possible.set(c);
                    possible.set(c + 0x20);
                }
            if (negated)
                return { allBytes(), asciiBytes() & ~possible };
            return { possible | highBytes(), certain };
        }
        if (negated)
            return { allBytes() & ~(certain & asciiBytes()), asciiBytes() & ~possible };
        return { possible, certain };
    }

    QStringView m_text;
    qsizetype m_at = 0;
    bool m_startDependent = false;
};

} // namespace

PatternStart PatternStart::ofPattern(QStringView pattern)
{
    PatternStart start;
    try {
        Analyzer analyzer(pattern);
        const Part part = analyzer.run();
        // A pattern that cannot begin past a run's first place fails there whatever it reads.
        const Bytes failsThrough = notThroughBlanks(part) | (part.lineStart ? everywhere() : Bytes())
            | (analyzer.startDependent() ? Bytes() : part.shiftSub);
        for (unsigned b = 0; b < 256; ++b)
            if (failsThrough.test(b))
                start.m_failsThroughBlanks[b >> 6] |= std::uint64_t(1) << (b & 63);
        start.m_failsThroughBlanksAtEnd = failsThrough.test(End);
        const Bytes admitted = part.first | part.empty;
        start.m_atEnd = admitted.test(End);
        start.m_inBlanks = part.blanks || part.emptyInBlanks;
        start.m_lineStartOnly = part.lineStart;
        const Bytes afterBlanks = part.afterBlanks | part.emptyInBlanksBefore;
        for (unsigned b = 0; b < 256; ++b)
            if (!afterBlanks.test(b))
                start.m_afterBlanks[b >> 6] &= ~(std::uint64_t(1) << (b & 63));
        for (unsigned b = 0; b < 256; ++b)
            if (!admitted.test(b))
                start.m_bytes[b >> 6] &= ~(std::uint64_t(1) << (b & 63));
        start.m_noneAfter
            = part.noneAfter >= 0 && !part.followedBy.test(unsigned(part.noneAfter)) ? part.noneAfter : -1;
        // Only what follows the end tells much: a word's last byte is found on almost any line.
        start.m_endNeeds = !part.followedBy.all() || start.m_noneAfter >= 0;
        start.m_namesNeeds = !part.namesOnly || (part.afterNames | nameBytes()) != everywhere();
        start.m_namesOnly = part.namesOnly;
        start.m_blankOrEmpty = part.blankOrEmpty;
        start.m_followedByEnd = part.followedBy.test(End);
        for (unsigned b = 0; b < 256; ++b) {
            if (part.lastNonBlank.test(b))
                start.m_lastNonBlank[b >> 6] |= std::uint64_t(1) << (b & 63);
            if (part.followedBy.test(b))
                start.m_followedBy[b >> 6] |= std::uint64_t(1) << (b & 63);
            if (part.afterNames.test(b))
                start.m_afterNames[b >> 6] |= std::uint64_t(1) << (b & 63);
            if (nameBytes().test(b))
                start.m_names[b >> 6] |= std::uint64_t(1) << (b & 63);
        }
    } catch (const Unsupported&) {
        return PatternStart();
    }
    return start;
}

bool PatternStart::mayMatchFrom(const unsigned char* place, const unsigned char* end) const
{
    if (m_namesNeeds) {
        // A match consumes names up to the first other byte, and that byte too unless it ends before.
        bool mayEnd = false;
        const unsigned char* at = place;
        for (; at < end && holds(m_names, *at); ++at)
            mayEnd = mayEnd || holds(m_followedBy, *at);
        mayEnd = mayEnd || (at == end ? m_followedByEnd : holds(m_followedBy, *at));
        if (!(m_namesOnly && mayEnd) && !(at < end && holds(m_afterNames, *at)))
            return false;
    }
    if (!m_endNeeds)
        return true;
    // From the text's end back to the place: `later` tells whether the byte m_noneAfter lies after the
    // end tried, before a line feed.
    bool later = false;
    for (const unsigned char* at = end;; --at) {
        if ((at == end ? m_followedByEnd : holds(m_followedBy, *at)) && !later) {
            if (m_blankOrEmpty)
                return true;
            const unsigned char* last = at;
            while (last > place && (last[-1] == ' ' || last[-1] == '\t'))
                --last;
            if (last > place && holds(m_lastNonBlank, last[-1]))
                return true;
        }
        if (at == place)
            return false;
        if (at < end && m_noneAfter >= 0) {
            if (*at == m_noneAfter)
                later = true;
            else if (*at == '\n')
                later = false;
        }
    }
}

PatternNeeds PatternNeeds::ofPattern(QStringView pattern)
{
    PatternNeeds result;
    try {
        const Part part = Analyzer(pattern).run();
        for (const auto& texts : part.textNeeds)
            if (shortestOf(texts) >= 2) // single bytes are among the byte needs
                result.m_texts.push_back(texts);
        for (const Bytes& need : part.needs) {
            ByteSet set {};
            for (unsigned b = 0; b < 256; ++b)
                if (need.test(b))
                    set[b >> 6] |= std::uint64_t(1) << (b & 63);
            result.m_sets.push_back(set);
        }
    } catch (const Unsupported&) {
        result.m_sets.clear();
        result.m_texts.clear();
    }
    return result;
}

PatternNeeds::ByteSet PatternNeeds::bytesIn(const unsigned char* from, const unsigned char* to)
{
    ByteSet present {};
    for (; from < to; ++from)
        present[*from >> 6] |= std::uint64_t(1) << (*from & 63);
    return present;
}

bool PatternNeeds::isMetByText(std::string_view text) const
{
    for (const auto& texts : m_texts)
        if (std::none_of(texts.begin(), texts.end(), [&](const std::string& t) { return text.find(t) != text.npos; }))
            return false;
    return true;
}

bool PatternStart::admitsAnywhere() const
{
    if (!m_atEnd)
        return false;
    for (const std::uint64_t word : m_bytes)
        if (word != ~std::uint64_t(0))
            return false;
    return true;
}

} // namespace qv
