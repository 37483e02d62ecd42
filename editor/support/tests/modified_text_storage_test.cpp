#include "editor/support/modified_text_storage.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An edit as processed: its range in the text after it.
struct Edit {
    int mask;
    Range range;
    Index delta;
    friend bool operator==(const Edit&, const Edit&) = default;
};

// Found by gtest through argument lookup, so a failed comparison prints mask, range and change
// instead of raw bytes.
void PrintTo(const Edit& e, std::ostream* os)
{
    *os << "{" << e.mask << ", (" << e.range.location << "," << e.range.length << "), " << e.delta << "}";
}

// Shows every "TODO!" of the host as "ab"; logs the edits it reports as its layout managers see them.
class Abbreviating : public ModifiedTextStorage {
public:
    using ModifiedTextStorage::ModifiedTextStorage;
    // Flipping this does not tell the storage anything: the text already built stays until
    // invalidate() or a host edit asks the hooks again.
    bool abbreviates = true;
    std::vector<Edit> edits;

    // A model that owes nothing to the incremental code under test. replace() works in place,
    // hence the copy.
    static QString expected(const QString& host)
    {
        return QString(host).replace(QStringLiteral("TODO!"), QStringLiteral("ab"));
    }

    void processEditing() override
    {
        // Logged before the base class runs, while the mask, range and change still describe the
        // pending edit.
        edits.push_back({ editedMask(), editedRange(), changeInLength() });
        ModifiedTextStorage::processEditing();
    }

protected:
    QList<TextModification> modifiedRangesAndReplacementAttributedStrings() override
    {
        // Both hooks share one search, so following an edit and building afresh cannot disagree
        // about what a token is.
        return modifiedRangesAndReplacementAttributedStringsForRange({ 0, hostTextStorage()->length() });
    }
    QList<TextModification> modifiedRangesAndReplacementAttributedStringsForRange(Range range) override
    {
        QList<TextModification> result;
        if (!abbreviates)
            return result;
        // The whole text is searched, since a slice would shift the positions. Going forward
        // yields the modifications sorted and without overlap.
        const QString text = hostTextStorage()->string().toQString();
        for (qsizetype at = text.indexOf(QStringLiteral("TODO!")); at >= 0;
             at = text.indexOf(QStringLiteral("TODO!"), at + 1)) {
            // A token that the range cuts is left out, so callers must pass a range holding it
            // entirely; see invalidationRangeForEditedRange().
            if (at >= range.location && at + 5 <= range.end())
                result.append(
                    { { at, 5 }, AttributedStringValue(QStringLiteral("ab"), { { QStringLiteral("short"), true } }) });
        }
        return result;
    }
    // A token may straddle the edit: look at the whole lines.
    Range invalidationRangeForEditedRange(Range range, Index) override
    {
        // A change of attributes can neither make nor break a token, so the edited range will do.
        if (!(hostTextStorage()->editedMask() & TextStorage::EditedCharacters))
            return range;
        return hostTextStorage()->string().lineRangeForRange(range);
    }
};

TEST(ModifiedTextStorage, WithoutModificationsItMirrorsTheHostAndItsEdits)
{
    TextStorage host(QStringLiteral("hello world"), { { QStringLiteral("k"), 1 } });
    Abbreviating storage(&host);
    EXPECT_TRUE(storage.currentStringIsHost());
    EXPECT_EQ(storage.string().toQString(), "hello world");
    EXPECT_EQ(storage.attributesAtIndex(3, nullptr), (Attributes { { QStringLiteral("k"), 1 } }));
    // One character at 5 becomes two, so the report is the range (5,2) in the new text with a
    // change of 1.
    host.replaceCharactersInRange({ 5, 1 }, QStringLiteral("--"));
    EXPECT_EQ(storage.string().toQString(), "hello--world");
    ASSERT_EQ(storage.edits.size(), 1u);
    EXPECT_EQ(storage.edits.back().range, Range(5, 2));
    EXPECT_EQ(storage.edits.back().delta, 1);
    // Edits of the storage itself change nothing.
    storage.replaceCharactersInRange({ 0, 5 }, QStringLiteral("bye"));
    EXPECT_EQ(storage.string().toQString(), "hello--world");
}

TEST(ModifiedTextStorage, RangesConvertThroughTheReplacements)
{
    TextStorage host(QStringLiteral("0123456789TODO!0123456789xyz"));
    Abbreviating storage(&host);
    // The token at host 10 to 15 shows as 10 to 12, so later positions move back by three: host 20
    // is shown at 17. A range equal to the token becomes the replacement's range, and one inside
    // it is dropped, each as its policy says.
    EXPECT_EQ(storage.string().toQString(), "0123456789ab0123456789xyz");
    const RangeMutationPolicy none;
    const struct {
        Range host;
        RangeMutationPolicy policy;
        Range shown;
    } cases[] = {
        { { 20, 3 }, none, { 17, 3 } },
        { { 2, 3 }, none, { 2, 3 } },
        { { 10, 5 }, RangeMutation::EqualBecomesNewText, { 10, 2 } },
        { { 11, 2 }, RangeMutation::InsideInvalid, Range::invalid() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storage.convertRangeFromHostTextStorage(c.host, c.policy), c.shown) << c.host.location;
        // The way back is checked for ranges outside the replacement, whose length is the same in
        // both texts.
        if (c.shown.isValid() && c.host.length == c.shown.length)
            EXPECT_EQ(storage.convertRangeToHostTextStorage(c.shown, c.policy), c.host);
    }
    // Fatal, since first() needs an entry. Nothing precedes this modification, so its listed range
    // equals its host range.
    ASSERT_EQ(storage.modifications().size(), 1);
    EXPECT_EQ(storage.modifications().first().range, Range(10, 5));
}

