#include "preferences/syntax_colorer.h"

#include "foundation/color_extensions.h"
#include "foundation/ranked_run_array.h"
#include "foundation/utf8_string.h"
#include "platform/main_thread.h"
#include "platform/text/attributed_string.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/color_controller.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scope_selector_set.h"
#include "syntax/scopes.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <numeric>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace qv {

namespace {

using Answer = ScopeSelectorSet::Answer;
using Cover = ScopeSelectorSet::Cover;

// One theme item that can colour something.
struct ThemeRule {
    QString selector;
    std::optional<QColor> foreground, background;
    std::optional<int> fontStyle;
};

// An item names a font style when it has "fontStyle" (also empty: plain) or one of the words set.
std::optional<int> ruleFontStyle(const QVariantMap& settings)
{
    bool named = settings.contains(QStringLiteral("fontStyle"));
    int bits = 0;
    const std::pair<const char*, int> words[]
        = { { "bold", FontStyleBold }, { "italic", FontStyleItalic }, { "underline", FontStyleUnderline } };
    for (const auto& [word, bit] : words) {
        if (settings.value(QLatin1String(word)).toBool()) {
            named = true;
            bits |= bit;
        }
    }
    return named ? std::optional<int>(bits) : std::nullopt;
}

std::optional<QColor> ruleColor(const QVariantMap& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return ColorExtensions::colorWithHexString(value.toString());
}

// What the theme gives one stretch of the range.
struct PieceStyle {
    QColor foreground, background; // composed without a base; invalid when no item gives one
    bool hasForegroundEntries = false;
    int fontStyle = 0;
    QString foregroundSelector, backgroundSelector; // the topmost items that show
    int foregroundRank = 0, backgroundRank = 0;
};

// The style that one set of matching items gives, with the dictionaries written for it.
struct ThemeStyle {
    explicit ThemeStyle(PieceStyle made)
        : style(std::move(made))
    {
    }

    PieceStyle style;
    // The dictionary for each way of writing the style ([with the base foreground][with theme
    // information]), made on first use; null stands for the empty dictionary.
    struct Written {
        bool made = false;
        QColor base;
        std::shared_ptr<const Attributes> value;
    };
    mutable Written written[2][2]; // guarded by the table's lock
};

// Items are ordered by rank and theme position together, so that within one rank the later item comes
// first.
quint64 entryKey(ScopeSelectorResult::Rank rank, std::size_t ruleIndex)
{
    return (quint64(rank) << 32) | quint64(ruleIndex);
}
int rankOfKey(quint64 key)
{
    return int(key >> 32);
}

// The styles of one theme snapshot by the sets of items (their keys, best first) that give them. A set
// always gives the same style, so styles and their dictionaries are made once and shared by every call
// and thread: equal stretches of different calls then hold the very same dictionary.
class ThemeStyles {
public:
    explicit ThemeStyles(const std::vector<ThemeRule>& rules)
        : m_rules(rules)
    {
    }

    // The style of the items, or null once the table is full (the caller makes its own).
    const ThemeStyle* styleFor(std::span<const quint64> keys)
    {
        {
            std::shared_lock lock(m_mutex);
            if (const auto known = m_styles.find(keys); known != m_styles.end())
                return known->second.get();
            if (m_styles.size() >= MaximumStyles)
                return nullptr;
        }
        auto made = std::make_unique<ThemeStyle>(styleOf(keys));
        std::unique_lock lock(m_mutex);
        return m_styles.try_emplace(std::vector<quint64>(keys.begin(), keys.end()), std::move(made)).first->second.get();
    }

    // The style of a stretch that the answers cover (sorted by address), or null once the table is full.
    const ThemeStyle* styleForAnswers(std::span<const Answer* const> answers)
    {
        {
            std::shared_lock lock(m_mutex);
            if (const auto known = m_byAnswers.find(answers); known != m_byAnswers.end())
                return known->second;
        }
        const ThemeStyle* style = styleFor(bestKeys(answers));
        if (!style)
            return nullptr;
        std::unique_lock lock(m_mutex);
        if (m_byAnswers.size() < MaximumStyles)
            m_byAnswers.try_emplace(std::vector<const Answer*>(answers.begin(), answers.end()), style);
        return style;
    }

