// Status values of the simulated Vector driver beyond those the plug-in names, and their
// texts for ncdGetErrorString.
#pragma once

#include "adapters/vector/vector_driver_abi.h"

namespace cansim::vector {

using vectorabi::Status;

constexpr Status kWrongParameter = 101;
constexpr Status kInvalidAccess = 112;
constexpr Status kNotImplemented = 117;
constexpr Status kInvalidPort = 118;
constexpr Status kNoResources = 152;
constexpr Status kDriverNotOpen = 201;

// A fixed text for every status; "unknown status" for values this driver never returns.
const char* statusText(Status status);

}  // namespace cansim::vector
