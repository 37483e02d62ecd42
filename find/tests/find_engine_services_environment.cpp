// The find tests run with the find engines' services as the program installs them.
#include "find/find_engine_installer.h"

#include <gtest/gtest.h>

namespace {

class FindEngineServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { qv::installFindEngineServices(); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new FindEngineServicesEnvironment);

} // namespace
