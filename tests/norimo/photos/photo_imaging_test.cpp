// Decoding and rendering real photos of every kept type: upright whatever their EXIF
// orientation, scaled, cropped in the upright photo's pixels, and hostile files refused.
#include "norimo/photos/photo_imaging.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/test_photos.h"

namespace norimo {
namespace {

using testing::decode_photo;
using testing::png_bomb;
using testing::Quarter;
using testing::quartered_photo;

// Both sides halve to whole pixels (32 and 24), so the colour quarters, the thumbnail and the crop
// box meet on exact pixel edges.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct PhotoCase {
  std::string name;
  ImageType type;
  int orientation;
};

// The eight EXIF orientations are tried on JPEG; the other types appear once each with orientation
// 1, which means no turning.
std::vector<PhotoCase> every_kind() {
  std::vector<PhotoCase> cases;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    cases.push_back(
        {"jpeg-orientation-" + std::to_string(orientation), ImageType::Jpeg, orientation});
  }
  cases.push_back({"png", ImageType::Png, 1});
  cases.push_back({"webp", ImageType::Webp, 1});
  cases.push_back({"heic", ImageType::Heic, 1});
  return cases;
}

// Unwraps a rendering that should succeed. On a problem it records the detail and returns an empty
// Rendering, as a fatal assertion cannot be used in a function that returns a value.
Rendering rendered(const Photo& photo, const RenderSpec& spec) {
  auto answer = render_photo(photo, spec);
  if (auto* problem = std::get_if<ImagingProblem>(&answer)) {
    ADD_FAILURE() << "problem " << static_cast<int>(*problem) << ": " << last_imaging_detail();
    return {};
  }
  return std::get<Rendering>(answer);
}

TEST(PhotoImagingTest, EveryKindIsMeasuredAndRenderedUpright) {
  for (const auto& c : every_kind()) {
    SCOPED_TRACE(c.name);
    // The width and height given here are those of the upright photo, so for the orientations that
    // turn by a quarter the file itself stores the sides swapped.
    const Photo photo{c.type, quartered_photo(c.type, kWidth, kHeight, c.orientation)};

    const auto facts = photo_facts(photo);
    ASSERT_TRUE(std::holds_alternative<PhotoFacts>(facts)) << last_imaging_detail();
    EXPECT_EQ(std::get<PhotoFacts>(facts).width, kWidth);
    EXPECT_EQ(std::get<PhotoFacts>(facts).height, kHeight);
    EXPECT_EQ(std::get<PhotoFacts>(facts).orientation, c.orientation);

    // A default spec means the whole photo, unscaled, as JPEG.
    const Rendering whole = rendered(photo, RenderSpec{});
    EXPECT_EQ(whole.type, ImageType::Jpeg);
    // Sniffs the produced bytes as well, so the type reported in the answer is checked against
    // what was really encoded.
    EXPECT_EQ(sniff_image_type(whole.bytes), ImageType::Jpeg);
    const auto shown = decode_photo(whole.bytes);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, kWidth);
    EXPECT_EQ(shown->height, kHeight);
    EXPECT_EQ(whole.width, kWidth);
    EXPECT_EQ(whole.height, kHeight);
    // No viewer may turn it again.
    EXPECT_EQ(shown->orientation, 1);
    EXPECT_TRUE(shown->upright_quarters());

    // The limit of 32 applies to the long side: 64 becomes 32, and 48 shrinks by the same half to
    // 24.
    const Rendering small = rendered(photo, RenderSpec{32, std::nullopt, ImageType::Png});
    EXPECT_EQ(small.type, ImageType::Png);
    const auto thumbnail = decode_photo(small.bytes);
    ASSERT_TRUE(thumbnail);
    // This is the name of the libvips loader that recognised the bytes, which proves that a PNG
    // was written.
    EXPECT_EQ(thumbnail->loader, "pngload_buffer");
    EXPECT_EQ(thumbnail->width, 32);
    EXPECT_EQ(thumbnail->height, 24);
    EXPECT_TRUE(thumbnail->upright_quarters());

    // The top right quarter of the upright photo is green, however the file stores it.
    const Rendering crop = rendered(photo, RenderSpec{0, PixelBox{32, 0, 32, 24}, ImageType::Jpeg});
    const auto cropped = decode_photo(crop.bytes);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->width, 32);
    EXPECT_EQ(cropped->height, 24);
    EXPECT_EQ(cropped->quarter_at(0.5, 0.5), Quarter::Green);
    // A second point near the lower left corner would show another quarter if the box were shifted
    // or applied before the photo is turned.
    EXPECT_EQ(cropped->quarter_at(0.1, 0.9), Quarter::Green);
  }
}

