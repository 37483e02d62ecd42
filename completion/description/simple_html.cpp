/*
 * Turns simple HTML into plain text with formatted runs and per-line data, and writes that into a
 * text document. Tags are first recorded in arrays with one entry per HTML character; the
 * characters that remain become cells, which pass through white space, paragraph, line, character
 * reference and code colouring steps in a fixed order before equal neighbours are joined into
 * runs. Results are kept in a cache shared by all callers behind a mutex and emptied when the
 * colours change. A paired table or an exception yields no result.
 */
#include "completion/description/simple_html.h"

#include "foundation/crash_report.h"
#include "foundation/html_character_references.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/text/attributed_string.h"
#include "preferences/color_controller.h"
#include "preferences/syntax_colorer.h"
#include "syntax/scope.h"

#include <QCache>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

// Separate bits, so that nested tags add up: text inside both "b" and "i" carries 3.
enum Flag : quint16 { Bold = 1, Italic = 2, Underline = 4, Monospaced = 8 };

// One character of the text being built and what the tags and later steps gave it.
struct Cell {
    QChar c;
    quint16 flags = 0;
    bool pre = false;
    bool quote = false;
    quint8 size = 0;
    // The HTML offset where the paragraph's content starts, which tells neighbouring paragraphs
    // apart; -1 outside any.
    int paragraph = -1;
    // Index into the list of scope names that applyTags fills; -1 for none.
    int scope = -1;
    double spacingBefore = 0; // on the first character of a line
    QColor foreground;
    QColor background;
    qint8 bold = -1; // from code colouring: -1 as the flags say
    qint8 italic = -1;
};

// Decides where textOf ends a run. The members pre and spacingBefore are left out because they do
// not affect a run's format.
bool sameStyle(const Cell& a, const Cell& b)
{
    return a.flags == b.flags && a.quote == b.quote && a.size == b.size && a.paragraph == b.paragraph
        && a.scope == b.scope && a.foreground == b.foreground && a.background == b.background && a.bold == b.bold
        && a.italic == b.italic;
}

// The no-break space is not included, so it survives the collapsing of white space.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

struct Tag {
    QString name;
    bool closing = false;
    qsizetype start = 0; // the whole tag
    qsizetype end = 0;
    bool done = false;
};

const QRegularExpression& tagPattern()
{
    // The name must follow "<" or "</" directly, so "a < b" holds no tag, and the lazy match ends
    // a tag at the first ">".
    static const QRegularExpression pattern(QStringLiteral("<(/)?(!?\\w+)\\b.*?>"));
    return pattern;
}

