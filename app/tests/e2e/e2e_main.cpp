#include "app/tests/e2e/e2e_program.h"
#include "testsupport/test_environment.h"

#include <QTemporaryDir>

// Each run starts the program in a home of its own: settings, data, caches and the single-instance
// socket go there, and the shipped resources are the build's copy.
int main(int argc, char** argv)
{
    qv::test::setEnvironmentDefaults();
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qv::test::useThrowAwayHome(home.path(), true);
    return qv::e2e::runEndToEndTests(argc, argv);
}
