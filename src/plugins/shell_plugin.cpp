#include "plugins/shell_plugin.hpp"

#include <algorithm>
#include <array>

#include "plugins/plugin_args.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

constexpr std::array<std::string_view, 4> kProgramCommands{"execute", "kill", "spawn", "stdin_write"};

}  // namespace

std::expected<std::string, std::string> openable_address(std::string_view address) {
  if (address.empty()) return std::unexpected("the address is empty");
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return std::unexpected("the address holds spaces or control characters");
  const auto colon = address.find(':');
  const std::string scheme = colon == std::string_view::npos ? std::string() : ascii_lowered(address.substr(0, colon));
  if (scheme == "http" || scheme == "https") {
    auto url = Url::parse(address);
    if (!url || url->host.empty()) return std::unexpected("the address is not a valid web address");
    return url->href();
  }
  if (scheme == "mailto") {
    if (colon + 1 == address.size()) return std::unexpected("the mail address is empty");
    return std::string(address);
  }
  return std::unexpected("only http, https and mailto addresses are opened; pages may not open files or run programs");
}

PluginHandler make_shell_plugin() {
  return [](Shell& shell, const PageCaller&, std::string_view command, Invocation invocation) {
    const std::string& key = invocation.name;
    if (command == "open") {
      auto path = take_arg<std::string>(key, invocation.payload, "path");
      if (!path) return invocation.reject(path.error());
      auto address = openable_address(*path);
      // The address itself stays out of the text: links may carry tokens.
      if (!address) return invocation.reject("command " + key + " refused: " + address.error());
      if (auto opened = shell.open_uri(*address); !opened)
        return invocation.reject("command " + key + " failed: " + opened.error());
      return invocation.resolve(nullptr);
    }
    if (std::find(kProgramCommands.begin(), kProgramCommands.end(), command) != kProgramCommands.end())
      return invocation.reject("command " + key + " refused: pages may not run programs");
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
