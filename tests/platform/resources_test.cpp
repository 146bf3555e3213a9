// Resources are found by (module, type, identifier), and only in the module that holds them.
#include "platform/resources.h"

#include <gtest/gtest.h>

namespace {

const char kTemplate[] = "dialog template";

TEST(ResourcesTest, FoundOnlyInTheirOwnModuleUnderTheirOwnIdentifier) {
    using platform::ResourceType;
    platform::registerResource(ResourceType::DialogTemplate, 4711, kTemplate);
    const platform::ModuleHandle own = platform::currentModule();
    const int elsewhere = 0;

    EXPECT_EQ(platform::findResource(own, ResourceType::DialogTemplate, 4711), kTemplate);
    EXPECT_EQ(platform::findResource(own, ResourceType::DialogTemplate, 4712), nullptr);
    EXPECT_EQ(platform::findResource(&elsewhere, ResourceType::DialogTemplate, 4711), nullptr);
    EXPECT_EQ(platform::findResource(nullptr, ResourceType::DialogTemplate, 4711), nullptr);
}

}  // namespace
