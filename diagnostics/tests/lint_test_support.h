/*
 * Lets tests drive a LintController with fakes around it. A fixture gives the controller temporary
 * settings and its own linter factories, so a run reaches fake linters that count starts and
 * cancels and keep the completion handler until the test answers. Fake documents serve text, flags
 * and paths from plain fields and post editor notifications with their own address as sender,
 * which the fixture's resolver turns back into the document. A document therefore has to be added
 * to the fixture before its notifications can be resolved.
 */
#pragma once

#include "diagnostics/lint_controller.h"
#include "diagnostics/linter.h"
#include "editor/view/editor.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QPointer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace qv::test {

// A document as the lint controller sees it, with a language of its own and, when asked, a real editor.
class FakeDocument : public LintableDocument {
public:
    explicit FakeDocument(QString identifier, LanguageRef language = nullptr)
        : m_identifier(std::move(identifier))
        , language(std::move(language))
    {
    }

    QString lintIdentifier() override { return m_identifier; }
    Editor* editor() override { return realEditor.get(); }
    bool isActiveForLinting() override { return active; }
    Document* document() override { return nullptr; }
    QString stringForLinting() override
    {
        // Counts requests for the text, while lengthForLinting() leaves the counter alone, so a
        // test can tell a need for the length from a copy of the whole text.
        ++copiesOfText;
        return realEditor ? realEditor->stringForLinting() : text;
    }
    Index lengthForLinting() override { return realEditor ? realEditor->textLength() : text.size(); }
    QString ignoredDiagnostics() override { return ignored; }
    void setIgnoredDiagnostics(const QString& value) override { ignored = value; }
    QStringList disabledDiagnosticsUUIDs() override { return disabled; }
    void setDisabledDiagnosticsUUIDs(const QStringList& uuids) override { disabled = uuids; }
    LanguageRef currentLanguage() override { return language; }
    QString filePath() override { return path; }
    QString compilerFlags() override { return flags; }
    // Must be the same address that edit() and moveSelection() post, since ControllerFixture's
    // resolver finds the document by comparing pointers.
    const void* notificationSender() override { return this; }
    TextEncoding textEncoding() override { return encoding; }
    QString fullDisplayName() override { return displayName.isEmpty() ? LintableDocument::fullDisplayName() : displayName; }
    void setShowsLinting(bool shows) override { showsLinting = shows; }

    // Posts what the editor posts when its text changes or its selection moves.
    void edit() { NotificationCenter::defaultCenter().post(EditorDidChangeTextNotification, this); }
    void moveSelection() { NotificationCenter::defaultCenter().post(EditorDidChangeSelectionNotification, this); }

    QString m_identifier;
    LanguageRef language;
    std::unique_ptr<Editor> realEditor;
    bool active = true;
    QString text = QStringLiteral("line one\nline two\nline three\n");
    int copiesOfText = 0; // stringForLinting() calls
    bool showsLinting = false; // what the document's bar shows
    QString ignored;
    QStringList disabled;
    QString path;
    QString flags;
    TextEncoding encoding = TextEncoding::utf8();
    QString displayName;
};

// A linter that records its starts and answers when told to.
class FakeLinter : public Linter {
public:
    // Shared by pointer so that the counts add up over the linters of one fixture and can be read
    // after a linter is gone.
    struct Log {
        int starts = 0;
        int cancels = 0;
    };
    explicit FakeLinter(std::shared_ptr<Log> log, bool runnerLinter = false)
        : log(std::move(log))
        , runnerLinter(runnerLinter)
    {
    }

    void lintDocument(LintableDocument&, CompletionHandler handler) override
    {
        // Counted before the throw, so a start that fails still shows in the log but leaves
        // completion as it was.
        ++log->starts;
        if (throwOnStart)
            throw std::runtime_error("cannot start");
        // Stored before the immediate answer, so with answerAtOnce the handler runs before
        // lintDocument() returns, and answer() can call it again later.
        completion = std::move(handler);
        if (answerAtOnce)
            completion(*answerAtOnce);
    }
    void cancelLint() override
    {
        // The handler is kept, so a test can still call answer() after a cancel and see what a
        // late result does.
        ++log->cancels;
        cancelled = true;
    }
    bool isRunnerLinter() const override { return runnerLinter; }

