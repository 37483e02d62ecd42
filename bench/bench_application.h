#pragma once

#include <QApplication>

#include <memory>

namespace qv::bench {

// Benchmarks of text, widgets and the main thread's event loop need an application object; the benchmark
// main makes none. Every benchmark that needs one shares this one.
inline void ensureApplication()
{
    static std::unique_ptr<QApplication> application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qv_bench";
        static char* argv[] = { name, nullptr };
        return std::make_unique<QApplication>(argc, argv);
    }();
}

} // namespace qv::bench
