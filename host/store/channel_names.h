// Finding a channel by the name a user types: its name or its identifier (a DBC import's
// identifiers are MESSAGE.SIGNAL, as cantools and asammdf name signals), without regard to
// case; on a miss, the nearest names to suggest.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct NamedChannel {
    std::string name;
    std::string identifier;
};

// The index of the channel `typed` names: an exact name first, then an exact identifier,
// then either without regard to case; none when nothing matches.
std::optional<size_t> findChannel(const std::vector<NamedChannel>& channels,
                                  const std::string& typed);

// Up to `count` names or identifiers closest to `typed` (edit distance, case ignored).
std::vector<std::string> nearestNames(const std::vector<NamedChannel>& channels,
                                      const std::string& typed, size_t count = 3);

}  // namespace host