    // Needs an earlier lintDocument() that did not throw, because that is where completion is set.
    void answer(const QVariant& output) { completion(output); }

    std::shared_ptr<Log> log;
    bool runnerLinter = false;
    bool throwOnStart = false;
    bool cancelled = false;
    std::optional<QVariant> answerAtOnce;
    CompletionHandler completion;
};

// A language with the given lint infos and no automatic ones.
inline LanguageRef languageWithLinters(const QVariantList& infos, bool builtins = false)
{
    QVariantMap values { { QStringLiteral("uuid"), QStringLiteral("LANG") }, { QStringLiteral("Name"), QStringLiteral("Test") },
        { QStringLiteral("Diagnostics"), infos } };
    // With builtins true the key is left out rather than stored as false.
    if (!builtins)
        values.insert(QStringLiteral("DiagnosticsDontUseBuiltins"), true);
    return std::make_shared<LanguageDefinition>(values);
}

inline QVariantMap lintInfo(const QString& uuid, int type, unsigned updateMode, unsigned options = 0,
    const QString& command = {}, int outputMode = 0)
{
    return { { QStringLiteral("uuid"), uuid }, { QStringLiteral("Type"), type },
        { QStringLiteral("UpdateMode"), updateMode }, { QStringLiteral("Options"), options },
        { QStringLiteral("Command"), command }, { QStringLiteral("OutputMode"), outputMode } };
}

inline QVariantMap record(const QString& message, int type, int line)
{
    return { { QStringLiteral("message"), message }, { QStringLiteral("type"), type },
        { QStringLiteral("location"), QVariantMap { { QStringLiteral("line"), line } } } };
}

// A controller of its own, reading its settings from a private defaults file, resolving notification
// senders to the fake documents, with the linters it makes kept for inspection.
struct ControllerFixture {
    ControllerFixture()
        : defaults(dir.filePath(QStringLiteral("defaults.plist")))
    {
        defaults.setBool(true, LintController::WhileTypingKey);
        defaults.setDouble(0.05, LintController::DelayKey);
        controller.setUserDefaults(&defaults);
        controller.setReopeningWindowsProvider([this] { return reopening; });
        // The sender is compared by address and not dereferenced, so an unknown one gives null.
        controller.setLintableResolver([this](const void* sender) -> LintableDocument* {
            for (FakeDocument* document : documents)
                if (document == sender)
                    return document;
            return nullptr;
        });
        // Command and compile-script linters both come from here as runner linters, whereas the
        // built-in one below keeps the default false. Each is also kept in made, which shares
        // ownership, so a test can still answer or inspect it after the controller lets go.
        const auto make = [this](const LintInfo&, const QString&) {
            auto linter = std::make_shared<FakeLinter>(log, true);
            made.push_back(linter);
            return linter;
        };
        controller.setCommandLinterFactory(make);
        controller.setCompileScriptLinterFactory(make);
        controller.registerBuiltinLinter(105, BuiltinLinter { QStringLiteral("Conflict"), [this] {
            auto linter = std::make_shared<FakeLinter>(log);
            made.push_back(linter);
            return linter;
        } });
    }

    FakeDocument* add(FakeDocument* document)
    {
        // Stores the bare pointer: the fixture does not delete it, and the document must stay
        // alive while the controller may look it up.
        documents.push_back(document);
        return document;
    }

    // Order matters: dir supplies the path defaults is built with, and the controller holds a
    // pointer to defaults, so each is declared before its user and destroyed after it.
    QTemporaryDir dir;
    UserDefaults defaults;
    LintController controller;
    bool reopening = false;
    std::vector<FakeDocument*> documents;
    std::shared_ptr<FakeLinter::Log> log = std::make_shared<FakeLinter::Log>();
    std::vector<std::shared_ptr<FakeLinter>> made;
};

} // namespace qv::test
