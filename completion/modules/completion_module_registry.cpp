/*
 * Maps class names to factories under one mutex and builds modules from identifiers. Look-up and
 * creation share the same candidate names, so both resolve an identifier alike while the
 * registrations stay unchanged.
 */
#include "completion/modules/completion_module_registry.h"

#include "platform/log.h"

namespace qv {

CompletionModuleRegistry& CompletionModuleRegistry::shared()
{
    static CompletionModuleRegistry registry;
    return registry;
}

void CompletionModuleRegistry::registerClass(const QString& className, Factory factory)
{
    std::lock_guard lock(m_lock);
    // Registering a name again replaces its factory.
    m_factories.insert(className, std::move(factory));
}

void CompletionModuleRegistry::unregisterClass(const QString& className)
{
    std::lock_guard lock(m_lock);
    m_factories.remove(className);
}

bool CompletionModuleRegistry::hasClass(const QString& className) const
{
    std::lock_guard lock(m_lock);
    return m_factories.contains(className);
}

QStringList CompletionModuleRegistry::candidateClassNames(const QString& identifier)
{
    const QString suffix = QStringLiteral("CompletionModule");
    QString capitalised = identifier;
    // An empty identifier has no first character to read; its candidates are all plain
    // "CompletionModule".
    if (!capitalised.isEmpty())
        capitalised[0] = capitalised.at(0).toUpper();
    // For "css": "CssCompletionModule", "CSSCompletionModule", "cssCompletionModule"; the first
    // one registered wins.
    return { capitalised + suffix, identifier.toUpper() + suffix, identifier + suffix };
}

QString CompletionModuleRegistry::classNameForIdentifier(const QString& identifier) const
{
    std::lock_guard lock(m_lock);
    for (const QString& name : candidateClassNames(identifier))
        if (m_factories.contains(name))
            return name;
    return {};
}

CompletionModulePtr CompletionModuleRegistry::createModule(const QString& identifier) const
{
    Factory factory;
    QString className;
    {
        std::lock_guard lock(m_lock);
        for (const QString& name : candidateClassNames(identifier)) {
            if (m_factories.contains(name)) {
                // Copied so that the factory runs after the lock is released: one that calls back
                // into the registry would otherwise deadlock on the non-recursive mutex.
                factory = m_factories.value(name);
                className = name;
                break;
            }
        }
    }
    // An unknown class and a factory returning null both end in the warning below.
    CompletionModulePtr module = factory ? factory() : nullptr;
    if (!module) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Error: Quorvel was unable to find CompletionModule '%1'").arg(identifier);
        return nullptr;
    }
    module->setIdentifier(identifier);
    // Set after construction, so the module's constructor cannot rely on either name.
    module->setClassName(className);
    return module;
}

} // namespace qv
