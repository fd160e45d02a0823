// Nothing is written or deleted through a link or a junction. Folders such as ProgramData can be
// written by every user, and a link planted there would let an elevated Brisvale overwrite or
// delete whatever the link points to.
#pragma once

#include <stdexcept>
#include <string>

namespace winsvc {

// A path that leads through a link or junction; its message names the link.
class LinkRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws LinkRefused when any part of `path` (the root, every folder on the way and the entry
// itself), as Windows resolves it, is a link or junction. A part that does not exist is none.
void refuse_links(const std::string& path);

}  // namespace winsvc
