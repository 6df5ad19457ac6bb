// The text of sorvex-upmix --help.
#pragma once

#include <string>

namespace sorvex::cli
{

// The usage, every option with its range and default, and the exit statuses.
std::string UsageText();

} // namespace sorvex::cli
