// norimo-app: the desktop program. It runs the web host in-process on a free loopback port
// on a background thread, shows it in one native window whose page can save exports through
// window.norimoDesktop.save_export, applies the macOS title bar treatment, offers once to
// register norimo-mcp with Claude Desktop, and stops the server when the window closes.
//
// main() is the whole life of the program; call it on the main thread, after
// configure_logging(). It throws std::runtime_error when the server does not start within
// 10 seconds (no window is opened then) or when no display can be opened.
#pragma once

#include <chrono>
#include <string>

#include "desktop/bridge_api.h"
#include "desktop/window.h"
#include "http/web.h"

namespace norimo::desktop {

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr std::chrono::milliseconds kServerStartTimeout{10000};
inline constexpr std::chrono::milliseconds kServerStopTimeout{5000};

// The program; answers the process's exit status.
int main();

// A port the system assigns on 127.0.0.1 (the socket is closed again before returning).
// Throws std::system_error.
int find_free_port();

// Waits until the server reports that it has started; throws std::runtime_error after
// `timeout`.
void wait_for_server(const http::WebHost& server,
                     std::chrono::milliseconds timeout = kServerStartTimeout);

// The window's address: http://127.0.0.1:<port>, with ?platform=macos-unified on macOS.
std::string window_url(int port, bool macos);
// The address the window opens first: the host's address with its access token, which sets the
// web view's access cookie and redirects to window_url(port, macos) (access_guard.h).
std::string window_url(int port, bool macos, const std::string& access_token);

// The bridge of the window, over the HTTP API's Storage and the facility's first window.
BridgeApi make_bridge(WindowFacility& facility);

}  // namespace norimo::desktop
