#pragma once

#include <QString>

class QObject;

namespace qv {

// Loads a plugin module that runs Qt WebEngine and returns its root object, or null with the reason in
// *error (also logged, naming the module by what, e.g. "documentation"). The module is never unloaded:
// the engine cannot be shut down and started again in one process.
QObject* loadWebEngineModule(const QString& path, const QString& what, QString* error);

} // namespace qv
