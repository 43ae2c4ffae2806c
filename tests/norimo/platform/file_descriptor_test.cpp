/*
 * Checks who owns an open descriptor and how failures are reported by the helpers that open, write
 * and sync. Raw descriptor numbers are kept aside so that is_open can ask the kernel whether the
 * object closed them or let them go. Failures are expected as std::system_error with the errno and
 * the path, except from close_reporting_errno, which returns the errno.
 */
#include "norimo/platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// F_GETFD only reads the descriptor's flags, so the probe changes nothing. The kernel reuses free
// numbers, so the answer is meaningful only if no other file was opened since the close.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesExactlyOnceWhoeverHoldsIt) {
  testing::TempDir dir;
  int raw = -1;
  {
    FileDescriptor first = open_private(dir / "f", O_TRUNC);
    raw = first.get();
    FileDescriptor second = std::move(first);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    FileDescriptor third;
    third = std::move(second);
    // After two moves `third` is the owner; only the end of the block may close the descriptor.
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  FileDescriptor checked = open_file(dir / "f", O_RDONLY);
  // Read before the close, since the object no longer holds the number afterwards.
  const int checked_raw = checked.get();
  checked.close(dir / "f");
  EXPECT_FALSE(checked.valid());
  EXPECT_FALSE(is_open(checked_raw));

  FileDescriptor reported = open_file(dir / "f", O_RDONLY);
  const int reported_raw = reported.get();
  EXPECT_EQ(reported.close_reporting_errno(), 0);
  EXPECT_FALSE(reported.valid());
  EXPECT_FALSE(is_open(reported_raw));
}

TEST(FileDescriptor, ReleasedDescriptorStaysOpenForItsNewOwner) {
  testing::TempDir dir;
  int raw = -1;
  {
    FileDescriptor file = open_private(dir / "f", O_TRUNC);
    raw = file.release();
    EXPECT_FALSE(file.valid());
  }
  EXPECT_TRUE(is_open(raw));
  // Adopts the released number so that it is closed when the test ends.
  FileDescriptor new_owner(raw);
}

TEST(FileDescriptor, CloseReportingErrnoAnswersTheFailure) {
  // A descriptor number that is not open: the close fails with EBADF, answered, not thrown.
  const int unused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(unused, 0);
  ::close(unused);
  // Nothing opens a file between the close above and the check below, so the number is still
  // unused.
  FileDescriptor stale(unused);
  EXPECT_EQ(stale.close_reporting_errno(), EBADF);
  EXPECT_FALSE(stale.valid());
}

TEST(FileDescriptor, FailuresCarryTheErrnoAndThePath) {
  testing::TempDir dir;
  const fs::path file = dir / "f";
  testing::TempDir other;
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  struct Case {
    const char* name;
    fs::path path;
    std::function<void()> step;
    std::errc expected;
  };
  const Case cases[] = {
      {"opening a missing file", dir / "missing", [&] { open_file(dir / "missing", O_RDONLY); },
       std::errc::no_such_file_or_directory},
      {"writing to a file opened for reading", file,
       [&] { write_all(open_file(file, O_RDONLY), "bytes", file); },
       std::errc::bad_file_descriptor},
      {"syncing a missing folder", dir / "gone", [&] { sync_directory(dir / "gone"); },
       std::errc::no_such_file_or_directory},
      {"syncing a file as a folder", file, [&] { sync_directory(file); },
       std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.step();
      ADD_FAILURE() << "no failure";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.code(), c.expected);
      // The path comes first, then the system's message, as in "<path>: No such file or
      // directory".
      EXPECT_EQ(std::string(failure.what()),
                c.path.string() + ": " + std::make_error_code(c.expected).message());
    }
  }
}

TEST(FileDescriptor, WriteAllWritesEveryByte) {
  testing::TempDir dir;
  std::string bytes(1 << 20, '\0');
  // As 7 and 256 share no factor, the pattern runs through all 256 byte values, zero and newline
  // included, before it repeats.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  FileDescriptor file = open_private(dir / "f", O_TRUNC);
  write_all(file, bytes, dir / "f");
  sync_file(file, dir / "f");
  file.close(dir / "f");
  EXPECT_EQ(testing::read_file_text(dir / "f"), bytes);
}

}  // namespace
}  // namespace norimo
