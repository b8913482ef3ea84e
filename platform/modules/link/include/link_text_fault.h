// Why a text is not a link, located: the part at fault, where it starts,
// and what is accepted there, so that the technician can mend it
// ("\"profil=wago-750-352\" at character 20 is no option: a link takes
// ,profile=NAME and then ,timeout=MS").
#pragma once

#include <string>
#include <string_view>

namespace rack {

// Empty for a text that is a link (parseLinkText takes it).
std::string linkTextFault(std::string_view text);

} // namespace rack