TEST(ModifiedTextStorage, HostEditsKeepTheTextEqualToAFreshBuild)
{
    TextStorage host(QStringLiteral("a TODO! b\nTODO! c\nplain\n"));
    Abbreviating storage(&host);
    // A layout manager follows only what the storage reports.
    auto* layout = new LayoutManager;
    layout->addTextContainer(new TextContainer(QSizeF(400, TextContainer::LargeDimension)));
    storage.addLayoutManager(layout);
    // Laid out before the first edit, so the manager must correct existing layout from the reports
    // instead of starting fresh.
    layout->ensureLayoutForCharacterRange({ 0, storage.length() });
    // Each range refers to the host text left by the rows before it: after "xx" the first token
    // stands at 4, not 2. The deletion at 21 takes a newline and the letter after it, joining two
    // lines.
    const struct {
        Range range;
        QString replacement;
    } edits[] = {
        { { 0, 0 }, QStringLiteral("xx") }, // before every modification
        { { 4, 5 }, QStringLiteral("DONE.") }, // over a modification: it goes
        { { 4, 5 }, QStringLiteral("TODO!") }, // and comes back
        { { 13, 0 }, QStringLiteral("TO") }, // makes a new one across lines
        { { 21, 2 }, QString() },
        { { 0, 0 }, QStringLiteral("TODO!\n") },
        { { 0, host.length() }, QStringLiteral("nothing left") },
    };
    for (const auto& e : edits) {
        host.replaceCharactersInRange(e.range, e.replacement);
        const QString shown = storage.string().toQString();
        EXPECT_EQ(shown, Abbreviating::expected(host.string().toQString())) << qPrintable(e.replacement);
        // The glyph count follows the reported changes in length, so a wrong change would leave it
        // different from the storage's length.
        EXPECT_EQ(layout->numberOfGlyphs(), storage.length());
        layout->ensureLayoutForCharacterRange({ 0, storage.length() });
        // Searching from the last but one character passes over a final newline. With a single
        // line the search gives -1 and so 0, and the check below is skipped.
        const Index lastLine = shown.lastIndexOf(QLatin1Char('\n'), -2) + 1;
        if (lastLine > 0 && lastLine < shown.size())
            EXPECT_GT(layout->lineFragmentRectForGlyphAtIndex(lastLine, nullptr).y(), 0) << qPrintable(e.replacement);
        // Nothing is left to report against a rebuilt text.
        const auto reported = storage.edits.size();
        // invalidate() rebuilds and reports differences, so an unchanged log means that the text
        // kept up to date equals a fresh build.
        storage.invalidate();
        EXPECT_EQ(storage.edits.size(), reported) << qPrintable(e.replacement);
        // Each listed range already allows for the replacements before it, so its location is
        // valid in the shown text: tokens at host 2 and 10 are listed at 2 and 7.
        for (const TextModification& m : storage.modifications())
            EXPECT_EQ(storage.string().substringWithRange({ m.range.location, m.replacement.length() }), "ab");
    }
}

TEST(ModifiedTextStorage, ReportedEditsMatchTheChangeOfTheText)
{
    TextStorage host(QStringLiteral("one TODO! two\n"));
    Abbreviating storage(&host);
    EXPECT_EQ(storage.string().toQString(), "one ab two\n");
    // An attribute change away from the modification is an attribute-only edit.
    host.addAttribute(QStringLiteral("bold"), true, { 10, 3 });
    ASSERT_FALSE(storage.edits.empty());
    EXPECT_EQ(storage.edits.back(), (Edit { TextStorage::EditedAttributes, { 7, 3 }, 0 }));
    EXPECT_EQ(storage.attributesAtIndex(8, nullptr).value(QStringLiteral("bold")).toBool(), true);
    // Removing the token replaces the shown "ab" by the host's text.
    host.replaceCharactersInRange({ 8, 1 }, QString());
    EXPECT_EQ(storage.string().toQString(), "one TODO two\n");
    EXPECT_EQ(storage.edits.back().delta, 2);
    // A subclass that stops modifying: invalidate reports the difference once.
    host.replaceCharactersInRange({ 8, 0 }, QStringLiteral("!"));
    EXPECT_EQ(storage.string().toQString(), "one ab two\n");
    storage.abbreviates = false;
    // Cleared so that the log holds just what invalidate() reports.
    storage.edits.clear();
    storage.invalidate();
    EXPECT_EQ(storage.string().toQString(), "one TODO! two\n");
    ASSERT_EQ(storage.edits.size(), 1u);
    // As layout managers see it: the range in the new text.
    EXPECT_EQ(
        storage.edits.back(), (Edit { TextStorage::EditedCharacters | TextStorage::EditedAttributes, { 4, 5 }, 3 }));
}

} // namespace
} // namespace qv
