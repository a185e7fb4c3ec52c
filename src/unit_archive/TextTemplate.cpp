/*
 * Builds command lines and messages in one pass over the template. Inserted arguments are not
 * scanned again, so a "%s" inside a path takes no later argument.
 */
#include "unit_archive/TextTemplate.h"

namespace unit_archive {

std::string FillTemplate(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string text;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && next != args.end()) {
                text += *next++;
                ++i;
                continue;
            }
        }
        // Other text lands here, including a '%' at the very end or before another letter.
        // Arguments left over are ignored.
        text += format[i];
    }
    return text;
}

} // namespace unit_archive