// For a limit of 96 the height of 400 becomes 96 and the width 300 x 96 / 400 = 72. A limit equal
// to the long side or above it leaves the size as it is.
TEST(PhotoImagingTest, ALargePhotoIsScaledToItsLongSideAndNeverEnlarged) {
  const Photo portrait{ImageType::Jpeg, quartered_photo(ImageType::Jpeg, 300, 400, 6)};
  const struct {
    int max_side;
    int width;
    int height;
  } cases[] = {{96, 72, 96}, {400, 300, 400}, {1000, 300, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_side);
    const auto shown = decode_photo(rendered(portrait, RenderSpec{c.max_side, std::nullopt}).bytes);
    ASSERT_TRUE(shown);
    // Stored 400 x 300 and turned by its orientation: 300 x 400 upright.
    EXPECT_EQ(shown->width, c.width);
    EXPECT_EQ(shown->height, c.height);
    EXPECT_TRUE(shown->upright_quarters());
  }
}

// Cut-off files must give a problem rather than a partly filled picture. The type stated in the
// Photo also has to fit the bytes: a valid PNG labelled as JPEG is refused. The PNG of 20000 x
// 20000 claims 400 million pixels and is turned down for that number.
TEST(PhotoImagingTest, HostileAndBrokenFilesAreRefusedWithoutDecoding) {
  const std::string heic = quartered_photo(ImageType::Heic, kWidth, kHeight);
  const std::string jpeg = quartered_photo(ImageType::Jpeg, kWidth, kHeight);
  const struct {
    const char* name;
    Photo photo;
    ImagingProblem problem;
  } cases[] = {
      {"png bomb", {ImageType::Png, png_bomb(20000, 20000)}, ImagingProblem::TooManyPixels},
      {"truncated heic",
       {ImageType::Heic, heic.substr(0, heic.size() / 2)},
       ImagingProblem::Undecodable},
      {"truncated jpeg",
       {ImageType::Jpeg, jpeg.substr(0, jpeg.size() * 2 / 3)},
       ImagingProblem::Undecodable},
      {"jpeg opening only",
       {ImageType::Jpeg, std::string("\xFF\xD8\xFF\xE0", 4) + "junk"},
       ImagingProblem::Undecodable},
      {"png said to be jpeg",
       {ImageType::Jpeg, quartered_photo(ImageType::Png, 8, 8)},
       ImagingProblem::Undecodable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = render_photo(c.photo, RenderSpec{96, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<ImagingProblem>(answer));
    EXPECT_EQ(std::get<ImagingProblem>(answer), c.problem) << last_imaging_detail();
  }
  // Measuring has to refuse the same file on its own, since it can be called without rendering.
  const auto bomb = photo_facts({ImageType::Png, png_bomb(20000, 20000)});
  ASSERT_TRUE(std::holds_alternative<ImagingProblem>(bomb));
  EXPECT_EQ(std::get<ImagingProblem>(bomb), ImagingProblem::TooManyPixels);
}

// The right and bottom edges may touch the photo's border but not pass it: a box at y = 1 with
// height 48 would end at 49. The rows with 2147483647 hold the largest 32-bit int, so adding
// position and size in that type would overflow and could make the box seem to fit.
TEST(PhotoImagingTest, BoxesMustLieInsideWithAPositiveSize) {
  const struct {
    PixelBox box;
    bool inside;
  } cases[] = {
      {{0, 0, 64, 48}, true},
      {{63, 47, 1, 1}, true},
      {{0, 0, 65, 48}, false},
      {{0, 1, 64, 48}, false},
      {{-1, 0, 10, 10}, false},
      {{0, 0, 0, 10}, false},
      {{0, 0, 10, -1}, false},
      {{2147483647, 0, 1, 1}, false},
      {{10, 10, 2147483647, 2147483647}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.box));
    EXPECT_EQ(box_inside(c.box, 64, 48), c.inside);
  }
}

}  // namespace
}  // namespace norimo
