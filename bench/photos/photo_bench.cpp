// The view of a 12-megapixel phone photo (4032 x 3024), HEIC and JPEG: how long its first
// rendering takes (decoded, turned upright, encoded, written to the cache), how long a cached
// one takes, and the peak memory of the process.
//
//   photo_bench --dir DIR [--type heic|jpeg] [--max N] [--runs K]
//
// Without --type it makes the two photos in DIR (once; HEIC encoding takes a minute) and runs
// itself once per type, so that each figure of peak memory belongs to one type alone. The
// photo is a smooth picture with fine grain, which compresses like a photo of paper.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/register.h"
#include "norimo/photos/rendering_cache.h"
#include "norimo/storage/storage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 4032;
constexpr int kHeight = 3024;

void fail(const std::string& what) {
  std::cerr << what << ": " << vips_error_buffer() << "\n";
  std::exit(1);
}

// A phone-like picture: smooth shading with fine grain, the camera turned (orientation 6).
void make_photos(const fs::path& dir) {
  if (fs::exists(dir / "photo.heic") && fs::exists(dir / "photo.jpg")) return;
  if (VIPS_INIT("photo_bench") != 0) fail("vips");
  VipsImage *noise = nullptr, *smooth = nullptr, *grain = nullptr, *mixed = nullptr,
            *bands = nullptr, *pixels = nullptr;
  if (vips_gaussnoise(&noise, kHeight, kWidth, "sigma", 60.0, "mean", 128.0, nullptr) ||
      vips_gaussblur(noise, &smooth, 40.0, nullptr) ||
      vips_gaussnoise(&grain, kHeight, kWidth, "sigma", 6.0, "mean", 0.0, nullptr) ||
      vips_add(smooth, grain, &mixed, nullptr)) {
    fail("picture");
  }
  VipsImage* three[] = {mixed, mixed, mixed};
  if (vips_bandjoin(three, &bands, 3, nullptr) ||
      vips_cast(bands, &pixels, VIPS_FORMAT_UCHAR, nullptr)) {
    fail("bands");
  }
  vips_image_set_int(pixels, VIPS_META_ORIENTATION, 6);
  if (vips_image_write_to_file(pixels, (dir / "photo.jpg").c_str(), "Q", 90, nullptr) ||
      vips_heifsave(pixels, (dir / "photo.heic").c_str(), "Q", 50, "compression",
                    VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr)) {
    fail("save");
  }
  for (VipsImage* image : {noise, smooth, grain, mixed, bands, pixels}) g_object_unref(image);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

int run_one(const fs::path& dir, const std::string& type, int max_side, int runs) {
  const fs::path book = dir / ("book-" + type);
  fs::remove_all(book);
  fs::create_directories(book);
  const norimo::Storage storage(book / "norimo.db");
  const norimo::Json receipt = norimo::Json::parse(R"({
    "store": {"name": "ベンチ商店"}, "transaction": {"date": "2024-05-01", "time": "12:00"},
    "items": [{"name": "牛乳", "price": 200, "quantity": 1, "reducedTax": true}],
    "total": 200, "payment": {"method": "現金", "amount": 200}})");
  const std::string id = norimo::register_one(receipt, storage, true)["id"];
  const fs::path photo = dir / (type == "heic" ? "photo.heic" : "photo.jpg");
  norimo::attach_photo_file(id, photo, nullptr, nullptr, storage);

  const auto first_start = Clock::now();
  const auto first = norimo::receipt_photo_view(id, max_side, storage);
  const double first_ms = ms_since(first_start);
  if (!std::holds_alternative<norimo::PhotoView>(first)) {
    std::cerr << std::get<norimo::Json>(first).dump() << "\n";
    return 1;
  }
  const double peak = peak_mib();
  std::vector<double> cached;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const auto again = norimo::receipt_photo_view(id, max_side, storage);
    cached.push_back(ms_since(start));
    if (!std::holds_alternative<norimo::PhotoView>(again)) return 1;
  }
  std::sort(cached.begin(), cached.end());
  // A second first rendering: the image module is loaded now, the cache emptied.
  fs::remove_all(norimo::rendering_cache_folder(norimo::photo_folder(storage.db_path())));
  const auto second_start = Clock::now();
  norimo::receipt_photo_view(id, max_side, storage);
  const double second_ms = ms_since(second_start);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%-5s max=%-4d first %.1f ms (module loaded: %.1f ms), cached median %.2f ms (max %.2f "
      "ms, %d runs), %zu bytes, peak memory %.1f MiB, process CPU %.0f ms\n",
      type.c_str(), max_side, first_ms, second_ms, cached[cached.size() / 2], cached.back(), runs,
      std::get<norimo::PhotoView>(first).bytes.size(), peak,
      usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
          usage.ru_stime.tv_usec / 1e3);
  fs::remove_all(book);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  std::string type;
  int max_side = 0;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--dir") dir = argv[i + 1];
    if (option == "--type") type = argv[i + 1];
    if (option == "--max") max_side = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (dir.empty()) {
    std::cerr << "usage: photo_bench --dir DIR [--type heic|jpeg] [--max N] [--runs K]\n";
    return 2;
  }
  fs::create_directories(dir);
  if (!type.empty()) return run_one(dir, type, max_side, runs);
  make_photos(dir);
  for (const char* each : {"heic", "jpeg"}) {
    for (const int side : {0, 96}) {
      const pid_t child = fork();
      if (child == 0) {
        execl("/proc/self/exe", argv[0], "--dir", dir.c_str(), "--type", each, "--max",
              std::to_string(side).c_str(), "--runs", std::to_string(runs).c_str(), nullptr);
        _exit(127);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
  }
  return 0;
}