const QRegularExpression& scopePattern()
{
    // The back reference asks for the same quote at both ends; the second group is the scope name.
    static const QRegularExpression pattern(QStringLiteral("\\bdata-scope=([\"'])(.+?)\\1"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Parallel arrays indexed by offset in the HTML, tags included, so every one must be as long as
// the HTML. Offsets stay valid through the whole of applyTags because characters are only marked
// as deleted, not taken out.
struct Source {
    std::vector<quint16> flags;
    std::vector<bool> pre;
    std::vector<bool> quote;
    std::vector<quint8> size;
    std::vector<int> paragraph;
    std::vector<int> scope;
    std::vector<bool> deleted;
    std::vector<bool> lineBreak; // the tag's first character becomes "\n"
};

// Steps over the tags: pairs them by nesting level, styles the content of each pair and drops the tags.
// False: the HTML holds a table and needs the full import.
bool applyTags(const QString& html, Source& source, QStringList& scopes)
{
    QList<Tag> tags;
    for (auto it = tagPattern().globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        tags.append({ match.captured(2).toLower(), match.capturedLength(1) > 0, match.capturedStart(), match.capturedEnd() });
    }
    const auto fill = [](auto& values, qsizetype from, qsizetype to, auto value) {
        for (qsizetype i = from; i < to; ++i)
            values[size_t(i)] = value;
    };
    // Tags are handled in document order, so an outer pair is applied before the pairs inside it.
    // Flags are added together, while size, paragraph and scope are overwritten, which lets the
    // innermost tag win.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        Tag& tag = tags[i];
        if (tag.done)
            continue;
        tag.done = true;
        // Of the four characters of "<br>" the first stays and turns into the line break, and the
        // other three go. Marking it as pre keeps collapseWhiteSpace from making a space of it.
        if (tag.name == QLatin1String("br")) {
            fill(source.pre, tag.start, tag.end, true);
            fill(source.deleted, tag.start, tag.end, true);
            source.deleted[size_t(tag.start)] = false;
            source.lineBreak[size_t(tag.start)] = true;
            continue;
        }
        // A closing tag that no opening one has claimed has nothing to style and is just dropped.
        if (tag.closing) {
            fill(source.deleted, tag.start, tag.end, true);
            continue;
        }
        qsizetype partner = -1;
        int level = 1;
        // Only tags of the same name count towards the level. In "<b>x<b>y</b>z</b>" the level
        // runs 1, 2, 1, 0, so the first tag pairs with the last. Pairs of different names may
        // overlap, as each name is matched by itself.
        for (qsizetype j = i + 1; j < tags.size() && partner < 0; ++j) {
            if (tags[j].done || tags[j].name != tag.name)
                continue;
            level += tags[j].closing ? -1 : 1;
            if (level == 0)
                partner = j;
        }
        if (partner < 0)
            continue; // unpaired: its text stays
        Tag& closing = tags[partner];
        closing.done = true;
        const qsizetype from = tag.end;
        const qsizetype to = closing.start;
        const QString& name = tag.name;
        const auto flag = [&](quint16 bits) {
            for (qsizetype k = from; k < to; ++k)
                source.flags[size_t(k)] |= bits;
        };
        // The arrays are half filled at this point; the caller must discard them.
        if (name == QLatin1String("table"))
            return false;
        if (name == QLatin1String("strong") || name == QLatin1String("b") || name == QLatin1String("h3")
            || name == QLatin1String("h4") || name == QLatin1String("h5")) {
            flag(Bold);
        } else if (name == QLatin1String("h1")) {
            flag(Bold);
            fill(source.size, from, to, quint8(2));
        } else if (name == QLatin1String("h2")) {
            flag(Bold);
            fill(source.size, from, to, quint8(1));
        } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
            flag(Italic);
        } else if (name == QLatin1String("u")) {
            flag(Underline);
        } else if (name == QLatin1String("code")) {
            flag(Monospaced);
        } else if (name == QLatin1String("pre")) {
            flag(Monospaced);
            fill(source.pre, from, to, true);
        } else if (name == QLatin1String("blockquote")) {
            fill(source.quote, from, to, true);
        } else if (name == QLatin1String("big")) {
            fill(source.size, from, to, quint8(1));
        } else if (name == QLatin1String("p")) {
            // The offset serves as the paragraph's identity, so two paragraphs that touch still
            // have different values.
            fill(source.paragraph, from, to, int(from));
        }
        // Any paired tag may carry the attribute, not just "code". Each one found gets an index of
        // its own, even if the scope name is a repeat.
        const QRegularExpressionMatch scope = scopePattern().match(QStringView(html).mid(tag.start, tag.end - tag.start));
        if (scope.hasMatch()) {
            scopes.append(scope.captured(2));
            fill(source.scope, from, to, int(scopes.size() - 1));
        }
        // The tags go only now that a partner is known, since an unpaired opening tag remains
        // visible as text.
        fill(source.deleted, tag.start, tag.end, true);
        fill(source.deleted, closing.start, closing.end, true);
    }
    return true;
}

std::vector<Cell> cellsOf(const QString& html, const Source& source)
{
    std::vector<Cell> cells;
    cells.reserve(size_t(html.size()));
    for (qsizetype i = 0; i < html.size(); ++i) {
        const size_t k = size_t(i);
        if (source.deleted[k])
            continue;
        Cell cell;
        // A dropped "<br>" leaves its break here; other characters are copied unchanged,
        // references such as "&amp;" still being undecoded.
        cell.c = source.lineBreak[k] ? QChar(u'\n') : html.at(i);
        cell.flags = source.flags[k];
        cell.pre = source.pre[k];
        cell.quote = source.quote[k];
        cell.size = source.size[k];
        cell.paragraph = source.paragraph[k];
        cell.scope = source.scope[k];
        cells.push_back(cell);
    }
    return cells;
}

// White space outside "pre": each run becomes one space, and a space next to the start, the end or a line
// break goes.
void collapseWhiteSpace(std::vector<Cell>& cells)
{
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (size_t i = 0; i < cells.size();) {
        if (cells[i].pre || !isSpace(cells[i].c)) {
            out.push_back(cells[i++]);
            continue;
        }
        // The single space takes the style of the first character of the run. Line breaks outside
        // pre are collapsed too, so the breaks left afterwards come from pre or "br".
        Cell space = cells[i];
        space.c = u' ';
        while (i < cells.size() && !cells[i].pre && isSpace(cells[i].c))
            ++i;
        out.push_back(space);
    }
    cells.clear();
    for (size_t i = 0; i < out.size(); ++i) {
        // Neighbours are looked up in the collapsed copy, because cells is being refilled. For "a
        // <br> b" both spaces touch the break and go, leaving "a", a break and "b".
        const bool afterBreak = i == 0 || isBreak(out[i - 1].c);
        const bool beforeBreak = i + 1 == out.size() || isBreak(out[i + 1].c);
        if (out[i].c == u' ' && !out[i].pre && (afterBreak || beforeBreak))
            continue;
        cells.push_back(out[i]);
    }
}

// The start and the end of each paragraph, with the white space around them, become a blank line (nothing
// at the text's very start or end).
void separateParagraphs(std::vector<Cell>& cells)
{
    // Offsets in ascending order, with duplicates where one paragraph ends right where the next
    // starts.
    QList<size_t> boundaries;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int p = cells[i].paragraph;
        if (p < 0)
            continue;
        if (i == 0 || cells[i - 1].paragraph != p)
            boundaries.append(i);
        if (i + 1 == cells.size() || cells[i + 1].paragraph != p)
            boundaries.append(i + 1);
    }
    // The joined ranges, found from the last boundary to the first, then applied in one forward pass.
    struct Join {
        size_t start;
        size_t end;
    };
    QList<Join> joins;
    // One past the largest possible boundary, so that the end of the text is not skipped.
    size_t floor = cells.size() + 1;
    for (qsizetype b = boundaries.size() - 1; b >= 0; --b) {
        const size_t at = boundaries[b];
        // Touching paragraphs, or ones with only white space between them, thus share one join and
        // get one blank line, not two. For "a", space, "b" in two paragraphs the boundaries are 0,
        // 1, 2 and 3; the boundary at 2 widens to the range from 1 to 2, and the one at 1 is
        // skipped.
        if (at >= floor)
            continue; // inside a range already joined
        size_t start = at;
        size_t end = at;
        while (start > 0 && isSpace(cells[start - 1].c))
            --start;
        while (end < cells.size() && isSpace(cells[end].c))
            ++end;
        floor = start;
        joins.prepend({ start, end });
    }
    if (joins.isEmpty())
        return;
    std::vector<Cell> out;
    out.reserve(cells.size() + 2 * size_t(joins.size()));
    size_t next = 0;
    for (const Join& join : std::as_const(joins)) {
        out.insert(out.end(), cells.begin() + qsizetype(next), cells.begin() + qsizetype(join.start));
        // Two breaks are what spaceLines takes for a blank line. They copy the style of the
        // character before them but belong to no paragraph.
        if (join.start > 0 && join.end < cells.size()) {
            Cell separator = cells[join.start - 1];
            separator.paragraph = -1;
            separator.pre = false;
            separator.c = u'\n';
            out.push_back(separator);
            out.push_back(separator);
        }
        next = join.end;
    }
    out.insert(out.end(), cells.begin() + qsizetype(next), cells.end());
    cells.swap(out);
}

