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
#include <cstring>
#include <filesystem>
#include <fstream>

#include "table.h"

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

std::string database(int count, int first) {
  std::string out;
  int16_t n = static_cast<int16_t>(count);
  out.append(reinterpret_cast<const char*>(&n), 2);
  ship_info ship{40, 1, 2, 3, -4, 5, -6};
  out.append(reinterpret_cast<const char*>(&ship), sizeof ship);
  for (int i = 0; i < count; ++i) {
    sector s{};
    s.sector = static_cast<int16_t>(first + i);
    std::memset(s.region, 'r', sizeof s.region);  // bytes behind the terminator are kept
    std::snprintf(s.region, 20, "Region %d", i % 17);
    if (i % 3 == 0) {
      std::snprintf(s.port_name, sizeof s.port_name, "Port %d", i);
      s.class_ = static_cast<int8_t>(i % 10);
      s.equipment_price = static_cast<int16_t>(i % 7 - 3);
      s.fuel_price = static_cast<int16_t>(i % 5 + 1);
      s.organics_price = static_cast<int16_t>(3 - i % 7);
    }
    if (i % 11 == 0) std::snprintf(s.planet, sizeof s.planet, "Planet %d", i);
    for (int w = 0; w < 1 + i % 6; ++w)
      s.warps[w] = static_cast<int16_t>(first + (i + w * 37 + 1) % count);
    out.append(reinterpret_cast<const char*>(&s), sizeof s);
  }
  return out;
}

std::string log_of_sectors(int from, int to) {
  std::string log;
  for (int n = from; n <= to; ++n) {
    log += "Sector  : " + std::to_string(n) + " in Outer Rim.\r\n";
    log +=
        "Warps to Sector(s) :  " + std::to_string(n + 1) + " - " + std::to_string(n + 2) + "\r\n";
  }
  return log;
}

std::string under_reporting_shell(const std::string& command) {
  std::string script = "trap : INT; before=$(stty -g); " + command +
                       "; s=$?; [ \"$(stty -g)\" = \"$before\" ] && m=kept || m=changed; "
                       "echo \"exit status $s, modes $m\"; exec sleep 60";
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "sh -c '" + quoted + "'";
}

int reported_status(const testsupport::tmux_session& t) {
  std::string screen = t.capture();
  size_t at = screen.rfind("exit status ");
  return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 12);
}

bool modes_kept(const testsupport::tmux_session& t) {
  return t.capture().find(", modes kept") != std::string::npos;
}

int program_pid(const testsupport::tmux_session& t) {
  std::string pane = std::to_string(t.pane_pid());
  for (int waited = 0; waited < 10000; waited += 20) {
    std::ifstream in("/proc/" + pane + "/task/" + pane + "/children");
    int pid = -1;
    if (in >> pid) return pid;
    usleep(20000);
  }
  return -1;
}

bool wait_format(const testsupport::tmux_session& t, const std::string& fmt,
                 const std::string& want, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (t.format(fmt) == want) return true;
    usleep(20000);
  }
  return false;
}

int dump_count(const std::string& out) {
  return static_cast<int>(testsupport::page_dumps(out).size());
}

std::string last_dump(const std::string& out) {
  auto dumps = testsupport::page_dumps(out);
  return dumps.empty() ? "" : dumps.back();
}

}  // namespace faults
