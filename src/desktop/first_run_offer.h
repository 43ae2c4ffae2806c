// The first-run offer: once per user, ask whether norimo-mcp (the program installed beside
// norimo-app) should be entered into Claude Desktop's configuration, and remember in the state
// file that the question was asked (whatever the answer) and what applying gave.
//
// Runs on the ready-callback thread; it blocks while the confirmation dialog is open.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/desktop_integration.h"

namespace norimo::desktop {

inline constexpr std::string_view kOfferTitle = "Claude Desktop に norimo を登録";

// The file name of the MCP program on this system.
std::string mcp_program_name();

// The norimo-mcp beside `executable` when `packaged` and that file exists; nothing otherwise.
std::optional<std::filesystem::path> bundled_mcp_binary(
    const std::optional<std::filesystem::path>& executable, bool packaged);
// The same for the running program.
std::optional<std::filesystem::path> bundled_mcp_binary();

// The dialog text for an "add" or "update" preview.
std::string offer_message(const desktop_integration::IntegrationDiff& diff,
                          const std::filesystem::path& config_path,
                          const std::filesystem::path& mcp_path);

// Everything the offer reaches outside itself, so that tests can stand in for the window.
struct OfferEnvironment {
  std::filesystem::path state_path;
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> mcp_binary;  // bundled_mcp_binary()
  std::function<bool()> has_window;
  // OK/Cancel dialog over the window: true for OK, false for Cancel, nothing when the window
  // went away before the user answered.
  std::function<std::optional<bool>(const std::string& title, const std::string& message)> confirm;
};

enum class OfferOutcome {
  kAlreadyOffered,     // the state says so: nothing read, nothing shown
  kNoBundledMcp,       // not packaged, or norimo-mcp missing: state untouched
  kAlreadyRegistered,  // the entry is already as desired: recorded as offered, no dialog
  kNoWindow,           // no window to show the dialog over: state untouched
  kWindowClosed,       // the window closed while the dialog was open: state untouched
  kDeclined,           // recorded as offered
  kAccepted,           // recorded as offered, with the apply result (success or failure)
};

// The whole offer. State-file write failures propagate (std::system_error).
OfferOutcome maybe_offer_claude_integration(const OfferEnvironment& environment);

}  // namespace norimo::desktop
