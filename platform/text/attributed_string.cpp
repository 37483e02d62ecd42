/*
 * Derives the reading and editing of attributed text from a few primitives: the string, the
 * attributes at an index with the run they hold over, replacing characters and setting attributes.
 * Reads walk the text run by run, and each answer's run end gives the next index to ask about.
 * Composite edits change the text first and then lay attributes over it, between beginEditing()
 * and endEditing(). The concrete value class at the end supplies the primitives from a string and
 * a run array that must see the same edits.
 */
#include "platform/text/attributed_string.h"

namespace qv {

void AttributedString::checkIndex(Index index) const
{
    if (index < 0 || index >= length())
        throw RangeException(index, length());
}

QVariant AttributedString::attribute(const QString& name, Index index, Range* effectiveRange) const
{
    return attributesAtIndex(index, effectiveRange).value(name);
}

namespace {

// Widens run, over which valueAt(index) equals value, to the longest such range within limit.
template <typename T, typename ValueAt> Range longestRange(const T& value, Range run, Range limit, ValueAt valueAt)
{
    // Each step jumps over a whole neighbouring run, and one differing value ends the widening on
    // that side.
    Index start = run.location, end = run.end();
    while (start > limit.location) {
        Range before;
        if (valueAt(start - 1, &before) != value)
            break;
        start = before.location;
    }
    while (end < limit.end()) {
        Range after;
        if (valueAt(end, &after) != value)
            break;
        end = after.end();
    }
    // The first run or a neighbour may reach past limit, so the result is cut: with limit { 3, 5 }
    // and equal values over 0 to 10 the answer is { 3, 5 }.
    start = std::max(start, limit.location);
    end = std::min(end, limit.end());
    return { start, end - start };
}

} // namespace

void AttributedString::checkIndexInLimit(Index index, Range limit) const
{
    // Once limit is known to lie in the text, an index inside limit is a valid index too. An empty
    // limit refuses every index.
    checkRange(limit, length());
    if (index < limit.location || index >= limit.end())
        throw RangeException(index, length());
}

Attributes AttributedString::attributesAtIndex(Index index, Range* longest, Range limit) const
{
    checkIndexInLimit(index, limit);
    Range run;
    const Attributes attributes = attributesAtIndex(index, &run);
    if (longest)
        *longest = longestRange(attributes, run, limit, [this](Index i, Range* r) { return attributesAtIndex(i, r); });
    return attributes;
}

QVariant AttributedString::attribute(const QString& name, Index index, Range* longest, Range limit) const
{
    checkIndexInLimit(index, limit);
    Range run;
    // This run is one over which the whole attribute set holds. The named value may go on past it
    // where only other attributes change, so the widening compares this value alone.
    const QVariant value = attribute(name, index, &run);
    if (longest)
        *longest = longestRange(value, run, limit, [&](Index i, Range* r) { return attribute(name, i, r); });
    return value;
}

namespace {

// Walks range run by run: valueAt(position, &run) gives each run's value, fn sees it clipped.
template <typename ValueAt, typename Fn> void enumerateRuns(Range range, ValueAt valueAt, const Fn& fn)
{
    Index position = range.location;
    bool stop = false;
    while (position < range.end() && !stop) {
        Range run;
        const auto value = valueAt(position, &run);
        // The run may begin before position and end after range. For range { 2, 6 } over runs 0 to
        // 5 and 5 to 12, fn gets { 2, 3 } and then { 5, 3 }. The walk moves on only because a run
        // ends after the index it was asked for.
        const Index end = std::min(run.end(), range.end());
        fn(value, Range { position, end - position }, &stop);
        position = end;
    }
}

} // namespace

void AttributedString::enumerateAttribute(const QString& name, Range range, AttributeEnumerationOption options,
    const std::function<void(const QVariant&, Range, bool*)>& fn) const
{
    checkRange(range, length());
    // Without the longest range, fn may get the same value twice in a row, where a run ended for
    // another reason. With it, range is the limit, so the widening does not search outside it.
    const bool longest = options != AttributeEnumerationOption::LongestEffectiveRangeNotRequired;
    enumerateRuns(
        range, [&](Index i, Range* run) { return longest ? attribute(name, i, run, range) : attribute(name, i, run); },
        fn);
}

void AttributedString::enumerateAttributes(Range range, AttributeEnumerationOption options,
    const std::function<void(const Attributes&, Range, bool*)>& fn) const
{
    checkRange(range, length());
    const bool longest = options != AttributeEnumerationOption::LongestEffectiveRangeNotRequired;
    enumerateRuns(
        range,
        [&](Index i, Range* run) { return longest ? attributesAtIndex(i, run, range) : attributesAtIndex(i, run); },
        fn);
}

void AttributedString::getAttributeRuns(Range range, std::vector<AttributeRun>& runs) const
{
    checkRange(range, length());
    enumerateRuns(
        range, [this](Index i, Range* run) { return attributesAtIndex(i, run); },
        [&runs](const Attributes& attributes, Range run, bool*) { runs.push_back({ run, attributes }); });
}

AttributedStringValue AttributedString::attributedSubstringFromRange(Range range) const
{
    checkRange(range, length());
    // The text goes in first, because setAttributes() checks its ranges against the length.
    AttributedStringValue result(string().substringWithRange(range));
    enumerateAttributes(range, AttributeEnumerationOption::LongestEffectiveRangeNotRequired,
        [&](const Attributes& attributes, Range run, bool*) {
            // Runs come in this string's indexes and are moved to the result's: for range { 5, 4 }
            // the run { 7, 2 } becomes { 2, 2 }.
            result.setAttributes(attributes, { run.location - range.location, run.length });
        });
    return result;
}

bool AttributedString::isEqualToAttributedString(const AttributedString& other) const
{
    if (length() != other.length() || string().toQString() != other.string().toQString())
        return false;
    // Two equal strings may be cut into runs differently, so the walk stops at the nearer run end:
    // with runs ending at 3 and 5 the next comparison is at 3.
    Index position = 0;
    while (position < length()) {
        Range a, b;
        if (attributesAtIndex(position, &a) != other.attributesAtIndex(position, &b))
            return false;
        position = std::min(a.end(), b.end());
    }
    return true;
}

namespace {

// The mutable string of an attributed string: reads its string, edits through it.
class ForwardingMutableString : public MutableTextString {
public:
    // Keeps a reference only. The owner holds this object in turn, and reads ask the owner's
    // current string, so no text is stored here that could go stale.
    explicit ForwardingMutableString(MutableAttributedString& owner)
        : m_owner(owner)
    {
    }
    Index length() const override { return m_owner.string().length(); }
    char16_t characterAtIndex(Index index) const override { return m_owner.string().characterAtIndex(index); }
    void getCharacters(char16_t* buffer, Range range) const override { m_owner.string().getCharacters(buffer, range); }
    QString substringWithRange(Range range) const override { return m_owner.string().substringWithRange(range); }
    void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const override
    {
        m_owner.string().getParagraphStart(start, end, contentsEnd, range);
    }
    void getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const override
    {
        m_owner.string().getLineStart(start, end, contentsEnd, range);
    }
    Range rangeOfComposedCharacterSequenceAtIndex(Index index) const override
    {
        return m_owner.string().rangeOfComposedCharacterSequenceAtIndex(index);
    }
    void replaceCharactersInRange(Range range, const QString& string) override
    {
        m_owner.replaceCharactersInRange(range, string);
    }

private:
    MutableAttributedString& m_owner;
};

} // namespace

MutableAttributedString::MutableAttributedString() = default;
MutableAttributedString::~MutableAttributedString() = default;

MutableTextString& MutableAttributedString::mutableString()
{
    // Made on first use and bound to this object; later calls return the same one.
    if (!m_mutableString)
        m_mutableString = std::make_unique<ForwardingMutableString>(*this);
    return *m_mutableString;
}

void MutableAttributedString::replaceCharactersInRange(Range range, const AttributedString& string)
{
    // A bad range throws here, before beginEditing(), so it leaves no group of edits open.
    checkRange(range, length());
    beginEditing();
    replaceCharactersInRange(range, string.string().toQString());
    // An empty string has no runs, so the call is then a plain deletion.
    string.enumerateAttributes({ 0, string.length() }, AttributeEnumerationOption::LongestEffectiveRangeNotRequired,
        [&](const Attributes& attributes, Range run, bool*) {
            setAttributes(attributes, { range.location + run.location, run.length });
        });
    endEditing();
}

void MutableAttributedString::addAttribute(const QString& name, const QVariant& value, Range range)
{
    addAttributes({ { name, value } }, range);
}

void MutableAttributedString::editAttributeRuns(Range range, const std::function<bool(Attributes&)>& edit)
{
    checkRange(range, length());
    beginEditing();
    Index position = range.location;
    while (position < range.end()) {
        Range run;
        Attributes attributes = attributesAtIndex(position, &run);
        // Taken before setAttributes(), which may change how the runs are cut. The text keeps its
        // length, so range stays valid throughout the walk.
        const Index end = std::min(run.end(), range.end());
        if (edit(attributes))
            setAttributes(attributes, { position, end - position });
        position = end;
    }
    endEditing();
}

void MutableAttributedString::addAttributes(const Attributes& added, Range range)
{
    editAttributeRuns(range, [&](Attributes& attributes) {
        // A name already present gets the new value, and other attributes stay as they are.
        for (auto it = added.constBegin(); it != added.constEnd(); ++it)
            attributes.insert(it.key(), it.value());
        return true;
    });
}

void MutableAttributedString::removeAttribute(const QString& name, Range range)
{
    // Runs without the attribute answer false and are not written back.
    editAttributeRuns(range, [&](Attributes& attributes) { return attributes.remove(name) > 0; });
}

void MutableAttributedString::appendAttributedString(const AttributedString& string)
{
    replaceCharactersInRange(Range { length(), 0 }, string);
}

void MutableAttributedString::insertAttributedString(const AttributedString& string, Index location)
{
    replaceCharactersInRange(Range { location, 0 }, string);
}

void MutableAttributedString::deleteCharactersInRange(Range range)
{
    replaceCharactersInRange(range, QString());
}

void MutableAttributedString::setAttributedString(const AttributedString& string)
{
    replaceCharactersInRange(Range { 0, length() }, string);
}

AttributedStringValue::AttributedStringValue(const QString& string, const Attributes& attributes)
    : m_string(string)
{
    // The string was set directly, so the runs must be given the same length here: one run over
    // the whole text.
    m_attributes.replace({ 0, 0 }, string.size(), attributes);
}

// The base is built afresh, not copied: its forwarding string refers to one owner, so the copy
// makes its own when asked.
AttributedStringValue::AttributedStringValue(const AttributedStringValue& other)
    : MutableAttributedString()
    , m_string(other.m_string)
    , m_attributes(other.m_attributes)
{
}

// Leaves the forwarding string alone. It still refers to this object, so references from
// mutableString() go on working and read the new text.
AttributedStringValue& AttributedStringValue::operator=(const AttributedStringValue& other)
{
    m_string = other.m_string;
    m_attributes = other.m_attributes;
    return *this;
}

AttributedStringValue::AttributedStringValue(const AttributedString& other)
{
    // Starts empty and takes text and runs through the public interface, so any kind of attributed
    // string will do.
    replaceCharactersInRange(Range { 0, 0 }, other);
}

Attributes AttributedStringValue::attributesAtIndex(Index index, Range* effectiveRange) const
{
    checkIndex(index);
    return m_attributes.valueAt(index, effectiveRange);
}

void AttributedStringValue::replaceCharactersInRange(Range range, const QString& string)
{
    // Both members must get the same edit, or the runs would no longer line up with the text.
    m_string.replaceCharactersInRange(range, string);
    m_attributes.replace(range, string.size());
}

void AttributedStringValue::setAttributes(const Attributes& attributes, Range range)
{
    checkRange(range, length());
    m_attributes.setValue(range, attributes);
}

} // namespace qv