// Blank lines become one line break with spacing before the next line, as does a single break before a
// capital letter; any other single break stays as it is.
void spaceLines(std::vector<Cell>& cells, double pointSize)
{
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (size_t i = 0; i < cells.size();) {
        if (!isBreak(cells[i].c)) {
            out.push_back(cells[i++]);
            continue;
        }
        size_t end = i;
        while (end < cells.size() && isBreak(cells[end].c))
            ++end;
        const size_t count = end - i;
        // Only the letters A to Z count here, not accented or other capitals.
        const bool capital = end < cells.size() && cells[end].c >= u'A' && cells[end].c <= u'Z';
        if (count == 1 && !capital) {
            out.push_back(cells[i++]);
            continue;
        }
        // Two breaks or more always match; a single one only before a capital.
        Cell lineBreak = cells[i];
        lineBreak.c = u'\n';
        out.push_back(lineBreak);
        // The spacing is stored on the first cell of the next line, before that cell is copied to
        // the output. At 12 points a blank line gives 9.6, rounded to 10, and a single break
        // before a capital 4.8, rounded to 5. Breaks at the very end have no line to space.
        if (end < cells.size())
            cells[end].spacingBefore = std::round((count >= 2 ? 0.8 : 0.4) * pointSize);
        i = end;
    }
    cells.swap(out);
}

