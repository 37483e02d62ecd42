#pragma once

#include "editor/view/editor.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <memory>

namespace qv::bench {

// Syntax colouring as the program has it: the grammar engine over the shipped grammars, the shipped
// light theme (its copies and the settings live in a temporary folder).
struct ShippedColouring {
    ShippedColouring()
        : defaults(dir.filePath(QStringLiteral("UserDefaults.plist")))
    {
        const QString shared = Paths::sharedSupportFolder();
        defaults.registerDefaults({ { QStringLiteral("ColorTheme"), QStringLiteral("Quorvel Light") },
            { QStringLiteral("UseSeparateColorThemes"), false } });
        colors = std::make_unique<ColorController>(defaults,
            ColorController::Locations { dir.filePath(QStringLiteral("Themes")), shared + QStringLiteral("/Themes"),
                shared + QStringLiteral("/Default.tmTheme"), shared + QStringLiteral("/DefaultThemeItems.plist") });
        Editor::setSyntaxColorController(colors.get());
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    }
    ~ShippedColouring()
    {
        ScopesParser::setShared(nullptr);
        Editor::setSyntaxColorController(nullptr);
    }
    // Whether the shipped grammar of the scope name loads.
    static bool hasGrammar(const QString& scopeName)
    {
        const GrammarPtr grammar = GrammarController::sharedInstance().grammarWithName(scopeName, true);
        return grammar && grammar->isLoaded();
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    std::unique_ptr<ColorController> colors;
};

// The editors' font in the benchmarks.
inline QFont editorBenchFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    return font;
}

// Puts the caret of a QPlainTextEdit at the position, in the middle of its view.
inline void placeCaretInTheMiddle(QPlainTextEdit& edit, Index position)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(int(position));
    edit.setTextCursor(cursor);
    edit.centerCursor();
}

} // namespace qv::bench
