/*
 * Feeds TestAutomation a JSON script and checks that it answers dialogs in place of a user. Save,
 * open and confirm each take answers from their own list in order; a null entry or a used-up list
 * means cancel. Dialogs are logged as one JSON object per line. The script comes either straight
 * through the constructor or from a file named by an environment variable.
 */
#include "desktop/test_automation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace norimo::desktop {
namespace {

namespace fs = std::filesystem;

TEST(TestAutomation, AnswersDialogsInOrderThenCancelsAndLogsThem) {
  testing::TempDir dir;
  // The null after the first path is a scripted cancel, which is a separate case from the list
  // running out on the third call.
  TestAutomation automation(Json{{"save", {"/tmp/a.json", nullptr}},
                                 {"confirm", {"ok", "cancel"}},
                                 {"dialog_log", (dir / "dialogs.jsonl").string()}});
  EXPECT_EQ(automation.answer_save("n.json", {"JSON files (*.json)"}),
            std::vector<fs::path>{"/tmp/a.json"});
  EXPECT_TRUE(automation.answer_save("n.json", {}).empty());
  EXPECT_TRUE(automation.answer_save("n.json", {}).empty()) << "answers used up: cancel";
  EXPECT_TRUE(automation.answer_confirm("題", "本文"));
  EXPECT_FALSE(automation.answer_confirm("t", "m"));
  EXPECT_FALSE(automation.answer_confirm("t", "m"));

  std::ifstream log(dir / "dialogs.jsonl");
  std::string first;
  std::getline(log, first);
  const Json expected = {{"dialog", "save"},
                         {"default_name", "n.json"},
                         {"filters", {"JSON files (*.json)"}},
                         {"answer", "/tmp/a.json"}};
  // Compared as text, so the order of the keys and the spacing count as well as the values.
  EXPECT_EQ(first, expected.dump());
  std::string line;
  // Starts at 1 because the first line was already read above. Three save and three confirm
  // dialogs make 6, so cancelled dialogs are logged too.
  int lines = 1;
  while (std::getline(log, line)) ++lines;
  EXPECT_EQ(lines, 6);
}

TEST(TestAutomation, AnswersOpenDialogsApartFromSaveDialogs) {
  testing::TempDir dir;
  TestAutomation automation(Json{{"save", {"/tmp/saved.json"}},
                                 {"open", {"/tmp/photo.jpg", nullptr}},
                                 {"dialog_log", (dir / "dialogs.jsonl").string()}});
  EXPECT_EQ(automation.answer_open("写真", {"写真 (*.jpg)"}), std::vector<fs::path>{"/tmp/photo.jpg"});
  EXPECT_TRUE(automation.answer_open("写真", {}).empty());
  EXPECT_TRUE(automation.answer_open("写真", {}).empty()) << "answers used up: cancel";
  // The three open dialogs took nothing from the save list, so its first answer is still there.
  EXPECT_EQ(automation.answer_save("n.json", {}), std::vector<fs::path>{"/tmp/saved.json"});

  std::ifstream log(dir / "dialogs.jsonl");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first, Json({{"dialog", "open"},
                         {"title", "写真"},
                         {"filters", {"写真 (*.jpg)"}},
                         {"answer", "/tmp/photo.jpg"}})
                       .dump());
  // A bare string where a list of answers belongs is refused by the constructor.
  EXPECT_THROW(TestAutomation(Json{{"open", "/tmp/photo.jpg"}}), std::invalid_argument);
}

TEST(TestAutomation, FromEnvironment) {
  ::unsetenv(kTestAutomationVariable);
  // Without the variable there is no automation at all, which callers see as a null pointer.
  EXPECT_EQ(TestAutomation::from_environment(), nullptr);

  testing::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the script is on disk before
  // it is read.
  std::ofstream(dir / "script.json")
      << R"({"probe": "return 1;", "probe_out": "/o", "screenshot": "/s.png", "close": true})";
  ::setenv(kTestAutomationVariable, (dir / "script.json").c_str(), 1);
  auto automation = TestAutomation::from_environment();
  ASSERT_NE(automation, nullptr);
  EXPECT_EQ(automation->probe(), "return 1;");
  EXPECT_EQ(automation->probe_out(), fs::path("/o"));
  EXPECT_EQ(automation->screenshot(), fs::path("/s.png"));
  EXPECT_TRUE(automation->close_after_probe());

  std::ofstream(dir / "bad.json") << R"({"save": "not a list"})";
  ::setenv(kTestAutomationVariable, (dir / "bad.json").c_str(), 1);
  // The constructor reports such a script as std::invalid_argument, which is no
  // std::runtime_error, so a caller of from_environment() has a different type to catch.
  EXPECT_THROW(TestAutomation::from_environment(), std::runtime_error);
  ::unsetenv(kTestAutomationVariable);
}

}  // namespace
}  // namespace norimo::desktop
