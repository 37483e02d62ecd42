#pragma once

#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv::test {

// A delegate that records what the storage tells it and answers like the editor (whole text as the
// minimizing range), vetoing replacements while `veto` is set.
class RecordingDelegate : public ScopedTextStorageDelegate {
public:
    struct Processed {
        Range charRange;
        Range attrsRange;
        Index change;
    };
    struct Invalidated {
        QStringList keys;
        Range range;
        Index change;
    };

    bool veto = false;
    std::vector<Processed> processed;
    std::vector<Range> redisplayed;
    std::vector<Invalidated> invalidated;

    bool scopedTextStorageShouldReplaceCharactersInRange(ScopedTextStorage&, Range, const QString&) override
    {
        return !veto;
    }
    void scopedTextStorageUpdateParagraphStyleAttributeInRange(ScopedTextStorage&, Range, Range*) override { }
    RangeArray scopedTextStorageShouldGenerateAttributesInRanges(ScopedTextStorage&, const RangeArray& ranges) override
    {
        return ranges;
    }
    void scopedTextStorageSetScopesAttributes(
        ScopedTextStorage&, AttributesRunArray&, const QString&, Range, const Scopes&, Range) override
    {
    }
    Range rangeForMinimizingEditedRangesForScopedTextStorage(ScopedTextStorage& storage) override
    {
        return { 0, storage.length() };
    }
    void processEditingForScopedTextStorage(
        ScopedTextStorage&, Range charRange, Range attrsRange, Index change) override
    {
        processed.push_back({ charRange, attrsRange, change });
    }
    void scopedTextStorageSetNeedsDisplayInRange(ScopedTextStorage&, Range range) override
    {
        redisplayed.push_back(range);
    }
    void scopedTextStorageDidInvalidateScopesForKeys(
        ScopedTextStorage&, const QStringList& keys, Range range, Index change) override
    {
        invalidated.push_back({ keys, range, change });
    }

    // The character edits processed (calls with a set character range).
    std::vector<Processed> characterEdits() const
    {
        std::vector<Processed> edits;
        for (const Processed& p : processed)
            if (p.charRange.isValid())
                edits.push_back(p);
        return edits;
    }
    void clear()
    {
        processed.clear();
        redisplayed.clear();
        invalidated.clear();
    }
};

// A parser that knows one rule: every run of ASCII digits is a "constant.numeric" scope. It records the
// ranges it was asked to parse.
class DigitsParser : public ScopesParser {
public:
    std::vector<Range> parsed;

    std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString&, Range range, const QList<ScopePtr>&,
        QList<ScopePtr>* succeedingScopes, const std::optional<QVariantMap>&, const AssertionHandler&) override
    {
        parsed.push_back(range);
        auto scopes = std::make_unique<Scopes>();
        scopes->beginEditing();
        Index i = range.location;
        while (i < range.end()) {
            if (!isDigit(text, i)) {
                ++i;
                continue;
            }
            const Index start = i;
            while (i < range.end() && isDigit(text, i))
                ++i;
            scopes->addScope(
                Scope::scopeWithName(ScopeName::scopeNameWithString(u"constant.numeric"), { start, i - start }, {}));
        }
        scopes->endEditing();
        if (succeedingScopes)
            succeedingScopes->clear();
        return scopes;
    }

private:
    static bool isDigit(const UTF8String& text, Index i)
    {
        const char16_t c = text.characterAt(i);
        return c >= u'0' && c <= u'9';
    }
};

// Installs a parser as the shared one for the life of the object.
template <class Parser> class InstalledParser {
public:
    InstalledParser()
        : m_parser(std::make_shared<Parser>())
    {
        ScopesParser::setShared(m_parser);
    }
    ~InstalledParser() { ScopesParser::setShared(nullptr); }
    Parser& operator*() const { return *m_parser; }
    Parser* operator->() const { return m_parser.get(); }

private:
    std::shared_ptr<Parser> m_parser;
};

// A text of `lines` lines of `width` characters each, the last of which is a newline.
inline QString linesOfText(int lines, int width)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString(width - 1, QChar(u'a' + i % 26)) + u'\n';
    return text;
}

} // namespace qv::test
