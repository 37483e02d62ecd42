#pragma once

#include "platform/background_thread.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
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

// A parser of a C-like language: "/* */" block comments and double-quoted strings (both may span lines),
// digit runs, and identifiers from a small keyword list. It resumes inside a comment or string that is open
// before the range, reports the scopes open at the range's end, and can be held at a gate. Thread-safe.
class CLikeParser : public ScopesParser {
public:
    std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString&, Range range,
        const QList<ScopePtr>& preceding, QList<ScopePtr>* succeedingScopes, const std::optional<QVariantMap>&,
        const AssertionHandler&) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_parsed.push_back(range);
            ++m_waiting;
            m_changed.notify_all();
            while (m_closed && !isCurrentThreadCancelled())
                m_changed.wait_for(lock, std::chrono::milliseconds(5));
            --m_waiting;
        }
        auto scopes = std::make_unique<Scopes>();
        QList<ScopePtr> open;
        scopes->beginEditing();
        Index i = range.location;
        const Index end = range.end();
        const auto closeAt = [&](const QByteArray& terminator, Index from) -> Index {
            for (Index k = from; k + terminator.size() <= end; ++k)
                if (matches(text, k, terminator))
                    return k + terminator.size();
            return NotFound;
        };
        if (!preceding.isEmpty()) {
            const ScopePtr& last = preceding.last();
            const QByteArray terminator = last->name() == name("comment.block") ? QByteArray("*/") : QByteArray("\"");
            if (last->name() == name("comment.block") || last->name() == name("string.quoted")) {
                const Index close = closeAt(terminator, i);
                ScopePtr x = Scope::scopeWithName(
                    last->name(), { i, (close == NotFound ? end : close) - i }, last->ancestors());
                x->setUnclosed(close == NotFound);
                scopes->addScope(x);
                scopes->setScopeHasScopeToPatch(x, last);
                if (close == NotFound)
                    open.append(last);
                i = close == NotFound ? end : close;
            }
        }
        while (i < end) {
            if (matches(text, i, "/*") || matches(text, i, "\"")) {
                const bool comment = matches(text, i, "/*");
                const Index close = closeAt(comment ? QByteArray("*/") : QByteArray("\""), i + (comment ? 2 : 1));
                ScopePtr scope = Scope::scopeWithName(name(comment ? "comment.block" : "string.quoted"),
                    { i, (close == NotFound ? end : close) - i }, {});
                scope->setUnclosed(close == NotFound);
                scopes->addScope(scope);
                if (close == NotFound)
                    open.append(scope);
                i = close == NotFound ? end : close;
                continue;
            }
            const char16_t c = text.characterAt(i);
            if (isIdentifier(c)) {
                const Index start = i;
                while (i < end && isIdentifier(text.characterAt(i)))
                    ++i;
                const QString word = text.toQString({ start, i - start });
                if (word == u"int" || word == u"return" || word == u"if" || word == u"for")
                    scopes->addScope(Scope::scopeWithName(name("keyword.control"), { start, i - start }, {}));
                else if (word.front().isDigit())
                    scopes->addScope(Scope::scopeWithName(name("constant.numeric"), { start, i - start }, {}));
                continue;
            }
            ++i;
        }
        scopes->endEditing();
        if (succeedingScopes)
            *succeedingScopes = open;
        return scopes;
    }

    // Holds every parse at its start until opened; a cancelled parse gives up waiting.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }
    // Waits until a parse is held at the gate.
    bool waitForHeldParse()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_waiting > 0; });
    }
    std::vector<Range> parsed() const
    {
        std::lock_guard lock(m_mutex);
        return m_parsed;
    }

private:
    static const ScopeName* name(const char* text) { return ScopeName::scopeNameWithUTF8(text); }
    static bool isIdentifier(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'; }
    static bool matches(const UTF8String& text, Index at, const QByteArray& token)
    {
        if (at + token.size() > text.length())
            return false;
        for (qsizetype k = 0; k < token.size(); ++k)
            if (text.characterAt(at + k) != char16_t(token[k]))
                return false;
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Range> m_parsed;
    bool m_closed = false;
    int m_waiting = 0;
};

// Runs the event loop until the condition holds (at most five seconds); the condition's last answer.
template <class Condition> bool processEventsUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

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
