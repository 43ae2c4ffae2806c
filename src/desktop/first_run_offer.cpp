/*
 * Settles whether the user still has to be asked about entering the bundled MCP program into
 * Claude Desktop's configuration, asks through the environment's callbacks, and applies a yes. The
 * offer is a chain of early returns over the state file, the bundled binary, the current
 * configuration and the window. The flag claude_desktop_offered is written only once the matter is
 * settled, and it ends later runs at the first check.
 */
#include "desktop/first_run_offer.h"

#include <system_error>

#include "desktop/app_state.h"
#include "norimo/platform/install_location.h"

namespace norimo::desktop {

namespace fs = std::filesystem;
namespace di = desktop_integration;

std::string mcp_program_name() {
#if defined(_WIN32)
  return "norimo-mcp.exe";
#else
  return "norimo-mcp";
#endif
}

std::optional<fs::path> bundled_mcp_binary(const std::optional<fs::path>& executable,
                                           bool packaged) {
  if (!packaged || !executable) return std::nullopt;
  fs::path sibling = executable->parent_path() / mcp_program_name();
  std::error_code error;
  // With the error_code overload a path that is missing or cannot be examined gives false instead
  // of throwing.
  if (!fs::is_regular_file(sibling, error)) return std::nullopt;
  return sibling;
}

std::optional<fs::path> bundled_mcp_binary() {
  const auto executable = running_executable();
  return bundled_mcp_binary(executable, packaged_frontend_dist(executable).has_value());
}

std::string offer_message(const di::IntegrationDiff& diff, const fs::path& config_path,
                          const fs::path& mcp_path) {
  if (diff.action == "update") {
    return "Claude Desktop の既存 norimo 設定を更新しますか?\n現在のバイナリパスを " +
           mcp_path.string() + " に上書きします。";
  }
  return "Claude Desktop の MCP 設定に norimo を追加しますか?\n\n設定ファイル: " +
         config_path.string() + "\nバイナリ: " + mcp_path.string() +
         "\n\n登録すると Claude Desktop からレシート登録などのツールが使えるようになります。";
}

OfferOutcome maybe_offer_claude_integration(const OfferEnvironment& environment) {
  Json state = read_app_state(environment.state_path);
  // A flag that is missing or not a boolean counts as not offered; the type test must come first
  // because get<bool>() throws on other types.
  if (auto offered = state.find("claude_desktop_offered");
      offered != state.end() && offered->is_boolean() && offered->get<bool>()) {
    return OfferOutcome::kAlreadyOffered;
  }
  if (!environment.mcp_binary) return OfferOutcome::kNoBundledMcp;
  const fs::path& mcp_path = *environment.mcp_binary;

  const Json config = di::read_config(environment.config_path);
  const Json desired = di::desired_norimo_entry(mcp_path);
  const di::IntegrationDiff diff = di::diff_integration(config, desired);
  if (diff.action == "noop") {
    // Recorded even though nobody was asked, so an entry removed later does not bring the dialog
    // up.
    state["claude_desktop_offered"] = true;
    write_app_state(state, environment.state_path);
    return OfferOutcome::kAlreadyRegistered;
  }

  const std::string message = offer_message(diff, environment.config_path, mcp_path);
  if (!environment.has_window()) return OfferOutcome::kNoWindow;
  const std::optional<bool> confirmed = environment.confirm(std::string(kOfferTitle), message);
  // Nobody answered: ask again at the next start rather than record a refusal.
  if (!confirmed) return OfferOutcome::kWindowClosed;

  state["claude_desktop_offered"] = true;
  if (*confirmed) {
    // Stored before the single write below, so the flag and the apply result reach the state file
    // together.
    state["claude_desktop_apply_result"] = di::apply_integration(environment.config_path, desired);
  }
  write_app_state(state, environment.state_path);
  return *confirmed ? OfferOutcome::kAccepted : OfferOutcome::kDeclined;
}

}  // namespace norimo::desktop
