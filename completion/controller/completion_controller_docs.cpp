// Documentation look-up, descriptions, module errors and hits of CompletionController.
#include "completion/controller/completion_controller.h"

#include "completion/controller/man_page_controller.h"
#include "completion/hits/completion_hits.h"
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "preferences/syntax_colorer.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes_protocol.h"

#include <QPointer>

#include <atomic>

namespace qv {

namespace {

// Kinds that docsLookupAvailableForCompletion() refuses outright. The check comes after the
// "docsURL" one, so a snippet that carries a usable "docsURL" can still be looked up.
const QSet<QString>& neverLookupKinds()
{
    static const QSet<QString> kinds { QStringLiteral("variable"), QStringLiteral("snippet"), QStringLiteral("keyword"),
        QStringLiteral("local"), QStringLiteral("parameter"), QStringLiteral("ID"), QStringLiteral("CSS class") };
    return kinds;
}

// Kinds whose documentation may be looked up without the user asking. A kind in neither this set
// nor neverLookupKinds() can still be looked up, but only on request.
const QSet<QString>& autolookupKinds()
{
    static const QSet<QString> kinds { QStringLiteral("function"), QStringLiteral("method"), QStringLiteral("class"),
        QStringLiteral("constant"), QStringLiteral("enum"), QStringLiteral("field"), QStringLiteral("macro"),
        QStringLiteral("property"), QStringLiteral("protocol"), QStringLiteral("struct"), QStringLiteral("union") };
    return kinds;
}

// Kept in a function-local static, so the default clock exists before the first caller reads or
// replaces it. Replacements must stay in UTC terms comparable with the saved presentation dates.
std::function<QDateTime()>& errorClock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    return now;
}

// A plain pointer without ownership: whoever installs a controller keeps it alive while it is
// installed. Null means that shared() falls back to its own instance.
std::atomic<ManPageController*>& installedManPageController()
{
    static std::atomic<ManPageController*> controller = nullptr;
    return controller;
}

// Where the anchor of a "manpage" value lies in the page: "/pattern/" is a pattern whose anchors match at
// line starts and ends, anything else plain text. Nothing for an anchor not found or a pattern that does
// not compile.
std::optional<Range> anchorRange(const QString& page, const QString& anchor)
{
    // The length check keeps a lone "/" as plain text, since one slash cannot be both delimiters.
    // For "/^-a/" (5 characters), mid(1, 3) leaves the pattern "^-a".
    if (anchor.size() >= 2 && anchor.startsWith(u'/') && anchor.endsWith(u'/')) {
        // Oniguruma's "^" and "$" match at every line start and end.
        const OnigRegexpPtr regexp = OnigRegexp::compile(anchor.mid(1, anchor.size() - 2));
        if (!regexp)
            return std::nullopt;
        const std::optional<OnigResult> match = regexp->search(page);
        if (!match)
            return std::nullopt;
        return match->bodyRange();
    }
    // The first occurrence wins and case matters. An empty anchor, as in "ls " with its trailing
    // space, is found at 0 and gives an empty range there.
    const qsizetype found = page.indexOf(anchor);
    if (found < 0)
        return std::nullopt;
    return Range(found, anchor.size());
}

} // namespace

ManPageController& ManPageController::shared()
{
    static ManPageController standIn;
    ManPageController* installed = installedManPageController().load();
    return installed ? *installed : standIn;
}

// Passing null takes the installed controller out again, after which shared() returns its own
// instance. References handed out earlier by shared() do not follow the change.
void ManPageController::setShared(ManPageController* controller)
{
    installedManPageController() = controller;
}

// -- Hits --

QString CompletionController::hitKey(const Completion& completion)
{
    return completion.target.isEmpty() ? completion.string : completion.target + u' ' + completion.string;
}

QString CompletionController::hitScope(const ScopesProtocol& scopes, Range range)
{
    const std::optional<ScopeSelectorResult> result
        = scopes.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("source|text"), QStringLiteral("syntax")), range);
    if (!result)
        return {};
    // Descriptors without a name are passed over, so the result is the first one that has a name
    // rather than simply the first match.
    for (const ScopeDescriptor& descriptor : result->allObjects())
        if (const ScopeName* name = descriptor.name())
            return name->text();
    return {};
}

QDateTime CompletionController::hitForCompletion(const QString& key, const QString& scope) const
{
    const CompletionHits& hits = CompletionHits::shared();
    if (!hits.isEnabled())
        return {};
    const QDateTime global = hits.hit(scope, key);
    // value() is used instead of operator[] so that a mere query adds no empty entries for unknown
    // scopes or keys.
    const QDateTime local = m_localDocumentHits.value(scope).value(key);
    // An invalid QDateTime sorts before every valid one, so a missing hit on one side loses to the
    // other, and two missing ones give an invalid result.
    return std::max(global, local);
}

