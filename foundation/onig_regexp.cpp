/*
 * Compiles patterns with Oniguruma and runs bounded searches over UTF-8 text. A compile goes
 * through compileWithError(), which consults a process-wide cache before compileNow() calls the
 * library under a mutex. The public search() overloads meet in OnigSearch::run(), which works on
 * byte ranges. When matches may not start or end everywhere, run() switches to a second compiled
 * form of the pattern, whose callouts read the bounds from the calling thread's match parameter.
 * That parameter also carries the retry limits.
 */
#include "foundation/onig_regexp.h"

#include "foundation/bounded_cache.h"
#include "foundation/detail/onig_search.h"
#include "foundation/detail/pattern_character_test.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "platform/call_stack.h"
#include "platform/log.h"

#include <QHash>

#include <atomic>
#include <mutex>
#include <oniguruma.h>
#include <stdexcept>
#include <variant>

namespace qv {

static_assert(unsigned(OnigOption::IgnoreCase) == ONIG_OPTION_IGNORECASE);
static_assert(unsigned(OnigOption::Extend) == ONIG_OPTION_EXTEND);
static_assert(unsigned(OnigOption::Multiline) == ONIG_OPTION_MULTILINE);
static_assert(unsigned(OnigOption::SingleLine) == ONIG_OPTION_SINGLELINE);
static_assert(unsigned(OnigOption::FindLongest) == ONIG_OPTION_FIND_LONGEST);
static_assert(unsigned(OnigOption::FindNotEmpty) == ONIG_OPTION_FIND_NOT_EMPTY);
static_assert(unsigned(OnigOption::NegateSingleLine) == ONIG_OPTION_NEGATE_SINGLELINE);
static_assert(unsigned(OnigOption::DontCaptureGroup) == ONIG_OPTION_DONT_CAPTURE_GROUP);
static_assert(unsigned(OnigOption::CaptureGroup) == ONIG_OPTION_CAPTURE_GROUP);
static_assert(unsigned(OnigOption::NotBol) == ONIG_OPTION_NOTBOL);
static_assert(unsigned(OnigOption::NotEol) == ONIG_OPTION_NOTEOL);

namespace {

// Backtracking steps allowed to one match attempt, and to one whole search over all start positions.
// A real search of a line or of a large file stays far below them; a pattern that backtracks
// catastrophically reaches them in a fraction of a second.
constexpr unsigned long RetryLimitInMatch = 10'000'000;
constexpr unsigned long RetryLimitInSearch = 100'000'000;

// Bounds of a search that Oniguruma's own search range cannot express: its forward search lets a match
// run only up to the end of the range of start positions, while ours may run to the end of the searched
// text. The limited form of a pattern (OnigRegexp::limitedRegexp) calls these two callouts first and last;
// the match parameter's user data points at the bounds.
struct SearchLimits {
    const OnigUChar* start = nullptr; // a match may begin at or before
    const OnigUChar* end = nullptr; // a match may end at or before (null: anywhere)
};

constexpr const char* StartLimitCalloutName = "QV_START_LIMIT";
constexpr const char* EndLimitCalloutName = "QV_END_LIMIT";

// Start positions are tried in order, so the first one past the limit ends the whole search.
int startLimitCallout(OnigCalloutArgs* args, void* userData)
{
    const auto* limits = static_cast<const SearchLimits*>(userData);
    // The callout stands first in the limited pattern, so the current position is where the
    // attempt begins. With start at byte 5, attempts at bytes 0 to 5 go on and the one at byte 6
    // aborts.
    if (!limits || onig_get_current_by_callout_args(args) <= limits->start)
        return ONIG_CALLOUT_SUCCESS;
    return ONIG_ABORT;
}

// Stands last in the limited pattern, so the current position is where the match would end. A
// failure here only makes the matcher backtrack to another end: "a+" on "aaaa" with the end limit
// at byte 2 is refused at 4 and 3 and accepted at 2.
int endLimitCallout(OnigCalloutArgs* args, void* userData)
{
    const auto* limits = static_cast<const SearchLimits*>(userData);
    if (!limits || !limits->end || onig_get_current_by_callout_args(args) <= limits->end)
        return ONIG_CALLOUT_SUCCESS;
    return ONIG_CALLOUT_FAIL;
}

// A failed registration is only logged: patterns naming the callout then do not compile, and run()
// falls back to checking the start itself.
void registerCallout(const char* name, OnigCalloutFunc function)
{
    auto* bytes = reinterpret_cast<OnigUChar*>(const_cast<char*>(name));
    const int id = onig_set_callout_of_name(ONIG_ENCODING_UTF8, ONIG_CALLOUT_TYPE_SINGLE, bytes, bytes + qstrlen(name),
        ONIG_CALLOUT_IN_PROGRESS, function, nullptr, 0, nullptr, 0, nullptr);
    if (id < 0)
        qCWarning(QuorvelLog) << "Cannot register the regular-expression callout" << name << id;
}

// onig_initialize comes before the callouts are registered, and both before the first onig_new;
// call_once makes concurrent first compiles wait until all of it is done.
void initializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF8 };
        onig_initialize(encodings, 1);
        registerCallout(StartLimitCalloutName, startLimitCallout);
        registerCallout(EndLimitCalloutName, endLimitCallout);
    });
}

