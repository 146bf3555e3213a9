// The command line of one subcommand: options with values ("--out FILE"), flags
// ("--arm") and positional words, checked against what the subcommand accepts.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CliArgs {
  public:
    // Throws UsageError for an unknown option or an option without its value.
    CliArgs(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
            const std::set<std::string>& flags);

    bool has(const std::string& flag) const { return m_flags.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const;
    const std::vector<std::string>& positional() const { return m_positional; }
    bool wantsHelp() const { return m_help; }

  private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positional;
    bool m_help = false;
};

// A number of seconds, e.g. "10" or "2.5"; throws UsageError.
double parseSeconds(const std::string& text, const std::string& option);
// The option's number of seconds, 0 allowed ("--from 0"); none when the option is absent.
std::optional<double> secondsOption(const CliArgs& cli, const std::string& option);
// --from and --to; throws UsageError when --from lies after --to, a window with no time in it.
std::pair<std::optional<double>, std::optional<double>> secondsWindow(const CliArgs& cli);

}  // namespace host
