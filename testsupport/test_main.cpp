#include "testsupport/test_environment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test program runs inside an application object, so that code which needs an event loop,
// fonts or widgets behaves as it does in the program. Settings and data go to a throw-away home; the
// shipped resources are the build's copy, and web views run without the sandbox a root user lacks.
int main(int argc, char** argv)
{
    qv::test::setEnvironmentDefaults();
    QTemporaryDir home;
    if (home.isValid() && qEnvironmentVariableIsEmpty("QV_TEST_KEEP_HOME"))
        qv::test::useThrowAwayHome(home.path(), false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