    // The items the answers give, best rank per item (items of rank 0 left out), best first.
    static std::vector<quint64> bestKeys(std::span<const Answer* const> answers)
    {
        std::vector<quint64> keys;
        for (const Answer* answer : answers) {
            for (const auto& [selector, rank] : *answer)
                keys.push_back(entryKey(rank, selector));
        }
        std::sort(keys.begin(), keys.end(), std::greater<>());
        // Only an item's best rank counts: drop the later keys of an item already seen.
        std::vector<quint64> best;
        for (quint64 key : keys) {
            if (rankOfKey(key) == 0)
                continue;
            const quint64 rule = key & 0xFFFFFFFFu;
            if (std::none_of(best.begin(), best.end(), [&](quint64 k) { return (k & 0xFFFFFFFFu) == rule; }))
                best.push_back(key);
        }
        return best;
    }

    // The dictionary of a style written with or without the base foreground and the theme information.
    std::shared_ptr<const Attributes> dictionaryFor(
        const ThemeStyle& style, const QColor* base, bool addThemeInformation)
    {
        ThemeStyle::Written& written = style.written[base != nullptr][addThemeInformation];
        {
            std::shared_lock lock(m_mutex);
            if (written.made && (!base || written.base == *base))
                return written.value;
        }
        std::shared_ptr<const Attributes> value = dictionaryOf(style.style, base, addThemeInformation);
        std::unique_lock lock(m_mutex);
        written = { true, base ? *base : QColor(), value };
        return value;
    }

    // The style of a stretch whose items are `keys`, best first.
    PieceStyle styleOf(std::span<const quint64> keys) const
    {
        PieceStyle style;
        bool topFontStyle = false;
        int fontStyleRank = 0;
        bool foregroundDone = false, backgroundDone = false;
        QColor foreground, background;
        for (quint64 key : keys) {
            const ThemeRule& rule = m_rules[std::size_t(key & 0xFFFFFFFFu)];
            const int rank = rankOfKey(key);
            if (rule.foreground) {
                style.hasForegroundEntries = true;
                if (!foregroundDone)
                    foregroundDone = layUnder(*rule.foreground, rule, rank, foreground, style.foregroundSelector,
                        style.foregroundRank);
            }
            if (rule.background && !backgroundDone)
                backgroundDone = layUnder(
                    *rule.background, rule, rank, background, style.backgroundSelector, style.backgroundRank);
            // The best-ranked items that name a font style decide it together.
            if (rule.fontStyle && (!topFontStyle || rank == fontStyleRank)) {
                topFontStyle = true;
                fontStyleRank = rank;
                style.fontStyle |= *rule.fontStyle;
            }
        }
        if (foreground.isValid() && foreground.alpha() > 0)
            style.foreground = foreground;
        if (background.isValid() && background.alpha() > 0)
            style.background = background;
        return style;
    }

private:
    // Enough for every combination a grammar's scopes make with a theme; a table that grows beyond it
    // points to ranks that keep changing, and its stretches are then styled by each call alone.
    static constexpr std::size_t MaximumStyles = 1 << 14;

    template <typename Key> struct KeysHash {
        using is_transparent = void;
        std::size_t operator()(std::span<const Key> keys) const { return qHashRange(keys.begin(), keys.end()); }
    };
    template <typename Key> struct KeysEqual {
        using is_transparent = void;
        bool operator()(std::span<const Key> a, std::span<const Key> b) const { return std::ranges::equal(a, b); }
    };

    // Lays a lower item's colour under what the items above composed; true once the result is opaque.
    static bool layUnder(
        const QColor& lower, const ThemeRule& rule, int rank, QColor& accumulated, QString& selector, int& topRank)
    {
        if (lower.alpha() > 0 && selector.isEmpty()) {
            selector = rule.selector;
            topRank = rank;
        }
        accumulated = ColorExtensions::blendWithColorUsingOverCompositing(lower, accumulated);
        return accumulated.isValid() && accumulated.alpha() == 255;
    }

    static std::shared_ptr<const Attributes> dictionaryOf(
        const PieceStyle& style, const QColor* base, bool addThemeInformation);

