#include "util/log.hpp"

#include <cstdio>

namespace pagemint::log {

// Interim body until the real subscriber lands: everything at info and above to stdout.
bool enabled(Level level, std::string_view) { return level >= Level::info; }

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return;
  std::string line(target);
  line += ": ";
  line += message;
  for (const auto& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace pagemint::log
