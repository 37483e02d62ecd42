#pragma once

#include "platform/range.h"
#include "syntax/scopes_info.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ColorController;
class GrammarController;
class MutableAttributedString;
class Scope;
class ScopePtr;
class ScopeSelector;
class ScopeSelectorResult;
class Scopes;
class ScopesProtocol;

// Attribute names the colourer writes besides the text system's own and "FontStyle".
inline const QString ThemeForegroundSelectorAttributeName
    = QStringLiteral("SyntaxColorerThemeInformationForegroundColorScopeSelector");
inline const QString ThemeForegroundRankAttributeName
    = QStringLiteral("SyntaxColorerThemeInformationForegroundColorRank");
inline const QString ThemeBackgroundSelectorAttributeName
    = QStringLiteral("SyntaxColorerThemeInformationBackgroundColorScopeSelector");
inline const QString ThemeBackgroundRankAttributeName
    = QStringLiteral("SyntaxColorerThemeInformationBackgroundColorRank");

// Turns scopes into text attributes through the current colour theme. Stateless: every call reads the
// theme afresh. Both forms resolve a position alike:
// - colours: the matching items are layered by rank, the later item on top among equal ranks; a
//   translucent or transparent colour lets the ones below show, an opaque one hides them;
// - font style: the best-ranked item that names one (even an empty "fontStyle") decides it; the styles of
//   equally ranked items are united, and items that name none leave it to the others.
//
// Scopes position p of `scopesRange` is text position range.location + (p - scopesRange.location); both
// ranges have the same length.
class SyntaxColorer {
public:
    SyntaxColorer() = delete;

    // What the colourer asks of scopes: a selector applied over a range (nullopt for no match). Overloads
    // below take a plain Scopes collection or a scoped text (a storage or its snapshot).
    using SelectorQuery = std::function<std::optional<ScopeSelectorResult>(const ScopeSelector&, Range)>;

    // Replaces the attributes of `range` by the theme's colours, "FontStyle" (with the underline bit) and,
    // when asked, the deciding items. Positions that no item colours get the base foreground as long as
    // some foreground item matched in the range. An empty range or no scopes change nothing. Any thread.
    static void addAttributesToRunArray(AttributesRunArray& runs, Range range, const SelectorQuery& scopes,
        Range scopesRange, bool addThemeInformation, const ColorController& colors);
    static void addAttributesToRunArray(AttributesRunArray& runs, Range range, const Scopes* scopes, Range scopesRange,
        bool addThemeInformation, const ColorController& colors);
    static void addAttributesToRunArray(AttributesRunArray& runs, Range range, const ScopesProtocol* scopes,
        Range scopesRange, bool addThemeInformation, const ColorController& colors);

    // Colours the range of the string: sets the font (converted for bold and italic unless
    // `useFontStyleAttribute`, which writes "FontStyle" instead), removes background and underline, then
    // adds foreground, background and underline. A translucent foreground is laid over the text's own.
    // With "SyntaxHighlightingEnabled" off (or no scopes) only the font is set. Main thread.
    static void colorAttributedString(MutableAttributedString& string, Range range, const SelectorQuery& scopes,
        Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation,
        ColorController& colors);
    static void colorAttributedString(MutableAttributedString& string, Range range, const Scopes* scopes,
        Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation,
        ColorController& colors);
    static void colorAttributedString(MutableAttributedString& string, Range range, const ScopesProtocol* scopes,
        Range scopesRange, const QFont* font, bool useFontStyleAttribute, bool addThemeInformation,
        ColorController& colors);

    // Parses the whole string with the grammar (by scope name) and colours it; scopes of the names to
    // remove are dropped first. An unknown grammar or an empty string leaves the string as it is. The
    // short form uses the shared colour controller and grammar registry.
    static void syntaxHighlightString(MutableAttributedString& string, const QString& grammarName,
        const QList<ScopePtr>& precedingScopes = {}, const QStringList& removingScopeNames = {});
    static void syntaxHighlightString(MutableAttributedString& string, const QString& grammarName,
        const QList<ScopePtr>& precedingScopes, const QStringList& removingScopeNames,
        ColorController& colors, GrammarController& grammars);
};

} // namespace qv