// One match parameter per thread, reused by every search of that thread.
OnigMatchParam* threadMatchParam()
{
    // The parameter is changed before each search to point at that search's bounds, so threads
    // cannot share one. The retry limits are set once and stay.
    struct Holder {
        OnigMatchParam* param;
        Holder()
            : param(onig_new_match_param())
        {
            onig_set_retry_limit_in_match_of_match_param(param, RetryLimitInMatch);
            onig_set_retry_limit_in_search_of_match_param(param, RetryLimitInSearch);
        }
        ~Holder() { onig_free_match_param(param); }
    };
    thread_local Holder holder;
    return holder.param;
}

OnigSyntaxType* syntaxRecord(OnigSyntax syntax)
{
    switch (syntax) {
    case OnigSyntax::Default:
        return ONIG_SYNTAX_DEFAULT;
    case OnigSyntax::Ruby:
        return ONIG_SYNTAX_RUBY;
    case OnigSyntax::Perl:
        return ONIG_SYNTAX_PERL;
    case OnigSyntax::PerlNG:
        return ONIG_SYNTAX_PERL_NG;
    case OnigSyntax::Python:
        return ONIG_SYNTAX_PYTHON;
    case OnigSyntax::Java:
        return ONIG_SYNTAX_JAVA;
    case OnigSyntax::PosixExtended:
        return ONIG_SYNTAX_POSIX_EXTENDED;
    case OnigSyntax::Emacs:
        return ONIG_SYNTAX_EMACS;
    case OnigSyntax::Grep:
        return ONIG_SYNTAX_GREP;
    case OnigSyntax::Asis:
        return ONIG_SYNTAX_ASIS;
    }
    return ONIG_SYNTAX_DEFAULT;
}

// The syntax is no part of the key because compileWithError() uses the cache for the default
// syntax alone.
struct CacheKey {
    QString pattern;
    unsigned options = 0;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
    friend std::size_t qHash(const CacheKey& key, std::size_t seed = 0)
    {
        return qHash(key.pattern, seed ^ key.options);
    }
};

// A compiled pattern, or the error of a pattern that does not compile (so it is not compiled again).
using CacheEntry = std::variant<OnigRegexpPtr, Error>;

struct PatternCache {
    BoundedCache<CacheKey, CacheEntry> entries { OnigRegexp::CacheCapacity };
    std::atomic<bool> disabled { false };
};

PatternCache& patternCache()
{
    static PatternCache cache;
    return cache;
}

// onig_new is serialised: the library keeps process-wide tables that compiling may touch.
std::mutex& compileMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Compiles past the cache. The UTF-8 bytes must outlive the error text too, since errorInfo may
// point into the pattern. On success the new OnigRegexp takes over entity and frees it in its
// destructor.
Result<OnigRegexpPtr> OnigRegexp::compileNow(const QString& pattern, OnigOptions options, OnigSyntax syntax)
{
    initializeLibrary();
    const QByteArray bytes = pattern.toUtf8();
    const auto* start = reinterpret_cast<const OnigUChar*>(bytes.constData());
    regex_t* entity = nullptr;
    OnigErrorInfo errorInfo {};
    int status;
    {
        std::lock_guard lock(compileMutex());
        status = onig_new(&entity, start, start + bytes.size(), options.toInt(), ONIG_ENCODING_UTF8,
            syntaxRecord(syntax), &errorInfo);
    }
    if (status != ONIG_NORMAL) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        onig_error_code_to_str(message, status, &errorInfo);
        if (entity)
            onig_free(entity);
        return Error { OnigRegexp::ErrorDomain, status, QString::fromLatin1(reinterpret_cast<const char*>(message)) };
    }
    return OnigRegexpPtr(std::make_shared<const OnigRegexp>(OnigRegexp::Private {}, entity, pattern, options, syntax));
}

