// The driver function types carry the vendors' calling convention. On 32-bit Windows a
// function declared with another convention has another type, so the checks beside the
// simulated drivers' exports (and any binding by these types) refuse it at compile time;
// elsewhere there is only one convention and the types agree.
#include <gtest/gtest.h>

#include <type_traits>

#include "adapters/pcan/pcan_driver_abi.h"
#include "adapters/vector/vector_driver_abi.h"

namespace {

// Declared only: their types are what is compared.
extern "C" pcanabi::Status CDS_DRIVER_CALL driverConventionInit(uint16_t, int32_t);
extern "C" pcanabi::Status plainConventionInit(uint16_t, int32_t);
extern "C" vectorabi::Status plainConventionOpenDriver();

#if defined(_WIN32) && defined(__i386__)
constexpr bool kConventionsDiffer = true;
#else
constexpr bool kConventionsDiffer = false;
#endif

TEST(DriverCallingConvention, AFunctionOfTheDriversConventionHasTheBindingsType) {
    EXPECT_TRUE((std::is_same_v<decltype(&driverConventionInit), pcanabi::InitFn>));
}

TEST(DriverCallingConvention, AMismatchIsAnotherTypeWhereConventionsDiffer) {
    EXPECT_EQ((!std::is_same_v<decltype(&plainConventionInit), pcanabi::InitFn>),
              kConventionsDiffer);
    EXPECT_EQ((!std::is_same_v<decltype(&plainConventionOpenDriver), vectorabi::OpenDriverFn>),
              kConventionsDiffer);
}

}  // namespace