void unescapeReferences(std::vector<Cell>& cells)
{
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].c == u'&') {
            // Looks at most ten characters ahead for the semicolon and stops at another "&", so a
            // lone ampersand stays as text and does not swallow what follows.
            size_t end = i + 1;
            while (end < cells.size() && end - i < 10 && cells[end].c != u';' && cells[end].c != u'&')
                ++end;
            if (end < cells.size() && cells[end].c == u';') {
                QString reference;
                for (size_t k = i; k <= end; ++k)
                    reference.append(cells[k].c);
                QString replaced = reference;
                unescapeFromHTML(replaced);
                // An unknown reference comes back unchanged and is then copied character by
                // character.
                if (replaced != reference) {
                    // Each resulting character copies the ampersand's cell, so a line that starts
                    // with a reference keeps its spacing. The output is not scanned again:
                    // "&amp;lt;" ends as "&lt;", not as "<".
                    for (const QChar c : std::as_const(replaced)) {
                        Cell cell = cells[i];
                        cell.c = c;
                        out.push_back(cell);
                    }
                    i = end;
                    continue;
                }
            }
        }
        out.push_back(cells[i]);
    }
    cells.swap(out);
}

// Each code part with a grammar scope is coloured as that grammar colours it.
void colourCode(std::vector<Cell>& cells, const QStringList& scopes, const QFont& font, const QColor& color)
{
    for (size_t i = 0; i < cells.size();) {
        const int scope = cells[i].scope;
        // A part is a stretch of cells with the same scope index, so neighbouring code elements
        // are coloured separately even when they name the same scope.
        size_t end = i + 1;
        while (end < cells.size() && cells[end].scope == scope)
            ++end;
        if (scope >= 0) {
            try {
                QString code;
                // Exactly one character is added per cell, which lets offsets in the code be
                // mapped back to cells. No-break spaces become plain ones for the grammar only;
                // the cells keep them.
                for (size_t k = i; k < end; ++k)
                    code.append(cells[k].c == QChar(0x00A0) ? QChar(u' ') : cells[k].c);
                const QString& name = scopes.at(scope);
                QString prefix;
                QStringList removing;
                // Code without an opening PHP tag gets one lent to it, so that the grammar treats
                // it as PHP. The prefix never reaches the cells: the runs are read from behind it
                // and its length is subtracted from each position.
                if (Scope::scopeNameMatchesScopePrefix(name, u"text.html.php")
                    && !code.trimmed().startsWith(QLatin1String("<?"))) {
                    prefix = QStringLiteral("<?php\n");
                    removing.append(QStringLiteral("constant.other.php"));
                }
                AttributedStringValue coloured(prefix + code, { { FontAttributeName, QVariant::fromValue(font) },
                                                                { ForegroundColorAttributeName, color } });
                SyntaxColorer::syntaxHighlightString(coloured, name, {}, removing);
                std::vector<AttributeRun> runs;
                coloured.getAttributeRuns(Range(prefix.size(), code.size()), runs);
                for (const AttributeRun& run : runs) {
                    const QColor fg = run.attributes.value(ForegroundColorAttributeName).value<QColor>();
                    const QColor bg = run.attributes.value(BackgroundColorAttributeName).value<QColor>();
                    const QVariant runFont = run.attributes.value(FontAttributeName);
                    for (Index k = run.range.location; k < run.range.location + run.range.length; ++k) {
                        Cell& cell = cells[i + size_t(k - prefix.size())];
                        cell.foreground = fg;
                        cell.background = bg;
                        // From here on the colouring decides: a 0 makes the character regular even
                        // inside a "strong" element, whereas -1 would have left it to the flags.
                        if (runFont.canConvert<QFont>()) {
                            cell.bold = runFont.value<QFont>().bold() ? 1 : 0;
                            cell.italic = runFont.value<QFont>().italic() ? 1 : 0;
                        }
                    }
                }
            } catch (const std::exception&) {
                // The part stays as it was.
            }
        }
        i = end;
    }
}

