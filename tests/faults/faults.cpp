#include "faults.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>


namespace faults {

bool running_as_root() { return geteuid() == 0; }

void give_to_nobody(const std::string& path) {
  if (running_as_root() && chown(path.c_str(), nobody, nobody) != 0) std::perror("chown");
}

program_copy::program_copy(bool with_template) {
  namespace fs = std::filesystem;
  fs::permissions(dir.path, fs::perms::all, fs::perm_options::replace);
  program = dir.file("talvore");
  fs::copy_file(testsupport::bin_path("talvore"), program);
  std::string dta = testsupport::bin_path("talvore.dta");
  if (with_template && fs::exists(dta)) fs::copy_file(dta, dir.file("talvore.dta"));
}

int dump_count(const std::string& out) {
  return static_cast<int>(testsupport::page_dumps(out).size());
}

std::string last_dump(const std::string& out) {
  auto dumps = testsupport::page_dumps(out);
  return dumps.empty() ? "" : dumps.back();
}

}  // namespace faults
