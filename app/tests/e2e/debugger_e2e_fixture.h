#pragma once

// What the debugger's end-to-end tests share: languages whose debugger is a bundle the test installs,
// C programs compiled beside the debugged file, and what a user sees of a debug run.
#include "app/tests/e2e/e2e_program.h"
#include "debugger/debug_controller.h"
#include "debugger/debugger_pane.h"
#include "documents/document.h"
#include "editor/margins/editor_ruler_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_breakpoints.h"
#include "editor/view/editor_view_manager.h"
#include "languages/language_controller.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "run/console.h"
#include "run/runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace qv::e2e {

inline void writeExecutable(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Imported as a user imports a language bundle (a Languages folder made before the first launch would
// keep the shipped languages out). The grammar is C's.
inline void importLanguage(const QString& folder, const QString& name, const QString& uuid, const QString& extension,
    const QString& runCommand, const QString& debugger, const QString& grammar = QStringLiteral("source.c"))
{
    const QString bundle = folder + QStringLiteral("/%1.qvLanguage").arg(name);
    QDir().mkpath(bundle);
    (void)PropertyList::writeFile(QVariantMap { { "Name", name }, { "uuid", uuid }, { "Enabled", true },
                                      { "Grammar", grammar }, { "FileExtensions", QStringList { extension } },
                                      { "RunCommand", runCommand }, { "Debugger", debugger } },
        bundle + QStringLiteral("/Language.plist"));
    const Result<LanguageRef> imported
        = LanguageController::shared().importLanguageWithPath(bundle, [](const LanguageImportSummary&) { return true; });
    EXPECT_TRUE(imported) << name.toStdString();
}

// Copies a test bundle of the debugger tests (debugger/tests/data/bundles/<name>.qvDebugger) into the
// support folder's Debuggers as the debugger `as` (a name of its own: debuggers named like the compiled
// languages' ones ask for a compile script).
inline void installTestBundle(const QString& name, const QString& as)
{
    const QDir from(QStringLiteral(QV_SOURCE_DIR "/debugger/tests/data/bundles/%1.qvDebugger").arg(name));
    const QString to = Paths::supportFolderPath() + QStringLiteral("/Debuggers/%1.qvDebugger").arg(as);
    QDir().mkpath(to);
    for (const QFileInfo& file : from.entryInfoList(QDir::Files)) {
        QFile::remove(to + QLatin1Char('/') + file.fileName());
        QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName());
        if (file.isExecutable())
            QFile(to + QLatin1Char('/') + file.fileName()).setPermissions(file.permissions());
    }
}

class DebuggerE2ETest : public E2ETest {
protected:
    static bool hasPrograms(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (QStandardPaths::findExecutable(QLatin1String(name)).isEmpty())
                return false;
        }
        return true;
    }
    // Compiles a C file (whatever its extension) to the path without its extension, as the bundles expect.
    void compile(const QString& path)
    {
        QProcess compiler;
        compiler.start(QStringLiteral("gcc"),
            { QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-g"), QStringLiteral("-O0"), QStringLiteral("-o"),
                QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName(), path });
        ASSERT_TRUE(compiler.waitForFinished(60000));
        ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();
    }
    DebugController* controller()
    {
        Document* document = program().document();
        return document ? dynamic_cast<DebugController*>(document->runner().debugController()) : nullptr;
    }
    QString consoleText() { return program().document()->console().string(); }
    QString statusText()
    {
        QWidget* item = visibleChild(QStringLiteral("runStatusItem"));
        return item ? Document::itemString(qobject_cast<EditorBarItem*>(item)) : QString();
    }
    QWidget* visibleChild(const QString& name)
    {
        for (QWidget* child : window()->findChildren<QWidget*>(name)) {
            if (child->isVisible() && child->height() > 0 && child->width() > 0)
                return child;
        }
        return nullptr;
    }
    std::string state()
    {
        DebugController* debug = controller();
        return "status: " + statusText().toStdString() + "\nconsole: " + consoleText().toStdString() + "\nlog: "
            + (debug ? debug->debuggerLog().text().toStdString() : std::string());
    }
    quint64 markedLine() { return editor().breakpointList().highlightedLine(); }
    EditorRulerView* gutter() { return editor().viewManager() ? editor().viewManager()->rulerView() : nullptr; }
    // The point in the middle of the line's number in the gutter, and the widget there.
    std::pair<QWidget*, QPoint> gutterPoint(quint64 line)
    {
        EditorRulerView* ruler = gutter();
        if (!ruler)
            return { nullptr, {} };
        processEvents(50);
        for (const EditorRulerView::DrawnNumber& number : ruler->numbersInRect(QRectF(ruler->rect()))) {
            if (number.line != Index(line))
                continue;
            QWidget* target = ruler->childAt(number.rect.center().toPoint());
            if (!target)
                target = ruler;
            return { target, target->mapFrom(ruler, number.rect.center().toPoint()) };
        }
        return { nullptr, {} };
    }
    // Clicks the gutter in the middle of the line's number, as a user does.
    void clickGutter(quint64 line, Qt::KeyboardModifiers modifiers = {})
    {
        const auto [target, at] = gutterPoint(line);
        ASSERT_TRUE(target) << "line " << line << " is not in the gutter";
        QTest::mousePress(target, Qt::LeftButton, modifiers, at);
        QTest::mouseRelease(target, Qt::LeftButton, modifiers, at);
        processEvents(50);
    }
    QList<quint64> breakpointLines()
    {
        QList<quint64> lines;
        for (const Breakpoint& breakpoint : editor().breakpointList().breakpoints().value_or(QList<Breakpoint>()))
            lines.append(breakpoint.line);
        return lines;
    }
    // The debugger pane of the front document's console.
    DebuggerPane* pane()
    {
        Document* document = program().document();
        return document ? document->console().findChild<DebuggerPane*>() : nullptr;
    }
};

} // namespace qv::e2e