SimpleHtmlText textOf(const std::vector<Cell>& cells, const QStringList& scopes, const QFont& font, const QColor& color)
{
    SimpleHtmlText result;
    // A font set in pixels reports no positive point size; 12 stands in for it.
    const double p = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    result.pointSize = p;
    result.lineSpacing = std::round(0.08 * p);
    result.quoteColor = color;
    result.quoteColor.setAlphaF(0.08f);
    result.text.reserve(qsizetype(cells.size()));
    // The first line exists even for empty text, so there is always one line more than there are
    // line breaks. writeTo relies on this to walk both together.
    result.lines.append(SimpleHtmlText::Line());
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(p);
    QHash<int, QFont> fonts;
    const auto fontFor = [&](const Cell& cell) {
        const bool bold = cell.bold >= 0 ? cell.bold == 1 : (cell.flags & Bold);
        const bool italic = cell.italic >= 0 ? cell.italic == 1 : (cell.flags & Italic);
        const bool mono = cell.flags & Monospaced;
        // Bold, italic and monospaced take bits 0 to 2 and the size starts at bit 3: bold
        // monospaced text of size 2 has the key 1 + 4 + 16 = 21. Each combination builds its font
        // once.
        const int key = int(bold) | int(italic) << 1 | int(mono) << 2 | int(cell.size) << 3;
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            QFont f = mono ? fixed : font;
            if (bold)
                f.setBold(true);
            if (italic)
                f.setItalic(true);
            // At 12 points size 2 gives 15.6 and size 1 gives 13.8.
            if (cell.size > 0)
                f.setPointSizeF(f.pointSizeF() * (cell.size == 2 ? 1.3 : 1.15));
            it = fonts.insert(key, f);
        }
        return *it;
    };
    for (size_t i = 0; i < cells.size();) {
        // Line breaks do not end a run, so one run may span several lines; writeTo cuts it up
        // again.
        size_t end = i + 1;
        while (end < cells.size() && sameStyle(cells[i], cells[end]))
            ++end;
        const Cell& cell = cells[i];
        SimpleHtmlText::Run run;
        run.start = int(result.text.size());
        for (size_t k = i; k < end; ++k) {
            result.text.append(cells[k].c);
            // The new line's spacing is read from the cell after the break, where spaceLines put
            // it. A line counts as quoted as soon as one of its characters is; the break itself
            // does not count.
            if (cells[k].c == u'\n')
                result.lines.append(SimpleHtmlText::Line { k + 1 < cells.size() ? cells[k + 1].spacingBefore : 0, false });
            else
                result.lines.last().quote = result.lines.last().quote || cells[k].quote;
        }
        run.length = int(end - i);
        run.format.setFont(fontFor(cell), QTextCharFormat::FontPropertiesAll);
        run.format.setForeground(cell.foreground.isValid() ? cell.foreground : color);
        if (cell.background.isValid() && cell.background.alpha() > 0)
            run.format.setBackground(cell.background);
        if (cell.flags & Underline)
            run.format.setFontUnderline(true);
        if (cell.size > 0)
            run.format.setProperty(SimpleHtmlText::SizeProperty, int(cell.size));
        if (cell.quote)
            run.format.setProperty(SimpleHtmlText::BlockquoteProperty, true);
        if (cell.paragraph >= 0)
            run.format.setProperty(SimpleHtmlText::ParagraphProperty, cell.paragraph);
        if (cell.scope >= 0)
            run.format.setProperty(SimpleHtmlText::ScopeProperty, scopes.at(cell.scope));
        result.runs.append(run);
        i = end;
    }
    return result;
}

