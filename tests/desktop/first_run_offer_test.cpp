/*
 * Exercises maybe_offer_claude_integration against real files in a temporary directory, checking
 * when it asks, what it writes and when it stays silent. A test first sets the fixture's
 * window_open_ and answer_ and prepares the files, then calls the function with environment(),
 * whose callbacks read those members and append to shown_. It then compares the returned outcome,
 * the recorded dialogs and the text on disk. The state file is what carries a decision from one
 * call to the next, so tests either seed it or check what was left in it.
 */
#include "desktop/first_run_offer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/app_state.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo::desktop {
namespace {

namespace fs = std::filesystem;
namespace di = desktop_integration;

using norimo::testing::read_file_text;

// Counts direct entries only, subdirectories included, and throws if the directory is missing. The
// cancel test uses it to notice stray files beside the configuration.
std::size_t files_in(const fs::path& directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
  return count;
}

// A packaged install in a temporary directory, a home with the state file, and a window whose
// confirmation dialog answers as told and remembers what it showed.
class FirstRunOffer : public ::testing::Test {
 public:  // the table of cases below arranges the fixture's state
  // The configuration's directory is created here but home/.norimo is not, so a test that expects
  // a state file also relies on the writer creating that directory.
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share/norimo/frontend/dist");
    std::ofstream(mcp_) << "#!/bin/sh\n";
    fs::create_directories(config_.parent_path());
  }

  // The callbacks capture `this` and read the members when called, so changing window_open_ or
  // answer_ after this returns still takes effect. The binary is looked up right away, so mcp_
  // must already exist.
  OfferEnvironment environment() {
    OfferEnvironment env;
    env.state_path = state_;
    env.config_path = config_;
    env.mcp_binary = bundled_mcp_binary(root_ / "bin/norimo-app", true);
    env.has_window = [this] { return window_open_; };
    env.confirm = [this](const std::string& title,
                         const std::string& message) -> std::optional<bool> {
      shown_.push_back(title + "|" + message);
      // True accepts, false declines, and an empty optional stands for a window that closed before
      // an answer came.
      return answer_;
    };
    return env;
  }

  // Declared first because the three paths below are built from it during member initialisation.
  testing::TempDir root_;
  fs::path mcp_ = root_ / "bin/norimo-mcp";
  fs::path state_ = root_ / "home/.norimo/.app_state.json";
  fs::path config_ = root_ / "home/.config/Claude/claude_desktop_config.json";
  bool window_open_ = true;
  std::optional<bool> answer_ = true;
  std::vector<std::string> shown_;
};

TEST(BundledMcpBinary, OnlyInAPackagedBuildAndWhenTheFileExists) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  const fs::path exe = dir / "bin/norimo-app";
  EXPECT_FALSE(bundled_mcp_binary(exe, true).has_value()) << "no sibling yet";
  // An empty file is enough: the lookup is expected to succeed on existence, not content.
  std::ofstream(dir / "bin/norimo-mcp") << "";
  EXPECT_EQ(bundled_mcp_binary(exe, true), dir / "bin/norimo-mcp");
  EXPECT_FALSE(bundled_mcp_binary(exe, false).has_value()) << "not packaged";
  EXPECT_FALSE(bundled_mcp_binary(std::nullopt, true).has_value());
  EXPECT_FALSE(bundled_mcp_binary().has_value()) << "the test program is not packaged";
}

TEST_F(FirstRunOffer, NoConfigurationOffersAddAndCreatesTheFile) {
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kAccepted);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(
      shown_[0],
      "Claude Desktop に norimo を登録|Claude Desktop の MCP 設定に norimo を追加しますか?\n\n"
      "設定ファイル: " +
          config_.string() + "\nバイナリ: " + mcp_.string() +
          "\n\n登録すると Claude Desktop からレシート登録などのツールが使えるようになります。");
  EXPECT_EQ(
      read_file_text(config_),
      di::serialise_config(Json{{"mcpServers", {{"norimo", di::desired_norimo_entry(mcp_)}}}}));
  // Comparing the whole text pins key order and indentation too. The backup path is null because
  // there was no earlier configuration to copy.
  EXPECT_EQ(read_file_text(state_),
            "{\n  \"claude_desktop_offered\": true,\n  \"claude_desktop_apply_result\": {\n"
            "    \"ok\": true,\n    \"backup_path\": null\n  }\n}");
}