    const std::vector<ThemeRule>& m_rules;
    std::shared_mutex m_mutex;
    std::unordered_map<std::vector<quint64>, std::unique_ptr<ThemeStyle>, KeysHash<quint64>, KeysEqual<quint64>>
        m_styles;
    // The same styles by the answers that cover a stretch: sets of answers that give equal items share one.
    std::unordered_map<std::vector<const Answer*>, const ThemeStyle*, KeysHash<const Answer*>,
        KeysEqual<const Answer*>>
        m_byAnswers;
};

// The items of one theme snapshot that can colour something, with their selectors compiled, made once
// per snapshot (a snapshot never changes; the controller replaces it after every change).
struct CompiledTheme {
    std::shared_ptr<const ThemeDictionary> source;
    std::vector<ThemeRule> rules;
    std::unique_ptr<ScopeSelectorSet> selectors; // one per rule, in the same order
    mutable ThemeStyles styles { rules };
};

std::shared_ptr<const CompiledTheme> compileTheme(std::shared_ptr<const ThemeDictionary> snapshot)
{
    auto theme = std::make_shared<CompiledTheme>();
    std::vector<ScopeSelector::Ptr> selectors;
    if (snapshot) {
        ColorController::enumerateTheme(*snapshot, [&](const QString& selectorText, const QVariantMap& settings, bool&) {
            if (selectorText.isEmpty())
                return;
            ThemeRule rule { selectorText, ruleColor(settings, "foreground"), ruleColor(settings, "background"),
                ruleFontStyle(settings) };
            if (!rule.foreground && !rule.background && !rule.fontStyle)
                return;
            ScopeSelector::Ptr selector = ScopeSelector::compile(selectorText, QString());
            if (!selector)
                return;
            theme->rules.push_back(std::move(rule));
            selectors.push_back(std::move(selector));
        });
    }
    theme->selectors = std::make_unique<ScopeSelectorSet>(std::move(selectors));
    theme->source = std::move(snapshot);
    return theme;
}

// The compiled form of the controller's current snapshot. The last one made is kept for every thread.
std::shared_ptr<const CompiledTheme> currentCompiledTheme(const ColorController& colors)
{
    static std::mutex lock;
    static std::shared_ptr<const CompiledTheme> last;
    std::shared_ptr<const ThemeDictionary> snapshot = colors.threadSafeCurrentTheme();
    {
        std::lock_guard locker(lock);
        if (last && last->source == snapshot)
            return last;
    }
    std::shared_ptr<const CompiledTheme> made = compileTheme(std::move(snapshot));
    std::lock_guard locker(lock);
    last = made;
    return made;
}

// What the colourer reads scopes through: a collection, walked once for all items, or a query per item.
struct ScopesSource {
    const Scopes* scopes = nullptr;
    const SyntaxColorer::SelectorQuery* query = nullptr;

    explicit operator bool() const { return scopes || (query && *query); }
};

std::vector<Cover> themeCovers(const CompiledTheme& theme, const ScopesSource& source, Range range)
{
    std::vector<Cover> out;
    out.reserve(256);
    if (source.scopes) {
        theme.selectors->covers(*source.scopes, range, out);
        return out;
    }
    for (std::size_t i = 0; i < theme.rules.size(); ++i) {
        const std::optional<ScopeSelectorResult> result = (*source.query)(theme.selectors->selectorAt(i), range);
        if (!result)
            continue;
        result->enumerateMatches(range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
            if (run.length > 0 && !entries.empty())
                out.push_back({ run, theme.selectors->answerOf(std::uint32_t(i), entries.front().rank) });
        });
    }
    return out;
}

// The answers that cover each stretch of one range and the style they give it. Styles are numbered in the
// order the range meets them. A set of answers is looked up by a hash kept up to date as answers come and
// go, so a stretch whose set was met before in the range costs a probe and a compare.
class StretchStyles {
public:
    // `covers`: how many covers the range has, which bounds the sets it can meet.
    StretchStyles(ThemeStyles& styles, std::size_t covers)
        : m_styles(styles)
        , m_slots(std::bit_ceil(std::min<std::size_t>(covers, 1024) * 2 + 2))
    {
    }

    void add(const Answer* answer)
    {
        const auto it = activeAt(answer);
        if (it != m_active.end() && it->first == answer) {
            ++it->second;
            return;
        }
        m_active.insert(it, { answer, 1 });
        m_hash ^= hashOf(answer);
    }
    void remove(const Answer* answer)
    {
        const auto it = activeAt(answer);
        if (--it->second > 0)
            return;
        m_active.erase(it);
        m_hash ^= hashOf(answer);
    }