SimpleHtmlText render(const QString& html, const QFont& font, const QColor& color, bool* needsImport)
{
    const size_t n = size_t(html.size());
    // The values follow the order of Source's members. Paragraph and scope start at -1, as 0 is a
    // valid value for both.
    Source source { std::vector<quint16>(n, 0), std::vector<bool>(n, false), std::vector<bool>(n, false),
        std::vector<quint8>(n, 0), std::vector<int>(n, -1), std::vector<int>(n, -1), std::vector<bool>(n, false),
        std::vector<bool>(n, false) };
    QStringList scopes;
    if (!applyTags(html, source, scopes)) {
        *needsImport = true;
        return {};
    }
    std::vector<Cell> cells = cellsOf(html, source);
    const double p = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    // The order matters. Paragraphs insert the breaks that spaceLines measures. References are
    // decoded after the tags and the white space, so "&lt;b&gt;" shows as text and decoded
    // characters are not collapsed, but before colouring, so that the grammar sees the real
    // characters.
    collapseWhiteSpace(cells);
    separateParagraphs(cells);
    spaceLines(cells, p);
    unescapeReferences(cells);
    colourCode(cells, scopes, font, color);
    return textOf(cells, scopes, font, color);
}

struct Cache {
    QMutex mutex;
    // The limit is counted in characters of result text, the cost each entry is inserted with;
    // beyond it the least recently used entries are dropped.
    QCache<QString, SimpleHtmlText> results { 5'000'000 };
    ObserverToken colorsObserver;
};

Cache& cache()
{
    // Never destroyed, so it remains usable for calls during program exit. Cached code carries
    // colours that are not part of the key, which is why a change of colours has to empty the
    // cache.
    static Cache* shared = [] {
        auto* made = new Cache;
        made->colorsObserver = NotificationCenter::defaultCenter().addObserver(
            ColorController::ColorsChangedNotification, nullptr, [](const Notification&) { clearSimpleHtmlCache(); });
        return made;
    }();
    return *shared;
}

} // namespace

