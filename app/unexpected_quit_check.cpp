/*
 * Counts launches in the stored settings and, when several follow each other closely, asks through
 * a presenter callback whether to hold back reopened windows or to reset everything. run() reads
 * the count and date that earlier launches left, shows one alert at most, and then stores the new
 * count and date, so the alerts judge the launches before this one. Without a presenter no alert
 * appears, but the launch is still counted.
 */
#include "app/unexpected_quit_check.h"

#include "app/document_windows.h"
#include "platform/log.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"

#include <QFileInfo>

namespace qv {

UnexpectedQuitCheck::UnexpectedQuitCheck(UserDefaults& defaults, DocumentWindows& windows, QString supportFolder)
    : m_defaults(defaults)
    , m_windows(windows)
    , m_supportFolder(std::move(supportFolder))
{
}

void UnexpectedQuitCheck::run(const QDateTime& now)
{
    const qint64 count = m_defaults.integerForKey(CountKey);
    const QDateTime last = m_defaults.objectForKey(DateKey).toDateTime();
    // The difference is negative for an earlier date: 10 seconds ago gives -10000 and is recent,
    // 40 seconds ago gives -40000 and is not. A missing date is invalid and so not recent.
    const bool recent = last.isValid() && now.msecsTo(last) > -30000;
    if (recent && count >= 2 && m_presenter) {
        if (count == 2) {
            const int answer = m_presenter({ QStringLiteral("Quorvel may have quit unexpectedly the last time it was "
                                                            "open. Would you like to continue reopening windows and "
                                                            "documents normally?"),
                QStringLiteral("If you are experiencing repeated issues, try choosing Don't Reopen."),
                { QStringLiteral("Reopen"), QStringLiteral("Don't Reopen") } });
            if (answer == 1)
                m_windows.setShouldSuppressReopeningOfWindows(true);
        } else {
            if (m_activate)
                m_activate();
            const int answer = m_presenter(
                { QStringLiteral("Quorvel may be quitting unexpectedly due to a corrupted configuration. Would you "
                                 "like to reset the application settings and configuration to the defaults?"),
                    QStringLiteral("If you choose Reset, Quorvel's configuration directory will be moved from your "
                                   "Application Support directory to the Trash."),
                    { QStringLiteral("Don't Reset"), QStringLiteral("Reset") } });
            if (answer == 1)
                reset();
        }
    }
    // Adds to the count read at the top, so this launch is counted even when reset() has just
    // removed the stored key.
    m_defaults.setInteger(count + 1, CountKey);
    m_defaults.setObject(now, DateKey);
    if (const Result<void> written = m_defaults.synchronize(); !written)
        qCWarning(QuorvelLog).noquote() << written.error().message;
}

void UnexpectedQuitCheck::reset()
{
    m_windows.setShouldSuppressReopeningOfWindows(true);
    if (QFileInfo::exists(m_supportFolder)) {
        // A failed move is only logged; the settings below are removed all the same.
        if (const Result<QString> moved = moveToTrash(m_supportFolder); !moved)
            qCWarning(QuorvelLog).noquote() << moved.error().message;
    }
    const QVariantMap values = m_defaults.dictionaryRepresentation();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (m_defaults.hasUserValue(it.key()))
            m_defaults.removeObjectForKey(it.key());
    }
}

} // namespace qv
