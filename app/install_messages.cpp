#include "app/app_services.h"
#include "app/crash_log_collector.h"
#include "app/message_service.h"
#include "app/server_messages.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>

namespace qv {

// The message service is off until a service is set: then crash reports are offered for upload, messages
// are asked for (not at the first start) and the beta check primes its cache.
void installMessages(AppServices& services)
{
    UserDefaults& defaults = UserDefaults::standard();
    services.messageService = std::make_unique<MessageService>(defaults);
    services.crashLogs = std::make_unique<CrashLogCollector>(
        defaults, *services.messageService, CrashLogCollector::runningBundle());
    services.crashLogs->findAndReportCrashLogs();
    services.serverMessages = std::make_unique<ServerMessages>(
        defaults, *services.messageService, QCoreApplication::applicationVersion());
    services.serverMessages->checkIfIsBetaRelease(10000, [](int) {});
    if (const qint64 launches = defaults.integerForKey(QStringLiteral("launches")); launches > 1)
        services.serverMessages->requestMessage(launches);
}

} // namespace qv