    // The number of the style the answers now covering give.
    std::uint32_t current()
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = m_hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t index = m_slots[i];
            if (index == 0)
                return remember(i);
            const Known& known = m_known[index - 1];
            if (known.hash == m_hash && known.count == m_active.size()
                && std::equal(m_active.begin(), m_active.end(), m_sets.begin() + std::ptrdiff_t(known.offset),
                    [](const auto& entry, const Answer* a) { return entry.first == a; }))
                return known.style;
        }
    }

    const ThemeStyle& style(std::uint32_t number) const { return *m_numbered[number]; }
    std::size_t styleCount() const { return m_numbered.size(); }

private:
    struct Known {
        quint64 hash;
        std::size_t offset, count;
        std::uint32_t style;
    };

    static quint64 hashOf(const Answer* answer) { return (quintptr(answer) >> 3) * 0x9E3779B97F4A7C15ull; }

    std::vector<std::pair<const Answer*, int>>::iterator activeAt(const Answer* answer)
    {
        return std::lower_bound(m_active.begin(), m_active.end(), answer,
            [](const auto& entry, const Answer* a) { return entry.first < a; });
    }

    std::uint32_t remember(std::size_t slot)
    {
        const std::size_t offset = m_sets.size();
        for (const auto& [answer, count] : m_active)
            m_sets.push_back(answer);
        const std::span<const Answer* const> set(m_sets.data() + offset, m_active.size());
        const ThemeStyle* style = m_styles.styleForAnswers(set);
        if (!style) // the theme's table is full: a style of the range's own
            style = m_ownStyles.emplace_back(std::make_unique<ThemeStyle>(m_styles.styleOf(ThemeStyles::bestKeys(set))))
                        .get();
        auto numbered = std::find(m_numbered.begin(), m_numbered.end(), style);
        if (numbered == m_numbered.end())
            numbered = m_numbered.insert(numbered, style);
        const auto number = std::uint32_t(numbered - m_numbered.begin());
        // Once the known sets fill half the slots, later sets are asked of the theme each time.
        if (m_known.size() * 2 < m_slots.size()) {
            m_known.push_back({ m_hash, offset, m_active.size(), number });
            m_slots[slot] = std::uint32_t(m_known.size());
        } else {
            m_sets.resize(offset);
        }
        return number;
    }

    ThemeStyles& m_styles;
    std::vector<std::pair<const Answer*, int>> m_active; // by address, with how many covers hold each
    quint64 m_hash = 0;
    std::vector<std::uint32_t> m_slots; // 1 + index into m_known
    std::vector<Known> m_known;
    std::vector<const Answer*> m_sets;
    std::vector<const ThemeStyle*> m_numbered;
    std::vector<std::unique_ptr<ThemeStyle>> m_ownStyles;
};