void CompletionController::registerHitForCompletion(const QString& key, const QString& scope, bool localDocument)
{
    CompletionHits& hits = CompletionHits::shared();
    if (!hits.isEnabled())
        return;
    // The scope's table is created on its first hit, and a repeated key overwrites its earlier
    // time. Local hits are lost with the controller.
    if (localDocument)
        m_localDocumentHits[scope].insert(key, QDateTime::currentDateTimeUtc());
    else
        hits.registerHit(scope, key);
}

// -- Documentation --

bool CompletionController::docsLookupAvailableForCompletion(const Completion& completion, bool* wantsAutolookup) const
{
    // Reset before any early return, so a caller never reads a stale value when the answer is
    // false.
    if (wantsAutolookup)
        *wantsAutolookup = false;
    if (completion.docsSuppressed)
        return false;
    // An explicit "docsURL" decides the matter before the dynamic flag and the kind are
    // considered. An entry that is present but null switches the look-up off, while a missing
    // entry lets the later checks decide.
    const auto docsURL = completion.extraData.constFind(QStringLiteral("docsURL"));
    if (docsURL != completion.extraData.constEnd()) {
        if (!docsURL->isValid() || docsURL->isNull())
            return false;
        if (wantsAutolookup)
            *wantsAutolookup = true;
        return true;
    }
    if (completion.dynamic)
        return false;
    if (!completion.kind.isEmpty()) {
        if (neverLookupKinds().contains(completion.kind))
            return false;
        // For example, "function" gives true with automatic look-up, "keyword" has already
        // returned false, and a kind in neither set gives true without automatic look-up. An empty
        // kind skips this block and behaves like the last case.
        if (wantsAutolookup)
            *wantsAutolookup = autolookupKinds().contains(completion.kind);
    }
    return true;
}

// The mode goes back to idle even when there is no delegate to perform the look-up.
void CompletionController::openCompletionInDocs(const CompletionPtr& completion)
{
    setMode(CompletionModeIdle);
    if (!m_delegate)
        return;
    if (m_delegate->supportsDocumentationLookup())
        m_delegate->performDocumentationLookup(completion, m_completionRange, false);
    else
        m_delegate->beep();
}

bool CompletionController::shouldProvideDynamicDescriptionForCompletion(const Completion& completion)
{
    if (completion.extraData.contains(QStringLiteral("manpage")))
        return true;
    // Snippets are settled here and never reach the modules: one is described only while it has no
    // description of its own.
    if (completion.kind == QLatin1String("snippet"))
        return !completion.description.isValid() || completion.description.isNull();
    // The first module with an opinion decides; nullopt passes the question to the next, so module
    // order matters.
    for (const CompletionModulePtr& module : std::as_const(m_modules))
        if (const std::optional<bool> answer = module->shouldProvideDescriptionForCompletion(completion))
            return *answer;
    return false;
}

void CompletionController::dynamicDescriptionForCompletion(
    const CompletionPtr& completion, std::function<void(const QVariant&)> handler)
{
    // The dynamicDescription flag marks a candidate already described, which keeps it from being
    // fetched twice. In these cases the handler is not called.
    if (!completion || m_completionRange.location == NotFound || completion->dynamicDescription)
        return;
    const QString manpage = completion->extraData.value(QStringLiteral("manpage")).toString();
    if (completion->extraData.contains(QStringLiteral("manpage"))) {
        // Only the first space separates, so the anchor may contain spaces: "printf /^FORMAT OF/"
        // gives the page "printf" and the anchor "/^FORMAT OF/". Without a space the whole value
        // is the page name.
        const qsizetype space = manpage.indexOf(u' ');
        const QString name = space < 0 ? manpage : manpage.left(space);
        const std::optional<QString> anchor = space < 0 ? std::nullopt : std::optional<QString>(manpage.mid(space + 1));
        ManPageController::shared().getManPage(name, std::nullopt,
            [completion, anchor, handler](const std::optional<AttributedStringValue>& page) {
                // The failure paths leave dynamicDescription unset, so a later call tries again. A
                // missing page is reported with an invalid value, whereas an anchor that is not
                // found ends silently.
                if (!page) {
                    handler(QVariant());
                    return;
                }
                if (anchor) {
                    const std::optional<Range> found = anchorRange(page->qString(), *anchor);
                    if (!found)
                        return;
                    completion->extraData.insert(QStringLiteral("descriptionRange"), QVariant::fromValue(*found));
                }
                completion->dynamicDescription = true;
                completion->description = QVariant::fromValue(*page);
                handler(completion->description);
            });
        return;
    }
    if (completion->kind == QLatin1String("snippet") && !completion->insertion.isEmpty()) {
        QString text = completion->insertion;
        // Builds the text as it would be inserted: string "for" with insertion " (<#i#>)" becomes
        // "for (i)" once the marks are removed. The placeholder's own text stays, and
        // stringForInsertion takes precedence over string.
        if (!completion->insertionOnly)
            text.prepend(!completion->stringForInsertion.isEmpty() ? completion->stringForInsertion : completion->string);
        text.remove(QStringLiteral("<#"));
        text.remove(QStringLiteral("#>"));
        AttributedStringValue coloured(text);
        QString grammar;
        if (const ScopesProtocol* scopes = m_delegate ? m_delegate->liveScopesForCompletion() : nullptr) {
            const QList<const ScopeName*> roots = scopes->rootScopeGrammarNamesForKey(QStringLiteral("syntax"), m_completionRange);
            if (!roots.isEmpty() && roots.last())
                grammar = roots.last()->text();
        }
        if (!grammar.isEmpty())
            SyntaxColorer::syntaxHighlightString(coloured, grammar);
        completion->description = QVariant::fromValue(coloured);
        completion->dynamicDescription = true;
        handler(completion->description);
        return;
    }
    QPointer<CompletionController> guard(this);
    // Every module is asked, not just the first that answers, so the handler may run several
    // times. An empty answer keeps the existing description but still marks the candidate as
    // described.
    for (const CompletionModulePtr& module : std::as_const(m_modules)) {
        module->describeCompletion(*completion, [guard, completion, handler](const QVariant& description) {
            completion->dynamicDescription = true;
            if (description.isValid() && !description.isNull())
                completion->description = description;
            handler(description);
        });
    }
}

