#pragma once

#include "completion/modules/completion_module.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace qv {

// The module classes by class name. A module is found for an identifier by three naming rules, tried in
// order: the identifier with its first character upper-cased ("word" -> "WordCompletionModule"), the whole
// identifier upper-cased ("css" -> "CSSCompletionModule"), the identifier unchanged; each followed by
// "CompletionModule". Registration and look-ups may come from any thread.
class CompletionModuleRegistry {
public:
    using Factory = std::function<CompletionModulePtr()>;

    static CompletionModuleRegistry& shared();

    void registerClass(const QString& className, Factory factory);
    void unregisterClass(const QString& className);
    bool hasClass(const QString& className) const;

    // The class names the rules try for the identifier, in order.
    static QStringList candidateClassNames(const QString& identifier);
    // The class an identifier resolves to; empty when none.
    QString classNameForIdentifier(const QString& identifier) const;
    // A new module for the identifier, or null after logging
    // "Error: Quorvel was unable to find CompletionModule '<identifier>'".
    CompletionModulePtr createModule(const QString& identifier) const;

private:
    mutable std::mutex m_lock;
    QHash<QString, Factory> m_factories;
};

} // namespace qv
