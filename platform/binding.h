#pragma once

#include "platform/value_transformer.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qv {

// What a binding ties together: the target's property (the binding's name) follows the source's
// value at the key path, passed through the transformer; edits of the target's property flow back
// (through the reverse transformation when there is a transformer; only when it allows one).
struct BindingRequest {
    QObject* target = nullptr;
    QString binding;
    QObject* source = nullptr;
    QString keyPath;
    std::shared_ptr<const ValueTransformer> transformer;
    // Kept with the binding for whoever asks (infoForBinding); "ValueTransformerName" names a registered
    // transformer used when `transformer` is empty.
    QVariantMap options;
};

struct BindingInfo {
    QPointer<QObject> source;
    QString keyPath;
    std::shared_ptr<const ValueTransformer> transformer;
    QVariantMap options;
};

namespace Bindings {

inline const QString ValueTransformerNameOption = QStringLiteral("ValueTransformerName");

// Binds target's property `binding` to source's key path (see KeyValueCoding), replacing an earlier
// binding of that name. The target takes the source's value at once. The binding ends with unbind(),
// or when the target or source is destroyed. An exception from a transformer is logged and the value
// is not passed on. Main thread only.
void bind(QObject* target, const QString& binding, QObject* source, const QString& keyPath,
    std::shared_ptr<const ValueTransformer> transformer = {}, const QVariantMap& options = {});
void bind(BindingRequest request);
void unbind(QObject* target, const QString& binding);
std::optional<BindingInfo> infoForBinding(const QObject* target, const QString& binding);

// Every bind() request passes through the hook first, which may change it (the key path, the source,
// the transformer). One hook; a later call replaces it, an empty one removes it.
void setBindHook(std::function<void(BindingRequest&)> hook);

} // namespace Bindings
} // namespace qv
