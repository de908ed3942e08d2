#pragma once
// Process-wide structured logger. Events carry a level, a target (the source module, e.g.
// "pagemint::qr::generator"), a message and name=value fields.

#include <initializer_list>
#include <string>
#include <string_view>

namespace pagemint::log {

enum class Level { trace, debug, info, warn, error };

struct Field {
  std::string_view name;
  std::string value;
};

// True when the installed filter lets an event of this level and target through. Cheap; call it
// before building expensive fields.
bool enabled(Level level, std::string_view target);

// Writes one event when the filter lets it through.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::error, target, message, fields);
}

}  // namespace pagemint::log