namespace {

// Called by onig_foreach_name once per distinct name, even when several groups share it. Returning
// 0 lets the enumeration go on.
int onigForEachName(const OnigUChar* name, const OnigUChar* nameEnd, int, int*, regex_t*, void* arg)
{
    static_cast<QStringList*>(arg)->append(QString::fromUtf8(reinterpret_cast<const char*>(name), nameEnd - name));
    return 0;
}

} // namespace

// The Private argument keeps construction inside the class, where compileNow() uses make_shared:
// run() calls shared_from_this(), which throws for an object no shared_ptr owns.
OnigRegexp::OnigRegexp(Private, re_pattern_buffer* entity, QString expression, OnigOptions options, OnigSyntax syntax)
    : m_entity(entity)
    , m_expression(std::move(expression))
    , m_options(options)
    , m_syntax(syntax)
{
}

OnigRegexp::~OnigRegexp()
{
    onig_free(m_entity);
}

OnigRegexpPtr OnigRegexp::compile(const QString& pattern, OnigOptions options)
{
    auto result = compileWithError(pattern, options);
    return result ? *result : nullptr;
}

// Two threads that miss the same key at once both compile it, and each returns its own object, so
// equal patterns do not guarantee equal pointers.
Result<OnigRegexpPtr> OnigRegexp::compileWithError(const QString& pattern, OnigOptions options, OnigSyntax syntax)
{
    PatternCache& cache = patternCache();
    const bool cached = syntax == OnigSyntax::Default && !cache.disabled.load(std::memory_order_relaxed);
    CacheKey key;
    if (cached) {
        key = { pattern, options.toInt() };
        if (auto entry = cache.entries.object(key)) {
            if (auto* regexp = std::get_if<OnigRegexpPtr>(&*entry))
                return *regexp;
            return std::get<Error>(*entry);
        }
    }
    auto result = compileNow(pattern, options, syntax);
    // Read again because caching may have been turned off during the compile, and a result stored
    // now would outlast the clearing.
    if (cached && !cache.disabled.load(std::memory_order_relaxed))
        cache.entries.setObject(key, result ? CacheEntry(*result) : CacheEntry(result.error()));
    return result;
}

qsizetype OnigRegexp::cachedPatternCount()
{
    return patternCache().entries.count();
}

void OnigRegexp::initCaches()
{
    PatternCache& cache = patternCache();
    cache.entries.clear();
    cache.disabled = false;
}

void OnigRegexp::setCachesDisabled(bool disabled)
{
    PatternCache& cache = patternCache();
    if (cache.disabled.exchange(disabled) == disabled)
        return;
    cache.entries.clear();
}

// Spaces are written as escapes because extended mode skips them, and "#" is escaped because it
// starts a comment there. "a b.c" becomes "a\x20b\.c".
QString OnigRegexp::escapedPatternForString(QStringView text)
{
    static const QStringView special = u"\\^$.|?*+()[]{}-/#&~";
    QString result;
    result.reserve(text.size() + text.size() / 4);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '\t':
            result += u"\\t";
            continue;
        case '\n':
            result += u"\\n";
            continue;
        case '\r':
            result += u"\\r";
            continue;
        case '\f':
            result += u"\\f";
            continue;
        case '\v':
            result += u"\\v";
            continue;
        case ' ':
            result += u"\\x20";
            continue;
        default:
            break;
        }
        if (special.contains(ch))
            result += u'\\';
        result += ch;
    }
    return result;
}

// The backslashes must go first: done second, they would double the one just put before "$". With
// this order "\$" becomes "\\$" and then "\\\$".
QString OnigRegexp::escapedTemplateForString(QStringView text)
{
    QString result = text.toString();
    result.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    result.replace(QStringLiteral("$"), QStringLiteral("\\$"));
    return result;
}

std::optional<OnigResult> OnigRegexp::search(const UTF8String& string) const
{
    return search(string, Range(0, string.length()));
}

std::optional<OnigResult> OnigRegexp::search(const UTF8String& string, Range range, OnigOptions options) const
{
    return search(string, range, range, options);
}

