#pragma once

// Grammars for tests: files written from maps into a folder of their own, loaded by a registry of the
// test's own, and scopes listed as text.

#include "foundation/utf8_string.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace qv::test {

class TestGrammars {
public:
    TestGrammars()
        : m_controller(GrammarController::Folders { m_dir.path(), QString(), QString(), QString(), QString() })
    {
    }

    GrammarController& controller() { return m_controller; }

    GrammarPtr load(const QVariantMap& file)
    {
        const QString path = m_dir.filePath(file.value("scopeName").toString() + QStringLiteral(".plist"));
        if (!PropertyList::writeFile(file, path))
            return nullptr;
        return m_controller.loadGrammarWithPath(path);
    }

    // Every scope as "name start-end", ordered by start, the longer first, then by depth.
    QStringList parse(const GrammarPtr& grammar, const QString& text)
    {
        const auto scopes = m_controller.parseString(UTF8String(text), grammar);
        return describe(*scopes);
    }

    static QStringList describe(const Scopes& scopes)
    {
        auto list = scopes.scopes();
        std::stable_sort(
            list.begin(), list.end(), [](const auto& a, const auto& b) { return Scope::descriptionOrder(*a, *b) < 0; });
        QStringList lines;
        for (const auto& scope : list) {
            const Range r = scope->range();
            lines << QStringLiteral("%1 %2-%3%4")
                         .arg(scope->name()->text())
                         .arg(r.location)
                         .arg(r.end())
                         .arg(scope->isUnclosed() ? QStringLiteral(" unclosed") : QString());
        }
        return lines;
    }

private:
    QTemporaryDir m_dir;
    GrammarController m_controller;
};

} // namespace qv::test
