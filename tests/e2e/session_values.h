// The decoded values of a recorded session as one line of text, for comparing a whole
// recording at once: "Name=v1 v2;Other=v1;" with channels by name and values in time order.
#pragma once

#include <string>

namespace e2e {

std::string decodedValues(const std::string& sessionPath);

}  // namespace e2e