std::optional<OnigResult> OnigRegexp::search(
    const UTF8String& string, Range range, Range startOfMatchRange, OnigOptions options) const
{
    checkRange(range, string.length());
    checkRange(startOfMatchRange, string.length());
    if (!range.contains(startOfMatchRange))
        throw Traced<std::invalid_argument>("start-of-match range outside the search range");
    return detail::OnigSearch::run(
        *this, string, string.UTF8RangeFromNSRange(range), string.UTF8RangeFromNSRange(startOfMatchRange), options, 0);
}

std::optional<OnigResult> OnigRegexp::search(QStringView string) const
{
    return search(string, Range(0, string.size()));
}

std::optional<OnigResult> OnigRegexp::search(QStringView string, Range range, OnigOptions options) const
{
    return search(string, range, range, options);
}

std::optional<OnigResult> OnigRegexp::search(
    QStringView string, Range range, Range startOfMatchRange, OnigOptions options) const
{
    checkRange(range, string.size());
    checkRange(startOfMatchRange, string.size());
    if (!range.contains(startOfMatchRange))
        throw Traced<std::invalid_argument>("start-of-match range outside the search range");
    // The copy begins at range.location, so the start range is shifted into it and the same
    // distance is passed on to be added back. For range (10, 5) and start range (12, 1) the copy
    // is searched from (2, 1), and a match at its position 2 is reported at 12.
    const UTF8String copy(string, range);
    const Range start(startOfMatchRange.location - range.location, startOfMatchRange.length);
    return detail::OnigSearch::run(
        *this, copy, Range(0, copy.utf8Length()), copy.UTF8RangeFromNSRange(start), options, range.location);
}

Index OnigRegexp::captureCount() const
{
    return onig_number_of_captures(m_entity);
}

QStringList OnigRegexp::captureNames() const
{
    QStringList names;
    onig_foreach_name(m_entity, onigForEachName, &names);
    return names;
}

