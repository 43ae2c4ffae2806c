// Build step of the package: writes the manual page of every program, <program>.1, into the
// folder given, from the same descriptions that `--help` prints (program_manual.h).
//
//   norimo-manual-pages <folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "norimo/platform/program_manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: norimo-manual-pages <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const norimo::Program program : norimo::every_program()) {
    const norimo::ProgramManual& manual = norimo::program_manual(program);
    const std::filesystem::path page = folder / (std::string(manual.program) + ".1");
    std::ofstream out(page, std::ios::binary | std::ios::trunc);
    out << norimo::man_page(manual);
    out.close();
    if (!out) {
      std::cerr << "norimo-manual-pages: cannot write " << page << "\n";
      return 1;
    }
  }
  return 0;
}
