/*
 * Formats a colour as '#' and two hexadecimal digits per channel.
 */
#include "toolkit/style.h"

#include <cstdio>

namespace toolkit {

std::string Color::hex() const {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

}  // namespace toolkit
