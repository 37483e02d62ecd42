/*
 * Maps names to shared transformers in one process-wide table, whose mutex lets threads register
 * and look up at the same time. A lookup hands out shared ownership, so a transformer in use
 * outlives its replacement or removal.
 */
#include "platform/value_transformer.h"

#include <QHash>

#include <mutex>

namespace qv {

namespace {

struct Registry {
    std::mutex mutex; // guards transformers
    QHash<QString, std::shared_ptr<const ValueTransformer>> transformers;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (transformer)
        r.transformers.insert(name, std::move(transformer));
    else
        r.transformers.remove(name);
}

std::shared_ptr<const ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // An unknown name gives a null pointer.
    return r.transformers.value(name);
}

} // namespace qv