TEST_F(FirstRunOffer, OtherCommandOffersUpdateAndKeepsTheRest) {
  // The neighbours "a" and "z" show that only the norimo entry is replaced, at both nesting
  // levels.
  const std::string original =
      R"({"mcpServers": {"a": {"command": "x"}, "norimo": {"command": "/old", "args": [], "env": {}}}, "z": 1})";
  std::ofstream(config_) << original;
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kAccepted);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0],
            "Claude Desktop に norimo を登録|Claude Desktop の既存 norimo "
            "設定を更新しますか?\n現在のバイナリパスを " +
                mcp_.string() + " に上書きします。");
  const Json written = Json::parse(read_file_text(config_));
  EXPECT_EQ(written.dump(), R"({"mcpServers":{"a":{"command":"x"},"norimo":)" +
                                di::desired_norimo_entry(mcp_).dump() + R"(},"z":1})");
  const Json state = read_app_state(state_);
  // The backup must match the original text exactly, including spacing that a parse and
  // re-serialise would lose.
  EXPECT_EQ(read_file_text(state["claude_desktop_apply_result"]["backup_path"].get<std::string>()),
            original);
}

TEST_F(FirstRunOffer, CancelRecordsTheOfferAndLeavesTheConfigurationAlone) {
  answer_ = false;
  std::ofstream(config_) << "[]";
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kDeclined);
  EXPECT_EQ(read_file_text(config_), "[]");
  // The one entry is the configuration itself; a backup or leftover temporary file would make it
  // two.
  EXPECT_EQ(files_in(config_.parent_path()), 1u);
  EXPECT_EQ(read_file_text(state_), "{\n  \"claude_desktop_offered\": true\n}");
}

TEST_F(FirstRunOffer, AlreadyRegisteredRecordsTheOfferWithoutDialog) {
  // The members are listed as env, args, command, so recognising an existing registration must not
  // depend on their order.
  std::ofstream(config_) << di::serialise_config(
      Json{{"mcpServers",
            {{"norimo",
              {{"env", Json::object()}, {"args", Json::array()}, {"command", mcp_.string()}}}}}});
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kAlreadyRegistered);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(read_file_text(state_), "{\n  \"claude_desktop_offered\": true\n}");
}

TEST_F(FirstRunOffer, StopsWithoutTouchingTheState) {
  struct Case {
    const char* name;
    std::function<void(FirstRunOffer&, OfferEnvironment&)> arrange;
    OfferOutcome expected;
  };
  const Case cases[] = {
      {"not packaged", [](FirstRunOffer&, OfferEnvironment& env) { env.mcp_binary.reset(); },
       OfferOutcome::kNoBundledMcp},
      {"no window", [](FirstRunOffer& f, OfferEnvironment&) { f.window_open_ = false; },
       OfferOutcome::kNoWindow},
      {"window closed during the dialog",
       [](FirstRunOffer& f, OfferEnvironment&) { f.answer_ = std::nullopt; },
       OfferOutcome::kWindowClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture. Without this reset, the false left by "no window" would make
    // the third case return kNoWindow instead of kWindowClosed.
    window_open_ = true;
    answer_ = true;
    OfferEnvironment env = environment();
    c.arrange(*this, env);
    EXPECT_EQ(maybe_offer_claude_integration(env), c.expected);
    // With no state recorded, a later start can still make the offer.
    EXPECT_FALSE(fs::exists(state_));
    EXPECT_FALSE(fs::exists(config_));
  }
}

TEST_F(FirstRunOffer, OfferedStateReadsAndShowsNothingElse) {
  write_app_state(Json{{"other", "kept"}, {"claude_desktop_offered", true}}, state_);
  std::ofstream(config_) << "[]";
  OfferEnvironment env = environment();
  // Fails the test if the window is even queried, so the stored flag has to be checked first.
  env.has_window = []() -> bool {
    ADD_FAILURE() << "looked for a window";
    return true;
  };
  EXPECT_EQ(maybe_offer_claude_integration(env), OfferOutcome::kAlreadyOffered);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(FirstRunOffer, FailedApplyIsRecordedAndNotRepeated) {
  // A directory where the configuration file belongs makes every write fail.
  fs::create_directories(config_ / "x");
  // The flag is present but false, which must count as not yet offered; "keep" shows that
  // unrelated state survives the update.
  write_app_state(Json{{"keep", 1}, {"claude_desktop_offered", false}}, state_);
  // The outcome reports the user's answer, so it is kAccepted even though the write failed; the
  // failure appears only in the state file.
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kAccepted);
  const Json state = read_app_state(state_);
  EXPECT_EQ(state["keep"], 1);
  EXPECT_EQ(state["claude_desktop_offered"], true);
  EXPECT_EQ(state["claude_desktop_apply_result"]["ok"], false);
  EXPECT_EQ(state["claude_desktop_apply_result"]["error"]["code"], "write_failed");

  // The failed attempt still set the offered flag, so the second call stops early and shown_ stays
  // at one.
  EXPECT_EQ(maybe_offer_claude_integration(environment()), OfferOutcome::kAlreadyOffered);
  EXPECT_EQ(shown_.size(), 1u);
}

}  // namespace
}  // namespace norimo::desktop
