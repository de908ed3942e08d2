#pragma once
// Temporary folders private to one caller.

#include <filesystem>
#include <string_view>

#include "platform/files.hpp"

namespace pagemint::platform {

// A new folder in the system's temporary folder, named `stem` and a random part, made so that
// nobody else can have made it or put anything into it (readable by the user only).
OsResult<std::filesystem::path> make_private_folder(std::string_view stem);

}  // namespace pagemint::platform