// Covers in order of location. A screen's covers are dense in its range and are counted into place.
void sortByLocation(std::vector<Cover>& covers, Index length)
{
    if (covers.size() < 2)
        return;
    if (length / 16 > Index(covers.size())) {
        std::sort(covers.begin(), covers.end(),
            [](const Cover& a, const Cover& b) { return a.range.location < b.range.location; });
        return;
    }
    std::vector<std::uint32_t> starts(std::size_t(length) + 1);
    for (const Cover& cover : covers)
        ++starts[std::size_t(cover.range.location) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    std::vector<Cover> sorted(covers.size());
    for (const Cover& cover : covers)
        sorted[starts[std::size_t(cover.range.location)]++] = cover;
    covers.swap(sorted);
}

// The theme's verdict over a range: the stretches over which the items that match, and their ranks, stay
// the same, each with the style those items give it; neighbours of one style are joined.
class ThemeLayers {
public:
    ThemeLayers(const CompiledTheme& theme, const ScopesSource& source, Range scopesRange)
        : m_covers(themeCovers(theme, source, scopesRange))
        , m_styles(theme.styles, m_covers.size())
    {
        std::vector<Cover>& covers = m_covers;
        const Index length = scopesRange.length;
        for (Cover& cover : covers)
            cover.range.location -= scopesRange.location;
        sortByLocation(covers, length);

        // The ends of the covers begun so far, soonest first.
        std::vector<std::pair<Index, const Answer*>> ends;
        const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
        // One piece per stretch at most: a screen's pieces are made in place.
        m_pieces.reserve(std::min<std::size_t>(covers.size() * 2 + 1, 1024));
        std::size_t next = 0;
        for (Index at = 0; at < length;) {
            while (!ends.empty() && ends.front().first <= at) {
                m_styles.remove(ends.front().second);
                std::pop_heap(ends.begin(), ends.end(), later);
                ends.pop_back();
            }
            for (; next < covers.size() && covers[next].range.location <= at; ++next) {
                m_styles.add(covers[next].answer);
                ends.emplace_back(covers[next].range.end(), covers[next].answer);
                std::push_heap(ends.begin(), ends.end(), later);
            }
            Index end = length;
            if (next < covers.size())
                end = std::min(end, covers[next].range.location);
            if (!ends.empty())
                end = std::min(end, ends.front().first);
            append(m_styles.current(), { at, end - at });
            at = end;
        }
    }

    bool matchedForeground() const { return m_matchedForeground; }

    // The styles the pieces have, by number.
    std::size_t styleCount() const { return m_styles.styleCount(); }
    const ThemeStyle& style(std::uint32_t number) const { return m_styles.style(number); }

    // f(std::uint32_t style number, Range piece) for the stretches of [0, length) over which nothing changes.
    template <typename F> void enumeratePieces(F&& f) const
    {
        for (const auto& [number, piece] : m_pieces)
            f(number, piece);
    }

private:
    void append(std::uint32_t number, Range piece)
    {
        m_matchedForeground = m_matchedForeground || style(number).style.hasForegroundEntries;
        if (!m_pieces.empty() && m_pieces.back().first == number && m_pieces.back().second.end() == piece.location)
            m_pieces.back().second.length += piece.length;
        else
            m_pieces.emplace_back(number, piece);
    }

    std::vector<Cover> m_covers;
    StretchStyles m_styles;
    std::vector<std::pair<std::uint32_t, Range>> m_pieces;
    bool m_matchedForeground = false;
};

void insertThemeInformation(Attributes& attributes, const PieceStyle& style)
{
    if (!style.foregroundSelector.isEmpty()) {
        attributes.insert(ThemeForegroundSelectorAttributeName, style.foregroundSelector);
        attributes.insert(ThemeForegroundRankAttributeName, style.foregroundRank);
    }
    if (!style.backgroundSelector.isEmpty()) {
        attributes.insert(ThemeBackgroundSelectorAttributeName, style.backgroundSelector);
        attributes.insert(ThemeBackgroundRankAttributeName, style.backgroundRank);
    }
}

SyntaxColorer::SelectorQuery queryOf(const ScopesProtocol* scopes)
{
    if (!scopes)
        return {};
    return [scopes](const ScopeSelector& selector, Range range) { return scopes->applyScopeSelector(selector, range); };
}

QColor baseForeground(const ColorController& colors)
{
    return isMainThread() ? const_cast<ColorController&>(colors).currentForegroundColor()
                          : colors.threadSafeCurrentForegroundColor();
}

std::shared_ptr<const Attributes> ThemeStyles::dictionaryOf(
    const PieceStyle& style, const QColor* base, bool addThemeInformation)
{
    Attributes attributes;
    if (base) {
        const QColor color = ColorExtensions::blendWithColorUsingOverCompositing(*base, style.foreground);
        if (color.isValid())
            attributes.insert(ForegroundColorAttributeName, color);
    }
    if (style.background.isValid())
        attributes.insert(BackgroundColorAttributeName, style.background);
    if (style.fontStyle != 0)
        attributes.insert(FontStyleAttributeName, style.fontStyle);
    if (addThemeInformation)
        insertThemeInformation(attributes, style);
    return attributes.isEmpty() ? nullptr : std::make_shared<const Attributes>(std::move(attributes));
}

// The stretch of text coloured at a time: a whole file's covers and pieces at once would hold hundreds of
// megabytes for a moment, and leave the heap that much larger once freed.
constexpr Index ColouringWindow = Index(1) << 16;

void addThemeAttributes(AttributesRunArray& runs, Range range, const ScopesSource& scopes, Range scopesRange,
    bool addThemeInformation, const ColorController& colors)
{
    if (range.length <= 0 || !scopes)
        return;
    const QColor base = baseForeground(colors);
    const std::shared_ptr<const CompiledTheme> theme = currentCompiledTheme(colors);
    const auto empty = std::make_shared<const Attributes>();
    // Positions no item colours still get the base foreground once some foreground item matched anywhere
    // in the range: a window that finds the first such item colours the windows before it again.
    bool matchedForeground = false;
    std::vector<std::pair<Index, std::shared_ptr<const Attributes>>> values;
    for (Index offset = 0; offset < range.length;) {
        const Index length = std::min(ColouringWindow, range.length - offset);
        const ThemeLayers layers(*theme, scopes, Range { scopesRange.location + offset, length });
        if (layers.matchedForeground() && !matchedForeground) {
            matchedForeground = true;
            if (offset > 0) {
                offset = 0;
                continue;
            }
        }
        const QColor* foreground = matchedForeground ? &base : nullptr;
        // Each style's dictionary, asked for once.
        std::vector<std::shared_ptr<const Attributes>> dictionaries(layers.styleCount());
        values.clear();
        Index covered = 0;
        layers.enumeratePieces([&](std::uint32_t number, Range piece) {
            std::shared_ptr<const Attributes>& value = dictionaries[number];
            if (!value) {
                value = theme->styles.dictionaryFor(layers.style(number), foreground, addThemeInformation);
                if (!value)
                    value = empty;
            }
            if (!values.empty() && values.back().second == value)
                values.back().first += piece.length;
            else
                values.emplace_back(piece.length, value);
            covered += piece.length;
        });
        if (covered < length)
            values.emplace_back(length - covered, empty);
        runs.setValues(range.location + offset, values);
        offset += length;
    }
}

void colorString(MutableAttributedString& string, Range range, const ScopesSource& scopes, Range scopesRange,
    const QFont* font, bool useFontStyleAttribute, bool addThemeInformation, ColorController& colors)
{
    if (range.length <= 0)
        return;
    string.beginEditing();
    if (font && !useFontStyleAttribute)
        string.addAttribute(FontAttributeName, *font, range);
    string.removeAttribute(BackgroundColorAttributeName, range);
    string.removeAttribute(UnderlineStyleAttributeName, range);
    const QVariant enabled = colors.defaults().objectForKey(QStringLiteral("SyntaxHighlightingEnabled"));
    if (!scopes || (enabled.isValid() && !enabled.toBool())) {
        string.endEditing();
        return;
    }
    const QColor base = colors.currentForegroundColor();
    std::optional<QFont> converted[4]; // by the bold and italic bits, each made once
    const std::shared_ptr<const CompiledTheme> theme = currentCompiledTheme(colors);
    const ThemeLayers layers(*theme, scopes, Range { scopesRange.location, range.length });
    layers.enumeratePieces([&](std::uint32_t number, Range piece) {
        const PieceStyle& style = layers.style(number).style;
        const Range textPiece { range.location + piece.location, piece.length };
        if (style.foreground.isValid() && style.foreground.alpha() == 255) {
            string.addAttribute(ForegroundColorAttributeName, style.foreground, textPiece);
        } else if (style.foreground.isValid()) {
            // Laid over the text's own foreground, or the theme's where the text has none.
            string.enumerateAttribute(ForegroundColorAttributeName, textPiece, AttributeEnumerationOption::None,
                [&](const QVariant& existing, Range run, bool*) {
                    const QColor lower = existing.isValid() ? existing.value<QColor>() : base;
                    string.addAttribute(ForegroundColorAttributeName,
                        ColorExtensions::blendWithColorUsingOverCompositing(lower, style.foreground), run);
                });
        }
        if (style.background.isValid())
            string.addAttribute(BackgroundColorAttributeName, style.background, textPiece);
        if (style.fontStyle & FontStyleUnderline)
            string.addAttribute(UnderlineStyleAttributeName, 1, textPiece);
        const int bits = style.fontStyle & (FontStyleBold | FontStyleItalic);
        if (bits && useFontStyleAttribute) {
            string.addAttribute(FontStyleAttributeName, bits, textPiece);
        } else if (bits && font) {
            if (!converted[bits]) {
                QFont styled = *font;
                styled.setBold(bits & FontStyleBold);
                styled.setItalic(bits & FontStyleItalic);
                converted[bits] = styled;
            }
            string.addAttribute(FontAttributeName, *converted[bits], textPiece);
        }
        if (addThemeInformation) {
            Attributes information;
            insertThemeInformation(information, style);
            if (!information.isEmpty())
                string.addAttributes(information, textPiece);
        }
    });
    string.endEditing();
}

} // namespace

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const Scopes* scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    addThemeAttributes(runs, range, ScopesSource { scopes, nullptr }, scopesRange, addThemeInformation, colors);
}

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const ScopesProtocol* scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    addAttributesToRunArray(runs, range, queryOf(scopes), scopesRange, addThemeInformation, colors);
}

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const SelectorQuery& scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    addThemeAttributes(runs, range, ScopesSource { nullptr, &scopes }, scopesRange, addThemeInformation, colors);
}

