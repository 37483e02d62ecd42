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
#include "syntax/scopes.h"
#include "syntax/scopes_protocol.h"

#include <array>
#include <optional>
#include <vector>

namespace qv {

namespace {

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

// Ranked entries are keyed by rank and theme position together, so that within one rank the later item
// comes first.
quint64 entryKey(ScopeSelectorResult::Rank rank, std::size_t ruleIndex)
{
    return (quint64(rank) << 32) | quint64(ruleIndex);
}
int rankOfKey(quint64 key)
{
    return int(key >> 32);
}

// What the theme gives one stretch of the range.
struct PieceStyle {
    QColor foreground, background; // composed without a base; invalid when no item gives one
    bool hasForegroundEntries = false;
    int fontStyle = 0;
    QString foregroundSelector, backgroundSelector; // the topmost items that show
    int foregroundRank = 0, backgroundRank = 0;
};

// The theme's verdict over a range: per layer, the matching items of every run.
class ThemeLayers {
public:
    ThemeLayers(const SyntaxColorer::SelectorQuery& scopes, Range scopesRange, const ColorController& colors)
    {
        colors.enumerateCurrentTheme([&](const QString& selectorText, const QVariantMap& settings, bool&) {
            if (selectorText.isEmpty())
                return;
            ThemeRule rule { selectorText, ruleColor(settings, "foreground"), ruleColor(settings, "background"),
                ruleFontStyle(settings) };
            if (!rule.foreground && !rule.background && !rule.fontStyle)
                return;
            const ScopeSelector::Ptr selector = ScopeSelector::compile(selectorText, QString());
            if (!selector)
                return;
            const std::optional<ScopeSelectorResult> result = scopes(*selector, scopesRange);
            if (!result || result->isEmpty())
                return;
            const std::size_t index = m_rules.size();
            result->enumerateMatches(scopesRange, [&](Range run, const ScopeSelectorResult::Entries& entries) {
                if (run.length <= 0 || entries.empty() || entries.front().rank == 0)
                    return;
                const Range piece { run.location - scopesRange.location, run.length };
                const quint64 key = entryKey(entries.front().rank, index);
                if (rule.foreground)
                    m_foreground.addObject(int(index), piece, key);
                if (rule.background)
                    m_background.addObject(int(index), piece, key);
                if (rule.fontStyle)
                    m_fontStyle.addObject(int(index), piece, key);
                m_matchedForeground = m_matchedForeground || rule.foreground.has_value();
            });
            m_rules.push_back(std::move(rule));
        });
    }

    bool matchedForeground() const { return m_matchedForeground; }

    // f(const PieceStyle&, Range piece) for the stretches of [0, length) over which nothing changes.
    template <typename F> void enumeratePieces(Index length, F&& f) const
    {
        const std::array<const PrimitiveRunArray<RankedRunArray<int>::EntriesPtr>*, 3> layers
            = { &m_foreground, &m_background, &m_fontStyle };
        PrimitiveRunArray<RankedRunArray<int>::EntriesPtr>::multiEnumerate(
            layers, Range { 0, length }, [&](auto values, Range piece, bool&) {
                PieceStyle style;
                if (values[0]) {
                    style.hasForegroundEntries = !values[0]->objects.isEmpty();
                    style.foreground
                        = compose(*values[0], &ThemeRule::foreground, style.foregroundSelector, style.foregroundRank);
                }
                if (values[1])
                    style.background
                        = compose(*values[1], &ThemeRule::background, style.backgroundSelector, style.backgroundRank);
                if (values[2])
                    style.fontStyle = unitedFontStyle(*values[2]);
                f(style, piece);
            });
    }

private:
    // The entries' colours laid from the top down until one is opaque.
    QColor compose(
        const RankedEntries<int>& entries, std::optional<QColor> ThemeRule::*color, QString& selector, int& rank) const
    {
        QColor accumulated;
        for (qsizetype i = 0; i < entries.objects.size(); ++i) {
            const ThemeRule& rule = m_rules[std::size_t(entries.objects[i])];
            const QColor lower = *(rule.*color);
            if (lower.alpha() > 0 && selector.isEmpty()) {
                selector = rule.selector;
                rank = rankOfKey(entries.ranks[i]);
            }
            accumulated = ColorExtensions::blendWithColorUsingOverCompositing(lower, accumulated);
            if (accumulated.isValid() && accumulated.alpha() == 255)
                break;
        }
        return accumulated.isValid() && accumulated.alpha() > 0 ? accumulated : QColor();
    }

    int unitedFontStyle(const RankedEntries<int>& entries) const
    {
        int bits = 0;
        for (qsizetype i = 0; i < entries.objects.size(); ++i) {
            if (rankOfKey(entries.ranks[i]) != rankOfKey(entries.ranks.front()))
                break;
            bits |= *m_rules[std::size_t(entries.objects[i])].fontStyle;
        }
        return bits;
    }

    std::vector<ThemeRule> m_rules;
    RankedRunArray<int> m_foreground, m_background, m_fontStyle;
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

template <typename T> SyntaxColorer::SelectorQuery queryOf(const T* scopes)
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

} // namespace

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const Scopes* scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    addAttributesToRunArray(runs, range, queryOf(scopes), scopesRange, addThemeInformation, colors);
}

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const ScopesProtocol* scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    addAttributesToRunArray(runs, range, queryOf(scopes), scopesRange, addThemeInformation, colors);
}

void SyntaxColorer::addAttributesToRunArray(AttributesRunArray& runs, Range range, const SelectorQuery& scopes,
    Range scopesRange, bool addThemeInformation, const ColorController& colors)
{
    if (range.length <= 0 || !scopes)
        return;
    const QColor base = baseForeground(colors);
    runs.setValue(std::make_shared<const Attributes>(), range);
    const ThemeLayers layers(scopes, Range { scopesRange.location, range.length }, colors);
    const bool setForeground = layers.matchedForeground();
    layers.enumeratePieces(range.length, [&](const PieceStyle& style, Range piece) {
        Attributes attributes;
        if (setForeground) {
            const QColor color = ColorExtensions::blendWithColorUsingOverCompositing(base, style.foreground);
            if (color.isValid())
                attributes.insert(ForegroundColorAttributeName, color);
        }
        if (style.background.isValid())
            attributes.insert(BackgroundColorAttributeName, style.background);
        if (style.fontStyle != 0)
            attributes.insert(FontStyleAttributeName, style.fontStyle);
        if (addThemeInformation)
            insertThemeInformation(attributes, style);
        if (!attributes.isEmpty())
            runs.setValue(std::make_shared<const Attributes>(std::move(attributes)),
                Range { range.location + piece.location, piece.length });
    });
}

void SyntaxColorer::colorAttributedString(MutableAttributedString& string, Range range, const Scopes* scopes,
    Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation, ColorController& colors)
{
    colorAttributedString(
        string, range, queryOf(scopes), scopesRange, font, useFontStyleAttribute, addThemeInformation, colors);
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
    const ThemeLayers layers(scopes, Range { scopesRange.location, range.length }, colors);
    layers.enumeratePieces(range.length, [&](const PieceStyle& style, Range piece) {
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
