#pragma once

#include "languages/diagnostics_settings.h"

namespace qv {

class LintController;

// The lint controller as the diagnostics settings of the Languages pane use it: the built-in linters'
// names, the default output pattern, clearing what a deleted entry found, and test runs of one entry on
// an open document. Main thread.
class LintControllerService : public LintService {
public:
    explicit LintControllerService(LintController& controller);

    // Every built-in type with its display name, whether its linter is present in this build or not.
    QMap<int, QString> builtinLinters() const override;
    QString defaultOutputPattern() const override;
    void removeAddedAnnotations(const QString& lintUUID) override;
    bool supportsTestRuns() const override { return true; }
    // The open documents of the language, the active window's first; a run clears the document's
    // annotations and runs the entry alone, as by hand.
    QList<TestRunTarget> testRunTargets(const QString& languageUUID, const QString& lintUUID) override;

private:
    LintController& m_controller;
};

} // namespace qv
