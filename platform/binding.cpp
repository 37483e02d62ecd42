/*
 * Keeps a property of one object and a key path of another in step. bind() lets the hook change
 * the request, settles the transformer, removes the earlier binding of that name and creates a
 * Binding, which observes both ends and copies the source's value over at once. From then on a
 * change at either end runs the push towards the other, with a flag stopping the echo. No separate
 * table exists: a binding is a child object of its target, found again by its object name.
 */
#include "platform/binding.h"

#include "platform/call_stack.h"
#include "platform/key_value_coding.h"
#include "platform/log.h"

#include <QObject>

#include <exception>

namespace qv {

namespace {

std::function<void(BindingRequest&)>& bindHook()
{
    static std::function<void(BindingRequest&)> hook;
    return hook;
}

QString bindingObjectName(const QString& binding)
{
    return QStringLiteral("qv.binding.") + binding;
}

// One binding, a child of its target.
class Binding : public QObject {
public:
    Binding(const BindingRequest& request)
        : QObject(request.target)
        , m_binding(request.binding)
    {
        setObjectName(bindingObjectName(request.binding));
        m_info.source = request.source;
        m_info.keyPath = request.keyPath;
        m_info.transformer = request.transformer;
        m_info.options = request.options;
        // The deletion waits for the event loop; until then the cleared QPointer makes both pushes
        // return early.
        if (request.source) {
            // A source that dies ends the binding with it.
            connect(request.source, &QObject::destroyed, this, &QObject::deleteLater);
            // With an empty key path the source is not observed and takes no edits back, so the
            // target is set just once, by the push below.
            if (!request.keyPath.isEmpty())
                m_sourceToken
                    = KeyValueCoding::observeKeyPath(request.source, request.keyPath, [this] { pushToTarget(); });
        }
        m_targetToken = KeyValueCoding::observeKeyPath(request.target, request.binding, [this] { pushToSource(); });
        pushToTarget();
    }

    const BindingInfo& info() const { return m_info; }

private:
    void pushToTarget()
    {
        if (m_updating || !m_info.source)
            return;
        try {
            QVariant value = KeyValueCoding::valueForKeyPath(m_info.source.data(), m_info.keyPath);
            if (m_info.transformer)
                value = m_info.transformer->transformedValue(value);
            // Setting the property can notify the target's observer, which calls pushToSource();
            // the flag makes that call return instead of writing the value back.
            m_updating = true;
            parent()->setProperty(m_binding.toUtf8().constData(), value);
            m_updating = false;
        } catch (const std::exception& e) {
            // Without this reset, one failed transformation would leave the binding deaf to later
            // changes in both directions.
            m_updating = false;
            qCWarning(QuorvelLog, "Binding %s to %s: %s", qPrintable(m_binding), qPrintable(m_info.keyPath), e.what());
        }
    }

    void pushToSource()
    {
        if (m_updating || !m_info.source || m_info.keyPath.isEmpty())
            return;
        // A one-way transformer makes the binding one-way: an edit of the target stays there until
        // the source next changes.
        if (m_info.transformer && !m_info.transformer->allowsReverseTransformation())
            return;
        try {
            QVariant value = parent()->property(m_binding.toUtf8().constData());
            if (m_info.transformer)
                value = m_info.transformer->reverseTransformedValue(value);
            m_updating = true;
            KeyValueCoding::setValueForKeyPath(m_info.source.data(), m_info.keyPath, value);
            m_updating = false;
        } catch (const std::exception& e) {
            m_updating = false;
            qCWarning(QuorvelLog, "Binding %s to %s: %s", qPrintable(m_binding), qPrintable(m_info.keyPath), e.what());
        }
    }

    QString m_binding;
    BindingInfo m_info;
    ObserverToken m_sourceToken;
    ObserverToken m_targetToken;
    bool m_updating = false;
};

// The cast confirms that the child is a Binding and not some other object with the same name. It
// is a dynamic_cast because Binding has no Q_OBJECT macro, which qobject_cast needs.
Binding* findBinding(const QObject* target, const QString& binding)
{
    for (QObject* child : target->children())
        if (child->objectName() == bindingObjectName(binding))
            if (auto* b = dynamic_cast<Binding*>(child))
                return b;
    return nullptr;
}

} // namespace

void Bindings::bind(QObject* target, const QString& binding, QObject* source, const QString& keyPath,
    std::shared_ptr<const ValueTransformer> transformer, const QVariantMap& options)
{
    bind(BindingRequest { target, binding, source, keyPath, std::move(transformer), options });
}

void Bindings::bind(BindingRequest request)
{
    if (!request.target || request.binding.isEmpty())
        throw Traced<std::invalid_argument>("Bindings::bind: a target and a binding name are required");
    if (const auto& hook = bindHook())
        hook(request);
    // Looked up after the hook, so a name the hook puts into the options counts too; a transformer
    // given directly wins over the name.
    if (!request.transformer && request.options.contains(ValueTransformerNameOption))
        request.transformer
            = ValueTransformer::valueTransformerForName(request.options.value(ValueTransformerNameOption).toString());
    // Removing the old binding first matters: two of one name would both push to the property, and
    // findBinding() would reach only the first.
    unbind(request.target, request.binding);
    // Not leaked: the target is the parent and deletes the binding with itself.
    new Binding(request);
}

void Bindings::unbind(QObject* target, const QString& binding)
{
    if (!target)
        return;
    delete findBinding(target, binding);
}

// Returns a copy, which stays usable after the binding ends; its source pointer turns null if the
// source is destroyed.
std::optional<BindingInfo> Bindings::infoForBinding(const QObject* target, const QString& binding)
{
    if (!target)
        return std::nullopt;
    if (Binding* b = findBinding(target, binding))
        return b->info();
    return std::nullopt;
}

void Bindings::setBindHook(std::function<void(BindingRequest&)> hook)
{
    bindHook() = std::move(hook);
}

} // namespace qv
