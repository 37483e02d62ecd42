#pragma once

#include "platform/range.h"

#include <QString>

namespace qv {

// The UTF-16 read interface through which the text system reads any text. length() and
// getCharacters() are the primitives; characterAtIndex(), getParagraphStart(), getLineStart() and
// rangeOfComposedCharacterSequenceAtIndex() are virtual so that a subclass can route them elsewhere or
// answer them faster;
// everything else is derived from those. Offsets are UTF-16 units; bad ranges throw RangeException.
class TextString {
public:
    virtual ~TextString() = default;

    virtual Index length() const = 0;
    virtual char16_t characterAtIndex(Index index) const = 0;
    virtual void getCharacters(char16_t* buffer, Range range) const = 0;
    virtual QString substringWithRange(Range range) const;
    QString toQString() const { return substringWithRange({ 0, length() }); }

    // Paragraph bounds of the paragraphs meeting range. Paragraphs end with LF, CR, CRLF or U+2029;
    // end is after the terminator, contentsEnd before it. Any pointer may be null.
    virtual void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const;
    // As getParagraphStart, with U+2028 and U+0085 also ending lines.
    virtual void getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const;
    Range paragraphRangeForRange(Range range) const;
    Range lineRangeForRange(Range range) const;

    // The grapheme cluster (user-perceived character) holding index.
    virtual Range rangeOfComposedCharacterSequenceAtIndex(Index index) const;
    Range rangeOfComposedCharacterSequencesForRange(Range range) const;

    static bool isParagraphSeparator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }
    static bool isLineSeparator(char16_t c) { return isParagraphSeparator(c) || c == 0x2028 || c == 0x85; }

protected:
    void checkIndex(Index index) const;

private:
    void getBounds(bool lines, Index* start, Index* end, Index* contentsEnd, Range range) const;
};

// A TextString that can change. replaceCharactersInRange() is the primitive.
class MutableTextString : public TextString {
public:
    virtual void replaceCharactersInRange(Range range, const QString& string) = 0;

    void insertString(const QString& string, Index location) { replaceCharactersInRange({ location, 0 }, string); }
    void appendString(const QString& string) { replaceCharactersInRange({ length(), 0 }, string); }
    void deleteCharactersInRange(Range range) { replaceCharactersInRange(range, QString()); }
    void setString(const QString& string) { replaceCharactersInRange({ 0, length() }, string); }
};

// A MutableTextString over a QString.
class QStringTextString : public MutableTextString {
public:
    QStringTextString() = default;
    explicit QStringTextString(QString string)
        : m_string(std::move(string))
    {
    }

    Index length() const override { return m_string.size(); }
    char16_t characterAtIndex(Index index) const override;
    void getCharacters(char16_t* buffer, Range range) const override;
    QString substringWithRange(Range range) const override;
    void replaceCharactersInRange(Range range, const QString& string) override;

    const QString& qString() const { return m_string; }

private:
    QString m_string;
};

} // namespace qv
