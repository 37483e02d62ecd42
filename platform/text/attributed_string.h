#pragma once

#include "platform/text/detail/run_array.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_string.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class AttributedStringValue;

// Options of the enumerate functions.
enum class AttributeEnumerationOption { None = 0, LongestEffectiveRangeNotRequired = 1 };

// A stretch of text and the attributes that hold over it.
struct AttributeRun {
    Range range;
    Attributes attributes;
};

// The abstract read interface of text with attributes. Primitives: string() and
// attributesAtIndex(index, effective). Range errors throw RangeException.
class AttributedString {
public:
    virtual ~AttributedString() = default;

    virtual const TextString& string() const = 0;
    // Attributes at index (0 <= index < length) and a range over which they hold (may be shorter than
    // the longest such range).
    virtual Attributes attributesAtIndex(Index index, Range* effectiveRange) const = 0;

    Index length() const { return string().length(); }
    virtual QVariant attribute(const QString& name, Index index, Range* effectiveRange) const;
    virtual Attributes attributesAtIndex(Index index, Range* longestEffectiveRange, Range rangeLimit) const;
    virtual QVariant attribute(const QString& name, Index index, Range* longestEffectiveRange, Range rangeLimit) const;
    // fn(value, range, stop) for each run of one attribute (an invalid QVariant where it is absent).
    virtual void enumerateAttribute(const QString& name, Range range, AttributeEnumerationOption options,
        const std::function<void(const QVariant&, Range, bool* stop)>& fn) const;
    virtual void enumerateAttributes(Range range, AttributeEnumerationOption options,
        const std::function<void(const Attributes&, Range, bool* stop)>& fn) const;
    // Appends what attributesAtIndex(index, &effective) answers walked over range from its start, each
    // run cut to range. Unlike enumerateAttributes() it generates nothing beyond what those questions do,
    // and a storage may answer the whole range at once.
    virtual void getAttributeRuns(Range range, std::vector<AttributeRun>& runs) const;
    virtual AttributedStringValue attributedSubstringFromRange(Range range) const;
    bool isEqualToAttributedString(const AttributedString& other) const;

protected:
    void checkIndex(Index index) const;
    void checkIndexInLimit(Index index, Range limit) const;
};

// Text with attributes that can change. Primitives: replaceCharactersInRange(range, QString) and
// setAttributes(attributes, range); everything else derives and is virtual so a storage can replace it.
class MutableAttributedString : public AttributedString {
public:
    MutableAttributedString();
    ~MutableAttributedString() override;

    virtual void replaceCharactersInRange(Range range, const QString& string) = 0;
    virtual void setAttributes(const Attributes& attributes, Range range) = 0;

    virtual void replaceCharactersInRange(Range range, const AttributedString& string);
    virtual void addAttribute(const QString& name, const QVariant& value, Range range);
    virtual void addAttributes(const Attributes& attributes, Range range);
    virtual void removeAttribute(const QString& name, Range range);
    virtual void appendAttributedString(const AttributedString& string);
    virtual void insertAttributedString(const AttributedString& string, Index location);
    virtual void deleteCharactersInRange(Range range);
    virtual void setAttributedString(const AttributedString& string);
    // Grouping of edits; no-ops here, a TextStorage processes a group once at its end.
    virtual void beginEditing() { }
    virtual void endEditing() { }

    // A string whose edits go through replaceCharactersInRange() (inserted text takes the attributes
    // of the character before it).
    MutableTextString& mutableString();

protected:
    // Calls edit on a copy of each attribute run's attributes in range and stores those it changed.
    void editAttributeRuns(Range range, const std::function<bool(Attributes&)>& edit);

private:
    std::unique_ptr<MutableTextString> m_mutableString;
};

// The copyable concrete attributed string: a QString and attribute runs.
class AttributedStringValue : public MutableAttributedString {
public:
    AttributedStringValue() = default;
    explicit AttributedStringValue(const QString& string, const Attributes& attributes = {});
    AttributedStringValue(const AttributedStringValue& other);
    AttributedStringValue& operator=(const AttributedStringValue& other);
    explicit AttributedStringValue(const AttributedString& other);

    const TextString& string() const override { return m_string; }
    Attributes attributesAtIndex(Index index, Range* effectiveRange) const override;
    using AttributedString::attributesAtIndex;
    void replaceCharactersInRange(Range range, const QString& string) override;
    using MutableAttributedString::replaceCharactersInRange;
    void setAttributes(const Attributes& attributes, Range range) override;

    const QString& qString() const { return m_string.qString(); }
    friend bool operator==(const AttributedStringValue& a, const AttributedStringValue& b)
    {
        return a.isEqualToAttributedString(b);
    }

private:
    QStringTextString m_string;
    detail::RunArray<Attributes> m_attributes;
};

} // namespace qv
