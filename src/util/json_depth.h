// How deeply a JSON text nests, found by one pass over the characters, before anything that
// recurses (nlohmann's dump, copy and comparison do) touches the parsed value.
#pragma once

#include <cstddef>
#include <string_view>

namespace json_depth {

// Whether no array or object in `text` lies deeper than `max_depth` levels ("[]" is one level,
// "[[]]" two). Brackets inside strings do not count. For text that is not JSON the answer is
// still an upper bound of what a parser could build from it, so a text that passes can never
// parse into anything deeper.
bool within(std::string_view text, std::size_t max_depth);

}  // namespace json_depth