void SimpleHtmlText::writeTo(QTextDocument& document) const
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QTextBlockFormat plain;
    plain.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextFrameFormat quoteFormat;
    quoteFormat.setBackground(quoteColor);
    quoteFormat.setBorderBrush(quoteColor);
    quoteFormat.setBorder(1);
    quoteFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    quoteFormat.setPadding(0.5 * pointSize);
    quoteFormat.setTopMargin(0.5 * pointSize);
    quoteFormat.setBottomMargin(0.5 * pointSize);
    quoteFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    bool inQuote = false;
    bool firstInFrame = true;
    qsizetype lineStart = 0;
    qsizetype run = 0;
    // Each line lies between two breaks of the text, so lines and text advance in step.
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const Line& line = lines.at(l);
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        // The cursor moves into a new frame for a quote and, after it, to the block that follows
        // the frame. Both places already hold an empty block, so the next line only sets its
        // format; inserting a block would leave a blank paragraph.
        if (line.quote != inQuote) {
            if (line.quote) {
                cursor.insertFrame(quoteFormat);
            } else {
                cursor = document.rootFrame()->lastCursorPosition();
            }
            inQuote = line.quote;
            firstInFrame = true;
        }
        QTextBlockFormat format = plain;
        format.setTopMargin(line.quote ? 0 : line.spacingBefore);
        if (firstInFrame)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        firstInFrame = false;
        // Skips only runs that end before this line. A run that spans lines must be met again, so
        // the inner loop uses its own index: one run over "ab", a break and "cd" is written as 0
        // to 2, then as 3 to 5.
        while (run < runs.size() && runs.at(run).start + runs.at(run).length <= lineStart)
            ++run;
        for (qsizetype r = run; r < runs.size() && runs.at(r).start < lineEnd; ++r) {
            const Run& each = runs.at(r);
            const qsizetype from = std::max<qsizetype>(each.start, lineStart);
            const qsizetype to = std::min<qsizetype>(each.start + each.length, lineEnd);
            if (to > from)
                cursor.insertText(text.mid(from, to - from), each.format);
        }
        lineStart = lineEnd + 1;
    }
    cursor.endEditBlock();
}

std::optional<SimpleHtmlText> renderSimpleHtml(const QString& html, const QFont& font, const QColor& color)
{
    // Everything the caller passes in is part of the key, with null characters to keep the parts
    // apart.
    const QString key = html + QChar(0) + font.toString() + QChar(0) + color.name(QColor::HexArgb);
    Cache& shared = cache();
    {
        // The result is copied while the lock is held, since the cache owns the entry and may
        // delete it afterwards. Rendering itself runs unlocked; two threads may render the same
        // text, and the later insert replaces the earlier.
        QMutexLocker lock(&shared.mutex);
        if (const SimpleHtmlText* hit = shared.results.object(key))
            return *hit;
    }
    try {
        bool needsImport = false;
        SimpleHtmlText result = render(html, font, color, &needsImport);
        // Not cached, so HTML with a table is parsed again on each call.
        if (needsImport)
            return std::nullopt;
        QMutexLocker lock(&shared.mutex);
        // The cache takes ownership of the copy. An empty text still costs 1, so that such entries
        // count towards the limit.
        shared.results.insert(key, new SimpleHtmlText(result), std::max<qsizetype>(1, result.text.size()));
        return result;
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(QStringLiteral("renderSimpleHtml"), QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(
            e, QStringLiteral("-[CompletionPanel attributedStringWithSimpleHTML:font:color:]"));
        // The caller gets the same answer as for a table and cannot tell the two apart.
        return std::nullopt;
    }
}

void clearSimpleHtmlCache()
{
    Cache& shared = cache();
    QMutexLocker lock(&shared.mutex);
    shared.results.clear();
}

qsizetype simpleHtmlCacheCost()
{
    Cache& shared = cache();
    QMutexLocker lock(&shared.mutex);
    return shared.results.totalCost();
}

QVariant DescriptionDocument::loadResource(int, const QUrl&)
{
    // Answers every request with nothing, so images or style sheets named in a description are not
    // loaded through the document.
    return {};
}

} // namespace qv