// -- Errors --

QHash<QString, QDateTime>& CompletionController::persistentErrorPresentationDates()
{
    static QHash<QString, QDateTime> dates;
    return dates;
}

void CompletionController::setCurrentDateForErrors(std::function<QDateTime()> now)
{
    // An empty function restores the system clock, so errorClock() always holds something
    // callable.
    errorClock() = now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); };
}

void CompletionController::collectCompletionErrors()
{
    m_completionErrors.clear();
    QPointer<CompletionController> guard(this);
    for (const CompletionModulePtr& module : std::as_const(m_modules)) {
        std::optional<CompletionError> error = module->completionError();
        if (!error)
            continue;
        // The identifier is the key for both the ignored set and the presentation dates, so an
        // unnamed error borrows its module's class name. Unnamed errors of modules with the same
        // class name therefore share one key.
        if (error->identifier.isEmpty())
            error->identifier = module->className();
        // Appended only when the module did not already end its list with "Ignore", so the button
        // does not appear twice.
        if (error->persistent && (error->actions.isEmpty() || error->actions.last().title != QLatin1String("Ignore"))) {
            const QString identifier = error->identifier;
            // The action may outlive the controller: the identifier is captured by value and
            // ignoring applies process-wide, while only the mode change needs the guard.
            error->actions.append({ QStringLiteral("Ignore"), [guard, identifier] {
                ignoredErrorIdentifiers().insert(identifier);
                if (guard)
                    guard->setMode(CompletionModeIdle);
            } });
        }
        m_completionErrors.append(*error);
    }
}

bool CompletionController::hasPersistentCompletionErrorsToPresent() const
{
    const QDateTime now = errorClock()();
    for (const CompletionError& error : m_completionErrors) {
        if (!error.persistent || ignoredErrorIdentifiers().contains(error.identifier))
            continue;
        // At the place where errors were last presented the time limit does not apply, so typing
        // on in the same word does not make them vanish.
        if (m_completionRange.location == m_persistentCompletionErrorsLastPresentedCompletionRangeLocation)
            return true;
        const auto presented = persistentErrorPresentationDates().constFind(error.identifier);
        // Elsewhere the same error waits more than 300 seconds: presented at 12:00:00, it is held
        // back at 12:05:00 and allowed at 12:05:01. The dates are shared, so a presentation by one
        // controller also holds back the others.
        if (presented == persistentErrorPresentationDates().constEnd() || presented->secsTo(now) > 300)
            return true;
    }
    return false;
}

// To be called once the errors are on show; without it hasPersistentCompletionErrorsToPresent()
// would find no date and keep answering true. Every persistent error not ignored gets the same
// time, not just the one that opened the panel.
void CompletionController::didPresentPersistentCompletionErrors()
{
    const QDateTime now = errorClock()();
    for (const CompletionError& error : std::as_const(m_completionErrors))
        if (error.persistent && !ignoredErrorIdentifiers().contains(error.identifier))
            persistentErrorPresentationDates().insert(error.identifier, now);
    m_persistentCompletionErrorsLastPresentedCompletionRangeLocation = m_completionRange.location;
}

} // namespace qv
