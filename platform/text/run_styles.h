#pragma once

#include "platform/text/text_attachment.h"
#include "platform/text/text_attributes.h"

#include <QColor>
#include <QHash>

namespace qv {

// An attribute dictionary's identity: the data its copies share, known by the address of its first entry
// (null for every empty dictionary). It stays the dictionary's while a copy of it is kept.
inline const void* sharedIdentity(const Attributes& attributes)
{
    return attributes.isEmpty() ? nullptr : &attributes.constBegin().value();
}

// What drawing reads of an attribute dictionary, read once for each dictionary met: a screen of text shows
// a few shared dictionaries, run after run, and the next screen many of them again. A style handed out
// stays valid until the next of() or trim().
class RunStyles {
public:
    struct Style {
        Attributes attributes; // keeps the identity
        QColor colour; // the foreground colour, black without one
        QColor background; // invalid without one
        int underline = 0;
        TextAttachmentPointer attachment;
    };

    const Style& of(const Attributes& attributes)
    {
        const void* identity = sharedIdentity(attributes);
        if (const auto known = m_byIdentity.constFind(identity); known != m_byIdentity.constEnd())
            return *known;
        return *m_byIdentity.insert(identity,
            Style { attributes, colourIn(attributes, ForegroundColorAttributeName, Qt::black),
                colourIn(attributes, BackgroundColorAttributeName, QColor()),
                attributes.value(UnderlineStyleAttributeName).toInt(),
                attributes.value(AttachmentAttributeName).value<TextAttachmentPointer>() });
    }

    // Forgets them all once there are many (text whose every run has a dictionary of its own).
    void trim()
    {
        if (m_byIdentity.size() > Kept)
            m_byIdentity.clear();
    }

private:
    static constexpr qsizetype Kept = 1024;

    static QColor colourIn(const Attributes& attributes, const QString& name, const QColor& fallback)
    {
        const auto it = attributes.constFind(name);
        return it != attributes.constEnd() && it->canConvert<QColor>() ? it->value<QColor>() : fallback;
    }

    QHash<const void*, Style> m_byIdentity;
};

} // namespace qv