void SyntaxColorer::colorAttributedString(MutableAttributedString& string, Range range, const Scopes* scopes,
    Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation, ColorController& colors)
{
    colorString(string, range, ScopesSource { scopes, nullptr }, scopesRange, font, useFontStyleAttribute,
        addThemeInformation, colors);
}

void SyntaxColorer::colorAttributedString(MutableAttributedString& string, Range range, const ScopesProtocol* scopes,
    Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation, ColorController& colors)
{
    colorAttributedString(
        string, range, queryOf(scopes), scopesRange, font, useFontStyleAttribute, addThemeInformation, colors);
}

void SyntaxColorer::colorAttributedString(MutableAttributedString& string, Range range, const SelectorQuery& scopes,
    Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation, ColorController& colors)
{
    colorString(string, range, ScopesSource { nullptr, &scopes }, scopesRange, font, useFontStyleAttribute,
        addThemeInformation, colors);
}

void SyntaxColorer::syntaxHighlightString(MutableAttributedString& string, const QString& grammarName,
    const QList<ScopePtr>& precedingScopes, const QStringList& removingScopeNames)
{
    syntaxHighlightString(string, grammarName, precedingScopes, removingScopeNames, ColorController::shared(),
        GrammarController::sharedInstance());
}

void SyntaxColorer::syntaxHighlightString(MutableAttributedString& string, const QString& grammarName,
    const QList<ScopePtr>& precedingScopes, const QStringList& removingScopeNames,
    ColorController& colors, GrammarController& grammars)
{
    const Index length = string.length();
    if (length == 0)
        return;
    const GrammarPtr grammar = grammars.grammarWithName(grammarName, true);
    if (!grammar)
        return;
    QList<ScopePtr> preceding = precedingScopes;
    std::stable_sort(preceding.begin(), preceding.end(),
        [](const ScopePtr& a, const ScopePtr& b) { return a->depth() < b->depth(); });
    const Range whole { 0, length };
    const std::unique_ptr<Scopes> scopes
        = grammars.parseString(UTF8String(string.string().toQString()), grammar, whole, preceding, nullptr, {}, {});
    if (!scopes)
        return;
    if (!removingScopeNames.isEmpty()) {
        QList<ScopePtr> removed;
        for (const QString& name : removingScopeNames)
            scopes->enumerateScopes(ScopeName::scopeNameWithString(name), whole,
                [&](const ScopePtr& scope, Index, bool&) { removed.append(scope); });
        scopes->beginEditing();
        for (const ScopePtr& scope : removed)
            scopes->removeScope(scope.get());
        scopes->endEditing();
    }
    // The string's own font, else the editor font (the fixed-pitch font when none is stored).
    const QVariant first = string.attribute(FontAttributeName, 0, nullptr);
    const QFont font = first.isValid() ? first.value<QFont>()
                                       : FontFromDataValueTransformer()
                                             .transformedValue(colors.defaults().objectForKey(QStringLiteral("Font")))
                                             .value<QFont>();
    string.addAttribute(ForegroundColorAttributeName, colors.currentForegroundColor(), whole);
    colorAttributedString(string, whole, scopes.get(), whole, &font, false, false, colors);
}

} // namespace qv
