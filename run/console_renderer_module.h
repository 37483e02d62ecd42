#pragma once

#include "run/console_renderer.h"

#include <QObject>
#include <QString>

namespace qv {

// The rendered-output module (Qt WebEngine, Qt PDF and, through them, Qt Quick and QML) is a plugin the
// program loads the first time a console shows HTML, a web resource or a PDF, so that a start maps and
// relocates none of it. The module leaves the program's own functions unresolved and takes them from the
// program, which exports its symbols; it is loaded with every symbol bound at once, so that a program
// that lacks one fails the load with the symbol's name instead of aborting later.
class ConsoleRendererPlugin {
public:
    virtual ~ConsoleRendererPlugin() = default;
    virtual std::unique_ptr<ConsoleRenderer> makeRenderer(Console& console) = 0;
};

namespace ConsoleRendererModule {

// lib/quorvel/quorvel-rendered-output.so beside the program's bin folder: where the build tree and an
// installation keep it.
QString defaultPath();

// Makes every console made from now on load the module at `path` when it first shows rendered output.
// The module is loaded once; when it cannot be, each console shows why in place of the rendered output.
void installLazily(const QString& path = defaultPath());

} // namespace ConsoleRendererModule

} // namespace qv

#define QV_CONSOLE_RENDERER_PLUGIN_IID "org.quorvel.ConsoleRendererPlugin/1"
Q_DECLARE_INTERFACE(qv::ConsoleRendererPlugin, QV_CONSOLE_RENDERER_PLUGIN_IID)