bool OnigRegexp::canProduceMatchesContainingCharacter(char16_t c) const
{
    if (c > 127)
        return true;
    // patternMayMatchCharacter() is not told the syntax, so for a syntax other than the default
    // the answer stays at the cautious true.
    if (m_syntax != OnigSyntax::Default)
        return true;
    const auto answer = [&] {
        return detail::patternMayMatchCharacter(m_expression, m_options.testFlag(OnigOption::IgnoreCase),
            m_options.testFlag(OnigOption::Extend), m_options.testFlag(OnigOption::Multiline), c);
    };
    if (c != '\n')
        return answer();
    // Threads that find -1 together each work out the same answer from fields that never change,
    // so relaxed order is enough and a double store does no harm.
    int known = m_lineFeedAnswer.load(std::memory_order_relaxed);
    if (known < 0) {
        known = answer() ? 1 : 0;
        m_lineFeedAnswer.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

const OnigRegexp* OnigRegexp::limitedRegexp() const
{
    // Tried once for the object's life: if both forms fail to compile, m_limited stays null for
    // good.
    std::call_once(m_limitedOnce, [this] {
        initializeLibrary();
        // A comment of the extended form (set by option or inline) at the end of the expression would
        // swallow the ")": where the wrapped form does not compile, a line feed ends the comment.
        // Trying without it first keeps a line feed from becoming a literal where extended mode is off.
        auto wrapped = [&](const QString& end) {
            // The group holds alternatives together, so "a|b" is bounded as a whole, and it is
            // non-capturing, so group numbers stay those of the plain pattern. arg() with several
            // strings replaces in one pass, so a "%1" inside the expression is left alone.
            return QStringLiteral("(*%1)(?:%2%3)(*%4)")
                .arg(QLatin1StringView(StartLimitCalloutName), m_expression, end,
                    QLatin1StringView(EndLimitCalloutName));
        };
        auto compiled = compileNow(wrapped({}), m_options, m_syntax);
        if (!compiled)
            compiled = compileNow(wrapped(QStringLiteral("\n")), m_options, m_syntax);
        if (compiled)
            m_limited = *compiled;
    });
    return m_limited.get();
}

namespace {
thread_local quint64 givenUpSearches = 0;
} // namespace

quint64 OnigRegexp::givenUpSearchCount()
{
    return givenUpSearches;
}

namespace detail {

namespace {
// A byte offset moved forward to the start of a character, so that a UTF-16 position between
// the two halves of a surrogate pair never puts Oniguruma inside a character.
Index characterHead(const char* bytes, Index offset, Index end)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, which the mask tests. In a four-byte
    // character at offset 0, offset 2 moves to 4; end stops the loop at the edge of the text.
    while (offset < end && (static_cast<unsigned char>(bytes[offset]) & 0xC0) == 0x80)
        ++offset;
    return offset;
}
} // namespace

std::optional<OnigResult> OnigSearch::run(const OnigRegexp& regexp, const UTF8String& subject, Range utf8Range,
    Range utf8StartRange, OnigOptions options, Index rangeOffset, std::optional<Index> utf8EndLimit)
{
    const char* bytes = subject.bytes();
    const Index textEnd = subject.utf8Length();
    const Index rangeStart = characterHead(bytes, utf8Range.location, textEnd);
    const Index rangeEnd = characterHead(bytes, utf8Range.end(), textEnd);
    const Index start = characterHead(bytes, utf8StartRange.location, rangeEnd);
    const Index startEnd = characterHead(bytes, utf8StartRange.end(), rangeEnd);
    const auto* base = reinterpret_cast<const OnigUChar*>(bytes);

    const OnigRegexp* searched = &regexp;
    SearchLimits limits;
    const SearchLimits* userData = nullptr;
    const Index startLimit = startEnd;
    bool filterStart = false;
    // The plain pattern serves when matches may begin up to the end of the range and no end limit
    // is set. With range 0 to 100 and starts 10 to 20 the limited form is needed; without it,
    // filterStart rejects a late match after the search.
    if (utf8EndLimit || startEnd < rangeEnd) {
        if (const OnigRegexp* limited = regexp.limitedRegexp()) {
            searched = limited;
            limits = { base + startEnd, utf8EndLimit ? base + *utf8EndLimit : nullptr };
            userData = &limits;
        } else {
            filterStart = true;
        }
    }

    OnigMatchParam* param = threadMatchParam();
    // Set for every search, null included: the parameter outlives this call, and a pointer left by
    // an earlier one would lead to a SearchLimits whose stack frame is gone.
    onig_set_callout_user_data_of_match_param(param, const_cast<SearchLimits*>(userData));
    // The region and the result's reference count share one allocation.
    struct RegionBlock {
        OnigRegion region;
        RegionBlock() { onig_region_init(&region); }
        ~RegionBlock() { onig_region_free(&region, 0); }
    };
    auto block = std::make_shared<RegionBlock>();
    OnigRegion* region = &block->region;
    // The text passed to the library begins at rangeStart, which hides what lies before it, and
    // the region's offsets count from there. Start positions run to rangeEnd even when starts are
    // limited, because a shorter range would also cut matches short.
    const int status = onig_search_with_param(searched->m_entity, base + rangeStart, base + rangeEnd, base + start,
        base + rangeEnd, region, options.toInt(), param);
    if (status >= 0 && !(filterStart && rangeStart + region->beg[0] > startLimit)) {
        // The aliasing shared_ptr points at the region and owns the block. The result is given the
        // plain regexp, not the limited form, so its expression and group names are the caller's
        // own.
        std::shared_ptr<const re_registers> owned(std::move(block), region);
        return OnigResult(regexp.shared_from_this(), std::move(owned), subject, rangeOffset, rangeStart);
    }
    // ONIG_ABORT comes from startLimitCallout and means no match within the allowed starts, so it
    // is no more a failure than a mismatch.
    if (status < 0 && status != ONIG_MISMATCH && status != ONIG_ABORT)
        ++givenUpSearches;
    if (status < 0 && status != ONIG_MISMATCH && status != ONIG_ABORT && !regexp.m_searchFailureLogged.exchange(true)) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        onig_error_code_to_str(message, status);
        qCWarning(QuorvelLog).noquote() << "Regular expression search given up (" << status
                                        << reinterpret_cast<const char*>(message) << ") for pattern"
                                        << regexp.expression().left(200);
    }
    return std::nullopt;
}

// The end limit lives in the limited form alone, so utf8EndLimit takes effect in run() only when
// this returns true. The first call may have to compile that form.
bool OnigSearch::canLimitEnd(const OnigRegexp& regexp)
{
    return regexp.limitedRegexp() != nullptr;
}

} // namespace detail

} // namespace qv
