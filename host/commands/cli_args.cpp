// Command-line option parsing of the host's subcommands.
#include "commands/cli_args.h"

#include <charconv>
#include <cmath>

namespace host {
namespace {

// "-1" is a value (a channel set to none), not an option.
bool isNumber(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

}  // namespace

CliArgs::CliArgs(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
                 const std::set<std::string>& flags) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--help" || word == "-h") {
            m_help = true;
        } else if (valueOptions.count(word) != 0) {
            if (i + 1 >= words.size()) {
                throw UsageError("option " + word + " needs a value");
            }
            m_values[word] = words[++i];
        } else if (flags.count(word) != 0) {
            m_flags.insert(word);
        } else if (word.size() > 1 && word[0] == '-' && !isNumber(word)) {
            throw UsageError("unknown option " + word);
        } else {
            m_positional.push_back(word);
        }
    }
}

std::optional<std::string> CliArgs::value(const std::string& option) const {
    const auto found = m_values.find(option);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

double parseSeconds(const std::string& text, const std::string& option) {
    double seconds = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds <= 0.0) {
        throw UsageError(option + " needs a positive number of seconds, not '" + text + "'");
    }
    return seconds;
}

std::optional<double> secondsOption(const CliArgs& cli, const std::string& option) {
    const auto text = cli.value(option);
    if (!text) {
        return std::nullopt;
    }
    return *text == "0" ? 0.0 : parseSeconds(*text, option);
}

std::pair<std::optional<double>, std::optional<double>> secondsWindow(const CliArgs& cli) {
    const std::optional<double> from = secondsOption(cli, "--from");
    const std::optional<double> to = secondsOption(cli, "--to");
    if (from && to && *from > *to) {
        throw UsageError("--from " + *cli.value("--from") + " lies after --to " +
                         *cli.value("--to") + ": the window holds no time");
    }
    return {from, to};
}

}  // namespace host
