#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace unit_archive {

// Fills the "%s" places of a template of ours with the arguments in order; "%%" gives "%".
// The arguments are copied as they stand, so paths may hold any character, '%' included.
// A "%s" left over when the arguments run out stays in the text.
std::string FillTemplate(std::string_view format, std::initializer_list<std::string_view> args);

} // namespace unit_archive
