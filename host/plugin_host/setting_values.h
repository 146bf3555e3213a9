// The data source's eleven settings as `cds-host config` knows them, and the check that
// refuses a value the data source would refuse (or silently ignore) at its next start.
#pragma once

#include <string>
#include <vector>

namespace host {

// The profile keys, in the data source's order.
std::vector<std::string> settingKeys();
bool isSettingKey(const std::string& key);

// The text to store for `key`: a path made absolute, every other value as typed. Throws
// UsageError naming what the key allows.
std::string checkedSettingValue(const std::string& key, const std::string& value);

}  // namespace host
